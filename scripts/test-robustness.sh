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
#   fuzz      the two libFuzzer harnesses for a bounded time each, failing on any
#             finding (crash, sanitizer report, leak, hang).
# Usage: scripts/test-robustness.sh [asan] [memcheck] [tsan] [fuzz]
#        (default: all)
# Environment:
#   HWTRACKER_FUZZ_SECONDS  how long each fuzzer runs (default 60)
#   HWTRACKER_FUZZ_JOBS     fuzzing processes in parallel (default 1)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cpus=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${HWTRACKER_FUZZ_SECONDS:-60}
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
    hwtracker_replay_tests)
  # The parameter search runs its trackers on every core.
  local tests='ConcurrentTrackers|Reentrant|Tune\.'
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

run_fuzz() {
  # The frame harness over the whole interface, then the order harness
  # (the association's order and pairing against the procedure they
  # replace), each for the same time.
  # (A key list of 1,225 candidates needs a few kilobytes.)
  fuzz_one hwtracker_fuzzer corpus fuzz-run 4096
  fuzz_one hwtracker_order_fuzzer order_corpus order-fuzz-run 8192
}

fuzz_one() { # fuzzer target, seed folder in fuzz/, working folder, input size
  banner "$1: fuzzing for ${fuzz_seconds} s with ${fuzz_jobs} process(es)"
  local fuzzer="$root/build-asan/fuzz/$1"
  if [ ! -x "$fuzzer" ]; then
    build_asan
  fi
  # New inputs go to a working copy; the seeds in the repo stay as they are.
  local work="$root/build-asan/$3"
  rm -rf "$work/artifacts"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp "$root"/fuzz/"$2"/* "$work/corpus/"
  local parallel=()
  if [ "$fuzz_jobs" -gt 1 ]; then
    parallel=(-fork="$fuzz_jobs")
  fi
  "$fuzzer" "${parallel[@]}" -max_total_time="$fuzz_seconds" -max_len="$4" \
    -timeout=20 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
    "$work/corpus"
  if [ -n "$(ls -A "$work/artifacts")" ]; then
    echo "fuzzer findings in $work/artifacts:" >&2
    ls -l "$work/artifacts" >&2
    exit 1
  fi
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
