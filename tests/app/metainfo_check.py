#!/usr/bin/env python3
"""Checks that the AppStream metainfo says what the rest of the project says: its release is the
newest entry of the changelog and the project's version, its screenshot is docs/window.png with
that image's size, it launches the desktop entry that is installed and shows its name and
summary, it names the programs the package installs and the maker's home page.

    metainfo_check.py --metainfo FILE --changelog FILE --version VERSION --screenshot PNG
                      --desktop FILE --homepage URL --program NAME...
"""

import argparse
import email.utils
import os
import re
import struct
import sys
import urllib.parse
import xml.etree.ElementTree as ElementTree

failures = []


def fail(message):
    failures.append(message)


def newest_entry(changelog):
    """(version, date as YYYY-MM-DD) of a Debian changelog's first entry."""
    with open(changelog, encoding="utf-8") as file:
        text = file.read()
    head = re.match(r"\S+ \(([^)]+)\)", text)
    signature = re.search(r"^ -- .*?>  (.+)$", text, re.M)
    if not head or not signature:
        sys.exit(f"{changelog} does not start with a Debian changelog entry")
    return head.group(1), email.utils.parsedate_to_datetime(signature.group(1)).strftime("%Y-%m-%d")


def png_size(path):
    with open(path, "rb") as file:
        start = file.read(24)
    if start[:8] != b"\x89PNG\r\n\x1a\n" or start[12:16] != b"IHDR":
        sys.exit(f"{path} is not a PNG image")
    return struct.unpack(">II", start[16:24])


def desktop_entry(path):
    keys = {}
    with open(path, encoding="utf-8") as file:
        for line in file:
            key, sep, value = line.rstrip("\n").partition("=")
            if sep and key not in keys:
                keys[key] = value
    return keys


def main():
    parser = argparse.ArgumentParser()
    for name in ("--metainfo", "--changelog", "--version", "--screenshot", "--desktop",
                 "--homepage"):
        parser.add_argument(name, required=True)
    parser.add_argument("--program", action="append", required=True)
    args = parser.parse_args()

    root = ElementTree.parse(args.metainfo).getroot()
    text = lambda path: (root.findtext(path) or "").strip()

    component_id = text("id")
    if os.path.basename(args.metainfo) != component_id + ".metainfo.xml":
        fail(f"the file {os.path.basename(args.metainfo)} is not named after its id {component_id}")

    version, date = newest_entry(args.changelog)
    if version != args.version:
        fail(f"the changelog's newest entry is {version}, the project is {args.version}")
    releases = root.findall("releases/release")
    if not releases:
        fail("no release")
    else:
        newest = releases[0]
        if newest.get("version") != args.version or newest.get("date") != date:
            fail(f"the newest release is {newest.get('version')} of {newest.get('date')}, the "
                 f"changelog's {version} of {date}")

    screenshots = root.findall("screenshots/screenshot")
    defaults = [s for s in screenshots if s.get("type") == "default"]
    if len(defaults) != 1:
        fail(f"{len(defaults)} default screenshots, not one")
    else:
        image = defaults[0].find("image")
        address = (image.text or "").strip() if image is not None else ""
        url = urllib.parse.urlparse(address)
        if url.scheme not in ("http", "https") or not url.netloc:
            fail(f"the screenshot is not a web address: {address!r}")
        if os.path.basename(url.path) != os.path.basename(args.screenshot):
            fail(f"the screenshot {address} is not {os.path.basename(args.screenshot)}")
        width, height = png_size(args.screenshot)
        if (image.get("width"), image.get("height")) != (str(width), str(height)):
            fail(f"the screenshot is given as {image.get('width')}x{image.get('height')}, "
                 f"{args.screenshot} is {width}x{height}")
        if not text("screenshots/screenshot/caption"):
            fail("the screenshot has no caption")

    launchables = [l.text.strip() for l in root.findall("launchable[@type='desktop-id']")]
    if launchables != [os.path.basename(args.desktop)]:
        fail(f"launches {launchables}, the desktop entry is {os.path.basename(args.desktop)}")
    entry = desktop_entry(args.desktop)
    if entry.get("Name") != text("name"):
        fail(f"the name {text('name')!r} is not the desktop entry's {entry.get('Name')!r}")
    if entry.get("Comment") != text("summary"):
        fail(f"the summary {text('summary')!r} is not the desktop entry's "
             f"{entry.get('Comment')!r}")

    binaries = sorted(b.text.strip() for b in root.findall("provides/binary"))
    if binaries != sorted(args.program):
        fail(f"provides {binaries}, the package installs {sorted(args.program)}")

    homepage = text("url[@type='homepage']")
    if homepage != args.homepage:
        fail(f"the home page is {homepage!r}, not {args.homepage}")

    if not root.findall("description/p"):
        fail("no description")

    for message in failures:
        print(f"FAIL: {message}", file=sys.stderr)
    if failures:
        sys.exit(1)
    print(f"{args.metainfo}: release {version} of {date}, as the changelog says")


if __name__ == "__main__":
    main()
