"""The package's version is the library's: the CMake project version."""

import re
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py

here = Path(__file__).resolve().parent


def library_version():
    cmake = here.parent / "CMakeLists.txt"
    if cmake.exists():
        match = re.search(r"project\(\s*hwtracker\s+VERSION\s+([0-9.]+)", cmake.read_text())
        if match:
            return match.group(1)
    pkg_info = here / "PKG-INFO"  # building from an sdist
    if pkg_info.exists():
        match = re.search(r"^Version: (\S+)$", pkg_info.read_text(), re.M)
        if match:
            return match.group(1)
    raise RuntimeError("cannot find the library's version in ../CMakeLists.txt")


VERSION = library_version()


class BuildPyWithVersion(build_py):
    """Writes hwtracker/_build_info.py, so the installed package knows it."""

    def run(self):
        super().run()
        target = Path(self.build_lib) / "hwtracker" / "_build_info.py"
        # The checkout it was built from: its build/libhwtracker.so is
        # found without HWTRACKER_LIBRARY.
        checkout = here.parent if (here.parent / "CMakeLists.txt").is_file() else None
        target.write_text(f'VERSION = "{VERSION}"\nLIBRARY = None\nCHECKOUT = {str(checkout) if checkout else None!r}\n')


setup(version=VERSION, cmdclass={"build_py": BuildPyWithVersion},
      package_data={"hwtracker": ["py.typed"]})
