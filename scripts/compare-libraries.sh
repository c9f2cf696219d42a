#!/usr/bin/env bash
# Checks that the working tree's library behaves exactly as the library of
# an older revision: builds both (the revision from `git archive` into
# build-compare/, the working tree as it is, uncommitted edits included),
# runs the same random scenes against each in processes of their own and
# compares the transcripts byte for byte (see scripts/compare_libraries.py
# for what they hold): first as one SHA-256 per scene, then the first scene
# that differs in full, so that a million frames need no gigabytes on disk.
#
#   scripts/compare-libraries.sh REV [--frames N] [--seed S] [--jobs J]
#
# Prints "N scenes, M frames: identical" and exits 0, or prints the first
# difference (scene, frame, field, both lines) and exits 1.
set -euo pipefail

usage() {
  echo "usage: $0 REV [--frames N] [--seed S] [--jobs J]" >&2
  exit 2
}

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
python=/usr/bin/python3
driver="$repo/scripts/compare_libraries.py"
[ $# -ge 1 ] || usage
rev="$1"
shift
frames=100000
seed=1
jobs=4
while [ $# -gt 0 ]; do
  case "$1" in
  --frames) frames="${2:?}"; shift 2 ;;
  --seed) seed="${2:?}"; shift 2 ;;
  --jobs) jobs="${2:?}"; shift 2 ;;
  *) usage ;;
  esac
done
for number in "$frames" "$seed" "$jobs"; do
  [[ "$number" =~ ^[0-9]+$ ]] || usage
done
[ "$jobs" -ge 1 ] || usage

commit="$(git -C "$repo" rev-parse --verify --quiet "$rev^{commit}")" || {
  echo "compare-libraries: $rev is not a revision of this repository" >&2
  exit 2
}
short="$(git -C "$repo" rev-parse --short "$commit")"
top="$repo/build-compare"
old_src="$top/src-$short"
mkdir -p "$top"

build() { # source folder, build folder
  if [ ! -f "$2/CMakeCache.txt" ]; then
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DHWTRACKER_BUILD_TESTS=OFF -DHWTRACKER_BUILD_EXAMPLES=OFF \
      -DHWTRACKER_INSTALL=OFF >/dev/null
  fi
  cmake --build "$2" --parallel 8 --target hwtracker >/dev/null
}

# The revision's sources: a snapshot of its tree, never a checkout.
if [ ! -f "$old_src/CMakeLists.txt" ]; then
  rm -rf "$old_src.tmp"
  mkdir -p "$old_src.tmp"
  git -C "$repo" archive "$commit" | tar -x -C "$old_src.tmp"
  mv "$old_src.tmp" "$old_src"
fi
echo "compare-libraries: building $short and the working tree"
build "$old_src" "$top/build-$short"
build "$repo" "$top/build-worktree"

read -r scenes total < <("$python" "$driver" plan --seed "$seed" --frames "$frames")
run_all() { # library, transcript
  local per=$(((scenes + jobs - 1) / jobs)) pids=() parts=() first
  for ((first = 0; first < scenes; first += per)); do
    parts+=("$2.part$first")
    HWTRACKER_LIBRARY="$1" "$python" "$driver" run --seed "$seed" \
      --frames "$frames" --first "$first" --last $((first + per)) \
      "$2.part$first" &
    pids+=($!)
  done
  local status=0 i
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      status=1
      local done_scenes
      done_scenes="$(wc -l <"${parts[$i]}")"
      echo "compare-libraries: $1 failed in scene $((${parts[$i]##*.part} + done_scenes))" >&2
    fi
  done
  [ "$status" -eq 0 ] || return 1
  cat "${parts[@]}" >"$2"
  rm -f "${parts[@]}"
}

echo "compare-libraries: $scenes scenes, $total frames, seed $seed, $jobs jobs per library"
old_lib="$top/build-$short/libhwtracker.so"
new_lib="$top/build-worktree/libhwtracker.so"
old_log="$top/digests-$short.txt"
new_log="$top/digests-worktree.txt"
start=$SECONDS
run_all "$old_lib" "$old_log" &
old_pid=$!
run_all "$new_lib" "$new_log" &
new_pid=$!
status=0
wait "$old_pid" || status=1
wait "$new_pid" || status=1
if [ "$status" -ne 0 ]; then
  echo "compare-libraries: a driver failed" >&2
  exit 2
fi
bytes="$(awk -F'bytes=' '{split($2, a, " "); sum += a[1]} END {printf "%.0f", sum}' "$new_log")"
echo "compare-libraries: $((bytes / 1000000)) MB of transcript per library in $((SECONDS - start)) s"
if cmp -s "$old_log" "$new_log"; then
  echo "$scenes scenes, $total frames: identical"
  exit 0
fi
# The first scene that differs, in full from both libraries.
scene="$(cmp "$old_log" "$new_log" | sed -n 's/.* line \([0-9]*\)$/\1/p' || true)"
scene=$((scene - 1))
for side in "$short:$old_lib" "worktree:$new_lib"; do
  HWTRACKER_LIBRARY="${side#*:}" "$python" "$driver" run --full --seed "$seed" \
    --frames "$frames" --first "$scene" --last $((scene + 1)) \
    "$top/scene$scene-${side%%:*}.txt"
done
"$python" "$driver" diff --name-a "$short" --name-b worktree \
  "$top/scene$scene-$short.txt" "$top/scene$scene-worktree.txt" || true
echo "compare-libraries: scene $scene in full: $top/scene$scene-$short.txt, $top/scene$scene-worktree.txt"
exit 1
