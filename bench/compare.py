#!/usr/bin/env python3
"""Times folivane-convert against poppler's pdftotext and MuPDF's `mutool draw -F txt` on the same
PDFs, in one run, alternating the programs round by round so that a noisy machine treats them
alike. Prints median wall times, pages per second, the ratios to pdftotext and to mutool, and peak
memory, with both cores and with one (taskset -c 0). folivane-j1 is folivane-convert -j 1 (one
page-reading thread), the fair match for the two single-threaded tools."""
import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

DEBIAN_MANUALS = [
    "/usr/share/doc/r-doc-pdf/manual/refman.pdf",
    "/usr/share/doc/r-doc-pdf/manual/R-exts.pdf",
    "/usr/share/doc/r-doc-pdf/manual/R-intro.pdf",
    "/usr/share/doc/r-doc-pdf/manual/R-admin.pdf",
    "/usr/share/doc/r-doc-pdf/manual/R-ints.pdf",
    "/usr/share/doc/r-doc-pdf/manual/R-lang.pdf",
    "/usr/share/doc/r-doc-pdf/manual/R-FAQ.pdf",
    "/usr/share/doc/r-doc-pdf/manual/R-data.pdf",
    "/usr/share/doc/gnuplot/gnuplot.pdf",
    "/usr/share/doc/octave/octave.pdf",
    "/usr/share/doc/octave/liboctave.pdf",
    "/usr/share/doc/octave/refcard-a4.pdf",
]


def benchmark_list(corpus):
    """The Debian manuals that are installed, then the PDFs of the corpus folder (if it exists)."""
    files = [f for f in DEBIAN_MANUALS if os.path.exists(f)]
    if os.path.isdir(corpus):
        files += sorted(str(p) for p in pathlib.Path(corpus).glob("*.pdf"))
    if not files:
        sys.exit("no PDFs found: run bench/run once, which installs the Debian manuals")
    return files


def page_count(pdf):
    out = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


class tree_memory_sampler:
    """Peak of the summed resident memory of a process and all its descendants, sampled."""

    def __init__(self, pid):
        self.pid = pid
        self.peak_kib = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _tree(self):
        children = {}
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat") as f:
                        ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                    children.setdefault(ppid, []).append(int(entry))
                except (OSError, ValueError, IndexError):
                    pass
        pids, todo = [], [self.pid]
        while todo:
            pid = todo.pop()
            pids.append(pid)
            todo.extend(children.get(pid, []))
        return pids

    def _run(self):
        while not self._stop.is_set():
            total = 0
            for pid in self._tree():
                try:
                    with open(f"/proc/{pid}/status") as f:
                        for line in f:
                            if line.startswith("VmRSS:"):
                                total += int(line.split()[1])
                except OSError:
                    pass
            self.peak_kib = max(self.peak_kib, total)
            self._stop.wait(0.02)

    def stop(self):
        self._stop.set()
        self._thread.join()


def run(commands, pin, sample=False):
    """Runs the commands at once (each a list of arguments); returns (seconds, peak KiB), the
    peak being the largest of each process's own peak and, when sampled, the sum over its tree.
    Sampling reads /proc every few milliseconds, which takes a share of a core: enough to slow
    a program that uses every core, so timed runs are not sampled."""
    prefix = ["taskset", "-c", "0"] if pin else []
    start = time.perf_counter()
    procs = [subprocess.Popen(prefix + c, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
             for c in commands]
    samplers = [tree_memory_sampler(p.pid) if sample else None for p in procs]
    peak = 0
    for p, s in zip(procs, samplers):
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        if s:
            s.stop()
        peak += max(usage.ru_maxrss, s.peak_kib if s else 0)
        err = p.stderr.read().decode(errors="replace")
        if p.returncode not in (0, 1):
            sys.exit(f"{' '.join(p.args)} failed ({p.returncode}): {err[:500]}")
    return time.perf_counter() - start, peak


def each(files, out, command):
    """One process per file, one after the other: command is a shell line that reads $f and
    writes $t."""
    return [["sh", "-c", f'for f in "$@"; do t="$0/$(basename "$f" .pdf).txt"; {command}; done',
             out] + files]


def pdftotext_each(files, out):
    return each(files, out, 'pdftotext "$f" "$t"')


def mutool_each(files, out):
    return each(files, out, 'mutool draw -q -F txt -o "$t" "$f"')


def main():
    here = pathlib.Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--folivane", default=str(here.parent / "build/bin/folivane-convert"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--corpus", default=str(here.parent.parent / "shared/corpus/good"),
                        help="a folder of further PDFs to add to the list (if it exists)")
    parser.add_argument("--long-batch", type=int, default=200,
                        help="files in the batch that checks memory does not grow (0: skip)")
    args = parser.parse_args()

    files = benchmark_list(args.corpus)
    largest = max(files, key=page_count)
    pages = page_count(largest)
    total_pages = sum(page_count(f) for f in files)
    print(f"{len(files)} PDFs, {total_pages} pages; largest: {largest} ({pages} pages)")
    print(f"{args.rounds} rounds, programs alternating; medians of wall time; peak RSS in MiB\n")

    work = pathlib.Path(tempfile.mkdtemp(prefix="folivane-bench-"))
    try:
        out = {name: work / name for name in ("folivane", "folivane-j1", "pdftotext", "mutool",
                                              "limit")}
        for d in out.values():
            d.mkdir()
        half = pages // 2
        cases = {
            "list": {
                "folivane": [[args.folivane, "-o", str(out["folivane"])] + files],
                "folivane-j1": [[args.folivane, "-j", "1", "-o", str(out["folivane-j1"])] + files],
                "pdftotext": pdftotext_each(files, str(out["pdftotext"])),
                "mutool": mutool_each(files, str(out["mutool"])),
            },
            "largest": {
                "folivane": [[args.folivane, "-o", str(out["folivane"]), largest]],
                "folivane-j1": [[args.folivane, "-j", "1", "-o", str(out["folivane-j1"]),
                                 largest]],
                "pdftotext": [["pdftotext", largest, str(out["pdftotext"] / "largest.txt")]],
                "mutool": [["mutool", "draw", "-q", "-F", "txt", "-o",
                            str(out["mutool"] / "largest.txt"), largest]],
                # The machine's own limit: two pdftotext processes at once, a half each.
                "limit": [["pdftotext", "-f", "1", "-l", str(half), largest,
                           str(out["limit"] / "a.txt")],
                          ["pdftotext", "-f", str(half + 1), "-l", str(pages), largest,
                           str(out["limit"] / "b.txt")]],
            },
        }
        results = {}
        peaks = {}
        for pin in (False, True):
            for case, programs in cases.items():
                for name in programs:
                    if name == "limit" and pin:
                        continue
                    results[(pin, case, name)] = []
            for _ in range(args.rounds):
                for case, programs in cases.items():
                    for name, commands in programs.items():
                        if name == "limit" and pin:
                            continue
                        results[(pin, case, name)].append(run(commands, pin))
            # One more round, untimed, for the peak memory.
            for case, programs in cases.items():
                for name, commands in programs.items():
                    if name == "limit" and pin:
                        continue
                    peaks[(pin, case, name)] = run(commands, pin, sample=True)[1]

        for pin in (False, True):
            print("one core (taskset -c 0)" if pin else f"all cores ({os.cpu_count()})")
            for case in cases:
                base = statistics.median(t for t, _ in results[(pin, case, "pdftotext")])
                mupdf = statistics.median(t for t, _ in results[(pin, case, "mutool")])
                case_pages = total_pages if case == "list" else pages
                for name in cases[case]:
                    if (pin, case, name) not in results:
                        continue
                    times = [t for t, _ in results[(pin, case, name)]]
                    peak = peaks[(pin, case, name)] / 1024
                    median = statistics.median(times)
                    print(f"  {case:8} {name:11} {median:7.2f} s {case_pages / median:7.0f} pages/s"
                          f"  /pdftotext {median / base:5.2f}  /mutool {median / mupdf:5.2f}  "
                          f"peak {peak:7.1f} MiB  (rounds: {', '.join(f'{t:.2f}' for t in times)})")
            print()

        # The font cache must not change a byte of any text: the test that checks the test PDFs
        # reads this list too.
        listed = work / "list"
        listed.mkdir()
        for i, f in enumerate(files):
            (listed / f"{i:03}-{os.path.basename(f)}").symlink_to(f)
        tests = here.parent / "build/bin/convert_tests"
        check = subprocess.run([str(tests), "--gtest_filter=font_cache.changes_no_text_of_any_test_pdf"],
                               env={**os.environ, "FOLIVANE_MORE_PDFS": str(listed)},
                               capture_output=True, text=True)
        print("text with the font cache byte-identical to the text without it, on this list and "
              "the test PDFs: " + ("yes" if check.returncode == 0 else
                                   "NO\n" + check.stdout[-3000:]))

        largest_text = max((p.stat().st_size for p in out["folivane"].glob("*.txt")), default=0)
        print(f"largest document text: {largest_text / 2**20:.1f} MiB")

        if args.long_batch:
            batch = work / "batch"
            batch.mkdir()
            source = "/usr/share/doc/r-doc-pdf/manual/R-FAQ.pdf"
            if not os.path.exists(source):
                source = files[0]
            inputs = []
            for i in range(args.long_batch):
                link = batch / f"copy{i:03}.pdf"
                link.symlink_to(source)
                inputs.append(str(link))
            proc = subprocess.Popen([args.folivane, "-o", str(batch)] + inputs,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            # Resident memory after each tenth of the batch, read as the console lines arrive.
            marks = []
            for count, _ in enumerate(proc.stdout, start=1):
                if count % max(1, args.long_batch // 10) == 0:
                    try:
                        with open(f"/proc/{proc.pid}/status") as f:
                            rss = next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
                        marks.append(rss / 1024)
                    except (OSError, StopIteration):
                        pass
            proc.wait()
            print(f"batch of {args.long_batch} files: RSS at each tenth (MiB): "
                  + ", ".join(f"{m:.1f}" for m in marks))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
