#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them.
#
#   scripts/bench.sh                 the full run: five interleaved repetitions
#                                    of every benchmark, the console table with
#                                    the literal-twin ratios (medians), and the
#                                    raw figures as JSON
#   scripts/bench.sh --instructions  the same, with instructions per iteration
#                                    beside the times: counted by callgrind on
#                                    this machine and, when the ARM toolchain
#                                    and qemu-arm are installed, by qemu on
#                                    32-bit ARM. Counts do not move with the
#                                    machine's load. First the cost model:
#                                    instructions per frame against 1, 5, 10,
#                                    20 and 35 faces on each target.
#   scripts/bench.sh --smoke         every benchmark once, one iteration each:
#                                    shows that they build and run (for CI);
#                                    no time is judged
#
# Anything after the options goes to the benchmark program, for instance
#   scripts/bench.sh --benchmark_filter=Crowded
# (with --instructions the filter also picks what is counted). The build goes
# to build-bench/ (or $HWTRACKER_BENCH_BUILD_DIR), the ARM build to
# build-bench-arm/; the full run writes bench-results.txt,
# bench-results.json and metrics-bench-results.json there, the counts
# instructions-*.txt and, with --instructions, cost-model.svg (drawn by
# scripts/cost_chart.py).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${HWTRACKER_BENCH_BUILD_DIR:-$root/build-bench}"
arm_build="$build-arm"

smoke=0
instructions=0
filter='.'
passthrough=()
for argument in "$@"; do
  case "$argument" in
    --smoke) smoke=1 ;;
    --instructions) instructions=1 ;;
    -h | --help)
      sed -n '2,27p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    --benchmark_filter=*)
      filter="${argument#--benchmark_filter=}"
      passthrough+=("$argument")
      ;;
    *) passthrough+=("$argument") ;;
  esac
done

configure() { # build directory, extra cmake arguments...
  local dir="$1"
  shift
  local generator=()
  if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
  fi
  cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DHWTRACKER_BUILD_TESTS=OFF -DHWTRACKER_BUILD_EXAMPLES=OFF "$@" >/dev/null
}

configure "$build"
cmake --build "$build" \
  --target hwtracker_bench hwtracker_workload hwtracker_metrics_bench \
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

# Instructions per iteration of every workload the filter picks, one
# "NAME COUNT" line each, into the given file. counter runs the workload
# program with its arguments and prints the instructions it executed. Each
# workload runs twice, for n and 2n iterations, n a whole number of its
# cycles: the difference divided by n leaves out everything but the
# iterations. Several run at once: counts do not depend on the load.
count_instructions() { # output file, counter, workload program
  local output="$1" counter="$2" workload="$3"
  local listing work name cycle running=0
  listing="$("$counter" "$workload" --list)"
  work="$(mktemp -d)"
  while read -r name cycle; do
    if ! [[ "$name" =~ $filter ]]; then
      continue
    fi
    # A literal twin costs as much as a thousand fast frames: fewer turns.
    local least=8
    case "$name" in *Literal*) least=2 ;; esac
    local n=$(((least + cycle - 1) / cycle * cycle))
    (
      once="$("$counter" "$workload" "$name" "$n")"
      twice="$("$counter" "$workload" "$name" "$((2 * n))")"
      if ! [[ "$once" =~ ^[0-9]+$ && "$twice" =~ ^[0-9]+$ ]]; then
        echo "bench.sh: no instruction count for $name" >&2
        exit 1
      fi
      echo "$name $(((twice - once) / n))" >"$work/${name//\//_}.count"
    ) &
    running=$((running + 1))
    if [ "$running" -ge 6 ]; then
      wait -n
      running=$((running - 1))
    fi
  done <<<"$listing"
  wait
  while read -r name cycle; do
    if [ -f "$work/${name//\//_}.count" ]; then
      cat "$work/${name//\//_}.count"
    fi
  done <<<"$listing" >"$output"
  rm -rf "$work"
}

# Runs a command under callgrind, printing the instructions it executed.
callgrind_count() {
  if [ "${2:-}" = --list ]; then
    "$@"
    return
  fi
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 |
    sed -n 's/^==[0-9]*== Collected : //p'
}

# Runs an ARM program under qemu-arm, printing the instructions it
# executed. Debian's qemu ships no plugin header, so the count comes from
# qemu's own log: the size of each translated block as it is listed
# (in_asm), summed over the blocks run (exec, unchained so that each run is
# logged), a block being named by its host code address.
qemu_count() {
  if [ "${2:-}" = --list ]; then
    qemu-arm -L /usr/arm-linux-gnueabi "$@"
    return
  fi
  qemu-arm -L /usr/arm-linux-gnueabi -d in_asm,exec,nochain -D /dev/stdout \
    "$@" | awk '
      /^IN:/ { pending = 1; size = 0; next }
      pending && /^0x[0-9a-f]+:/ { ++size; next }
      /^Trace / {
        if (pending) { sizeOf[$3] = size; pending = 0 }
        total += sizeOf[$3]
      }
      END { printf "%d\n", total }'
}

count_flags=()
if [ "$instructions" -eq 1 ]; then
  host_label="$(uname -m | sed 's/^x86_64$/x86-64/')"
  if command -v valgrind >/dev/null 2>&1; then
    echo "Counting instructions on $host_label under callgrind..."
    count_instructions "$build/instructions-host.txt" callgrind_count \
      "$build/bench/hwtracker_workload"
    count_flags+=("--instructions=$host_label:$build/instructions-host.txt")
  else
    echo "bench.sh: valgrind is missing; no host instruction counts" >&2
  fi
  if command -v arm-linux-gnueabi-g++ >/dev/null 2>&1 &&
    command -v qemu-arm >/dev/null 2>&1; then
    echo "Counting instructions on 32-bit ARM under qemu-arm..."
    configure "$arm_build" \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/armv7a-linux-gnueabi.cmake"
    cmake --build "$arm_build" --target hwtracker_workload --parallel "$(nproc)"
    count_instructions "$build/instructions-arm.txt" qemu_count \
      "$arm_build/bench/hwtracker_workload"
    count_flags+=("--instructions=ARM:$build/instructions-arm.txt")
  else
    echo "bench.sh: no ARM toolchain or qemu-arm; no ARM instruction counts" >&2
  fi
fi

# The cost model: instructions per frame against the number of faces
# (BM_Faces/N: N faces following N tracks, every pair a candidate), one
# column per target counted.
cost_model() {
  local files=() labels=() flag
  for flag in "${count_flags[@]}"; do
    flag="${flag#--instructions=}"
    labels+=("${flag%%:*}")
    files+=("${flag#*:}")
  done
  [ "${#files[@]}" -gt 0 ] || return 0
  grep -qh '^BM_Faces/' "${files[@]}" || return 0
  echo "Instructions per frame against faces (every face a candidate of every track):"
  printf '%6s' faces
  printf ' %12s' "${labels[@]}"
  echo
  local faces file count
  for faces in 1 5 10 20 35; do
    printf '%6s' "$faces"
    for file in "${files[@]}"; do
      count="$(sed -n "s|^BM_Faces/$faces ||p" "$file")"
      printf ' %12s' "${count:--}"
    done
    echo
  done
  echo
}

{
  echo "Machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p' | head -n 1)," \
    "load $(cut -d' ' -f1-3 /proc/loadavg)"
  cost_model
  "$program" --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_display_aggregates_only=true \
    --benchmark_out="$build/bench-results.json" \
    --benchmark_out_format=json "${count_flags[@]}" "${passthrough[@]}"
  "$metrics_program" --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_display_aggregates_only=true \
    --benchmark_out="$build/metrics-bench-results.json" \
    --benchmark_out_format=json "${passthrough[@]}"
  echo "Load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
} 2>&1 | tee "$build/bench-results.txt"
echo "Results: $build/bench-results.txt, $build/bench-results.json and" \
  "$build/metrics-bench-results.json"

# The cost model as a chart, one line per target counted.
chart_inputs=()
for flag in "${count_flags[@]}"; do
  flag="${flag#--instructions=}"
  grep -q '^BM_Faces/' "${flag#*:}" && chart_inputs+=("${flag%%:*}=${flag#*:}")
done
if [ "${#chart_inputs[@]}" -gt 0 ] && command -v python3 >/dev/null 2>&1; then
  python3 "$root/scripts/cost_chart.py" --now "${chart_inputs[@]}" \
    --title "Instructions per frame against faces" >"$build/cost-model.svg"
  echo "Cost model chart: $build/cost-model.svg"
fi
