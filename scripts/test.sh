#!/usr/bin/env bash
# The whole test suite, from a fresh machine: installs what is missing, then
# builds and tests with GCC and Clang (warnings are errors), tests the
# engine without its vector code, opens the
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

stage "the engine with its four-lane code written out lane by lane"
# What builds for a target without SSE2 or NEON: the same tests of the
# association, the order and the frame, and both fuzz corpora.
plain_dir="build-plain-lanes"
if [ ! -f "$plain_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$plain_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS=-DHWTRACKER_NO_LANES
fi
cmake --build "$plain_dir" --parallel "$jobs" --target hwtracker_engine_tests \
  hwtracker_order_tests hwtracker_corpus_replay hwtracker_order_corpus_replay
"$plain_dir/tests/engine/hwtracker_engine_tests" --gtest_brief=1
"$plain_dir/tests/order/hwtracker_order_tests" --gtest_brief=1
"$plain_dir/fuzz/hwtracker_corpus_replay" fuzz/corpus
"$plain_dir/fuzz/hwtracker_order_corpus_replay" fuzz/order_corpus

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
