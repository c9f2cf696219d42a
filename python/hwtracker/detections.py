"""Turning detector output into the tracker's input faces."""

from collections.abc import Mapping

import numpy as np

from .records import FACE_FIELDS, INPUT_FACE

_I32_MIN, _I32_MAX = -(2**31), 2**31 - 1

#: Column order of an (N, 6) face array.
ARRAY_COLUMNS = ("CenterX", "CenterY", "Size", "Angle", "Conf", "Pose")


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
                "(faces_from_boxes() does it for boxes)"
            )
    if array.size and (array.min() < _I32_MIN or array.max() > _I32_MAX):
        raise ValueError(f"{what} do not fit in 32 bits")
    return array.astype(np.int32)


def as_faces(faces, what="faces"):
    """An INPUT_FACE array for the accepted forms of a face list.

    - a numpy structured array of INPUT_FACE, returned as it is when it is
      one-dimensional and contiguous (so the library reads its buffer);
    - a structured array with the same field names in another layout or
      integer type, copied into INPUT_FACE;
    - an (N, 6) array of centre x, centre y, size, angle, confidence, pose;
      FaceID becomes the row number;
    - a sequence of mappings with the fields of INPUT_FACE; FaceID defaults to
      the position, Pose and Angle to 0;
    - None or an empty sequence: no faces.
    """
    if faces is None:
        return np.empty(0, INPUT_FACE)
    if isinstance(faces, np.ndarray):
        if faces.dtype == INPUT_FACE:
            if faces.ndim != 1:
                raise ValueError(f"{what} must be one-dimensional, got shape {faces.shape}")
            return faces if faces.flags.c_contiguous else np.ascontiguousarray(faces)
        if faces.dtype.names is not None:
            return _from_structured(faces, what)
        return _from_columns(faces, what)
    if isinstance(faces, Mapping):
        raise TypeError(f"{what} must be a list of faces, not a single mapping")
    faces = list(faces)
    if not faces:
        return np.empty(0, INPUT_FACE)
    if all(isinstance(face, Mapping) for face in faces):
        return _from_mappings(faces, what)
    return _from_columns(np.asarray(faces), what)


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


def _from_columns(array, what):
    if array.ndim != 2 or array.shape[1] != 6:
        raise ValueError(
            f"{what} as an array must have shape (N, 6): centre x, centre y, "
            f"size, angle, confidence, pose; got {array.shape}"
        )
    values = _as_int32(array, what)
    out = np.empty(len(array), INPUT_FACE)
    out["FaceID"] = np.arange(len(array), dtype=np.int32)
    for column, name in enumerate(ARRAY_COLUMNS):
        out[name] = values[:, column]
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


def _score_scale(scores, score_range, top):
    low, high = (float(v) for v in score_range)
    if not (np.isfinite(low) and np.isfinite(high) and high > low):
        raise ValueError(f"score_range must be two finite numbers, low < high; got {score_range}")
    scores = np.asarray(scores, dtype=np.float64)
    if not np.all(np.isfinite(scores)):
        raise ValueError("scores must be finite")
    scaled = round_half_away((scores - low) / (high - low) * top)
    # Below the range gives 0, above it the top of the scale.
    scaled = np.where(scaled > 0, scaled, 0)
    return np.minimum(scaled, top).astype(np.int32)


def detector_confidence(scores, score_range=(0.0, 1.0)):
    """Scores onto the hardware detector's 0..9 scale, as the replay tool maps
    MOT detections: round((score - low) / (high - low) x 9), clamped to 0..9.
    Scores must be finite."""
    return _score_scale(scores, score_range, 9)


def tracker_confidence(scores, score_range=(0.0, 1.0), full_scale=999):
    """Scores onto the tracker's own scale, 0..full_scale (999 by default), for
    a filter's answer or a supplementary face, rounded and clamped as
    detector_confidence() does."""
    return _score_scale(scores, score_range, int(full_scale))


def faces_from_boxes(boxes, scores, score_range=(0.0, 1.0), ids=None,
                     box_format="xywh", scale="detector"):
    """Faces for update() or a supplementary detector from boxes and scores.

    boxes: (N, 4) of left, top, width, height (box_format="xywh", as OpenCV's
    detectors give them) or left, top, right, bottom (box_format="xyxy").
    Each box becomes a square face centred on the box, side
    round(sqrt(width x height)), pose and angle 0, exactly as the replay tool
    reads MOT detections. scale="detector" puts the scores on the hardware
    detector's 0..9 scale (for update()), scale="tracker" on the tracker's
    0..999 (for a supplementary detector). ids: per-box FaceID; a negative id,
    or ids=None, gives the box's position.
    """
    boxes = np.asarray(boxes, dtype=np.float64)
    if boxes.size == 0:
        boxes = boxes.reshape(0, 4)
    if boxes.ndim != 2 or boxes.shape[1] != 4:
        raise ValueError(f"boxes must have shape (N, 4), got {boxes.shape}")
    left, top = boxes[:, 0], boxes[:, 1]
    if box_format == "xywh":
        width, height = boxes[:, 2], boxes[:, 3]
    elif box_format == "xyxy":
        width, height = boxes[:, 2] - left, boxes[:, 3] - top
    else:
        raise ValueError(f'box_format must be "xywh" or "xyxy", not {box_format!r}')
    if not np.all(np.isfinite(boxes)):
        raise ValueError("boxes must be finite")
    if not np.all((width > 0) & (height > 0)):
        raise ValueError("every box's width and height must be above 0")
    scores = np.broadcast_to(np.asarray(scores, dtype=np.float64), (len(boxes),))
    if scale == "detector":
        conf = detector_confidence(scores, score_range)
    elif scale == "tracker":
        conf = tracker_confidence(scores, score_range)
    else:
        raise ValueError(f'scale must be "detector" or "tracker", not {scale!r}')

    positions = np.arange(len(boxes), dtype=np.int64)
    if ids is None:
        face_ids = positions
    else:
        face_ids = np.asarray(ids, dtype=np.int64).reshape(-1)
        if face_ids.shape != positions.shape:
            raise ValueError("ids must have one entry per box")
        face_ids = np.where(face_ids >= 0, face_ids, positions)

    out = np.empty(len(boxes), INPUT_FACE)
    out["FaceID"] = _as_int32(face_ids, "ids")
    out["Conf"] = conf
    out["Pose"] = 0
    out["Angle"] = 0
    out["Size"] = _as_int32(round_half_away(np.sqrt(width * height)), "box sizes")
    out["CenterX"] = _as_int32(round_half_away(left + width / 2.0), "box centres")
    out["CenterY"] = _as_int32(round_half_away(top + height / 2.0), "box centres")
    return out
