#!/usr/bin/env python3
"""The Windows build reads every PDF of the corpus and of the fixtures to the same text as the
Linux build, byte for byte, and fails the same files; run under Wine by scripts/test-windows.

Each file is read once by each build's reader (folivane-extract, OCR off: the text layer is what
must not differ), under a time limit and a memory ceiling. Failures are compared by exit status
only, since their reasons may quote the system's own words."""
import argparse
import subprocess
import sys
from pathlib import Path

# Minutes and gigabytes in the PDF reader even with its limits: not worth a place here.
LEFT_OUT = {"qpdf-shared-unnamed-field.pdf", "pdfjs-bomb_giant.pdf"}
TIME_LIMIT = 300  # seconds: far beyond any file here, which all take well under one


def read(command):
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=TIME_LIMIT, check=False)
    except subprocess.TimeoutExpired:
        return ("timed out", b"")
    return (done.returncode, done.stdout if done.returncode == 0 else b"")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--windows", required=True, type=Path, help="the Windows build's bin/")
    parser.add_argument("--linux", required=True, type=Path, help="the Linux build's bin/")
    parser.add_argument("--corpus", type=Path, help="the shared corpus, if there is one")
    parser.add_argument("--fixtures", required=True, type=Path)
    args = parser.parse_args()

    pdfs = sorted(p for p in args.fixtures.rglob("*.pdf"))
    if args.corpus is not None and args.corpus.is_dir():
        for part in ("good", "broken"):
            pdfs += sorted((args.corpus / part).glob("*.pdf"))
    pdfs = [p for p in pdfs if p.name not in LEFT_OUT]

    options = ["--ocr", "off", "--max-memory", "1024", "--"]
    windows_reader = ["wine", str(args.windows / "folivane-extract.exe")]
    linux_reader = [str(args.linux / "folivane-extract")]
    differ = []
    texts = 0
    for pdf in pdfs:
        linux = read(linux_reader + options + [str(pdf)])
        windows = read(windows_reader + options + [str(pdf)])
        if linux != windows:
            differ.append(f"{pdf}: Linux {linux[0]}, {len(linux[1])} bytes; "
                          f"Windows {windows[0]}, {len(windows[1])} bytes")
        elif linux[0] == 0:
            texts += 1
    print(f"windows_corpus_check: {len(pdfs)} PDFs, {texts} texts identical, "
          f"{len(pdfs) - texts - len(differ)} failing alike, {len(differ)} different")
    for line in differ:
        print("  " + line, file=sys.stderr)
    if texts == 0:
        print("windows_corpus_check: no text was read at all", file=sys.stderr)
        return 1
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
