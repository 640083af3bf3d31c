#!/usr/bin/env python3
"""The speed guard: in one run, folivane-convert's time against mutool and pdftotext on the
benchmark list (one core, and all cores against one-core mutool), and against pdftoppm + tesseract
on scanned pages (one core), with OCR accuracy beside it. The programs alternate round by round,
so a noisy machine treats them alike; the ratios are of medians. Run it before and after every
change to how a page is read; --before times a second build (its bin folder) in the same rounds,
so the two can be compared on one machine at one time. Texts of the two builds are compared
too: a speed change must not change a byte."""
import argparse
import filecmp
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from compare import benchmark_list, mutool_each, page_count, pdftotext_each, run  # noqa: E402
from ocr import SOURCE, accuracy, by_hand, scanned_manual  # noqa: E402


def same_texts(a, b):
    names = sorted(p.name for p in a.glob("*.txt"))
    if names != sorted(p.name for p in b.glob("*.txt")):
        return False
    return all(filecmp.cmp(a / n, b / n, shallow=False) for n in names)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default=str(HERE.parent / "build" / "bin"))
    parser.add_argument("--before", help="the bin folder of a second build to time alongside")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--corpus", default=str(HERE.parent.parent / "shared/corpus/good"),
                        help="a folder of further PDFs to add to the list (if it exists)")
    parser.add_argument("--scan-pages", default="10-17",
                        help="pages of the manual scanned for OCR (FIRST-LAST; none: skip OCR)")
    args = parser.parse_args()

    files = benchmark_list(args.corpus)
    builds = {"folivane": pathlib.Path(args.build) / "folivane-convert"}
    if args.before:
        builds["before"] = pathlib.Path(args.before) / "folivane-convert"
    pages = sum(page_count(f) for f in files)
    print(f"{len(files)} PDFs, {pages} pages; {args.rounds} rounds, programs alternating; "
          "medians of wall time", flush=True)

    work = pathlib.Path(tempfile.mkdtemp(prefix="folivane-guard-"))
    try:
        def folder(name):
            path = work / name
            path.mkdir()
            return str(path)

        programs = {}
        for name, convert in builds.items():
            programs[f"{name} -j 1, 1 core"] = (
                True, [[str(convert), "-j", "1", "-o", folder(f"{name}-1")] + files])
            programs[f"{name}, all cores"] = (
                False, [[str(convert), "-o", folder(f"{name}-all")] + files])
        programs["mutool, 1 core"] = (True, mutool_each(files, folder("mutool")))
        programs["pdftotext, 1 core"] = (True, pdftotext_each(files, folder("pdftotext")))

        scan = None
        if args.scan_pages != "none":
            first, last = (int(n) for n in args.scan_pages.split("-"))
            scan, truth = scanned_manual(work, first, last)
            scan_pages = last - first + 1
            hand = pathlib.Path(folder("hand"))

            def read_by_hand():
                (hand / "scan.txt").write_text(by_hand(scan, hand, "0"))
            for name, convert in builds.items():
                programs[f"{name} OCR, 1 core"] = (
                    True, [[str(convert), "-j", "1", "-o", folder(f"{name}-ocr"), str(scan)]])
            programs["pdftoppm + tesseract, 1 core"] = (None, read_by_hand)

        times = {name: [] for name in programs}
        for round_ in range(args.rounds):
            for name, (pin, command) in programs.items():
                if callable(command):
                    start = time.perf_counter()
                    command()
                    times[name].append(time.perf_counter() - start)
                else:
                    times[name].append(run(command, pin)[0])
            print(f"round {round_ + 1}: " + ", ".join(f"{n} {times[n][-1]:.2f} s"
                                                      for n in programs), flush=True)

        median = {name: statistics.median(t) for name, t in times.items()}
        mutool = median["mutool, 1 core"]
        pdftotext = median["pdftotext, 1 core"]
        print(f"\nthe list ({len(files)} PDFs, {pages} pages)")
        for name in builds:
            one = median[f"{name} -j 1, 1 core"]
            every = median[f"{name}, all cores"]
            print(f"  {name:8}  one core {one:6.2f} s: /mutool {one / mutool:5.3f}  "
                  f"/pdftotext {one / pdftotext:5.3f}   all cores {every:6.2f} s: "
                  f"/one-core mutool {every / mutool:5.3f}")
        print(f"  mutool {mutool:.2f} s, pdftotext {pdftotext:.2f} s (one core)")
        if scan is not None:
            hand_time = median["pdftoppm + tesseract, 1 core"]
            hand_accuracy = accuracy((hand / "scan.txt").read_text(), truth)
            print(f"\nOCR ({scan_pages} scanned pages of {pathlib.Path(SOURCE).name}, 200 dpi, "
                  "one core)")
            for name in builds:
                ours = median[f"{name} OCR, 1 core"]
                text = (work / f"{name}-ocr" / "scan.txt").read_text()
                print(f"  {name:8}  {ours:6.2f} s: /pdftoppm + tesseract {ours / hand_time:5.3f}"
                      f"   accuracy {accuracy(text, truth):.4f}")
            print(f"  pdftoppm + tesseract {hand_time:.2f} s, accuracy {hand_accuracy:.4f}")
        if args.before:
            print("\ntexts of the list the same byte for byte in both builds: " +
                  ("yes" if same_texts(work / "folivane-1", work / "before-1") and
                   same_texts(work / "folivane-all", work / "before-all") else "NO"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
