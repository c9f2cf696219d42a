#!/usr/bin/env bash
# Merges the shares that tune-array.sh wrote into the whole search's
# points (OUTDIR/points.csv) and ranking (OUTDIR/ranking.txt), once every
# task has ended well:
#
#   array=$(sbatch --parsable --array=1-N scripts/slurm/tune-array.sh \
#     OUTDIR SEARCH...)
#   sbatch --dependency=afterok:$array scripts/slurm/tune-merge.sh OUTDIR N
#
# Extra arguments (--objective=..., --top=...) go to the merge.
#SBATCH --job-name=hwtracker-tune-merge
set -euo pipefail

if [ "$#" -lt 2 ]; then
  echo "usage: sbatch --dependency=afterok:ARRAY $0 OUTDIR N [OPTION]..." >&2
  exit 2
fi
outdir=$1
shares=$2
shift 2
files=()
for ((k = 1; k <= shares; k++)); do
  files+=("$outdir/share-$k.csv")
done
exec "${HWTRACKER_TUNE:-hwtracker-tune}" --merge --points="$outdir/points.csv" \
  "$@" "${files[@]}" >"$outdir/ranking.txt"
