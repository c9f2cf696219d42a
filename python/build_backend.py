"""Build backend: setuptools, from wherever this Python already has it.

pip builds in an isolated environment that hides every installed package
and would download setuptools from a package index. This shim declares no
build requirement and instead finds the setuptools of the interpreter that
runs it (the venv's own, the system's) or the wheel the system keeps for
venv; so "pip install ./python" works offline.
"""

import sys


def _setuptools_paths():
    import glob
    import os
    import site
    import sysconfig

    paths = [sysconfig.get_paths()["purelib"]]
    try:
        paths += site.getsitepackages()
    except AttributeError:
        pass
    wheel_dirs = [sysconfig.get_config_var("WHEEL_PKG_DIR") or "/usr/share/python-wheels"]
    try:
        import ensurepip

        wheel_dirs.append(os.path.join(os.path.dirname(ensurepip.__file__), "_bundled"))
    except ImportError:
        pass
    for folder in wheel_dirs:
        paths += sorted(glob.glob(os.path.join(folder, "setuptools-*.whl")), reverse=True)
    wanted = ("setuptools", "wheel")
    return [p for p in paths if p.endswith(".whl") or any(os.path.isdir(os.path.join(p, w)) for w in wanted)]


def _importable(name):
    import importlib.util

    return importlib.util.find_spec(name) is not None


if not (_importable("setuptools") and _importable("wheel")):
    sys.path[len(sys.path):] = _setuptools_paths()
_HOW = (
    "Install with Debian's Python as README.md's \"Python quick start\" does: "
    "/usr/bin/python3 -m venv --system-site-packages venv && venv/bin/pip install ./python "
    "(python3-setuptools and python3-wheel installed; docs/python.md, \"Installing\")."
)


class MissingBuildTools(ImportError):
    pass


try:
    import setuptools.build_meta as _setuptools
except ImportError as error:
    raise MissingBuildTools(f"building hwtracker needs setuptools, which {sys.executable} lacks. {_HOW}") from error


def _setuptools_builds_wheels():
    """setuptools 70.1 and later build wheels without the wheel package."""
    import setuptools

    try:
        major, minor = (int(part) for part in setuptools.__version__.split(".")[:2])
    except ValueError:
        return False
    return (major, minor) >= (70, 1)


def get_requires_for_build_wheel(config_settings=None):
    # Asking pip for "wheel" would send it to a package index, which is
    # missing offline (it fails only after its retries): say what to do.
    if _importable("wheel") or _setuptools_builds_wheels():
        return []
    raise MissingBuildTools(f"building hwtracker needs the wheel package, which {sys.executable} lacks. {_HOW}")


def get_requires_for_build_sdist(config_settings=None):
    return []


prepare_metadata_for_build_wheel = _setuptools.prepare_metadata_for_build_wheel
build_wheel = _setuptools.build_wheel
build_sdist = _setuptools.build_sdist
