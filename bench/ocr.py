#!/usr/bin/env python3
"""Times OCR of scanned pages: folivane-convert against what a user would do by hand with the same
engines, pdftoppm -r 200 -gray followed by tesseract on each page (its OpenMP limited to one
thread), in one run, alternating round by round. Also compares the text of both with the true
text of the pages: the character accuracy, one less the edit distance over the true text's
length (white space collapsed), and the processor seconds a page (user and system, of every
process run).

The scans are made here: pages of an English manual rendered black and white at 200 dpi and
wrapped, picture only, in a PDF; the manual's own text layer is the true text. Then pages as
scanners and screenshots give them: a page of two columns fed 3, -7 and 12 degrees askew, a
72-dpi grey picture of 7-point type, the same page at 100 dpi in black and white as a fax has
it, and 5-point type scanned at 300 dpi, each read once both ways and compared with its true
text."""
import argparse
import os
import pathlib
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "fixtures"))
from make_fixtures import (CLOSING, LETTER, PARAGRAPH, SKEWED_LEFT,  # noqa: E402
                           SKEWED_RIGHT, picture_pdf, placed_pdf, prose, scanned,
                           skewed_columns_pdf)

SOURCE = "/usr/share/doc/r-doc-pdf/manual/R-FAQ.pdf"


def collapsed(text):
    """The text without page markers, every run of white space one space."""
    return re.sub(r"\s+", " ", re.sub(r"^--- Page \d+ ---$", "", text, flags=re.M)).strip()


def edit_distance(a, b):
    """Levenshtein distance, a column of the table at a time in the bits of one integer (Myers'
    bit-parallel algorithm): whole documents in seconds."""
    if not a:
        return len(b)
    full = (1 << len(a)) - 1
    top = 1 << (len(a) - 1)
    where = {}
    for i, c in enumerate(a):
        where[c] = where.get(c, 0) | (1 << i)
    plus, minus, score = full, 0, len(a)
    for c in b:
        equal = where.get(c, 0)
        xv = equal | minus
        xh = (((equal & plus) + plus) ^ plus) | equal
        hp = minus | (~(xh | plus) & full)
        hm = plus & xh
        if hp & top:
            score += 1
        elif hm & top:
            score -= 1
        hp = ((hp << 1) | 1) & full
        hm = (hm << 1) & full
        plus = hm | (~(xv | hp) & full)
        minus = hp & xv
    return score


def accuracy(found, truth):
    """The share of the true text's characters read right: one less the edit distance over the
    true text's length, white space collapsed."""
    found, truth = collapsed(found), collapsed(truth)
    return max(0.0, 1 - edit_distance(found, truth) / max(len(truth), 1))


def processor_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(command, **kwargs):
    """Runs the command; its wall-clock and processor seconds."""
    start, start_cpu = time.perf_counter(), processor_seconds()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **kwargs)
    return time.perf_counter() - start, processor_seconds() - start_cpu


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


def scanned_manual(scratch, first, last):
    """Pages of the English manual scanned: picture only, 200 dpi, black and white; the PDF and
    the manual's own text of those pages."""
    subprocess.run(["pdfseparate", "-f", str(first), "-l", str(last), SOURCE,
                    str(scratch / "page-%d.pdf")], check=True)
    original = scratch / "original.pdf"
    subprocess.run(["pdfunite"] + [str(scratch / f"page-{n}.pdf") for n in range(first, last + 1)]
                   + [str(original)], check=True, stderr=subprocess.DEVNULL)
    truth = subprocess.run(["pdftotext", str(original), "-"], check=True, capture_output=True,
                           text=True).stdout
    scan = scratch / "scan.pdf"
    scan.write_bytes(picture_pdf([(612, 792, picture) for picture in
                                  scanned(original.read_bytes())]))
    return scan, truth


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
        scan, truth = scanned_manual(scratch, first, last)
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
            start, start_cpu = time.perf_counter(), processor_seconds()
            hand_text = by_hand(scan_, work_, cores)
            return time.perf_counter() - start, processor_seconds() - start_cpu

        for round_ in range(args.rounds):
            for name, run in runs.items():
                results[name].append(run())
            print(f"round {round_ + 1}: " +
                  ", ".join(f"{name} {results[name][-1][0]:.1f} s" for name in runs), flush=True)

        ours = (out / "scan.txt").read_text()
        baseline = statistics.median(wall for wall, _ in results["by hand, 1 core"])
        print(f"\n{pages} scanned pages of {pathlib.Path(SOURCE).name} "
              f"(pages {first}-{last}), median of {args.rounds} rounds")
        for name in runs:
            median = statistics.median(wall for wall, _ in results[name])
            cpu = statistics.median(seconds for _, seconds in results[name])
            print(f"  {name:32s} {median:6.1f} s  {pages / median:5.2f} pages/s  "
                  f"{median / baseline:4.2f} of by hand  {cpu / pages:4.2f} CPU s a page")
        print(f"  character accuracy: folivane-convert {accuracy(ours, truth):.3f}, "
              f"tesseract by hand {accuracy(hand_text, truth):.3f}")

        hard = {f"two columns {degrees:+d} degrees askew":
                (picture_pdf([(612, 792, scanned(skewed_columns_pdf(degrees))[0])]),
                 "\n".join(SKEWED_LEFT + SKEWED_RIGHT)) for degrees in (3, -7, 12)}
        hard["72-dpi grey picture of 7-point type"] = (
            picture_pdf([(612, 792, scanned(placed_pdf([prose(72, 72, LETTER + PARAGRAPH)],
                                                       size=7), 72, grey=True)[0])]),
            "\n".join(LETTER + PARAGRAPH))
        prose_page = LETTER + PARAGRAPH + CLOSING + SKEWED_LEFT
        hard["100-dpi black and white, 9-point type"] = (
            picture_pdf([(612, 792, scanned(placed_pdf([prose(72, 72, prose_page)], size=9),
                                            100)[0] + (1, 100))]),
            "\n".join(prose_page))
        hard["300-dpi black and white, 5-point type"] = (
            picture_pdf([(612, 792, scanned(placed_pdf([prose(72, 72, prose_page)], size=5),
                                            300)[0] + (1, 300))]),
            "\n".join(prose_page))
        print("\nPages as scanners give them, read once on one core: character accuracy "
              "(processor seconds)")
        totals = [0.0, 0.0, 0.0, 0.0]
        for n, (name, (data, true_text)) in enumerate(hard.items()):
            page = scratch / f"hard-{n}.pdf"
            page.write_bytes(data)
            _, seconds = timed(["taskset", "-c", "0", str(convert), "-j", "1", "-o", str(out),
                                str(page)])
            start_cpu = processor_seconds()
            by_hand_text = by_hand(page, work, "0")
            by_hand_seconds = processor_seconds() - start_cpu
            read = (out / page.with_suffix(".txt").name).read_text()
            scores = (accuracy(read, true_text), accuracy(by_hand_text, true_text))
            totals = [totals[0] + scores[0], totals[1] + seconds, totals[2] + scores[1],
                      totals[3] + by_hand_seconds]
            print(f"  {name:40s} folivane-convert {scores[0]:.3f} ({seconds:.2f} s), "
                  f"tesseract by hand {scores[1]:.3f} ({by_hand_seconds:.2f} s)")
        count = len(hard)
        print(f"  {'mean':40s} folivane-convert {totals[0] / count:.3f} "
              f"({totals[1] / count:.2f} s), tesseract by hand {totals[2] / count:.3f} "
              f"({totals[3] / count:.2f} s)")


if __name__ == "__main__":
    main()
