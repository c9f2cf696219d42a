#!/usr/bin/env bash
# The Python package's tests: builds the library, the replay, score, tune
# and video tools in build-python/ (Release, with the package's install rules), then
# runs pytest with Debian's Python (/usr/bin/python3, which has Debian's numpy,
# pytest and OpenCV; a pyenv or other python3 first on PATH would not).
# Extra arguments go to pytest, e.g. -m "not slow" or -k callbacks.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${HWTRACKER_PYTHON_BUILD_DIR:-$repo/build-python}"
python=/usr/bin/python3

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DHWTRACKER_BUILD_TESTS=OFF -DHWTRACKER_INSTALL_PYTHON=ON >/dev/null
fi
targets=(hwtracker hwtracker-replay hwtracker-score hwtracker-tune)
# The video tool is built where OpenCV's development files are (the truth
# scoring test compares with it and fails without it).
if cmake --build "$build_dir" --target help | grep -q '^hwtracker-video:'; then
  targets+=(hwtracker-video)
fi
cmake --build "$build_dir" --parallel "$(nproc)" --target "${targets[@]}"

export HWTRACKER_BUILD_DIR="$build_dir"
export HWTRACKER_LIBRARY="$build_dir/libhwtracker.so"
export HWTRACKER_REPLAY="$build_dir/tools/hwtracker-replay"
cd "$repo/python"
status=0
"$python" -m pytest -p no:cacheprovider -ra "$@" tests || status=$?
# pytest exits with 5 when it collected no test: that is a failure too.
if [ "$status" -eq 5 ]; then
  echo "test-python: pytest collected no tests" >&2
  exit 1
fi
exit "$status"
