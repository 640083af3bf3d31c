#!/usr/bin/env python3
"""What the table finder costs and changes, on the benchmark list (the Debian manuals of
bench/compare.py and the test corpus's well-formed PDFs): folivane-convert on one core with
--tables on and --tables off, alternating round by round (OCR off in both, so that only the table
finder differs), the median times and their ratio; and, page by page, that every page where no
table was found (no tab in its text) is byte-identical to the text without the finder or holds a
block written as printed with the same characters, and that every page with a table holds the
same characters as without it (white space, dots and hyphens
aside: dot leaders are dropped, and reading order ends lines with cells of one dash, which the
reader drops as the hyphens of broken words), so that no text is lost or written twice."""
import argparse
import collections
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from compare import DEBIAN_MANUALS  # noqa: E402

MARKER = re.compile(r"\n--- Page (\d+) ---\n")


def pages(text):
    parts = MARKER.split(text)
    return parts[2::2]


def characters(page):
    """The page's characters that the table finder must keep, as a multiset."""
    return collections.Counter(c for c in page if not c.isspace() and c not in ".-")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--build", default=str(HERE.parent / "build" / "bin"))
    parser.add_argument("--corpus", default=str(HERE.parent.parent / "shared/corpus/good"))
    args = parser.parse_args()
    convert = pathlib.Path(args.build) / "folivane-convert"
    files = [m for m in DEBIAN_MANUALS if pathlib.Path(m).exists()]
    files += sorted(str(p) for p in pathlib.Path(args.corpus).glob("*.pdf"))

    with tempfile.TemporaryDirectory() as scratch:
        outs = {mode: pathlib.Path(scratch) / mode for mode in ("on", "off")}
        times = {mode: [] for mode in outs}
        for round_ in range(args.rounds):
            for mode, out in outs.items():
                out.mkdir(exist_ok=True)
                start = time.perf_counter()
                subprocess.run(["taskset", "-c", "0", str(convert), "-j", "1", "--ocr", "off",
                                "--tables", mode, "-o", str(out)] + files,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                times[mode].append(time.perf_counter() - start)
            print(f"round {round_ + 1}: on {times['on'][-1]:.2f} s, off {times['off'][-1]:.2f} s",
                  flush=True)

        total_pages = with_tables = changed_without = unlike_characters = printed = 0
        documents_with_tables = []
        for txt in sorted(outs["off"].glob("*.txt")):
            off = pages(txt.read_text(errors="surrogateescape"))
            on_path = outs["on"] / txt.name
            on = pages(on_path.read_text(errors="surrogateescape")) if on_path.exists() else []
            if len(on) != len(off):
                print(f"  {txt.name}: {len(on)} pages with tables, {len(off)} without")
                changed_without += 1
                continue
            found = 0
            for number, (a, b) in enumerate(zip(on, off), 1):
                total_pages += 1
                if "\t" in a and "\t" not in b:
                    found += 1
                    if characters(a) != characters(b):
                        unlike_characters += 1
                        lost = characters(b) - characters(a)
                        added = characters(a) - characters(b)
                        print(f"  {txt.name} page {number}: characters lost {dict(lost)}, "
                              f"added {dict(added)}")
                elif a != b and characters(a) == characters(b):
                    # A block that looks like a table but makes none, written as printed.
                    printed += 1
                elif a != b:
                    changed_without += 1
                    print(f"  {txt.name}: page {number} without a table differs in characters")
            with_tables += found
            if found:
                documents_with_tables.append(f"{txt.stem} ({found})")

    on, off = statistics.median(times["on"]), statistics.median(times["off"])
    print(f"\n{len(files)} PDFs, {total_pages} pages, median of {args.rounds} rounds, one core")
    print(f"  --tables on {on:.2f} s, --tables off {off:.2f} s: {on / off:.3f} of the time")
    print(f"  pages with a table found: {with_tables}, in: {', '.join(documents_with_tables)}")
    print(f"  pages without a table but with a block written as printed: {printed}")
    print(f"  pages without a table whose characters differ from --tables off: {changed_without}")
    print(f"  pages with a table whose characters differ from --tables off: {unlike_characters}")


if __name__ == "__main__":
    main()
