"""hwtracker: tracked faces from a face detector's per-frame face lists.

A pure-Python binding (ctypes and numpy) of the libhwtracker shared library::

    import hwtracker
    with hwtracker.Tracker(capacity=10, hold_count=4, box_format="xywh") as tracker:
        for boxes, scores in detector_frames:  # (N, 4) boxes, scores in 0..1
            results = tracker.update(boxes, scores=scores,
                                     fp_filter=hwtracker.filters.detections)
            for track in results.confirmed():
                print(track.identifier, track.status.name, track.box)

The default filter (``filters.detections``) accepts the faces detected in
the frame and rejects held ones, so a track ends ``hold_count`` frames after
its detections stop; ``filters.ImageRecheck`` judges each box in the image.

The library is loaded on first use: from $HWTRACKER_LIBRARY (the file, or
its folder), next to this package, where CMake installed it with the
package, or from the system library path.
"""

from pathlib import Path as _Path

from ._library import LIBRARY_ENV, LibraryNotFoundError
from . import filters, recording
from .detections import (
    BOX_COLUMNS,
    BOX_FORMATS,
    DEFAULT_CONFIDENCE,
    as_faces,
    detector_confidence,
    faces_from_boxes,
    round_half_away,
    tracker_confidence,
)
from .records import (
    DT_RESULT,
    FACE_FIELDS,
    INPUT_FACE,
    INVALID_VALUE,
    MAX_FACES,
    RESULT_FIELD_DOCS,
    RESULT_FIELDS,
    TRACK_RESULT,
    DetType,
    FilterFace,
    FrameMemoryError,
    ParameterError,
    Status,
    Track,
    TrackedFace,
    TrackerClosedError,
)
from .results import FrameResults
from .scoring import (
    DEFAULT_TIMEOUT,
    MOT_STATUSES,
    SCORER_ENV,
    Score,
    ScorerNotFoundError,
    ScorerTimeoutError,
    find_scorer,
    score,
)
from .trace import TraceLine, TraceUnavailableError, capture_trace
from .tracker import DEFAULTS, LinkTolerance, Thresholds, Tracker
from .tuning import TUNE_ENV, TUNE_KEYWORDS, TuneResult, find_tuner, tune


def _source_tree_version():
    """The CMake project version, for a package used from the source tree."""
    import re

    try:
        text = (_Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text()
    except OSError:
        return "0+unknown"
    match = re.search(r"project\(\s*hwtracker\s+VERSION\s+([0-9.]+)", text)
    return match.group(1) if match else "0+unknown"


try:
    from ._build_info import VERSION as __version__
except ImportError:
    __version__ = _source_tree_version()


def library_path():
    """The file of the loaded libhwtracker (loading it if needed)."""
    from ._library import library

    return library().path


def library_version():
    """The loaded library's version from its file name (e.g. "3.0.2"), or
    None when its file name carries none (a library built without CMake)."""
    from ._library import library

    return library().version


__all__ = [
    "BOX_COLUMNS", "BOX_FORMATS", "DEFAULTS", "DEFAULT_CONFIDENCE", "DEFAULT_TIMEOUT",
    "RESULT_FIELD_DOCS", "ScorerTimeoutError", "TUNE_ENV", "TUNE_KEYWORDS", "Track",
    "TuneResult", "filters", "find_tuner", "recording", "tune", "DT_RESULT", "DetType", "FACE_FIELDS", "FilterFace",
    "FrameMemoryError", "FrameResults", "INPUT_FACE", "INVALID_VALUE",
    "LIBRARY_ENV", "LibraryNotFoundError", "LinkTolerance", "MAX_FACES",
    "MOT_STATUSES", "ParameterError", "RESULT_FIELDS", "SCORER_ENV", "Score",
    "ScorerNotFoundError", "Status", "TRACK_RESULT", "Thresholds",
    "TraceLine", "TraceUnavailableError", "TrackedFace", "Tracker",
    "TrackerClosedError", "as_faces", "capture_trace", "detector_confidence",
    "faces_from_boxes", "find_scorer", "library_path", "library_version", "round_half_away",
    "score", "tracker_confidence", "__version__",
]  # fmt: skip
