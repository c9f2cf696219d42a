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

# The generator can only be chosen for a new build directory.
generator=()
if [ ! -f "$build_dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
jobs="$(nproc)"

cmake -S "$repo" -B "$build_dir" "${generator[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/armv7a-linux-gnueabi.cmake" >/dev/null
if ! grep -q '^HWTRACKER_QEMU_ARM:FILEPATH=/' "$build_dir/CMakeCache.txt"; then
  echo "test-arm: $build_dir is not a cross build with qemu-arm" >&2
  exit 1
fi
cmake --build "$build_dir" --parallel "$jobs"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" "$@"
