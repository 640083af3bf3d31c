#!/usr/bin/env python3
"""Which resolution to render a scanned page at for OCR: pages scanned at 72 to 600 dpi (made
here from text pages, so their true text is known) rendered by pdftoppm at several resolutions
and read by tesseract on one core (OMP_THREAD_LIMIT=1), each with its character accuracy (one
less the edit distance over the true text's length, white space collapsed) and the processor
seconds of both programs. Needs poppler-utils and tesseract-ocr (bench/ocr installs them).

    python3 bench/ocr_resolution.py [--resolutions 200,300,...]"""
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "fixtures"))
from make_fixtures import (CLOSING, LETTER, PARAGRAPH, SKEWED_LEFT,  # noqa: E402
                           picture_pdf, placed_pdf, prose, scanned)
from ocr import accuracy, processor_seconds  # noqa: E402

TEXT = LETTER + PARAGRAPH + CLOSING + SKEWED_LEFT




def read(page, resolution, work):
    """pdftoppm at the resolution, then tesseract; the text and the processor seconds."""
    start = processor_seconds()
    for old in work.glob("p-*"):
        old.unlink()
    subprocess.run(["pdftoppm", "-r", str(resolution), "-gray", str(page), str(work / "p")],
                   check=True)
    image = next(work.glob("p-*.pgm"))
    text = subprocess.run(["tesseract", str(image), "-", "-l", "eng", "--dpi", str(resolution)],
                          check=True, capture_output=True, text=True,
                          env={**os.environ, "OMP_THREAD_LIMIT": "1"}).stdout
    return text, processor_seconds() - start


def own_or(coarser, finer, top):
    """The picture's own resolution within 200 dpi and top, coarser or finer ones at those."""
    return lambda dpi: coarser if dpi < 200 else finer if dpi > top else dpi


RULES = {
    "200 dpi for every page": lambda dpi: 200,
    "own within 200-400, 300 if coarser, 400 if finer": own_or(300, 400, 400),
    "own within 200-400, 287 if coarser, 400 if finer": own_or(287, 400, 400),
    "own within 200-300, 200 if coarser, 300 if finer": own_or(200, 300, 300),
}

# (name, scan resolution, grey, type size in points)
PAGES = [("72 dpi grey, 7 pt", 72, True, 7), ("72 dpi grey, 10 pt", 72, True, 10),
         ("72 dpi b/w, 12 pt", 72, False, 12), ("100 dpi grey, 8 pt", 100, True, 8),
         ("100 dpi b/w, 9 pt", 100, False, 9), ("150 dpi grey, 8 pt", 150, True, 8),
         ("150 dpi b/w, 10 pt", 150, False, 10), ("200 dpi b/w, 8 pt", 200, False, 8),
         ("250 dpi grey, 6 pt", 250, True, 6), ("300 dpi b/w, 8 pt", 300, False, 8),
         ("300 dpi b/w, 5 pt", 300, False, 5), ("400 dpi grey, 8 pt", 400, True, 8),
         ("400 dpi grey, 5 pt", 400, True, 5), ("600 dpi b/w, 8 pt", 600, False, 8),
         ("600 dpi b/w, 5 pt", 600, False, 5)]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--resolutions", default="200,287,300,400",
                        help="resolutions to show for every page, besides those the rules need")
    args = parser.parse_args()
    shown = [int(r) for r in args.resolutions.split(",")]
    truth = "\n".join(TEXT)
    totals = {rule: [0.0, 0.0] for rule in RULES}
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        work = scratch / "work"
        work.mkdir()
        print("character accuracy and processor seconds (pdftoppm and tesseract) by the "
              "resolution rendered at")
        print(f"{'page':20s}" + "".join(f"{r:>10d} dpi  " for r in shown))
        for name, dpi, grey, size in PAGES:
            source = placed_pdf([prose(72, 72, TEXT)], size=size)
            picture = scanned(source, dpi, grey=grey)[0]
            if not grey:
                picture = picture + (1, dpi)
            page = scratch / "page.pdf"
            page.write_bytes(picture_pdf([(612, 792, picture)]))
            measured = {}
            for resolution in sorted(set(shown) | {rule(dpi) for rule in RULES.values()}):
                text, seconds = read(page, resolution, work)
                measured[resolution] = (accuracy(text, truth), seconds)
            for rule_name, rule in RULES.items():
                score, seconds = measured[rule(dpi)]
                totals[rule_name][0] += score
                totals[rule_name][1] += seconds
            print(f"{name:20s}" + "".join(f"  {measured[r][0]:.3f} {measured[r][1]:4.2f} s"
                                          for r in shown), flush=True)
        print("\nby rule, mean over the pages:")
        for rule_name, (score, seconds) in totals.items():
            print(f"  {rule_name:52s} accuracy {score / len(PAGES):.4f}, "
                  f"{seconds / len(PAGES):4.2f} s a page")


if __name__ == "__main__":
    main()
