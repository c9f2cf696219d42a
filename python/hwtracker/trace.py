"""Capturing the library's trace lines through the host logger stand-in."""

import ctypes
import threading
from contextlib import contextmanager
from typing import NamedTuple

from . import _library

_SINK_FN = ctypes.CFUNCTYPE(
    None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_char_p,
    ctypes.c_int32, ctypes.c_char_p,
)  # fmt: skip


class TraceLine(NamedTuple):
    """One line the library wrote to the camera logger."""

    module: int
    level: int
    tag: str  # the function that wrote it
    line: int  # its source line
    text: str


class TraceUnavailableError(RuntimeError):
    """The loaded library does not log through the host logger stand-in."""


_lock = threading.Lock()
_active = []  # sinks of the enclosing captures, innermost last


def _logger():
    lib = _library.library()
    names = ("corvix_dbg_set_sink", "corvix_dbg_set_enabled", "corvix_dbg_enabled")
    functions = [lib.symbol(name) for name in names]
    if None in functions:
        raise TraceUnavailableError(
            f"{lib.path} does not log through the host logger stand-in "
            "(libcorvix_dbg.so from host/), which alone can hand trace lines "
            "to Python; on a device the trace goes to the platform's logger"
        )
    set_sink, set_enabled, enabled = functions
    set_sink.argtypes, set_sink.restype = (_SINK_FN, ctypes.c_void_p), None
    set_enabled.argtypes, set_enabled.restype = (ctypes.c_int32,), None
    enabled.argtypes, enabled.restype = (), ctypes.c_int32
    return set_sink, set_enabled, enabled


@contextmanager
def capture_trace():
    """Collects the library's trace lines while the block runs::

        with hwtracker.capture_trace() as lines:
            tracker.update(faces, fp_filter=...)
        for line in lines: print(line.tag, line.text)

    Switches the logger on for the block and restores its state afterwards;
    captures nest. The lines are :class:`TraceLine` records, of every tracker
    of the process. The library writes them when bit 0 of the
    persist.camera.imglib.logsMod property was set as its tracker was created
    (the default). Raises :class:`TraceUnavailableError` when the library was
    not built with the host stand-ins.
    """
    set_sink, set_enabled, enabled = _logger()
    lines = []

    def sink(_context, module, level, tag, line, text):
        try:
            lines.append(
                TraceLine(
                    module, level, (tag or b"").decode("utf-8", "replace"), line,
                    (text or b"").decode("utf-8", "replace").rstrip("\n"),
                )  # fmt: skip
            )
        except BaseException:  # noqa: B902 - nothing may unwind into C
            pass

    function = _SINK_FN(sink)
    with _lock:
        was_enabled = enabled()
        _active.append(function)
        set_sink(function, None)
        set_enabled(1)
    try:
        yield lines
    finally:
        with _lock:
            _active.remove(function)
            set_sink(_active[-1] if _active else _SINK_FN(), None)
            set_enabled(was_enabled)
