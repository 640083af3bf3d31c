#!/usr/bin/env python3
"""The Windows zip and installer work on their own: run under Wine by scripts/test-windows.

From the zip, unpacked into a fresh folder: folivane-convert.exe converts a PDF whose name is
outside every ANSI code page, and reads a scanned page by OCR with the data beside it; every DLL
it needs is in the zip, since nothing else is on Wine's search path here; and its reader reads the
corpus to the same text as the Linux build's (windows_corpus_check.py). Then the installer is
run silently, the installed program converts the same file, it is listed among the installed
programs, its window opens (in an X server of its own, through Wine's X11 driver) and closes,
and its uninstaller removes it again."""
import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

import windows_corpus_check

sys.path.insert(0, str(Path(__file__).resolve().parent / "app"))
import window_e2e  # noqa: E402  (its X server and window helpers)

NAME = "résumé-שלום"
TIME_LIMIT = 600  # seconds; a conversion here takes a few


def run(command, **kwargs):
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=TIME_LIMIT, check=False, **kwargs)



def converts(folder, pdfs, out):
    """Converts the PDFs with folder's folivane-convert.exe; problems as a list of strings."""
    done = run(["wine", str(folder / "folivane-convert.exe"), "-o", str(out)] +
               [str(p) for p in pdfs])
    problems = []
    if done.returncode != 0:
        problems.append(f"exit status {done.returncode}: {done.stderr.decode(errors='replace')}")
    if NAME not in done.stdout.decode("utf-8", errors="replace"):
        problems.append(f"standard output does not name {NAME}.pdf: {done.stdout!r}")
    hello = out / f"{NAME}.txt"
    if not hello.is_file() or b"Hello" not in hello.read_bytes():
        problems.append(f"{hello} is missing or lacks its text")
    elif b"\r\n" not in hello.read_bytes():
        problems.append(f"{hello} does not end its lines with CR LF")
    return problems, done


def window_opens(folder, screenshot):
    """Starts folder's folivane.exe on a display of its own; problems as a list of strings."""
    xvfb, display = window_e2e.start_xvfb()
    try:
        window = subprocess.Popen(["wine", str(folder / "folivane.exe")],
                                  env=dict(os.environ, DISPLAY=display),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            def shown():
                return [w for w in window_e2e.top_level_windows(display)
                        if w[1] == "Folivane" and w[2]]
            window_e2e.wait_for("the window", shown, timeout=TIME_LIMIT)
            if screenshot:
                [(wid, _, _)] = shown()
                from Xlib import display as xdisplay
                conn = xdisplay.Display(display)
                try:
                    geometry = conn.create_resource_object("window", wid).get_geometry()
                finally:
                    conn.close()
                time.sleep(2)  # its first paint
                window_e2e.save_screenshot(display, (geometry.x, geometry.y, geometry.width,
                                                     geometry.height), screenshot)
            # Under Wine too, a close request now and then goes unanswered under load.
            window_e2e.close_until_ended(display, "Folivane", window, TIME_LIMIT)
            return [] if window.returncode == 0 else [
                f"the window ended with status {window.returncode}"]
        except window_e2e.Failure as failure:
            window.kill()
            return [f"the window: {failure}"]
    finally:
        xvfb.kill()
        xvfb.wait()


def version_problems(folder):
    """Every program in the package carries its version information (Explorer's Properties,
    Details): the product name and the version of the package's folder name."""
    version = folder.name.split("-", 1)[1]
    problems = []
    for program in sorted(folder.glob("*.exe")):
        data = program.read_bytes()
        if "VS_VERSION_INFO".encode("utf-16-le") not in data:
            problems.append(f"{program.name} carries no version information")
            continue
        for key, value in (("ProductName", "Folivane"), ("ProductVersion", version),
                           ("FileVersion", version), ("LegalCopyright", "GPL-3.0-or-later")):
            at = data.find(key.encode("utf-16-le"))
            if at < 0 or value.encode("utf-16-le") not in data[at:at + 160]:
                problems.append(f"{program.name}: its {key} is not {value!r}")
    return problems


def checksum_problems(files):
    """SHA256SUMS beside the downloads names each of them with its checksum."""
    sums = files[0].parent / "SHA256SUMS"
    if not sums.is_file():
        return ["no SHA256SUMS beside the zip and the installer"]
    listed = {}
    for line in sums.read_text().splitlines():
        digest, _, name = line.partition("  ")
        listed[name] = digest
    return [f"SHA256SUMS does not hold the checksum of {f.name}" for f in files
            if listed.get(f.name) != hashlib.sha256(f.read_bytes()).hexdigest()]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--zip", required=True, type=Path)
    parser.add_argument("--installer", required=True, type=Path)
    parser.add_argument("--fixtures", required=True, type=Path)
    parser.add_argument("--linux", required=True, type=Path, help="the Linux build's bin/")
    parser.add_argument("--corpus", type=Path, help="the shared corpus, if there is one")
    parser.add_argument("--screenshot", help="save a picture of the installed window here")
    args = parser.parse_args()
    # Only what the package brings: no DLL folders of the build, no OCR data of this machine.
    for variable in ("WINEPATH", "TESSDATA_PREFIX"):
        os.environ.pop(variable, None)

    problems = []
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        hello = work / f"{NAME}.pdf"
        shutil.copy(args.fixtures / "hello.pdf", hello)
        scan = work / "scanned-letter.pdf"
        shutil.copy(args.fixtures / "scanned-letter.pdf", scan)

        with zipfile.ZipFile(args.zip) as archive:
            archive.extractall(work / "unzipped")
        [folder] = list((work / "unzipped").iterdir())
        problems += ["zip: " + p for p in version_problems(folder)]
        problems += checksum_problems([args.zip, args.installer])
        licence = folder / "licences" / "COPYING.txt"
        if not licence.is_file() or b"GNU GENERAL PUBLIC LICENSE" not in licence.read_bytes():
            problems.append("zip: the project's licence is not in licences\\COPYING.txt")
        found, _ = converts(folder, [hello, scan], work / "from-zip")
        problems += ["zip: " + p for p in found]
        scan_text = work / "from-zip" / "scanned-letter.txt"
        if not scan_text.is_file() or b"Shipping Department" not in scan_text.read_bytes():
            problems.append("zip: the scanned letter was not read by OCR with the data beside "
                            "the program")
        problems += ["zip: " + p for p in windows_corpus_check.compare(
            folder, args.linux, args.corpus, args.fixtures)]

        done = run(["wine", str(args.installer), "/S"])
        if done.returncode != 0:
            problems.append(f"installer: exit status {done.returncode}")
        prefix = Path(os.environ["WINEPREFIX"])
        installed = [p for p in prefix.glob("drive_c/users/*/AppData/Local/Programs/Folivane")
                     if (p / "folivane.exe").is_file()]
        if len(installed) != 1:
            problems.append("installer: folivane.exe is not in the user's Programs folder")
        else:
            found, _ = converts(installed[0], [hello], work / "from-installed")
            problems += ["installed: " + p for p in found]
            problems += ["installed: " + p for p in window_opens(installed[0], args.screenshot)]
            key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Folivane"
            if run(["wine", "reg", "query", key]).returncode != 0:
                problems.append("installer: no entry among the installed programs")
            # The uninstaller copies itself away and goes on alone: wait for its work.
            run(["wine", str(installed[0] / "uninstall.exe"), "/S"])
            deadline = time.monotonic() + TIME_LIMIT
            while installed[0].exists() and time.monotonic() < deadline:
                time.sleep(1)
            if installed[0].exists():
                problems.append("uninstaller: the program's folder is still there: " +
                                ", ".join(p.name for p in installed[0].iterdir()))
            if run(["wine", "reg", "query", key]).returncode == 0:
                problems.append("uninstaller: the entry among the installed programs is left")

    for problem in problems:
        print("windows_package_check: " + problem, file=sys.stderr)
    if not problems:
        print("windows_package_check: zip and installer convert, install and uninstall")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
