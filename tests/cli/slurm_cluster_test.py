#!/usr/bin/env python3
"""folivane-convert on a real batch engine: a throw-away one-node Slurm cluster (Debian's
slurmctld, slurmd and slurm-client, authenticated by a munged of its own) runs the shipped job
script as an array of 4 tasks over a list of PDFs, some broken. Checked: every good file is
converted exactly once, every broken one fails with its message in the report, and a task killed
in the middle and submitted again redoes only what is missing.

The cluster lives in namespaces of its own (network, host name, process ids, mounts), started
with unshare: its daemons listen on an address that exists only there, and when the test ends,
however it ends, the kernel ends every process in it. The scratch folder goes too, and the test
checks that no process of the cluster is left. Needs root (namespaces, daemons that run jobs
as any user); otherwise it is skipped (exit status 77)."""
import argparse
import json
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
NODE = "node1"
# An address of the test's own network namespace, on a veth pair that exists only there: the
# controller and the node need an address other than loopback to find each other by.
ADDRESS = "10.231.0.1"
DEADLINE = 300  # seconds for any one wait: far beyond the few seconds the cluster needs

BINARIES = ["slurmctld", "slurmd", "sbatch", "squeue", "scancel", "munged", "unshare", "ip"]


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def wait_for(condition, what, deadline=DEADLINE):
    end = time.monotonic() + deadline
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            fail(f"gave up waiting for {what} after {deadline} s")
        time.sleep(0.2)


# ---- outside the namespaces -------------------------------------------------------------------


def outside(args):
    if os.geteuid() != 0:
        print("SKIPPED: the Slurm cluster test needs root (namespaces, daemons that run jobs)")
        return SKIPPED
    search = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"
    missing = [name for name in BINARIES if not shutil.which(name, path=search)]
    if missing:
        fail(f"missing {', '.join(missing)}: scripts/setup installs slurmctld slurmd slurm-client munge")
    probe = subprocess.run(["unshare", "--net", "--uts", "--pid", "--fork", "--mount", "true"],
                           capture_output=True, text=True)
    if probe.returncode != 0:
        print(f"SKIPPED: this machine allows no namespaces ({probe.stderr.strip()})")
        return SKIPPED
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="folivane-slurm-"))
    try:
        os.chmod(scratch, 0o755)
        command = ["unshare", "--net", "--uts", "--pid", "--fork", "--mount", "--mount-proc",
                   "--kill-child", sys.executable, os.path.abspath(__file__), "--inside",
                   str(scratch)] + sys.argv[1:]
        status = subprocess.run(command, stdin=subprocess.DEVNULL).returncode
    finally:
        left = [pid for pid in os.listdir("/proc") if pid.isdigit() and str(scratch) in
                read_cmdline(pid)]
        shutil.rmtree(scratch, ignore_errors=True)
    if left:
        fail(f"processes of the cluster are left: {left}")
    if scratch.exists():
        fail(f"could not remove {scratch}")
    return status


def read_cmdline(pid):
    try:
        return pathlib.Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ").decode(
            errors="replace")
    except OSError:
        return ""


# ---- inside the namespaces --------------------------------------------------------------------


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        fail(f"{' '.join(map(str, command))}: {done.stderr.strip()}")
    return done.stdout


def set_up_network():
    socket.sethostname(NODE)
    run(["ip", "link", "set", "lo", "up"])
    run(["ip", "link", "add", "fv0", "type", "veth", "peer", "name", "fv1"])
    run(["ip", "addr", "add", f"{ADDRESS}/24", "dev", "fv0"])
    run(["ip", "link", "set", "fv0", "up"])
    run(["ip", "link", "set", "fv1", "up"])


def start_munge(scratch):
    folder = scratch / "munge"
    folder.mkdir(mode=0o700)
    key = folder / "munge.key"
    key.write_bytes(os.urandom(1024))
    key.chmod(0o400)
    munged = subprocess.Popen(
        ["munged", "--foreground", "--force", f"--key-file={key}",
         f"--socket={folder / 'munge.socket'}", f"--pid-file={folder / 'munged.pid'}",
         f"--log-file={folder / 'munged.log'}", f"--seed-file={folder / 'munged.seed'}"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: (folder / "munge.socket").exists(), "munged's socket", 60)
    return munged, folder / "munge.socket"


def write_config(scratch, munge_socket):
    node = run(["slurmd", "-C"]).splitlines()[0].split()
    # The machine's own processors and memory, as slurmd finds them, on the test's node name.
    hardware = " ".join(word for word in node if not word.startswith(("NodeName=", "UpTime=")))
    for folder in ("state", "spool", "logs", "jobs"):
        (scratch / folder).mkdir()
    config = scratch / "slurm.conf"
    config.write_text(f"""\
ClusterName=folivane
SlurmctldHost={NODE}({ADDRESS})
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket={munge_socket}
StateSaveLocation={scratch / 'state'}
SlurmdSpoolDir={scratch / 'spool'}
SlurmctldPidFile={scratch / 'slurmctld.pid'}
SlurmdPidFile={scratch / 'slurmd.pid'}
SlurmctldLogFile={scratch / 'logs' / 'slurmctld.log'}
SlurmdLogFile={scratch / 'logs' / 'slurmd.log'}
ProctrackType=proctrack/linuxproc
TaskPlugin=task/affinity
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
SchedulerType=sched/backfill
SchedulerParameters=batch_sched_delay=0,bf_interval=1
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
NodeName={NODE} NodeAddr={ADDRESS} {hardware} State=UNKNOWN
PartitionName=test Nodes={NODE} Default=YES MaxTime=INFINITE State=UP
""")
    return config


def start_cluster(config):
    env = dict(os.environ, SLURM_CONF=str(config))
    daemons = [subprocess.Popen([daemon, "-D"], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
               for daemon in ("slurmctld", "slurmd")]

    def node_idle():
        shown = subprocess.run(["sinfo", "-h", "-o", "%t"], env=env, capture_output=True, text=True)
        return shown.returncode == 0 and shown.stdout.strip() == "idle"

    wait_for(node_idle, "the node to come up idle")
    return daemons, env


def program_folder(folder, convert, worker, engine=None):
    folder.mkdir()
    shutil.copy2(convert, folder / "folivane-convert")
    shutil.copy2(worker, folder / "folivane-extract")
    if engine:
        shutil.copy2(engine, folder / "folivane-extract-engine")
    return folder / "folivane-convert"


def submit(env, script, array, convert, shards, listing, out, logs):
    job_env = dict(env, FOLIVANE_CONVERT=str(convert))
    return run(["sbatch", "--parsable", f"--array={array}", "--cpus-per-task=1",
                f"--output={logs}/%A_%a.out", str(script), str(shards), str(listing), str(out)],
               env=job_env).strip()


def queued(env, job):
    shown = run(["squeue", "-h", "-r", "-j", job, "-o", "%i %T"], env=env)
    return dict(line.split() for line in shown.splitlines())


def ended(pid):
    """True once pid is gone. This script is the first process of the namespace, so a worker
    left by its killed parent becomes its child: reap it if it is a zombie."""
    try:
        state = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except OSError:
        return True
    if state == "Z":
        try:
            os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            pass
        return True
    return False


def report_lines(path):
    return [json.loads(line) for line in path.read_text().splitlines()] if path.exists() else []


def inside(args):
    scratch = pathlib.Path(args.inside)
    os.environ["PATH"] = os.environ.get("PATH", "/usr/bin:/bin") + ":/usr/sbin:/sbin"
    set_up_network()
    munged, munge_socket = start_munge(scratch)
    config = write_config(scratch, munge_socket)
    started = time.monotonic()
    daemons, env = start_cluster(config)
    print(f"cluster up in {time.monotonic() - started:.1f} s")

    hanging = program_folder(scratch / "hanging", args.convert, args.stand_in_worker)
    real = program_folder(scratch / "real", args.convert, args.extract, args.engine)
    fixtures = pathlib.Path(args.fixtures)
    pdfs = scratch / "pdfs"
    good, broken = [], {}
    for i in range(14):
        name = ["hello.pdf", "twelve-pages.pdf", "two-columns.pdf", "ligatures.pdf"][i % 4]
        path = pdfs / f"box{i % 3}" / f"doc{i:02d}.pdf"
        path.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(fixtures / name, path)
        good.append(str(path))
    for i, name in enumerate(["not-a-pdf.pdf", "hostile/qpdf-bad1.pdf", "hostile/pdfjs-bug1020226.pdf"]):
        path = pdfs / f"broken{i}.pdf"
        shutil.copy(fixtures / name, path)
        broken[str(path)] = None
    # Read by the stand-in worker of the first run, this one never ends: its task is killed there.
    hang = pdfs / "box1" / "doc06.hang.pdf"
    shutil.copy(fixtures / "hello.pdf", hang)
    good.append(str(hang))
    listing = scratch / "list.txt"
    everything = sorted(good + list(broken))
    listing.write_text("".join(path + "\n" for path in everything))
    shards = 4
    hang_task = everything.index(str(hang)) % shards + 1
    out = scratch / "out"
    logs = scratch / "jobs"

    first = submit(env, args.job_script, f"1-{shards}", hanging, shards, listing, out, logs)
    wait_for(lambda: pathlib.Path(str(hang) + ".started").exists(), "the task to reach the hanging PDF")
    # The other tasks end on their own; then the one held by the hanging PDF is killed.
    wait_for(lambda: list(queued(env, first)) == [f"{first}_{hang_task}"], "the other tasks to end")
    run(["scancel", f"{first}_{hang_task}"], env=env)
    wait_for(lambda: not queued(env, first), "the killed task to leave the queue")
    killed_report = report_lines(out / "reports" / f"task-{hang_task}.jsonl")
    hang_pid = int(pathlib.Path(str(hang) + ".started").read_text())
    wait_for(lambda: ended(hang_pid), "the killed task's worker to end", 60)
    pathlib.Path(str(hang) + ".started").unlink()

    second = submit(env, args.job_script, str(hang_task), real, shards, listing, out, logs)
    wait_for(lambda: not queued(env, second), "the task submitted again to end")
    print(f"both runs done {time.monotonic() - started:.1f} s after the cluster was started")

    converted = {}
    failed = {}
    runs = [report_lines(out / "reports" / f"task-{k}.jsonl") for k in range(1, shards + 1)
            if k != hang_task] + [killed_report, report_lines(out / "reports" / f"task-{hang_task}.jsonl")]
    for lines in runs:
        for line in lines:
            if line["status"] == "converted":
                converted[line["input"]] = converted.get(line["input"], 0) + 1
            elif line["status"] == "failed":
                failed[line["input"]] = line.get("message", "")
    again = report_lines(out / "reports" / f"task-{hang_task}.jsonl")
    problems = []
    for path in good:
        if converted.get(path) != 1:
            problems.append(f"{path} converted {converted.get(path, 0)} times")
        # Named directly in the list, each text goes straight into the output folder.
        if not (out / (pathlib.Path(path).stem + ".txt")).is_file():
            problems.append(f"no text for {path}")
    for path in broken:
        if not failed.get(path):
            problems.append(f"{path} has no failure with a message in the reports")
    done_before = {line["input"] for line in killed_report if line["status"] != "failed"}
    if not done_before:
        problems.append("the killed task had converted nothing before it was killed")
    for line in again:
        expected = "skipped" if line["input"] in done_before else (
            "failed" if line["input"] in broken else "converted")
        if line["status"] != expected:
            problems.append(f"task submitted again: {line['input']} {line['status']}, not {expected}")
    if len(again) != len(everything[hang_task - 1::shards]):
        problems.append(f"task submitted again reported {len(again)} files")
    for problem in problems:
        print(problem, file=sys.stderr)

    for process in daemons + [munged]:
        process.send_signal(signal.SIGTERM)
    for process in daemons + [munged]:
        try:
            process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            process.kill()
    if problems:
        for log in sorted(logs.glob("*.out")):
            print(f"--- {log.name}\n{log.read_text()}", file=sys.stderr)
        fail(f"{len(problems)} problems")
    print(f"{len(good)} good files converted once each, {len(broken)} broken ones failed with "
          f"their messages, task {hang_task} killed and submitted again")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--inside", help=argparse.SUPPRESS)
    parser.add_argument("--convert", required=True)
    parser.add_argument("--extract", required=True)
    parser.add_argument("--engine", required=True)
    parser.add_argument("--stand-in-worker", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--job-script", required=True)
    args = parser.parse_args()
    sys.exit(inside(args) if args.inside else outside(args))


if __name__ == "__main__":
    main()
