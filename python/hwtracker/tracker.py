"""The Tracker: one libhwtracker handle and its result handle."""

import ctypes
import operator
import threading
from collections.abc import Mapping
from typing import NamedTuple

import numpy as np

from . import _library
from .detections import as_faces
from .records import (
    ERR_NOMEM,
    FACE_FIELDS,
    INPUT_FACE,
    INVALID_VALUE,
    MAX_FACES,
    OK,
    TRACK_RESULT,
    FilterFace,
    FrameMemoryError,
    ParameterError,
    TrackerClosedError,
)
from .results import FrameResults

_I32_MIN, _I32_MAX = -(2**31), 2**31 - 1
_RESULT_SIZE = TRACK_RESULT.itemsize
_RESULT_WORDS = _RESULT_SIZE // 4
_FACE_SIZE = 28

_i32 = ctypes.c_int32
_FILTER_FN = ctypes.CFUNCTYPE(
    _i32, _i32, _i32, _i32, _i32, _i32, _i32, _i32, ctypes.c_void_p, ctypes.c_void_p, _i32
)
_DETECT_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, _i32, ctypes.c_void_p)
_FILTERED_FACE = _i32 * 8  # the seven face fields and IsHWResult


class _CallbackRecord(ctypes.Structure):
    _fields_ = [
        ("userData", ctypes.c_void_p),
        ("pfnFPFilter", ctypes.c_void_p),
        ("pfnSwDetect", ctypes.c_void_p),
    ]


class Thresholds(NamedTuple):
    """Good-face, new-track and tracking thresholds, on the tracker's scale."""

    good: int
    sw: int
    tracking: int


class LinkTolerance(NamedTuple):
    """How far (in face sizes) a face may move, its size ratio range and its
    angle change (degrees) for it to continue a track."""

    move_dist: float
    size_ratio_min: float
    size_ratio_max: float
    angle: float


def _int32(value, name):
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, not a bool")
    try:
        value = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None
    if not _I32_MIN <= value <= _I32_MAX:
        raise ValueError(f"{name} {value} does not fit in 32 bits")
    return value


def _floats(values, count, name):
    values = tuple(values)
    if len(values) != count:
        raise ValueError(f"{name} takes {count} values, got {len(values)}")
    try:
        return tuple(float(v) for v in values)
    except (TypeError, ValueError):
        raise TypeError(f"{name} must be numbers, got {values!r}") from None


def _filter_answer(answer, face):
    """The eight int32 a filter's answer stands for: a confidence, or a face
    (a mapping, a record or a named tuple with the seven face fields)."""
    if isinstance(answer, (bool, np.bool_)):
        raise TypeError(
            "the filter returned a bool; return a confidence on the tracker's "
            "scale (an int), or a face"
        )
    if isinstance(answer, (int, np.integer)):
        return face[:1] + (_int32(answer, "the filter's confidence"),) + face[2:7] + (1,)
    if isinstance(answer, FilterFace):
        values = tuple(answer[:7]) + (1,)
    else:
        if isinstance(answer, np.void) and answer.dtype.names is not None:
            get = answer.__getitem__
            names = answer.dtype.names
        elif isinstance(answer, Mapping):
            get = answer.__getitem__
            names = answer
        elif hasattr(answer, "_fields"):
            get = lambda n: getattr(answer, n)  # noqa: E731
            names = answer._fields
        else:
            raise TypeError(
                "the filter must return a confidence (int) or a face, not "
                f"{type(answer).__name__}"
            )
        missing = [n for n in FACE_FIELDS if n not in names]
        if missing:
            raise ValueError(f"the face the filter returned lacks {', '.join(missing)}")
        values = tuple(get(n) for n in FACE_FIELDS)
        values += (get("IsHWResult") if "IsHWResult" in names else 1,)
    return tuple(_int32(v, f"the filter's {n}") for v, n in zip(values, FACE_FIELDS + ("IsHWResult",)))


class _FrameState:
    """What the callback trampolines see during one frame. The trampolines
    hold this object, not the Tracker, so a Tracker is never part of a cycle."""

    __slots__ = ("fp_filter", "sw_detect", "error", "dropped_errors", "sw_dropped")

    def __init__(self):
        self.fp_filter = None
        self.sw_detect = None
        self.error = None
        self.dropped_errors = 0
        self.sw_dropped = 0

    def record(self, error):
        if self.error is None:
            self.error = error
        else:
            self.dropped_errors += 1


def _make_trampolines(state):
    def fp_filter(face_id, conf, pose, angle, size, cx, cy, out, _user, held):
        try:
            answer = state.fp_filter(FilterFace(face_id, conf, pose, angle, size, cx, cy, held != 0))
            if type(answer) is int and _I32_MIN <= answer <= _I32_MAX:  # the common answer
                values = (face_id, answer, pose, angle, size, cx, cy, 1)
            else:
                values = _filter_answer(answer, (face_id, conf, pose, angle, size, cx, cy))
        except BaseException as error:  # noqa: B902 - nothing may unwind into C
            state.record(error)
            # Rejected: no threshold is below the smallest int32.
            values = (face_id, INVALID_VALUE, pose, angle, size, cx, cy, 1)
        _FILTERED_FACE.from_address(out)[:] = values
        return 1

    def sw_detect(count, faces, free_slots, _user):
        reported = 0
        try:
            found = as_faces(state.sw_detect(free_slots), "the supplementary faces")
            take = max(0, min(len(found), free_slots))
            state.sw_dropped += len(found) - take
            if take:
                ctypes.memmove(faces, found.ctypes.data, take * _FACE_SIZE)
            reported = take
        except BaseException as error:  # noqa: B902 - nothing may unwind into C
            state.record(error)
            reported = 0
        _i32.from_address(count).value = reported

    return _FILTER_FN(fp_filter), _DETECT_FN(sw_detect)


class Tracker:
    """A face tracker over libhwtracker.

    ``Tracker(capacity=35, hold_count=..., ...)`` creates a tracker for up to
    ``capacity`` (1..35) faces and tracks; every keyword sets the property of
    the same name before the first frame. Run a frame with :meth:`update`.
    Release it with :meth:`close` or a ``with`` block; a closed tracker raises
    :class:`TrackerClosedError`.

    A Tracker may be shared between threads (its calls take turns). Its
    callbacks may read its properties; anything else on the same tracker
    from inside them (a frame, a setter, a reset, ``results``, ``close``)
    raises RuntimeError, since the library does not support it.
    """

    def __init__(
        self,
        capacity=35,
        *,
        hold_count=None,
        delay_count=None,
        device_orientation=None,
        strict_angle_diff=None,
        sw_thresholds=None,
        strict_sw_thresholds=None,
        link_tolerance=None,
        filter_exempt_link_tolerance=None,
    ):
        self._handle = None
        self._results = None
        capacity = _int32(capacity, "capacity")
        if not 1 <= capacity <= MAX_FACES:
            raise ParameterError(f"capacity {capacity} is outside 1..{MAX_FACES}")
        self._lib = lib = _library.library()
        self._capacity = capacity
        self._lock = threading.RLock()
        self._in_frame = False
        self._state = _FrameState()
        self._filter_fn, self._detect_fn = _make_trampolines(self._state)
        self._filter_address = ctypes.cast(self._filter_fn, ctypes.c_void_p).value
        self._detect_address = ctypes.cast(self._detect_fn, ctypes.c_void_p).value
        self._callbacks = _CallbackRecord(None, None, None)
        self._callbacks_address = ctypes.addressof(self._callbacks)
        self._count = _i32(0)
        self._count_address = ctypes.addressof(self._count)
        # Results are read into one buffer through an untyped twin of the
        # getter with its pointers made once: a third less per call.
        # It is a plain int32 array: numpy copies those far faster than
        # structured ones.
        self._result_buffer = np.zeros(MAX_FACES * _RESULT_WORDS, np.int32)
        base = self._result_buffer.ctypes.data
        self._result_slots = [ctypes.c_void_p(base + i * _RESULT_SIZE) for i in range(MAX_FACES)]
        self._get_result = lib.untyped("HWTracker_GetConsistentResult", _i32)
        self._set_faces = lib.untyped("HWTracker_SetAllDetectResult", _i32)
        self._execute = lib.untyped("HWTracker_Execute", _i32)
        self._callbacks_pointer = ctypes.c_void_p(self._callbacks_address)

        handle = lib.HWTracker_CreateHandle(capacity)
        results = lib.HWTracker_CreateResultHandle()
        if not handle or not results:
            lib.HWTracker_DeleteResultHandle(results)
            lib.HWTracker_DeleteHandle(handle)
            raise MemoryError("the library could not allocate a tracker")
        self._handle, self._results = handle, results
        self._results_pointer = ctypes.c_void_p(results)
        self._handle_pointer = ctypes.c_void_p(handle)
        try:
            settings = (
                ("hold_count", hold_count),
                ("delay_count", delay_count),
                ("device_orientation", device_orientation),
                ("strict_angle_diff", strict_angle_diff),
                ("sw_thresholds", sw_thresholds),
                ("strict_sw_thresholds", strict_sw_thresholds),
                ("link_tolerance", link_tolerance),
                ("filter_exempt_link_tolerance", filter_exempt_link_tolerance),
            )
            for name, value in settings:
                if value is not None:
                    setattr(self, name, value)
        except BaseException:
            self.close()
            raise

    # ----- lifetime -------------------------------------------------------

    def close(self):
        """Releases the library's handles. Closing twice does nothing; a
        closed tracker raises TrackerClosedError when used."""
        with self._lock:
            if self._in_frame:
                raise RuntimeError("close() cannot be called from inside a callback of the same Tracker")
            handle, results = self._handle, self._results
            self._handle = self._results = None
            self._handle_pointer = self._results_pointer = None
            if results:
                self._lib.HWTracker_DeleteResultHandle(results)
            if handle:
                self._lib.HWTracker_DeleteHandle(handle)

    @property
    def closed(self):
        return self._handle is None

    def __enter__(self):
        self._live()
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        # A half-built tracker has no lock; a live one is never in a frame
        # here, since the frame holds a reference to it.
        if getattr(self, "_handle", None) is not None and hasattr(self, "_lock"):
            self.close()

    def __repr__(self):
        state = "closed" if self.closed else f"capacity={self._capacity}"
        return f"<hwtracker.Tracker {state}>"

    def _live(self):
        handle = self._handle
        if handle is None:
            raise TrackerClosedError("this Tracker was closed; create a new one")
        return handle

    def _live_outside_frame(self, what):
        handle = self._live()
        if self._in_frame:
            raise RuntimeError(f"{what} cannot be called from inside a callback of the same Tracker")
        return handle

    @property
    def capacity(self):
        """The most faces and tracks the tracker holds (fixed at creation)."""
        return self._capacity

    # ----- frames ---------------------------------------------------------

    def update(self, faces=None, fp_filter=None, sw_detect=None):
        """Runs one frame and returns its results as :class:`FrameResults`.

        faces: the hardware detector's faces, Conf on its 0..9 scale: a numpy
        array of :data:`INPUT_FACE` (its buffer goes to the library as it is,
        when one-dimensional and contiguous), a list of dicts with those
        fields, or an (N, 6) array of centre x, centre y, size, angle,
        confidence, pose. At most ``capacity`` faces.

        fp_filter(face) -> int or face: the false-positive filter, called with
        a :class:`FilterFace` (Conf on the tracker's scale). Return the face's
        confidence, or a face (e.g. ``face._replace(Conf=..., Size=...)``).

        sw_detect(free_slots) -> faces: the supplementary detector; Conf on the
        tracker's scale; faces beyond ``free_slots`` are dropped (counted in
        :attr:`supplementary_dropped`).

        An exception raised by a callback does not stop the frame: the face
        is rejected, or no supplementary face is reported, and the first such
        exception is raised from update() once the frame is complete (its
        results are then in :attr:`results`).
        """
        with self._lock:
            self._live_outside_frame("update()")
            if not (type(faces) is np.ndarray and faces.dtype is INPUT_FACE
                    and faces.ndim == 1 and faces.flags.c_contiguous):
                faces = as_faces(faces)
            count = len(faces)
            if count > self._capacity:
                raise ValueError(f"{count} faces, more than the capacity {self._capacity}")
            callbacks = self._callbacks_for(fp_filter, sw_detect)
            state = self._state
            handle = self._handle_pointer
            self._in_frame = True
            try:
                code = self._set_faces(
                    handle, count, ctypes.c_void_p(faces.ctypes.data) if count else None
                )
                if code == OK:
                    code = self._execute(handle, self._results_pointer, 0, 0, 0, 0, callbacks)
            finally:
                self._in_frame = False
                state.fp_filter = state.sw_detect = None
            error, dropped = state.error, state.dropped_errors
            state.error, state.dropped_errors = None, 0
            if code != OK:
                if code == ERR_NOMEM:
                    raise FrameMemoryError("the frame could not obtain its working memory")
                raise ParameterError("the library refused the frame", code)
            results = self._read_results()
        if error is not None:
            if dropped and hasattr(error, "add_note"):
                error.add_note(f"{dropped} later exception(s) from callbacks of the same frame were dropped")
            raise error
        return results

    def _callbacks_for(self, fp_filter, sw_detect):
        if fp_filter is None and sw_detect is None:
            return None
        for name, function in (("fp_filter", fp_filter), ("sw_detect", sw_detect)):
            if function is not None and not callable(function):
                raise TypeError(f"{name} must be callable, not {type(function).__name__}")
        state = self._state
        state.fp_filter, state.sw_detect = fp_filter, sw_detect
        record = self._callbacks
        record.pfnFPFilter = self._filter_address if fp_filter is not None else None
        record.pfnSwDetect = self._detect_address if sw_detect is not None else None
        return self._callbacks_pointer

    def _read_results(self):
        lib = self._lib
        code = lib.HWTracker_GetConsistentCount(self._results, self._count_address)
        count = self._count.value
        if code != OK or not 0 <= count <= MAX_FACES:
            raise ParameterError("the library reported no valid result count", code)
        get, results, slots = self._get_result, self._results_pointer, self._result_slots
        for index in range(count):
            if get(results, index, slots[index]) != OK:
                raise ParameterError(f"the library refused result {index} of {count}")
        rows = self._result_buffer[: count * _RESULT_WORDS].copy()
        return rows.view(dtype=TRACK_RESULT, type=FrameResults)

    @property
    def results(self):
        """The results of the last completed frame (a fresh copy)."""
        with self._lock:
            self._live_outside_frame("results")
            return self._read_results()

    @property
    def supplementary_dropped(self):
        """Supplementary faces dropped so far because a frame had no free
        slot left for them."""
        return self._state.sw_dropped

    def reset(self):
        """Asks the next frame to drop every track; identifiers keep counting."""
        with self._lock:
            self._check(self._lib.HWTracker_ResetTracking(self._live_outside_frame("reset()")), "reset")

    def restore_defaults(self):
        """Restores the default parameters, drops every track and restarts
        identifiers at 1 (the filter-exempt tolerance is kept)."""
        with self._lock:
            handle = self._live_outside_frame("restore_defaults()")
            self._lib.HWTRHandle_InitializeParameter(handle, self._capacity)

    # ----- tuning ---------------------------------------------------------

    @staticmethod
    def _check(code, what):
        if code != OK:
            raise ParameterError(f"the library rejected {what}", code)

    def _get_ints(self, getter, count):
        values = [_i32() for _ in range(count)]
        with self._lock:
            self._check(getter(self._live(), *[ctypes.byref(v) for v in values]), "the read")
        return [v.value for v in values]

    def _get_floats(self, getter):
        values = [ctypes.c_float() for _ in range(4)]
        with self._lock:
            self._check(getter(self._live(), *[ctypes.byref(v) for v in values]), "the read")
        return LinkTolerance(*(v.value for v in values))

    def _set(self, setter, values, what):
        with self._lock:
            handle = self._live_outside_frame(f"setting {what}")
            self._check(setter(handle, *values), f"{what} {values if len(values) > 1 else values[0]}")

    @property
    def hold_count(self):
        """Frames a track may be held without an accepted face (>= 0)."""
        return self._get_ints(self._lib.HWTracker_GetHoldCount, 1)[0]

    @hold_count.setter
    def hold_count(self, value):
        self._set(self._lib.HWTracker_SetHoldCount, (_int32(value, "hold_count"),), "hold_count")

    @property
    def delay_count(self):
        """A new track is confirmed once its Continue counter exceeds twice
        this count (>= 0)."""
        return self._get_ints(self._lib.HWTracker_GetDelayCount, 1)[0]

    @delay_count.setter
    def delay_count(self, value):
        self._set(self._lib.HWTracker_SetDelayCount, (_int32(value, "delay_count"),), "delay_count")

    @property
    def device_orientation(self):
        """Device orientation in degrees; -1 switches the strict thresholds off."""
        return self._get_ints(self._lib.HWTracker_GetDeviceOrientation, 1)[0]

    @device_orientation.setter
    def device_orientation(self, value):
        self._set(
            self._lib.HWTracker_SetDeviceOrientation,
            (_int32(value, "device_orientation"),),
            "device_orientation",
        )

    @property
    def strict_angle_diff(self):
        """The strict thresholds apply when a face's angle differs from the
        device orientation by more than this and less than 360 minus it."""
        return self._get_ints(self._lib.HWTracker_GetAngleDiffForStrictThresholds, 1)[0]

    @strict_angle_diff.setter
    def strict_angle_diff(self, value):
        self._set(
            self._lib.HWTracker_SetAngleDiffForStrictThresholds,
            (_int32(value, "strict_angle_diff"),),
            "strict_angle_diff",
        )

    def _thresholds(self, value, name):
        values = tuple(value)
        if len(values) != 3:
            raise ValueError(f"{name} takes three values (good, sw, tracking), got {len(values)}")
        return tuple(_int32(v, name) for v in values)

    @property
    def sw_thresholds(self):
        """:class:`Thresholds` (good, sw, tracking); defaults 680, 640, 500."""
        return Thresholds(*self._get_ints(self._lib.HWTracker_GetSwThresholds, 3))

    @sw_thresholds.setter
    def sw_thresholds(self, value):
        values = self._thresholds(value, "sw_thresholds")
        self._set(self._lib.HWTracker_SetSwThresholds, values, "sw_thresholds")

    @property
    def strict_sw_thresholds(self):
        """The strict :class:`Thresholds`; defaults 740, 700, 500."""
        return Thresholds(*self._get_ints(self._lib.HWTracker_GetStrictSwThresholds, 3))

    @strict_sw_thresholds.setter
    def strict_sw_thresholds(self, value):
        values = self._thresholds(value, "strict_sw_thresholds")
        self._set(self._lib.HWTracker_SetStrictSwThresholds, values, "strict_sw_thresholds")

    @property
    def link_tolerance(self):
        """:class:`LinkTolerance`; defaults 1.1, 0.666666, 1.5, 60. Stored as
        doubles, read back rounded to float."""
        return self._get_floats(self._lib.HWTracker_GetFaceLinkTolerance)

    @link_tolerance.setter
    def link_tolerance(self, value):
        values = _floats(value, 4, "link_tolerance")
        self._set(self._lib.HWTracker_SetFaceLinkTolerance, values, "link_tolerance")

    @property
    def filter_exempt_link_tolerance(self):
        """The filter-exempt :class:`LinkTolerance` (stored only; default 0)."""
        return self._get_floats(self._lib.HWTracker_GetFilterExemptFaceLinkTolerance)

    @filter_exempt_link_tolerance.setter
    def filter_exempt_link_tolerance(self, value):
        values = _floats(value, 4, "filter_exempt_link_tolerance")
        self._set(
            self._lib.HWTracker_SetFilterExemptFaceLinkTolerance,
            values,
            "filter_exempt_link_tolerance",
        )
