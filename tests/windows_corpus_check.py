#!/usr/bin/env python3
"""The Windows build reads every PDF of the corpus and of the fixtures to the same text as the
Linux build, byte for byte, and fails the same files; run under Wine on the unpacked zip by
windows_package_check.py (scripts/test-windows), or alone on a folder of the Windows programs.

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


def compare(windows, linux, corpus, fixtures):
    """Problems found, as lines; windows and linux are the folders of the two readers."""
    pdfs = sorted(p for p in fixtures.rglob("*.pdf"))
    if corpus is not None and corpus.is_dir():
        for part in ("good", "broken"):
            pdfs += sorted((corpus / part).glob("*.pdf"))
    pdfs = [p for p in pdfs if p.name not in LEFT_OUT]

    options = ["--ocr", "off", "--max-memory", "1024", "--"]
    windows_reader = ["wine", str(windows / "folivane-extract.exe")]
    linux_reader = [str(linux / "folivane-extract")]
    differ = []
    texts = 0
    for pdf in pdfs:
        on_linux = read(linux_reader + options + [str(pdf)])
        on_windows = read(windows_reader + options + [str(pdf)])
        if on_linux != on_windows:
            differ.append(f"{pdf}: Linux {on_linux[0]}, {len(on_linux[1])} bytes; "
                          f"Windows {on_windows[0]}, {len(on_windows[1])} bytes")
        elif on_linux[0] == 0:
            texts += 1
    print(f"windows_corpus_check: {len(pdfs)} PDFs, {texts} texts identical, "
          f"{len(pdfs) - texts - len(differ)} failing alike, {len(differ)} different")
    if texts == 0:
        differ.append("no text was read at all")
    return differ


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--windows", required=True, type=Path, help="the Windows programs' folder")
    parser.add_argument("--linux", required=True, type=Path, help="the Linux build's bin/")
    parser.add_argument("--corpus", type=Path, help="the shared corpus, if there is one")
    parser.add_argument("--fixtures", required=True, type=Path)
    args = parser.parse_args()
    problems = compare(args.windows, args.linux, args.corpus, args.fixtures)
    for line in problems:
        print("  " + line, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
