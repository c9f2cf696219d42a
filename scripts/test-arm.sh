#!/usr/bin/env bash
# Cross-builds hwtracker for 32-bit ARM (armv7-a, softfp) and runs the whole
# test suite under qemu-arm. Extra arguments go to ctest.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${HWTRACKER_ARM_BUILD_DIR:-$repo/build-arm}"

for tool in arm-linux-gnueabi-g++ qemu-arm cmake; do
  if ! command -v "$tool" >/dev/null; then
    echo "test-arm: $tool is missing; run scripts/install-deps.sh" >&2
    exit 1
  fi
done

generator=()
if command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
jobs="$(nproc)"

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build_dir" "${generator[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/armv7a-linux-gnueabi.cmake"
fi
cmake --build "$build_dir" --parallel "$jobs"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" "$@"
