#!/usr/bin/env python3
"""Paths that cannot be read, in bulk: a list of 100,000 paths that do not exist (a stale list
from a cluster's earlier run, say) given to folivane-convert with --files-from and --report.
Each must fail on its own, fast, without a reader started for it. Prints the wall and processor
time of the median round, and the files per second.

Usage: python3 bench/missing_paths.py [--paths 100000] [--rounds 3] [--convert build/bin/folivane-convert]"""
import argparse
import os
import pathlib
import resource
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent


def one_round(convert, scratch, listing):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.monotonic()
    done = subprocess.run([convert, "-o", scratch / "out", "--report", scratch / "report.jsonl",
                           "--files-from", listing], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    wall = time.monotonic() - started
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 1:
        sys.exit(f"folivane-convert ended with {done.returncode}, not 1 (every file failed)")
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--paths", type=int, default=100_000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--convert", default=str(ROOT / "build" / "bin" / "folivane-convert"))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="folivane-missing-") as folder:
        scratch = pathlib.Path(folder)
        listing = scratch / "list.txt"
        listing.write_text("".join(f"{scratch}/gone/d{i % 100}/file-{i}.pdf\n"
                                   for i in range(args.paths)))
        rounds = sorted(one_round(args.convert, scratch, listing) for _ in range(args.rounds))
        lines = (scratch / "report.jsonl").read_text().count("\n")
        if lines != args.paths:
            sys.exit(f"the report has {lines} lines for {args.paths} paths")
    wall, cpu = rounds[len(rounds) // 2]
    print(f"{args.paths:,} missing paths: {wall:.1f} s wall, {cpu:.1f} s processor, "
          f"{args.paths / wall:,.0f} files/s (median of {args.rounds}; "
          f"rounds {', '.join(f'{w:.1f}' for w, _ in rounds)} s; {os.cpu_count()} cores)")


if __name__ == "__main__":
    main()
