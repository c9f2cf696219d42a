"""The package installs the two documented ways and finds its library."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import hwtracker
from conftest import BUILD_DIR, REPO, SCORER

ONE_FRAME = (
    "import hwtracker as h; t = h.Tracker();"
    "r = t.update([[150, 150, 100, 100]], fp_filter=h.filters.detections);"
    "print(h.__version__, h.library_version(), r.identifier.tolist(), h.library_path())"
)


def run(command, env=None, **kwargs):
    env = {k: v for k, v in os.environ.items() if k not in (hwtracker.LIBRARY_ENV, hwtracker.SCORER_ENV, "PYTHONPATH")} | (env or {})
    done = subprocess.run(command, capture_output=True, text=True, env=env, cwd="/", **kwargs)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


@pytest.mark.slow
def test_pip_installs_the_package_into_a_fresh_venv_offline(tmp_path):
    # A copy of what the build reads, so the source tree stays clean.
    (tmp_path / "src").mkdir()
    shutil.copytree(REPO / "python", tmp_path / "src" / "python",
                    ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__", "_build_info.py"))
    shutil.copy(REPO / "CMakeLists.txt", tmp_path / "src")
    venv = tmp_path / "venv"
    run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(venv)])
    python = str(venv / "bin" / "python3")
    run([python, "-m", "pip", "install", "--no-index", "--no-cache-dir", str(tmp_path / "src" / "python")],
        env={"PIP_FIND_LINKS": ""})
    assert run([python, "-c", "import hwtracker; print(hwtracker.__version__)"]).strip() == hwtracker.__version__
    version, library, ids, path = run(
        [python, "-c", ONE_FRAME], env={hwtracker.LIBRARY_ENV: str(BUILD_DIR / "libhwtracker.so")}
    ).split()
    assert (ids, library, Path(path)) == ("[1]", version, BUILD_DIR / "libhwtracker.so")
    assert "site-packages" in run([python, "-c", "import hwtracker; print(hwtracker.__file__)"])
    # Without the variable, the checkout it was built from lends its build/.
    checkout_library = tmp_path / "src" / "build" / "libhwtracker.so"
    checkout_library.parent.mkdir()
    checkout_library.symlink_to(BUILD_DIR / "libhwtracker.so")
    assert run([python, "-c", ONE_FRAME]).split()[2:] == ["[1]", str(checkout_library)]
    # The typed marker is installed too.
    marker = run([python, "-c", "import hwtracker, pathlib; print(pathlib.Path(hwtracker.__file__).with_name('py.typed').exists())"])
    assert marker.strip() == "True"


def test_a_checkout_finds_its_build_without_a_variable(tmp_path):
    checkout = tmp_path / "checkout"
    shutil.copytree(REPO / "python" / "hwtracker", checkout / "python" / "hwtracker",
                    ignore=shutil.ignore_patterns("__pycache__", "_build_info.py"))
    shutil.copy(REPO / "CMakeLists.txt", checkout)
    (checkout / "build").mkdir()
    (checkout / "build" / "libhwtracker.so").symlink_to(BUILD_DIR / "libhwtracker.so")
    out = run([sys.executable, "-c", ONE_FRAME], env={"PYTHONPATH": str(checkout / "python")})
    assert out.split()[2:] == ["[1]", str(checkout / "build" / "libhwtracker.so")]
    # The variable still wins.
    out = run([sys.executable, "-c", ONE_FRAME],
              env={"PYTHONPATH": str(checkout / "python"), hwtracker.LIBRARY_ENV: str(BUILD_DIR)})
    assert out.split()[3] == str(BUILD_DIR / "libhwtracker.so")


def test_a_python_without_the_build_tools_is_pointed_at_the_quick_start(monkeypatch):
    sys.path.insert(0, str(REPO / "python"))
    try:
        import build_backend
    finally:
        sys.path.remove(str(REPO / "python"))
    monkeypatch.setattr(build_backend, "_importable", lambda name: False)
    monkeypatch.setattr(build_backend, "_setuptools_builds_wheels", lambda: False)
    with pytest.raises(ImportError, match="needs the wheel package.*Python quick start.*docs/python.md"):
        build_backend.get_requires_for_build_wheel()
    monkeypatch.setattr(build_backend, "_setuptools_builds_wheels", lambda: True)
    assert build_backend.get_requires_for_build_wheel() == []


@pytest.mark.slow
def test_cmake_installs_the_package_next_to_the_library(tmp_path):
    build = tmp_path / "build"
    run(["cmake", "-S", str(REPO), "-B", str(build), "-G", "Ninja", "-DHWTRACKER_BUILD_TESTS=OFF",
         "-DHWTRACKER_BUILD_EXAMPLES=OFF", "-DHWTRACKER_INSTALL_PYTHON=ON"])
    run(["cmake", "--build", str(build), "--target", "hwtracker"])
    prefix = tmp_path / "prefix"
    for component in ("hwtracker", "host-platform", "python"):
        run(["cmake", "--install", str(build), "--prefix", str(prefix), "--component", component])
    packages = list(prefix.glob("**/site-packages"))
    assert len(packages) == 1
    version, library, ids, path = run(
        [sys.executable, "-c", ONE_FRAME], env={"PYTHONPATH": str(packages[0])}
    ).split()
    assert (ids, version, library) == ("[1]", hwtracker.__version__, hwtracker.__version__)
    assert prefix in Path(path).parents
    # The installed package finds the scorer in the prefix's bin/ (a copy of
    # the built one stands in for the tools component).
    (prefix / "bin").mkdir(exist_ok=True)
    shutil.copy(SCORER, prefix / "bin")
    found = run([sys.executable, "-c", "import hwtracker; print(hwtracker.find_scorer())"],
                env={"PYTHONPATH": str(packages[0]), "PATH": "/usr/bin:/bin"}).strip()
    assert Path(found) == prefix / "bin" / "hwtracker-score"
