#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them.
#
#   scripts/bench.sh            the full run: five interleaved repetitions of
#                               every benchmark, the console table with the
#                               literal-twin ratios (medians), and the raw
#                               figures as JSON
#   scripts/bench.sh --smoke    every benchmark once, one iteration each: shows
#                               that they build and run (for CI); no time is
#                               judged
#
# Anything after the options goes to the benchmark program, for instance
#   scripts/bench.sh --benchmark_filter=Crowded
# The build goes to build-bench/ (or $HWTRACKER_BENCH_BUILD_DIR); the full
# run writes bench-results.txt and bench-results.json there.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${HWTRACKER_BENCH_BUILD_DIR:-$root/build-bench}"

smoke=0
passthrough=()
for argument in "$@"; do
  case "$argument" in
    --smoke) smoke=1 ;;
    -h | --help)
      sed -n '2,16p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *) passthrough+=("$argument") ;;
  esac
done

generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
  generator=(-G Ninja)
fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DHWTRACKER_BUILD_TESTS=OFF -DHWTRACKER_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" --target hwtracker_bench hwtracker_metrics_bench \
  --parallel "$(nproc)"

program="$build/bench/hwtracker_bench"
# The cost of scoring runs after the tracker's benchmarks.
metrics_program="$build/tools/metrics/bench/hwtracker_metrics_bench"
if [ ! -x "$program" ]; then
  echo "bench.sh: Google Benchmark was not found; scripts/install-deps.sh" \
    "installs it (libbenchmark-dev)" >&2
  exit 1
fi

if [ "$smoke" -eq 1 ]; then
  echo "Smoke run: one iteration of each benchmark; its times are no measurement."
  "$program" --benchmark_min_time=0 "${passthrough[@]}"
  exec "$metrics_program" --benchmark_min_time=0 "${passthrough[@]}"
fi

{
  echo "Machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p' | head -n 1)"
  "$program" --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_display_aggregates_only=true \
    --benchmark_out="$build/bench-results.json" \
    --benchmark_out_format=json "${passthrough[@]}"
  "$metrics_program" --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_display_aggregates_only=true \
    --benchmark_out="$build/metrics-bench-results.json" \
    --benchmark_out_format=json "${passthrough[@]}"
} 2>&1 | tee "$build/bench-results.txt"
echo "Results: $build/bench-results.txt, $build/bench-results.json and" \
  "$build/metrics-bench-results.json"
