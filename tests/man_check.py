#!/usr/bin/env python3
"""Checks a manual page as man(1) shows it.

The page renders without warnings, has the sections a Debian manual page is expected to have and
names the programs of SEE ALSO. With --help-of, its synopsis, options and exit statuses are those
of the program's --help: every option of --help is in OPTIONS with the same names and value, and
no other; every number in an option's help (defaults, limits) is in its description as often; every option
used in EXAMPLES exists. With --no-options, OPTIONS tags none. With --labels-from, every
push-button label in that source file is in the page. With --environment-from, every FOLIVANE_*
variable that file reads is in ENVIRONMENT.

    man_check.py --page PAGE.1.gz --section NAME ... [--see-also 'pdftotext(1)' ...]
                 [--help-of PROGRAM | --no-options] [--version TEXT]
                 [--labels-from SOURCE] [--environment-from SCRIPT]
"""

import argparse
import os
import re
import subprocess
import sys
from collections import Counter

failures = []


def fail(message):
    failures.append(message)


def render(page):
    """The page as man shows it on an 80-column terminal, and man's and groff's warnings."""
    # man's seccomp sandbox guards against untrusted pages, and fails in some containers.
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="",
               MAN_DISABLE_SECCOMP="1")
    env.pop("MANOPT", None)
    env.pop("MANPAGER", None)
    env.pop("PAGER", None)
    done = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", page],
                          capture_output=True, text=True, env=env, check=False)
    if done.returncode != 0:
        sys.exit(f"man -l {page} failed ({done.returncode}): {done.stderr}")
    # Bold and underline as backspaced overstrikes, where a man still writes them to a pipe.
    text = re.sub(r".\x08", "", done.stdout)
    # Hyphens and minus signs as the user would type them.
    text = text.replace("\u2010", "-").replace("\u2212", "-")
    return text, done.stderr.strip()


def sections_of(text):
    """{heading: [lines]} for the page's sections, in order."""
    sections = {}
    current = None
    for line in text.splitlines():
        if re.fullmatch(r"[A-Z][A-Z ]*[A-Z]", line):
            current = line
            sections[current] = []
        elif current is not None:
            sections[current].append(line)
    return sections


VALUE = r"(?:[A-Z][A-Z0-9_/]*|[a-z]+(?:\|[a-z]+)+)"
TAG = re.compile(r"((?:-[A-Za-z0-9], )?-{1,2}[A-Za-z0-9][-A-Za-z0-9]*)(?: (" + VALUE + r"))?")


def numbers(text):
    """The whole numbers written in text (4,096 and 4096 alike), each as often as it is."""
    return Counter(re.findall(r"\d+", re.sub(r"(?<=\d),(?=\d{3})", "", text)))


def help_entries(help_text):
    """{names: (value, description)} for the options of --help."""
    entries = {}
    lines = help_text.splitlines()
    try:
        start = lines.index("Options:") + 1
    except ValueError:
        sys.exit("--help has no 'Options:' block")
    current = None
    for line in lines[start:]:
        if not line.strip():
            break
        tag = re.match(r" {2,6}(-.*)", line)
        if tag:
            found = TAG.match(tag.group(1))
            names = tuple(n.strip() for n in found.group(1).split(","))
            current = names
            entries[names] = [found.group(2), tag.group(1)[found.end():]]
        elif current is not None:
            entries[current][1] += " " + line.strip()
    return {names: (value, " ".join(text.split())) for names, (value, text) in entries.items()}


def page_entries(lines):
    """{names: (value, description)} for the tagged paragraphs of a section as rendered."""
    entries = {}
    current = None
    for line in lines:
        if re.match(r" {7}\S", line):
            tag, _, rest = re.sub(r"^ {7}", "", line).partition("  ")
            found = TAG.fullmatch(tag)
            if not found:
                current = None
                continue
            current = tuple(n.strip() for n in found.group(1).split(","))
            entries[current] = [found.group(2), rest]
        elif current is not None and line.strip():
            entries[current][1] += " " + line.strip()
    return {names: (value, " ".join(text.split())) for names, (value, text) in entries.items()}


def usage_forms(help_text):
    """The synopsis lines of --help: 'Usage: PROGRAM ...' and the lines below it that start with
    the program's name again."""
    lines = help_text.splitlines()
    first = re.match(r"Usage: (\S+)(.*)", lines[0])
    if not first:
        sys.exit(f"--help does not start with 'Usage:': {lines[0]}")
    program = first.group(1)
    forms = [program + first.group(2)]
    for line in lines[1:]:
        if line.strip().startswith(program + " "):
            forms.append(line.strip())
        else:
            break
    return program, [" ".join(form.split()) for form in forms]


def synopsis_forms(lines, program):
    forms = []
    for line in lines:
        if line.strip().startswith(program + " ") or line.strip() == program:
            forms.append(line.strip())
        elif line.strip() and forms:
            forms[-1] += " " + line.strip()
    return [" ".join(form.split()) for form in forms]


def check_against_help(sections, program_path):
    help_text = subprocess.run([program_path, "--help"], capture_output=True, text=True,
                               check=True).stdout
    program, usage = usage_forms(help_text)

    synopsis = synopsis_forms(sections.get("SYNOPSIS", []), program)
    if synopsis != usage:
        fail(f"SYNOPSIS shows {synopsis}, --help {usage}")

    want = help_entries(help_text)
    have = page_entries(sections.get("OPTIONS", []))
    if len(want) < 2:
        fail(f"found only {len(want)} options in --help")
    for names, (value, text) in want.items():
        if names not in have:
            fail(f"OPTIONS lacks {', '.join(names)}")
            continue
        if have[names][0] != value:
            fail(f"{', '.join(names)} takes {value} in --help, {have[names][0]} in the page")
        missing = numbers(text) - numbers(have[names][1])
        if missing:
            fail(f"the description of {', '.join(names)} lacks {sorted(missing.elements())}, "
                 f"which --help says: {text}")
    for names in have.keys() - want.keys():
        fail(f"OPTIONS has {', '.join(names)}, which --help does not")

    # Exit statuses: the numbers that start the lines of --help's block and the page's tags.
    block = help_text[help_text.find("Exit status:"):] if "Exit status:" in help_text else ""
    help_codes = set(re.findall(r"^  (\d+)  ", block, re.M))
    page_codes = {m.group(1) for line in sections.get("EXIT STATUS", [])
                  for m in [re.match(r" {7}(\d+)\b", line)] if m}
    if not help_codes:
        fail("--help lists no exit status")
    if help_codes != page_codes:
        fail(f"EXIT STATUS lists {sorted(page_codes)}, --help {sorted(help_codes)}")

    # Every option an example gives the program is one it has.
    known = {name for names in want for name in names}
    for line in sections.get("EXAMPLES", []):
        command = line.split("#")[0]
        if program not in command:
            continue
        for word in command.split(program, 1)[1].split():
            if word == "--" or not word.startswith("-") or word == "-":
                continue
            name = word.split("=")[0] if word.startswith("--") else word[:2]
            if name not in known:
                fail(f"EXAMPLES gives {program} {name}, which --help does not know: {line.strip()}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--section", action="append", default=[])
    parser.add_argument("--see-also", action="append", default=[])
    parser.add_argument("--help-of")
    parser.add_argument("--no-options", action="store_true")
    parser.add_argument("--version")
    parser.add_argument("--labels-from")
    parser.add_argument("--environment-from")
    args = parser.parse_args()

    text, warnings = render(args.page)
    if warnings:
        fail(f"man and groff warn:\n{warnings}")
    sections = sections_of(text)
    for name in args.section:
        if not any(line.strip() for line in sections.get(name, [])):
            fail(f"no section {name} (the page has {list(sections)})")
    see_also = " ".join(sections.get("SEE ALSO", []))
    for reference in args.see_also:
        if reference not in see_also:
            fail(f"SEE ALSO does not name {reference}: {see_also.strip()}")
    if args.version:
        footer = text.rstrip().splitlines()[-1]
        if args.version not in footer:
            fail(f"the footer does not name {args.version}: {footer}")

    if args.help_of:
        check_against_help(sections, args.help_of)
    if args.no_options:
        tagged = page_entries(sections.get("OPTIONS", []))
        if tagged:
            fail(f"OPTIONS tags options the program does not have: {list(tagged)}")

    if args.labels_from:
        with open(args.labels_from, encoding="utf-8") as source:
            labels = re.findall(r'QPushButton\("([^"]+)"', source.read())
        if not labels:
            fail(f"no push-button label found in {args.labels_from}")
        flat = " ".join(text.split())
        for label in labels:
            if label not in flat:
                fail(f"the page does not name the button {label!r}")

    if args.environment_from:
        with open(args.environment_from, encoding="utf-8") as script:
            variables = set(re.findall(r"\bFOLIVANE_[A-Z_]+\b", script.read()))
        if not variables:
            fail(f"no FOLIVANE_ variable found in {args.environment_from}")
        environment = " ".join(sections.get("ENVIRONMENT", []))
        for variable in sorted(variables):
            if variable not in environment:
                fail(f"ENVIRONMENT does not name {variable}")

    for message in failures:
        print(f"FAIL: {message}", file=sys.stderr)
    if failures:
        sys.exit(1)
    print(f"{args.page}: {len(sections)} sections, as expected")


if __name__ == "__main__":
    main()
