#!/usr/bin/env python3
"""A big batch for folivane-convert: builds a tree of many small PDFs (copies of the test corpus's
well-formed PDFs under many folders) in a scratch folder and measures

- files per second of a 100-file batch and of the whole tree (-r), and their ratio;
- the resident memory of folivane-convert while the whole tree converts, sampled against the
  number of files done (from its --report), so growth from the first file to the last shows;
- --update over the finished tree, against the full run;
- what --report and --progress cost, on a part of the tree with and without them, in rounds that
  alternate the two (which goes first changes each round), as medians of wall time and of the
  processor time of folivane-convert and its workers.

Usage: python3 bench/batches.py [--files 10000] [--rounds 5] [--convert build/bin/folivane-convert]"""
import argparse
import os
import pathlib
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
FIXTURES = ROOT / "tests" / "fixtures"


def good_fixtures(convert, scratch):
    """The fixtures (not the hostile ones) that convert without an error, less the scans: OCR
    takes a second a page and would measure Tesseract, not the batch."""
    good = []
    for pdf in sorted(FIXTURES.glob("*.pdf")):
        if "scan" in pdf.name:
            continue
        done = subprocess.run([convert, "-o", scratch, str(pdf)], capture_output=True)
        if done.returncode == 0:
            good.append(pdf)
    return good


def build_tree(tree, count, sources):
    """count PDFs, 100 to a folder, ten folders to a parent, with names repeating across folders."""
    for i in range(count):
        folder = tree / f"part{i // 1000:02d}" / f"box{i // 100 % 10}"
        folder.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(sources[i % len(sources)], folder / f"doc{i % 100:02d}.pdf")


class rss_sampler:
    """Samples the resident memory (VmRSS) of one process with the report's line count."""

    def __init__(self, pid, report):
        self.pid, self.report, self.samples = pid, report, []
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop.wait(0.2):
            try:
                status = pathlib.Path(f"/proc/{self.pid}/status").read_text()
                done = self.report.read_bytes().count(b"\n") if self.report.exists() else 0
            except OSError:
                return
            for line in status.splitlines():
                if line.startswith("VmRSS:"):
                    self.samples.append((done, int(line.split()[1]) // 1024))

    def finish(self):
        self.stop.set()
        self.thread.join()
        return self.samples


def timed(command, report=None):
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sampler = rss_sampler(process.pid, report) if report else None
    status = process.wait()
    seconds = time.monotonic() - start
    if status != 0:
        sys.exit(f"{' '.join(map(str, command))} ended with status {status}")
    return seconds, (sampler.finish() if sampler else [])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--small", type=int, default=100)
    parser.add_argument("--overhead-files", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--convert", default=str(ROOT / "build" / "bin" / "folivane-convert"))
    args = parser.parse_args()
    convert = args.convert

    with tempfile.TemporaryDirectory(prefix="folivane-batches-") as scratch_name:
        scratch = pathlib.Path(scratch_name)
        sources = good_fixtures(convert, scratch / "probe")
        tree = scratch / "tree"
        build_tree(tree, args.files, sources)
        listed = sorted(str(p) for p in tree.rglob("*.pdf"))
        print(f"{len(listed)} PDFs from {len(sources)} fixtures: "
              f"{', '.join(p.name for p in sources)}")

        small_list = scratch / "small.txt"
        small_list.write_text("\n".join(listed[: args.small]) + "\n")
        small, _ = timed([convert, "--files-from", small_list, "-o", scratch / "out-small"])
        report = scratch / "report.jsonl"
        full, samples = timed([convert, "-r", tree, "-o", scratch / "out", "--report", report],
                              report)
        update, _ = timed([convert, "-r", tree, "-o", scratch / "out", "--update"])

        part_list = scratch / "part.txt"
        part_list.write_text("\n".join(listed[: args.overhead_files]) + "\n")
        plain_command = [convert, "--files-from", part_list, "-o", scratch / "out-plain"]
        watched_command = [convert, "--files-from", part_list, "-o", scratch / "out-watched",
                           "--report", scratch / "part.jsonl", "--progress"]
        runs = {"plain": [], "watched": []}
        for round_number in range(args.rounds):
            order = ["plain", "watched"] if round_number % 2 == 0 else ["watched", "plain"]
            for name in order:
                before = resource.getrusage(resource.RUSAGE_CHILDREN)
                seconds, _ = timed(plain_command if name == "plain" else watched_command)
                after = resource.getrusage(resource.RUSAGE_CHILDREN)
                cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
                runs[name].append((seconds, cpu))
        plain = statistics.median(wall for wall, _ in runs["plain"])
        watched = statistics.median(wall for wall, _ in runs["watched"])
        plain_cpu = statistics.median(cpu for _, cpu in runs["plain"])
        watched_cpu = statistics.median(cpu for _, cpu in runs["watched"])

    small_rate = args.small / small
    full_rate = len(listed) / full
    print(f"{args.small}-file batch: {small:.1f} s, {small_rate:.1f} files/s")
    print(f"{len(listed)}-file batch: {full:.1f} s, {full_rate:.1f} files/s "
          f"({100 * full_rate / small_rate:.0f} % of the small batch's rate)")
    print(f"--update over the finished batch: {update:.2f} s ({100 * update / full:.1f} % of the run)")
    print(f"{args.overhead_files} files without / with --report and --progress, medians of "
          f"{args.rounds} alternating rounds: wall {plain:.2f} s / {watched:.2f} s "
          f"({100 * (watched - plain) / plain:+.1f} %), processor {plain_cpu:.2f} s / "
          f"{watched_cpu:.2f} s ({100 * (watched_cpu - plain_cpu) / plain_cpu:+.1f} %)")
    for name, rounds in runs.items():
        print(f"  {name:8}: " + ", ".join(f"{wall:.2f} s ({cpu:.2f} s cpu)" for wall, cpu in rounds))
    if samples:
        print("resident memory of folivane-convert by files done:")
        marks = [0.1, 0.25, 0.5, 0.75, 1.0]
        for mark in marks:
            wanted = mark * len(listed)
            nearest = min(samples, key=lambda sample: abs(sample[0] - wanted))
            print(f"  {nearest[0]:6d} files: {nearest[1]} MiB")
        print(f"  peak {max(rss for _, rss in samples)} MiB over {len(samples)} samples")


if __name__ == "__main__":
    main()
