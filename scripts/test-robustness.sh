#!/usr/bin/env bash
# Proves that nothing a caller, a detector or a callback hands the tracker
# can crash it or corrupt memory:
#   asan      the whole suite built with Clang, AddressSanitizer and UBSan
#             (every report fatal), in build-asan/;
#   memcheck  the normal suite under valgrind memcheck, no error and no leak
#             allowed, in build-memcheck/;
#   tsan      the tests that run trackers, handle creation and property
#             changes on several threads at once, the reentrancy tests and
#             the parameter search's,
#             built with Clang and ThreadSanitizer (any report fails), in
#             build-tsan/;
#   fuzz      the libFuzzer harnesses for a bounded time each, failing on
#             any finding (crash, sanitizer report, leak, hang): the
#             tracker's interface, the association's order and pairing
#             against the procedure they replace, the MOTChallenge readers
#             with the scorer behind them, and the search's space and
#             points files.
# Usage: scripts/test-robustness.sh [asan] [memcheck] [tsan] [fuzz]
#        (default: all)
# Environment:
#   HWTRACKER_FUZZ_SECONDS      how long the tracker's fuzzer runs
#                               (default 60)
#   HWTRACKER_ORDER_FUZZ_SECONDS how long the order fuzzer runs
#                               (default 30)
#   HWTRACKER_MOT_FUZZ_SECONDS  how long the scorer's fuzzer runs
#                               (default 30)
#   HWTRACKER_TUNE_FUZZ_SECONDS how long the search's readers' fuzzer
#                               runs (default 30)
#   HWTRACKER_FUZZ_JOBS         fuzzing processes in parallel (default 1)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cpus=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${HWTRACKER_FUZZ_SECONDS:-60}
order_fuzz_seconds="${HWTRACKER_ORDER_FUZZ_SECONDS:-30}"
mot_fuzz_seconds=${HWTRACKER_MOT_FUZZ_SECONDS:-30}
tune_fuzz_seconds=${HWTRACKER_TUNE_FUZZ_SECONDS:-30}
fuzz_jobs=${HWTRACKER_FUZZ_JOBS:-1}

steps=("$@")
if [ "${#steps[@]}" -eq 0 ]; then
  steps=(asan memcheck tsan fuzz)
fi

banner() { printf '\n==== %s ====\n' "$*"; }

# Every sanitizer report ends the process with an error.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan-suppressions.txt

build_asan() {
  cmake -S "$root" -B "$root/build-asan" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DHWTRACKER_SANITIZE=ON -DHWTRACKER_BUILD_FUZZER=ON
  cmake --build "$root/build-asan" -j "$cpus"
}

run_asan() {
  banner "ASan + UBSan: the whole suite (the allocation tests need the" \
    "real allocator and run in the other two builds)"
  build_asan
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$cpus"
}

run_memcheck() {
  banner "valgrind memcheck: the whole suite"
  # The video tool's tests run cascades over real frames: minutes under
  # valgrind for code that ASan already covers, so this build leaves the
  # tool out.
  cmake -S "$root" -B "$root/build-memcheck" -G Ninja \
    -DHWTRACKER_BUILD_VIDEO_TOOL=OFF
  cmake --build "$root/build-memcheck" -j "$cpus"
  # The allocation tests define malloc in their executable and forward it to
  # the C library's, which valgrind replaces: leave the executable's alone.
  local options="--error-exitcode=97 --leak-check=full"
  options+=" --errors-for-leak-kinds=definite,indirect,possible"
  options+=" --show-leak-kinds=definite,indirect,possible"
  options+=" --soname-synonyms=somalloc=nouserintercepts"
  ctest --test-dir "$root/build-memcheck" --output-on-failure -j "$cpus" \
    -T memcheck \
    --overwrite MemoryCheckCommand="$(command -v valgrind)" \
    --overwrite MemoryCheckCommandOptions="$options"
}

run_tsan() {
  banner "ThreadSanitizer: trackers, creation and properties on many threads"
  cmake -S "$root" -B "$root/build-tsan" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DHWTRACKER_SANITIZE_THREAD=ON -DHWTRACKER_BUILD_EXAMPLES=OFF
  local targets=(hwtracker_thread_tests hwtracker_regress_tests
    hwtracker_tune_tests)
  # The parameter search runs its trackers on every core.
  local tests='ConcurrentTrackers|Reentrant|Tune\.|TuneSearch\.'
  # The video pipeline's decoder, workers and tracking thread, where the
  # video tool is built (OpenCV found).
  if [ -d "$root/build-tsan/tools/video" ]; then
    targets+=(hwtracker_video_tests)
    tests+='|ClipTracking'
  fi
  cmake --build "$root/build-tsan" -j "$cpus" --target "${targets[@]}"
  ctest --test-dir "$root/build-tsan" --output-on-failure -j "$cpus" \
    -R "^($tests)"
}

# fuzz_one NAME SECONDS SEEDS MAX_LEN: runs build-asan/fuzz/NAME from the
# seed files in SEEDS, on inputs of at most MAX_LEN bytes.
fuzz_one() {
  local name=$1 seconds=$2 seeds=$3 max_len=$4
  banner "fuzzing $name for $seconds s with $fuzz_jobs process(es)"
  local fuzzer="$root/build-asan/fuzz/$name"
  # Brought up to date first: a harness left from an earlier build would
  # fuzz old code.
  if [ ! -f "$root/build-asan/CMakeCache.txt" ]; then
    build_asan
  else
    cmake --build "$root/build-asan" -j "$cpus" --target "$name"
  fi
  # New inputs go to a working copy; the seeds in the repo stay as they are.
  local work="$root/build-asan/fuzz-run/$name"
  rm -rf "$work/artifacts"
  mkdir -p "$work/corpus" "$work/artifacts"
  find "$seeds" -maxdepth 1 -type f -exec cp -t "$work/corpus/" {} +
  local parallel=()
  if [ "$fuzz_jobs" -gt 1 ]; then
    parallel=(-fork="$fuzz_jobs")
  fi
  "$fuzzer" "${parallel[@]}" -max_total_time="$seconds" \
    -max_len="$max_len" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus"
  if [ -n "$(ls -A "$work/artifacts")" ]; then
    echo "fuzzer findings in $work/artifacts:" >&2
    ls -l "$work/artifacts" >&2
    exit 1
  fi
}

run_fuzz() {
  # The tracker's interface; the association's order and pairing; the
  # scorer; the search's space and points files.
  fuzz_one hwtracker_fuzzer "$fuzz_seconds" "$root/fuzz/corpus" 4096
  # A key list of 1,225 candidates needs a few kilobytes.
  fuzz_one hwtracker_order_fuzzer "$order_fuzz_seconds" \
    "$root/fuzz/order_corpus" 8192
  fuzz_one hwtracker_mot_fuzzer "$mot_fuzz_seconds" \
    "$root/fuzz/corpus/mot_scoring" 4096
  fuzz_one hwtracker_tune_fuzzer "$tune_fuzz_seconds" \
    "$root/fuzz/corpus/tune_inputs" 8192
}

for step in "${steps[@]}"; do
  case "$step" in
  asan) run_asan ;;
  memcheck) run_memcheck ;;
  tsan) run_tsan ;;
  fuzz) run_fuzz ;;
  *)
    echo "unknown step: $step (asan, memcheck, tsan, fuzz)" >&2
    exit 2
    ;;
  esac
done
banner "robustness checks passed: ${steps[*]}"
