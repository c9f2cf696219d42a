"""Turning detector output into the tracker's input faces."""

import warnings
from collections.abc import Mapping
from typing import Any, Optional, Tuple

import numpy as np

from .records import FACE_FIELDS, INPUT_FACE

_I32_MIN, _I32_MAX = -(2**31), 2**31 - 1

#: The box layouts update() and faces_from_boxes() take, and results give:
#: "xyxy" left, top, right, bottom (SORT's); "xywh" left, top, width, height
#: (OpenCV's); "cxcywh" centre x, centre y, width, height.
BOX_FORMATS = ("xyxy", "xywh", "cxcywh")

#: The detector confidence (0..9) of a box given without a score: the top of
#: the scale, as a detector that reports no score vouches for every box.
DEFAULT_CONFIDENCE = 9

#: The columns of a box array: the box in its box_format, then an optional
#: score. Results' array() puts the identifier first and the status last.
BOX_COLUMNS = {
    "xyxy": ("left", "top", "right", "bottom"),
    "xywh": ("left", "top", "width", "height"),
    "cxcywh": ("centre_x", "centre_y", "width", "height"),
}


def round_half_away(values):
    """Rounds halves away from zero, as C's round() does (numpy's round goes
    to even). Exact for every double: x - trunc(x) is computed exactly."""
    values = np.asarray(values, dtype=np.float64)
    whole = np.trunc(values)
    return np.where(np.abs(values - whole) >= 0.5, whole + np.sign(values), whole)


def _as_int32(values, what):
    """int32 values from integers or integral floats, refusing anything that
    would wrap or lose its fraction silently."""
    array = np.asarray(values)
    if array.dtype == np.int32:
        return array
    if array.dtype.kind == "b" or array.dtype.kind not in "iuf":
        raise TypeError(f"{what} must be numbers, not {array.dtype}")
    if array.dtype.kind == "f":
        if not np.all(np.isfinite(array)):
            raise ValueError(f"{what} must be finite")
        if not np.all(array == np.trunc(array)):
            raise ValueError(
                f"{what} must be whole numbers; round them first "
                "(boxes as an (N, 4) array are rounded for you)"
            )
    if array.size and (array.min() < _I32_MIN or array.max() > _I32_MAX):
        raise ValueError(f"{what} do not fit in 32 bits")
    return array.astype(np.int32)


def as_faces(faces, what="faces", box_format="xywh", score_range=(0.0, 1.0),
             min_score=None, scale="detector", scores=None):
    """An INPUT_FACE array for the accepted forms of a face list.

    - a numpy structured array of INPUT_FACE, returned as it is when it is
      one-dimensional and contiguous (so the library reads its buffer);
    - a structured array with the same field names in another layout or
      integer type, copied into INPUT_FACE;
    - an (N, 4) array of boxes in ``box_format``, or (N, 5) with a score
      column, converted by :func:`faces_from_boxes` (``scores`` gives the
      scores of an (N, 4) array); FaceID becomes the row number;
    - a sequence of mappings with the fields of INPUT_FACE; FaceID defaults to
      the position, Pose and Angle to 0;
    - None or an empty sequence: no faces.
    """
    if faces is None:
        if scores is not None and np.size(scores):
            raise ValueError(f"scores were given without {what}")
        return np.empty(0, INPUT_FACE)
    if isinstance(faces, np.ndarray):
        if faces.dtype == INPUT_FACE:
            _no_scores(scores, what)
            if faces.ndim != 1:
                raise ValueError(f"{what} must be one-dimensional, got shape {faces.shape}")
            return faces if faces.flags.c_contiguous else np.ascontiguousarray(faces)
        if faces.dtype.names is not None:
            _no_scores(scores, what)
            return _from_structured(faces, what)
        return _from_array(faces, what, box_format, score_range, min_score, scale, scores)
    if isinstance(faces, Mapping):
        raise TypeError(f"{what} must be a list of faces, not a single mapping")
    if isinstance(faces, (str, bytes)):
        raise TypeError(f"{what} must be boxes or faces, not {type(faces).__name__}")
    try:
        faces = list(faces)
    except TypeError:
        raise TypeError(
            f"{what} must be an (N, 4) or (N, 5) box array, INPUT_FACE records "
            f"or a list of dicts, not {type(faces).__name__}"
        ) from None
    if not faces:
        if scores is not None and np.size(scores):
            raise ValueError(f"scores were given for no {what}")
        return np.empty(0, INPUT_FACE)
    if all(isinstance(face, Mapping) for face in faces):
        _no_scores(scores, what)
        return _from_mappings(faces, what)
    try:
        array = np.asarray(faces)
    except ValueError:
        raise ValueError(f"{what}: every box must have the same number of values (4 or 5)") from None
    return _from_array(array, what, box_format, score_range, min_score, scale, scores)


def _no_scores(scores, what):
    if scores is not None:
        raise ValueError(f"scores go with box arrays; {what} given as records carry their Conf")


def _from_array(array, what, box_format, score_range, min_score, scale, scores):
    if array.size == 0 and array.ndim <= 2 and (array.ndim < 2 or array.shape[1] in (0, 4, 5)):
        array = array.reshape(0, 4)
    if array.ndim != 2 or array.shape[1] not in (4, 5):
        hint = ""
        if array.ndim == 2 and array.shape[1] == 6:
            hint = (" (the earlier (N, 6) face columns are no longer taken: give boxes "
                    "and scores, or INPUT_FACE records)")
        raise ValueError(
            f"{what} as an array must have shape (N, 4): a box per row in "
            f"box_format {box_format!r} ({', '.join(BOX_COLUMNS.get(box_format, ('?',) * 4))}), "
            f"or (N, 5) with a score last; got shape {array.shape}{hint}"
        )
    if array.shape[1] == 5:
        if scores is not None:
            raise ValueError(f"{what} have a score column and scores were given too; give one")
        scores = array[:, 4]
        array = array[:, :4]
    return faces_from_boxes(array, scores, score_range, box_format=box_format,
                            scale=scale, min_score=min_score, what=what)


def _from_structured(faces, what):
    missing = [name for name in FACE_FIELDS if name not in faces.dtype.names]
    if missing:
        raise ValueError(f"{what} lack the fields {', '.join(missing)}")
    if faces.ndim != 1:
        raise ValueError(f"{what} must be one-dimensional, got shape {faces.shape}")
    out = np.empty(len(faces), INPUT_FACE)
    for name in FACE_FIELDS:
        out[name] = _as_int32(faces[name], f"{what}' {name}")
    return out


_DEFAULTS = {"Pose": 0, "Angle": 0}


def _from_mappings(faces, what):
    out = np.empty(len(faces), INPUT_FACE)
    rows = []
    for index, face in enumerate(faces):
        unknown = set(face) - set(FACE_FIELDS)
        if unknown:
            raise ValueError(f"{what}[{index}] has unknown fields {sorted(unknown)}")
        row = []
        for name in FACE_FIELDS:
            if name in face:
                row.append(face[name])
            elif name == "FaceID":
                row.append(index)
            elif name in _DEFAULTS:
                row.append(_DEFAULTS[name])
            else:
                raise ValueError(f"{what}[{index}] lacks {name}")
        rows.append(row)
    array = np.array(rows)
    if array.dtype == object:
        raise ValueError(f"{what} hold values that are not numbers or do not fit in 32 bits")
    values = _as_int32(array, what)
    for column, name in enumerate(FACE_FIELDS):
        out[name] = values[:, column]
    return out


def _caller_level():
    """The stacklevel of the first frame outside this package, so that a
    warning names the user's line."""
    import sys

    package = __file__.rsplit("/", 1)[0] + "/"
    frame, level = sys._getframe(1), 1
    while frame is not None and frame.f_code.co_filename.startswith(package):
        frame, level = frame.f_back, level + 1
    return level


def _number_array(values, what):
    array = np.asarray(values)
    if array.dtype.kind == "b" or array.dtype.kind not in "iuf":
        raise TypeError(f"{what} must be numbers, not {array.dtype}")
    array = array.astype(np.float64)
    if not np.all(np.isfinite(array)):
        raise ValueError(f"{what} must be finite (NaN or infinity found)")
    return array


def _check_range(score_range):
    try:
        low, high = (float(v) for v in score_range)
    except (TypeError, ValueError):
        raise TypeError(f"score_range must be two numbers (low, high), got {score_range!r}") from None
    if not (np.isfinite(low) and np.isfinite(high) and high > low):
        raise ValueError(f"score_range must be two finite numbers, low < high; got {score_range}")
    return low, high


def _score_scale(scores, score_range, top, what="scores"):
    low, high = _check_range(score_range)
    scores = _number_array(scores, what)
    outside = np.count_nonzero((scores < low) | (scores > high))
    if outside:
        warnings.warn(
            f"{outside} of {scores.size} {what} lie outside score_range ({low:g}, {high:g}) "
            f"and were clamped to its ends (seen: {scores.min():g} to {scores.max():g}); "
            "declare the detector's own range",
            RuntimeWarning,
            stacklevel=_caller_level(),
        )
    scaled = round_half_away((scores - low) / (high - low) * top)
    # Below the range gives 0, above it the top of the scale.
    scaled = np.where(scaled > 0, scaled, 0)
    return np.minimum(scaled, top).astype(np.int32)


def detector_confidence(scores: Any, score_range: Tuple[float, float] = (0.0, 1.0)) -> np.ndarray:
    """Scores onto the hardware detector's 0..9 scale, as the replay tool maps
    MOT detections: round((score - low) / (high - low) x 9), halves away from
    zero, clamped to 0..9 (a RuntimeWarning says how many were outside the
    range). Scores must be finite.

    The tracker stores detector confidence c as round(c x (new-track
    threshold - 1) / 9), 71 c at the defaults (639 for 9), and the ready
    filter :data:`hwtracker.filters.detections` answers 111 c on 0..999. A
    new track needs 640 (strict thresholds: 700), so c >= 6 (7); a track is
    kept by 500, so c >= 5. On score_range (0, 1) that is a score of 0.611
    to start a track and 0.5 to keep one."""
    return _score_scale(scores, score_range, 9)


def tracker_confidence(scores: Any, score_range: Tuple[float, float] = (0.0, 1.0),
                       full_scale: int = 999) -> np.ndarray:
    """Scores onto the tracker's own scale, 0..full_scale (999 by default), for
    a filter's answer or a supplementary face, rounded and clamped as
    detector_confidence() does."""
    return _score_scale(scores, score_range, int(full_scale))


def box_squares(boxes, box_format="xywh", what="boxes"):
    """Centre x, centre y and side of the square face each box becomes:
    centred on the box, side sqrt(width x height), unrounded. Boxes must be
    finite with width and height above 0."""
    if box_format not in BOX_FORMATS:
        raise ValueError(f"box_format must be one of {', '.join(BOX_FORMATS)}, not {box_format!r}")
    boxes = _number_array(boxes, what)
    if boxes.size == 0:
        boxes = boxes.reshape(0, 4)
    if boxes.ndim != 2 or boxes.shape[1] != 4:
        raise ValueError(f"{what} must have shape (N, 4), got {boxes.shape}")
    a, b, c, d = boxes.T
    if box_format == "xyxy":
        width, height, cx, cy = c - a, d - b, (a + c) / 2.0, (b + d) / 2.0
    elif box_format == "xywh":
        width, height, cx, cy = c, d, a + c / 2.0, b + d / 2.0
    else:
        width, height, cx, cy = c, d, a, b
    bad = ~((width > 0) & (height > 0))
    if np.any(bad):
        row = int(np.flatnonzero(bad)[0])
        raise ValueError(
            f"{what}[{row}] = {boxes[row].tolist()}: width and height must be above 0 "
            f"(box_format {box_format!r}: {', '.join(BOX_COLUMNS[box_format])})"
        )
    side = np.sqrt(width * height)
    if not (np.all(np.isfinite(side)) and np.all(np.isfinite(cx)) and np.all(np.isfinite(cy))):
        raise ValueError(f"{what} are too large: their sides or centres overflow")
    return cx, cy, side


def squares_as_boxes(cx, cy, side, box_format="xywh"):
    """(N, 4) boxes in box_format for squares of side ``side`` centred on
    (cx, cy)."""
    cx, cy, side = (np.asarray(v, dtype=np.float64) for v in (cx, cy, side))
    half = side / 2.0
    if box_format == "xyxy":
        columns = (cx - half, cy - half, cx + half, cy + half)
    elif box_format == "xywh":
        columns = (cx - half, cy - half, side, side)
    elif box_format == "cxcywh":
        columns = (cx, cy, side, side)
    else:
        raise ValueError(f"box_format must be one of {', '.join(BOX_FORMATS)}, not {box_format!r}")
    return np.stack(columns, axis=-1)


def faces_from_boxes(boxes: Any, scores: Any = None, score_range: Tuple[float, float] = (0.0, 1.0),
                     ids: Any = None, box_format: str = "xywh", scale: str = "detector", *,
                     min_score: Optional[float] = None, what: str = "boxes") -> np.ndarray:
    """Faces for update() or a supplementary detector from boxes and scores.

    boxes: (N, 4) in ``box_format`` (see :data:`BOX_FORMATS`; "xywh" is
    OpenCV's left, top, width, height). Each box becomes a square face
    centred on the box, side round(sqrt(width x height)), pose and angle 0,
    exactly as the replay tool reads MOT detections.

    scores: one per box, mapped linearly from ``score_range`` (see
    :func:`detector_confidence`); None gives every box the top confidence
    (:data:`DEFAULT_CONFIDENCE`, 9). Boxes scoring below ``min_score`` are
    dropped. scale="detector" puts the scores on the hardware detector's
    0..9 scale (for update()), scale="tracker" on the tracker's 0..999 (for
    a supplementary detector). ids: per-box FaceID; a negative id, or
    ids=None, gives the box's position.
    """
    if scale not in ("detector", "tracker"):
        raise ValueError(f'scale must be "detector" or "tracker", not {scale!r}')
    cx, cy, side = box_squares(boxes, box_format, what)
    count = len(side)
    if scores is None:
        if min_score is not None:
            raise ValueError("min_score needs scores: these boxes have none")
        conf = np.full(count, DEFAULT_CONFIDENCE if scale == "detector" else 999, np.int32)
        keep = np.ones(count, bool)
    else:
        scores = _number_array(scores, "scores").reshape(-1)
        if scores.shape != (count,):
            raise ValueError(f"scores must have one value per box: {scores.size} scores for {count} boxes")
        keep = np.ones(count, bool)
        if min_score is not None:
            min_score = float(min_score)
            if not np.isfinite(min_score):
                raise ValueError(f"min_score must be finite, not {min_score}")
            keep = scores >= min_score
        top = 9 if scale == "detector" else 999
        conf = _score_scale(scores[keep], score_range, top)

    positions = np.arange(count, dtype=np.int64)
    if ids is None:
        face_ids = positions
    else:
        face_ids = np.asarray(ids, dtype=np.int64).reshape(-1)
        if face_ids.shape != positions.shape:
            raise ValueError("ids must have one entry per box")
        face_ids = np.where(face_ids >= 0, face_ids, positions)
        _as_int32(face_ids, "ids")

    # Side and centre rounded together, checked against 32 bits once.
    geometry = round_half_away(np.stack([side, cx, cy]))[:, keep]
    if geometry.size and (geometry.min() < _I32_MIN or geometry.max() > _I32_MAX):
        raise ValueError(f"{what} do not fit in 32 bits once made square faces")
    out = np.zeros(int(np.count_nonzero(keep)), INPUT_FACE)
    out["FaceID"] = face_ids[keep]
    out["Conf"] = conf if scores is not None else conf[keep]
    out["Size"], out["CenterX"], out["CenterY"] = geometry
    return out
