#!/usr/bin/env bash
# One share of a parameter search, as a task of a Slurm job array: task K
# of an array of N runs share K of N and writes its points to
# OUTDIR/share-K.csv. The array's tasks must be numbered 1..N.
#
#   sbatch --array=1-N scripts/slurm/tune-array.sh OUTDIR SEARCH...
#
# SEARCH is what a whole run takes (the parameters, the recordings and
# their truth); every task must see the same files. HWTRACKER_TUNE names
# the program when it is not on the PATH.
#SBATCH --job-name=hwtracker-tune
#SBATCH --cpus-per-task=1
set -euo pipefail

if [ "$#" -lt 2 ] || [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "usage: sbatch --array=1-N $0 OUTDIR SEARCH..." >&2
  exit 2
fi
outdir=$1
shift
task=$SLURM_ARRAY_TASK_ID
tasks=${SLURM_ARRAY_TASK_COUNT:?the array size is not known}
if [ "${SLURM_ARRAY_TASK_MIN:-1}" != 1 ] ||
  [ "${SLURM_ARRAY_TASK_MAX:-$tasks}" != "$tasks" ]; then
  echo "$0: number the array's tasks 1..N (--array=1-N)" >&2
  exit 2
fi
exec "${HWTRACKER_TUNE:-hwtracker-tune}" --no-progress \
  --threads="${SLURM_CPUS_PER_TASK:-1}" --shard="$task/$tasks" \
  --points="$outdir/share-$task.csv" "$@" >"$outdir/share-$task.txt"
