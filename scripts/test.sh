#!/usr/bin/env bash
# The whole test suite, from a fresh machine: installs what is missing, then
# builds and tests with GCC and Clang (warnings are errors), opens the
# replay's page in a headless browser, runs a search over a one-node Slurm
# cluster, tests the Python package, on 32-bit ARM under emulation, under
# ASan+UBSan and valgrind, fuzzes for a bounded time, and runs each
# benchmark once. Stops at the first failure.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
jobs="$(nproc)"

stage() { printf '\n==== %s ====\n' "$*"; }

stage "dependencies"
bash scripts/install-deps.sh

stage "formatting"
git ls-files -- '*.c' '*.h' '*.cpp' | xargs clang-format --dry-run -Werror

for compiler in gcc clang; do
  stage "host build and tests with $compiler"
  if [ "$compiler" = gcc ]; then
    cc=gcc cxx=g++
  else
    cc=clang cxx=clang++
  fi
  build_dir="build-$compiler"
  if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_C_COMPILER="$cc" \
      -DCMAKE_CXX_COMPILER="$cxx"
  fi
  cmake --build "$build_dir" --parallel "$jobs"
  ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs"
done

stage "the replay's page in headless Chromium"
bash scripts/test-page.sh build-gcc

stage "a search spread over a Slurm job array, merged"
bash scripts/test-slurm.sh build-gcc

stage "Python package"
bash scripts/test-python.sh

stage "32-bit ARM under emulation"
bash scripts/test-arm.sh

stage "sanitizers, valgrind and fuzzing"
bash scripts/test-robustness.sh

stage "benchmarks, each run once"
bash scripts/bench.sh --smoke

stage "all passed"
