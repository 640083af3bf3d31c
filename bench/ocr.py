#!/usr/bin/env python3
"""Times OCR of scanned pages: folivane-convert against what a user would do by hand with the same
engines, pdftoppm -r 200 -gray followed by tesseract on each page (its OpenMP limited to one
thread), in one run, alternating round by round. Also compares the text of both with the true
text of the pages (white space collapsed).

The scans are made here: pages of an English manual rendered black and white at 200 dpi and
wrapped, picture only, in a PDF; the manual's own text layer is the true text. Then pages as
scanners and screenshots give them: a page of two columns fed 3, -7 and 12 degrees askew, and a
72-dpi grey picture of 7-point type, each read once both ways and compared with its true text."""
import argparse
import difflib
import os
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "fixtures"))
from make_fixtures import (LETTER, PARAGRAPH, SKEWED_LEFT, SKEWED_RIGHT,  # noqa: E402
                           picture_pdf, placed_pdf, prose, scanned, skewed_columns_pdf)

SOURCE = "/usr/share/doc/r-doc-pdf/manual/R-FAQ.pdf"


def collapsed(text):
    return re.sub(r"\s+", " ", text).strip()


def similarity(found, truth):
    return difflib.SequenceMatcher(None, collapsed(found), collapsed(truth), autojunk=False).ratio()


def timed(command, **kwargs):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **kwargs)
    return time.perf_counter() - start


def by_hand(scan, work, cores):
    """pdftoppm, then tesseract page by page, as a shell script would; returns the text."""
    pinned = ["taskset", "-c", cores]
    for old in work.glob("p-*"):
        old.unlink()
    subprocess.run(pinned + ["pdftoppm", "-r", "200", "-gray", str(scan), str(work / "p")],
                   check=True)
    texts = []
    for image in sorted(work.glob("p-*.pgm")):
        out = subprocess.run(pinned + ["tesseract", str(image), "-", "-l", "eng"],
                             check=True, capture_output=True, text=True,
                             env={**os.environ, "OMP_THREAD_LIMIT": "1"})
        texts.append(out.stdout)
    return "\n".join(texts)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--pages", default="10-30", help="pages of the manual to scan (FIRST-LAST)")
    parser.add_argument("--build", default=str(HERE.parent / "build" / "bin"))
    args = parser.parse_args()
    convert = pathlib.Path(args.build) / "folivane-convert"
    first, last = (int(n) for n in args.pages.split("-"))

    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        original = scratch / "original.pdf"
        subprocess.run(["pdfseparate", "-f", str(first), "-l", str(last), SOURCE,
                        str(scratch / "page-%d.pdf")], check=True)
        subprocess.run(["pdfunite"] + [str(scratch / f"page-{n}.pdf")
                                       for n in range(first, last + 1)] + [str(original)],
                       check=True, stderr=subprocess.DEVNULL)
        truth = subprocess.run(["pdftotext", str(original), "-"], check=True,
                               capture_output=True, text=True).stdout
        scan = scratch / "scan.pdf"
        scan.write_bytes(picture_pdf([(612, 792, picture) for picture in
                                      scanned(original.read_bytes())]))
        pages = last - first + 1
        out = scratch / "out"
        out.mkdir()
        work = scratch / "work"
        work.mkdir()

        runs = {
            "by hand, 1 core": lambda: timed_by_hand(scan, work, "0"),
            "folivane-convert -j 1, 1 core": lambda: timed(
                ["taskset", "-c", "0", str(convert), "-j", "1", "-o", str(out), str(scan)]),
            "folivane-convert, 2 cores": lambda: timed(
                [str(convert), "-o", str(out), str(scan)]),
        }
        results = {name: [] for name in runs}
        hand_text = ""

        def timed_by_hand(scan_, work_, cores):
            nonlocal hand_text
            start = time.perf_counter()
            hand_text = by_hand(scan_, work_, cores)
            return time.perf_counter() - start

        for round_ in range(args.rounds):
            for name, run in runs.items():
                results[name].append(run())
            print(f"round {round_ + 1}: " +
                  ", ".join(f"{name} {results[name][-1]:.1f} s" for name in runs), flush=True)

        ours = (out / "scan.txt").read_text()
        baseline = statistics.median(results["by hand, 1 core"])
        print(f"\n{pages} scanned pages of {pathlib.Path(SOURCE).name} "
              f"(pages {first}-{last}), median of {args.rounds} rounds")
        for name in runs:
            median = statistics.median(results[name])
            print(f"  {name:32s} {median:6.1f} s  {pages / median:5.2f} pages/s  "
                  f"{median / baseline:4.2f} of by hand")
        print(f"  similarity to the true text: folivane-convert {similarity(ours, truth):.3f}, "
              f"tesseract by hand {similarity(hand_text, truth):.3f}")

        hard = {f"two columns {degrees:+d} degrees askew":
                (picture_pdf([(612, 792, scanned(skewed_columns_pdf(degrees))[0])]),
                 "\n".join(SKEWED_LEFT + SKEWED_RIGHT)) for degrees in (3, -7, 12)}
        hard["72-dpi grey picture of 7-point type"] = (
            picture_pdf([(612, 792, scanned(placed_pdf([prose(72, 72, LETTER + PARAGRAPH)],
                                                       size=7), 72, grey=True)[0])]),
            "\n".join(LETTER + PARAGRAPH))
        print("\nPages as scanners give them, read once, similarity to the true text "
              "(seconds, one core):")
        for n, (name, (data, true_text)) in enumerate(hard.items()):
            page = scratch / f"hard-{n}.pdf"
            page.write_bytes(data)
            seconds = timed(["taskset", "-c", "0", str(convert), "-j", "1", "-o", str(out),
                             str(page)])
            start = time.perf_counter()
            by_hand_text = by_hand(page, work, "0")
            by_hand_seconds = time.perf_counter() - start
            read = (out / page.with_suffix(".txt").name).read_text()
            print(f"  {name:38s} folivane-convert {similarity(read, true_text):.3f} "
                  f"({seconds:.1f} s), tesseract by hand {similarity(by_hand_text, true_text):.3f} "
                  f"({by_hand_seconds:.1f} s)")


if __name__ == "__main__":
    main()
