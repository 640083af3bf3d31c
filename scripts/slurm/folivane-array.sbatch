#!/bin/bash
# One task of a Slurm job array converting a shared list of PDFs with folivane-convert. Task K of
# an array of N takes every N-th file of the list from the K-th on, so the tasks together convert
# each file exactly once; a task that was killed or failed can simply be submitted again and does
# only what is missing (--update).
#
#   sbatch --array=1-N folivane-array.sbatch N LIST OUT_DIR
#   sbatch --array=K   folivane-array.sbatch N LIST OUT_DIR    # task K again, same N
#
# LIST holds one path a line (as "find ARCHIVE -iname '*.pdf'" writes them, best sorted); the
# texts go to OUT_DIR, a folder every node can reach, each task's report to
# OUT_DIR/reports/task-K.jsonl. N is given again rather than taken from the array, since a task
# submitted again alone is an array of one.
#
# Exit status of a task: 0 all its files converted or skipped, 1 some failed (their messages are
# in the report and in the task's output), 2 wrong arguments, 3 could not start (list or output
# folder unreachable): worth submitting again once the file system is back.
#
# FOLIVANE_CONVERT names the program when it is not on PATH; FOLIVANE_OPTIONS adds options
# (for instance "--timeout 300").
#SBATCH --job-name=folivane
#SBATCH --cpus-per-task=2
#SBATCH --output=folivane-%A_%a.out
set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: sbatch --array=1-N $0 N LIST OUT_DIR" >&2
    exit 2
fi
shards=$1
list=$2
out=$3
task=${SLURM_ARRAY_TASK_ID:?"submit with sbatch --array"}

mkdir -p "$out/reports" || exit 3
# shellcheck disable=SC2086 # FOLIVANE_OPTIONS is split into options on purpose
exec "${FOLIVANE_CONVERT:-folivane-convert}" ${FOLIVANE_OPTIONS:-} \
    --files-from "$list" --shard "$task/$shards" --update \
    --jobs "${SLURM_CPUS_PER_TASK:-1}" --report "$out/reports/task-$task.jsonl" \
    --progress --output-dir "$out"
