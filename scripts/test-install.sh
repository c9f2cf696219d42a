#!/usr/bin/env bash
# Builds the library on the host, installs it into a temporary prefix and
# builds and runs the two consumers of tests/install against it: one with
# find_package(hwtracker), one with pkg-config. The same check runs in ctest.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${HWTRACKER_INSTALL_BUILD_DIR:-$repo/build-install}"
work_dir="$(mktemp -d "${TMPDIR:-/tmp}/hwtracker-install.XXXXXX")"
trap 'rm -rf "$work_dir"' EXIT

generator=()
if command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi

cmake -S "$repo" -B "$build_dir" "${generator[@]}" -DHWTRACKER_BUILD_TESTS=OFF \
  -DHWTRACKER_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)" --target hwtracker

cache_value() {
  sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"
}
host_platform=()
if [ "$(cache_value HWTRACKER_BUILD_HOST_PLATFORM)" = "ON" ]; then
  host_platform=(--host-platform)
fi

bash "$repo/tests/install/check_install.sh" \
  --build-dir="$build_dir" --work-dir="$work_dir/check" \
  --libdir="$(cache_value CMAKE_INSTALL_LIBDIR)" \
  --c-compiler="$(cache_value CMAKE_C_COMPILER)" \
  --generator="$(cache_value CMAKE_GENERATOR)" "${host_platform[@]}"
echo "test-install: both consumers built and ran against the installed package"
