#!/usr/bin/env bash
# Installs a built tree into a fresh prefix, component by component, then
# builds and runs two consumers against it: a CMake project that uses
# find_package(hwtracker), and a C program built with pkg-config's flags.
#
#   check_install.sh --build-dir=DIR --work-dir=DIR [--libdir=lib]
#                    [--c-compiler=cc] [--c-flags="..."] [--link-flags="..."]
#                    [--generator=G]
#                    [--toolchain=FILE] [--emulator="qemu-arm -L ..."]
#                    [--host-platform] [--tools]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_dir="" work_dir="" libdir="lib" c_compiler="cc" c_flags="" link_flags=""
generator="" toolchain="" emulator="" host_platform=0 tools=0
for arg in "$@"; do
  value="${arg#*=}"
  case "$arg" in
    --build-dir=*) build_dir="$value" ;;
    --work-dir=*) work_dir="$value" ;;
    --libdir=*) libdir="$value" ;;
    --c-compiler=*) c_compiler="$value" ;;
    --c-flags=*) c_flags="$value" ;;
    --link-flags=*) link_flags="$value" ;;
    --generator=*) generator="$value" ;;
    --toolchain=*) toolchain="$value" ;;
    --emulator=*) emulator="$value" ;;
    --host-platform) host_platform=1 ;;
    --tools) tools=1 ;;
    *) echo "check_install: unknown argument $arg" >&2; exit 2 ;;
  esac
done
if [ -z "$build_dir" ] || [ -z "$work_dir" ]; then
  echo "check_install: --build-dir and --work-dir are required" >&2
  exit 2
fi

fail() {
  echo "check_install: $*" >&2
  exit 1
}

read -ra run_prefix <<<"$emulator"
prefix="$work_dir/prefix"
package_dir="$prefix/$libdir/cmake/hwtracker"
rm -rf "$work_dir"
mkdir -p "$work_dir"

install_component() {
  cmake --install "$build_dir" --prefix "$prefix" --component "$1" >/dev/null
}

# The tracker's own components carry nothing of the host stand-ins.
install_component hwtracker
install_component hwtracker-dev
for file in "$prefix/$libdir/libhwtracker.so.3" "$prefix/$libdir/libhwtracker.so" \
    "$prefix/include/hwtracker.h" "$prefix/include/hwtracker_types.h" \
    "$package_dir/hwtrackerConfig.cmake" \
    "$prefix/$libdir/pkgconfig/hwtracker.pc"; do
  [ -e "$file" ] || fail "the tracker's components did not install $file"
done
if find "$prefix" -name 'libcorvix_dbg*' -o -name 'libhostprop*' \
    -o -name 'host_platform.h' | grep -q .; then
  fail "the tracker's components installed a host stand-in"
fi

cmake_args=(-DCMAKE_C_COMPILER="$c_compiler" -DCMAKE_C_FLAGS="$c_flags"
  -DCMAKE_EXE_LINKER_FLAGS="$link_flags")
if [ -n "$generator" ]; then
  cmake_args+=(-G "$generator")
fi
if [ -n "$toolchain" ]; then
  # A cross build finds packages only below its find root, so the package
  # directory is named directly.
  cmake_args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -Dhwtracker_DIR="$package_dir")
else
  cmake_args+=(-DCMAKE_PREFIX_PATH="$prefix")
fi

configure_cmake_consumer() {
  cmake -S "$here/cmake_consumer" -B "$work_dir/cmake_consumer" \
    "${cmake_args[@]}" >"$work_dir/cmake_consumer.log" 2>&1
}

if [ "$host_platform" -eq 1 ]; then
  # Without the stand-ins the package says what is missing instead of
  # failing later at link time.
  if configure_cmake_consumer; then
    fail "find_package(hwtracker) succeeded without the host-platform component"
  fi
  grep -q "host-platform component" "$work_dir/cmake_consumer.log" ||
    fail "find_package(hwtracker) failed without naming the missing component:
$(cat "$work_dir/cmake_consumer.log")"
  rm -rf "$work_dir/cmake_consumer"
  install_component host-platform
fi

echo "== find_package(hwtracker) consumer"
configure_cmake_consumer ||
  fail "configuring the CMake consumer failed:
$(cat "$work_dir/cmake_consumer.log")"
cmake --build "$work_dir/cmake_consumer" >>"$work_dir/cmake_consumer.log" 2>&1 ||
  fail "building the CMake consumer failed:
$(cat "$work_dir/cmake_consumer.log")"
"${run_prefix[@]}" "$work_dir/cmake_consumer/cmake_consumer"

echo "== pkg-config consumer"
export PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig"
unset PKG_CONFIG_PATH
[ "$(pkg-config --modversion hwtracker)" = "3.0.2" ] ||
  fail "pkg-config reports version $(pkg-config --modversion hwtracker)"
read -ra pc_flags <<<"$(pkg-config --cflags --libs hwtracker)"
read -ra extra_c_flags <<<"$c_flags"
read -ra extra_link_flags <<<"$link_flags"
"$c_compiler" "${extra_c_flags[@]}" -std=c99 -Wall -Wextra -Werror -pedantic \
  "$here/consumer.c" -o "$work_dir/pkgconfig_consumer" "${pc_flags[@]}" \
  "${extra_link_flags[@]}"
LD_LIBRARY_PATH="$prefix/$libdir" "${run_prefix[@]}" "$work_dir/pkgconfig_consumer"

if [ "$tools" -eq 1 ]; then
  # Installed tools load the installed library through their own run path.
  echo "== installed tools"
  install_component tools
  for tool in hwtracker-replay hwtracker-score hwtracker-tune; do
    env -u LD_LIBRARY_PATH "${run_prefix[@]}" "$prefix/bin/$tool" --help \
      >/dev/null || fail "the installed $tool does not run"
  done
  env -u LD_LIBRARY_PATH "${run_prefix[@]}" "$prefix/bin/hwtracker-replay" \
    --generate="$work_dir/scene.csv" --frames=20 ||
    fail "the installed hwtracker-replay cannot generate a scene"
  env -u LD_LIBRARY_PATH "${run_prefix[@]}" "$prefix/bin/hwtracker-replay" \
    --format=none "$work_dir/scene.csv" ||
    fail "the installed hwtracker-replay cannot replay a scene"
fi
