"""The Tracker: one libhwtracker handle and its result handle."""

import ctypes
import operator
import threading
from collections.abc import Callable, Mapping
from typing import Any, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np

from . import filters as _filters
from . import _library
from .detections import BOX_FORMATS, as_faces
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


def _differs(value, default):
    """True when a setting differs from the library's default (floats
    compared at the float32 they are read back as)."""
    if isinstance(default, tuple):
        try:
            values = tuple(value)
        except TypeError:
            return True
        if len(values) != len(default):
            return True
        try:
            return any(np.float32(a) != np.float32(b) for a, b in zip(values, default))
        except (TypeError, ValueError):
            return True
    return not (type(value) is type(default) and value == default)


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
            "fp_filter returned a bool; return a confidence on the tracker's "
            "0..999 scale (an int), or a face"
        )
    if isinstance(answer, (int, np.integer)):
        return face[:1] + (_int32(answer, "fp_filter's answer"),) + face[2:7] + (1,)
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
                "fp_filter must return a confidence on the tracker's 0..999 scale "
                f"(an int) or a face, not {type(answer).__name__}"
                + (" (round a float score first, e.g. int(round(score)))"
                   if isinstance(answer, (float, np.floating)) else "")
            )
        missing = [n for n in FACE_FIELDS if n not in names]
        if missing:
            raise ValueError(f"the face fp_filter returned lacks {', '.join(missing)}")
        values = tuple(get(n) for n in FACE_FIELDS)
        values += (get("IsHWResult") if "IsHWResult" in names else 1,)
    return tuple(_int32(v, f"fp_filter's {n}") for v, n in zip(values, FACE_FIELDS + ("IsHWResult",)))


class _FrameState:
    """What the callback trampolines see during one frame. The trampolines
    hold this object, not the Tracker, so a Tracker is never part of a cycle."""

    __slots__ = ("fp_filter", "sw_detect", "error", "dropped_errors", "sw_dropped",
                 "box_format", "score_range")

    def __init__(self):
        self.box_format, self.score_range = "xywh", (0.0, 1.0)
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
            found = as_faces(state.sw_detect(free_slots), "the faces sw_detect returned",
                             state.box_format, state.score_range, None, "tracker")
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


#: The library's defaults, which the keywords of Tracker show.
DEFAULTS = {
    "hold_count": 5,
    "delay_count": 2,
    "device_orientation": -1,
    "angle_diff": 50,
    "sw_thresholds": (680, 640, 500),
    "strict_thresholds": (740, 700, 500),
    "link_tolerance": (1.1, 0.666666, 1.5, 60.0),
    "filter_exempt_tolerance": (0.0, 0.0, 0.0, 0.0),
}

#: Earlier keyword and property names, still accepted.
OLD_NAMES = {
    "strict_angle_diff": "angle_diff",
    "strict_sw_thresholds": "strict_thresholds",
    "filter_exempt_link_tolerance": "filter_exempt_tolerance",
}

#: What fp_filter=None means: the ready filter for detector faces.
DEFAULT_FILTER = _filters.detections

FaceInput = Any  # boxes (N, 4)/(N, 5), INPUT_FACE records, dicts, or None
FilterFn = Callable[[FilterFace], Any]


class Tracker:
    """A face tracker over libhwtracker.

    ``Tracker(capacity=35, hold_count=5, ...)`` creates a tracker for up to
    ``capacity`` (1..35) faces and tracks. Run a frame with :meth:`update`,
    release it with :meth:`close` or a ``with`` block; a closed tracker
    raises :class:`TrackerClosedError`.

    Tracker settings (each also a property; the defaults are the library's):

    - hold_count: a track no accepted face continues is held (LOST_HW) for
      this many frames and ends on the next.
    - delay_count: a new track spends this many frames in DELAY and is
      CONSIST from the next (0: confirmed at once). With hold_count 0 a
      track with delay_count >= 1 is never confirmed.
    - device_orientation: degrees; -1 switches the strict thresholds off.
    - angle_diff: the strict thresholds apply to faces whose angle differs
      from device_orientation by more than this.
    - sw_thresholds, strict_thresholds: (good, new track, tracking) on the
      tracker's 0..999 scale; a filter answer must reach "new track" to
      start a track, "tracking" to keep one, "good" to be CONSIST.
    - link_tolerance: (move in face sizes, size ratio min, max, angle in
      degrees) within which a face continues a track.
    - filter_exempt_tolerance: the same four, stored for the filter-exempt
      check (0: none).
    - The earlier names strict_angle_diff, strict_sw_thresholds and
      filter_exempt_link_tolerance are still accepted.

    Detector input (see :meth:`update`):

    - box_format: "xywh" (left, top, width, height: OpenCV's), "xyxy"
      (left, top, right, bottom: SORT's) or "cxcywh"; boxes in and out.
    - score_range: (low, high) of the detector's scores, mapped linearly
      onto its 0..9 confidence; scores outside are clamped with a warning.
    - min_score: boxes scoring below it are dropped before the tracker.

    A Tracker may be shared between threads (its calls take turns). Its
    callbacks may read its properties; anything else on the same tracker
    from inside them (a frame, a setter, a reset, ``results``, ``close``)
    raises RuntimeError, since the library does not support it.

    A Tracker owns its library handles: ``copy.copy`` and ``copy.deepcopy``
    raise TypeError rather than make two owners of one handle (which would
    free it twice). For a second tracker with the same settings:
    ``hwtracker.Tracker(**tracker.settings())``.
    """

    def __init__(
        self,
        capacity: int = 35,
        *,
        hold_count: int = DEFAULTS["hold_count"],
        delay_count: int = DEFAULTS["delay_count"],
        device_orientation: int = DEFAULTS["device_orientation"],
        angle_diff: int = DEFAULTS["angle_diff"],
        sw_thresholds: Tuple[int, int, int] = DEFAULTS["sw_thresholds"],
        strict_thresholds: Tuple[int, int, int] = DEFAULTS["strict_thresholds"],
        link_tolerance: Tuple[float, float, float, float] = DEFAULTS["link_tolerance"],
        filter_exempt_tolerance: Tuple[float, float, float, float] = DEFAULTS["filter_exempt_tolerance"],
        box_format: str = "xywh",
        score_range: Tuple[float, float] = (0.0, 1.0),
        min_score: Optional[float] = None,
        **old_names: Any,
    ):
        self._handle = None
        self._results = None
        settings = {
            "hold_count": hold_count, "delay_count": delay_count,
            "device_orientation": device_orientation, "angle_diff": angle_diff,
            "sw_thresholds": sw_thresholds, "strict_thresholds": strict_thresholds,
            "link_tolerance": link_tolerance, "filter_exempt_tolerance": filter_exempt_tolerance,
        }  # fmt: skip
        for old, value in old_names.items():
            if old not in OLD_NAMES:
                raise TypeError(f"Tracker() got an unexpected keyword argument {old!r}")
            new = OLD_NAMES[old]
            if _differs(settings[new], DEFAULTS[new]):
                raise TypeError(f"Tracker() got both {old!r} and its new name {new!r}")
            settings[new] = value
        if box_format not in BOX_FORMATS:
            raise ValueError(f"box_format must be one of {', '.join(BOX_FORMATS)}, not {box_format!r}")
        from .detections import _check_range

        self.box_format = box_format
        self.score_range = _check_range(score_range)
        if min_score is not None:
            min_score = float(min_score)
            if min_score != min_score or min_score in (float("inf"), float("-inf")):
                raise ValueError(f"min_score must be finite, not {min_score}")
        self.min_score = min_score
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
            for name, value in settings.items():
                # A default is left as the library set it (the floats
                # exactly so, which a float round trip would change).
                if value is not None and _differs(value, DEFAULTS[name]):
                    setattr(self, name, value)
        except BaseException:
            self.close()
            raise

    def settings(self) -> dict:
        """The tracker's settings as Tracker keywords (capacity, the tracker
        settings read back from the library, box_format, score_range,
        min_score): ``Tracker(**tracker.settings())`` makes a second one."""
        values = {"capacity": self.capacity}
        for name in DEFAULTS:
            value = getattr(self, name)
            values[name] = tuple(value) if isinstance(value, tuple) else value
        # Floats read back through float32: give the library's own defaults.
        for name in ("link_tolerance", "filter_exempt_tolerance"):
            if not _differs(values[name], DEFAULTS[name]):
                values[name] = DEFAULTS[name]
        values.update(box_format=self.box_format, score_range=self.score_range, min_score=self.min_score)
        return values

    def __copy__(self):
        raise TypeError(
            "a Tracker owns its library handles and is not copied (two owners would "
            "free them twice); make a second one with hwtracker.Tracker(**tracker.settings())"
        )

    def __deepcopy__(self, memo):
        self.__copy__()

    def __reduce_ex__(self, protocol):
        raise TypeError("a Tracker holds library handles and cannot be pickled; "
                        "pickle tracker.settings() instead")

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

    def update(
        self,
        faces: FaceInput = None,
        fp_filter: Union[FilterFn, str, None] = None,
        sw_detect: Optional[Callable[[int], Any]] = None,
        *,
        scores: Optional[Sequence[float]] = None,
    ) -> FrameResults:
        """Runs one frame and returns its results as :class:`FrameResults`.

        faces: the hardware detector's faces, at most ``capacity``:

        - an (N, 4) array of boxes in the tracker's ``box_format``, with
          ``scores`` (one per box) or without (every box then gets the top
          detector confidence, 9); or (N, 5) with the score last (SORT's
          detections). Scores map from ``score_range`` onto the detector's
          0..9 (see :func:`hwtracker.detector_confidence` for the thresholds
          they must cross: 0.611 on (0, 1) to start a track). Each box
          becomes the square of side sqrt(width x height) on its centre.
        - a numpy array of :data:`INPUT_FACE` records, Conf on the detector's
          0..9 (a one-dimensional contiguous one goes to the library
          without a copy), or a list of dicts with those fields.
        - None or an empty list: no faces this frame.

        fp_filter(face) -> int or face: the false-positive filter, called
        with a :class:`FilterFace` (Conf on the tracker's scale; ``held``
        True for the face of a track no detection continued). Return the
        face's confidence on 0..999, or a face (``face._replace(...)``).
        None (the default) is :data:`hwtracker.filters.detections`: detected
        faces keep their confidence, held ones are rejected, so tracks end
        ``hold_count`` frames after their detections stop. "none" (or
        :data:`hwtracker.filters.NONE`) runs the library without a filter:
        then no hardware face starts a track. A filter that approves held
        faces (``lambda face: 900``) keeps a false detection's track for
        ever; see :mod:`hwtracker.filters`.

        sw_detect(free_slots) -> faces: the supplementary detector, returning
        faces in any form above (Conf on the tracker's 0..999; boxes map
        their scores from ``score_range`` onto 0..999, and boxes without
        scores get 999); faces beyond
        ``free_slots`` are dropped (counted in :attr:`supplementary_dropped`).

        An exception raised by a callback does not stop the frame: the face
        is rejected, or no supplementary face is reported, and the first such
        exception is raised from update() once the frame is complete (its
        results are then in :attr:`results`). A wrong answer (not an int or
        a face) is such an exception: a TypeError naming fp_filter.
        """
        with self._lock:
            self._live_outside_frame("update()")
            if not (type(faces) is np.ndarray and faces.dtype is INPUT_FACE
                    and faces.ndim == 1 and faces.flags.c_contiguous and scores is None):
                faces = as_faces(faces, "faces", self.box_format, self.score_range,
                                 self.min_score, "detector", scores)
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
        if fp_filter is None:
            fp_filter = DEFAULT_FILTER
        elif fp_filter is _filters.NONE or (isinstance(fp_filter, str) and fp_filter == "none"):
            fp_filter = None
        elif isinstance(fp_filter, str):
            raise ValueError(f'fp_filter must be a callable, None or "none", not {fp_filter!r}')
        if fp_filter is None and sw_detect is None:
            return None
        for name, function in (("fp_filter", fp_filter), ("sw_detect", sw_detect)):
            if function is not None and not callable(function):
                raise TypeError(f"{name} must be callable, not {type(function).__name__}")
        if isinstance(fp_filter, _filters.Filter):
            fp_filter = fp_filter.for_frame(self)
        state = self._state
        state.box_format, state.score_range = self.box_format, self.score_range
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
        results = rows.view(dtype=TRACK_RESULT, type=FrameResults)
        results.box_format = self.box_format
        return results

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
    def hold_count(self) -> int:
        """Frames a track is held (LOST_HW) once no accepted face continues
        it; it ends on the frame after (>= 0, default 5)."""
        return self._get_ints(self._lib.HWTracker_GetHoldCount, 1)[0]

    @hold_count.setter
    def hold_count(self, value):
        self._set(self._lib.HWTracker_SetHoldCount, (_int32(value, "hold_count"),), "hold_count")

    @property
    def delay_count(self) -> int:
        """Frames a new track spends in DELAY before it is CONSIST (>= 0,
        default 2; 0 confirms at once). Measured: a face detected in every
        frame is DELAY for delay_count frames, CONSIST from the next; with
        hold_count 0 a delayed track is never confirmed."""
        return self._get_ints(self._lib.HWTracker_GetDelayCount, 1)[0]

    @delay_count.setter
    def delay_count(self, value):
        self._set(self._lib.HWTracker_SetDelayCount, (_int32(value, "delay_count"),), "delay_count")

    @property
    def device_orientation(self) -> int:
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
    def angle_diff(self) -> int:
        """The strict thresholds apply when a face's angle differs from the
        device orientation by more than this and less than 360 minus it
        (default 50)."""
        return self._get_ints(self._lib.HWTracker_GetAngleDiffForStrictThresholds, 1)[0]

    @angle_diff.setter
    def angle_diff(self, value):
        self._set(
            self._lib.HWTracker_SetAngleDiffForStrictThresholds,
            (_int32(value, "angle_diff"),),
            "angle_diff",
        )

    def _thresholds(self, value, name):
        values = tuple(value)
        if len(values) != 3:
            raise ValueError(f"{name} takes three values (good, sw, tracking), got {len(values)}")
        return tuple(_int32(v, name) for v in values)

    @property
    def sw_thresholds(self) -> Thresholds:
        """:class:`Thresholds` (good, sw, tracking) on the tracker's 0..999
        scale; defaults 680, 640, 500: a filter answer of 640 starts a track,
        500 keeps one, 680 makes it CONSIST rather than LOST_SW."""
        return Thresholds(*self._get_ints(self._lib.HWTracker_GetSwThresholds, 3))

    @sw_thresholds.setter
    def sw_thresholds(self, value):
        values = self._thresholds(value, "sw_thresholds")
        self._set(self._lib.HWTracker_SetSwThresholds, values, "sw_thresholds")

    @property
    def strict_thresholds(self) -> Thresholds:
        """The strict :class:`Thresholds` (good, sw, tracking), for faces
        tilted beyond angle_diff from device_orientation; defaults 740, 700,
        500."""
        return Thresholds(*self._get_ints(self._lib.HWTracker_GetStrictSwThresholds, 3))

    @strict_thresholds.setter
    def strict_thresholds(self, value):
        values = self._thresholds(value, "strict_thresholds")
        self._set(self._lib.HWTracker_SetStrictSwThresholds, values, "strict_thresholds")

    @property
    def link_tolerance(self) -> LinkTolerance:
        """:class:`LinkTolerance`; defaults 1.1, 0.666666, 1.5, 60. Stored as
        doubles, read back rounded to float."""
        return self._get_floats(self._lib.HWTracker_GetFaceLinkTolerance)

    @link_tolerance.setter
    def link_tolerance(self, value):
        values = _floats(value, 4, "link_tolerance")
        self._set(self._lib.HWTracker_SetFaceLinkTolerance, values, "link_tolerance")

    @property
    def filter_exempt_tolerance(self) -> LinkTolerance:
        """The filter-exempt :class:`LinkTolerance` (stored only; default 0)."""
        return self._get_floats(self._lib.HWTracker_GetFilterExemptFaceLinkTolerance)

    @filter_exempt_tolerance.setter
    def filter_exempt_tolerance(self, value):
        values = _floats(value, 4, "filter_exempt_tolerance")
        self._set(
            self._lib.HWTracker_SetFilterExemptFaceLinkTolerance,
            values,
            "filter_exempt_tolerance",
        )

    # The earlier names of three settings.
    strict_angle_diff = angle_diff
    strict_sw_thresholds = strict_thresholds
    filter_exempt_link_tolerance = filter_exempt_tolerance
