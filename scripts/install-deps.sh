#!/usr/bin/env bash
# Installs what building and testing hwtracker needs, when it is missing.
# Safe to run again: it asks apt only for packages that are not installed.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang pkg-config        # host build, GCC and Clang
  libgtest-dev libgmock-dev googletest          # tests (sources for ARM too)
  libbenchmark-dev                              # benchmarks
  g++-arm-linux-gnueabi qemu-user               # 32-bit ARM build and its run
  valgrind                                      # memcheck of the suite
  libfuzzer-14-dev libclang-rt-14-dev           # fuzzing and sanitizers
  clang-format                                  # formatting check
  python3 python3-numpy python3-pytest          # the Python package and its tests
  python3-venv python3-setuptools python3-wheel # pip install ./python, offline
  python3-opencv opencv-data opencv-doc         # its video example: cascades, Megamind.avi
  libopencv-dev python3-skimage python3-scipy   # hwtracker-video; its test clips
                                                # (messi5.jpg, astronaut.png)
  chromium chromium-driver python3-selenium     # the replay's page in a real browser
  libdlib-dev libdlib-data                      # hwtracker-video's landmark filter
  liblapack-dev libblas-dev                     # (dlib's headers call them)
  slurm-wlm munge                               # a search over a Slurm job array
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null |
      grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
  fi
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y \
    --no-install-recommends "${missing[@]}"
fi
