"""Finding and loading libhwtracker, and the prototypes of its functions."""

import ctypes
import os
import re
import threading
from pathlib import Path

LIBRARY_ENV = "HWTRACKER_LIBRARY"
_NAMES = ("libhwtracker.so", "libhwtracker.so.3")

_i32 = ctypes.c_int32
_p = ctypes.c_void_p
_pi32 = ctypes.POINTER(ctypes.c_int32)
_pf = ctypes.POINTER(ctypes.c_float)

# Every exported function the package calls: name, result, arguments.
# Pointers are passed as plain addresses (c_void_p) so that numpy buffers
# and preallocated records go to the library without conversion objects.
_PROTOTYPES = {
    "HWTracker_CreateHandle": (_p, (_i32,)),
    "HWTracker_DeleteHandle": (_i32, (_p,)),
    "HWTRHandle_InitializeParameter": (None, (_p, _i32)),
    "HWTracker_SetAllDetectResult": (_i32, (_p, _i32, _p)),
    "HWTracker_CreateResultHandle": (_p, ()),
    "HWTracker_DeleteResultHandle": (_i32, (_p,)),
    "HWTracker_GetConsistentCount": (_i32, (_p, _p)),
    "HWTracker_GetConsistentResult": (_i32, (_p, _i32, _p)),
    "HWTracker_Execute": (_i32, (_p, _p, _i32, _i32, _i32, _i32, _p)),
    "HWTracker_ResetTracking": (_i32, (_p,)),
    "HWTracker_SetHoldCount": (_i32, (_p, _i32)),
    "HWTracker_GetHoldCount": (_i32, (_p, _pi32)),
    "HWTracker_SetDelayCount": (_i32, (_p, _i32)),
    "HWTracker_GetDelayCount": (_i32, (_p, _pi32)),
    "HWTracker_SetDeviceOrientation": (_i32, (_p, _i32)),
    "HWTracker_GetDeviceOrientation": (_i32, (_p, _pi32)),
    "HWTracker_SetAngleDiffForStrictThresholds": (_i32, (_p, _i32)),
    "HWTracker_GetAngleDiffForStrictThresholds": (_i32, (_p, _pi32)),
    "HWTracker_SetSwThresholds": (_i32, (_p, _i32, _i32, _i32)),
    "HWTracker_GetSwThresholds": (_i32, (_p, _pi32, _pi32, _pi32)),
    "HWTracker_SetStrictSwThresholds": (_i32, (_p, _i32, _i32, _i32)),
    "HWTracker_GetStrictSwThresholds": (_i32, (_p, _pi32, _pi32, _pi32)),
    "HWTracker_SetFaceLinkTolerance": (
        _i32,
        (_p, ctypes.c_float, ctypes.c_float, ctypes.c_float, ctypes.c_float),
    ),
    "HWTracker_GetFaceLinkTolerance": (_i32, (_p, _pf, _pf, _pf, _pf)),
    "HWTracker_SetFilterExemptFaceLinkTolerance": (
        _i32,
        (_p, ctypes.c_float, ctypes.c_float, ctypes.c_float, ctypes.c_float),
    ),
    "HWTracker_GetFilterExemptFaceLinkTolerance": (_i32, (_p, _pf, _pf, _pf, _pf)),
}


class LibraryNotFoundError(OSError):
    """libhwtracker could not be loaded from any of the places searched."""


class Library:
    """A loaded libhwtracker with its functions typed."""

    def __init__(self, cdll, path):
        self.cdll = cdll
        self.path = path
        missing = [name for name in _PROTOTYPES if not hasattr(cdll, name)]
        if missing:
            raise LibraryNotFoundError(
                f"{path} is not libhwtracker: it lacks {', '.join(missing)}"
            )
        for name, (restype, argtypes) in _PROTOTYPES.items():
            function = getattr(cdll, name)
            function.restype = restype
            function.argtypes = argtypes
            setattr(self, name, function)

    @property
    def version(self):
        """The library's version from its file name (libhwtracker.so.3.0.2
        gives "3.0.2"), or None when the file name carries none."""
        real = os.path.basename(os.path.realpath(self.path))
        match = re.fullmatch(r"libhwtracker\.so\.(\d+(?:\.\d+)*)", real)
        return match.group(1) if match else None

    def untyped(self, name, restype):
        """A second function object for name, without argument conversion:
        its callers pass ctypes objects or ints that fit a C int."""
        function = self.cdll[name]
        function.restype = restype
        return function

    def symbol(self, name):
        """A function of the library or of a library it loaded (the host
        logger stand-in, for one), or None."""
        try:
            return getattr(self.cdll, name)
        except AttributeError:
            return None


def _package_dir():
    return Path(__file__).resolve().parent


def _installed_library():
    """The library that CMake installed this package next to, if it did."""
    try:
        from . import _build_info
    except ImportError:
        return None
    relative = getattr(_build_info, "LIBRARY", None)
    return None if relative is None else (_package_dir() / relative).resolve()


def _checkout_build():
    """build/libhwtracker.so of the checkout this package comes from: the
    one it sits in (python/hwtracker/ of a source tree), or the one pip
    built it from (recorded in _build_info.py); None when neither is known."""
    roots = []
    here = _package_dir().parent.parent
    if (here / "CMakeLists.txt").is_file() and (here / "python" / "hwtracker").is_dir():
        roots.append(here)
    try:
        from . import _build_info

        recorded = getattr(_build_info, "CHECKOUT", None)
        if recorded:
            roots.append(Path(recorded))
    except ImportError:
        pass
    return [root / "build" / "libhwtracker.so" for root in roots]


def candidates():
    """Every place searched, in order, as (description, path or name)."""
    found = []
    env = os.environ.get(LIBRARY_ENV)
    if env:
        path = Path(env).absolute()
        if path.is_dir():
            found += [(f"${LIBRARY_ENV} folder", path / n) for n in _NAMES]
        else:
            found.append((f"${LIBRARY_ENV}", path))
        return found  # an explicit choice is never second-guessed
    found += [("next to the package", _package_dir() / n) for n in _NAMES]
    installed = _installed_library()
    if installed is not None:
        found.append(("where CMake installed it", installed))
    found += [("the checkout's build/", path) for path in _checkout_build()]
    found += [("system library path", n) for n in _NAMES]
    return found


def _load():
    tried = []
    for where, target in candidates():
        if isinstance(target, Path) and not target.exists():
            tried.append(f"  {where}: {target} (no such file)")
            continue
        try:
            cdll = ctypes.CDLL(str(target))
        except OSError as error:
            tried.append(f"  {where}: {target} ({error})")
            continue
        path = target if isinstance(target, Path) else _loaded_path(cdll, target)
        return Library(cdll, str(path))
    raise LibraryNotFoundError(
        "cannot load libhwtracker; searched:\n"
        + "\n".join(tried)
        + f"\nBuild it (cmake -S . -B build && cmake --build build), set {LIBRARY_ENV} "
        "to the library file, or install it where the loader finds it."
    )


def _loaded_path(cdll, name):
    """The file the loader picked for a bare name, from /proc/self/maps."""
    try:
        address = ctypes.cast(cdll.HWTracker_CreateHandle, ctypes.c_void_p).value
        with open("/proc/self/maps") as maps:
            for line in maps:
                fields = line.split()
                low, high = (int(x, 16) for x in fields[0].split("-"))
                if low <= address < high and len(fields) >= 6:
                    return fields[5]
    except (OSError, AttributeError, ValueError):
        pass
    return name


_lock = threading.Lock()
_library = None


def library():
    """The process's libhwtracker, loaded on first use."""
    global _library
    if _library is None:
        with _lock:
            if _library is None:
                _library = _load()
    return _library
