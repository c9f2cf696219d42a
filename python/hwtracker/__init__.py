"""hwtracker: tracked faces from a face detector's per-frame face lists.

A pure-Python binding (ctypes and numpy) of the libhwtracker shared library::

    import hwtracker
    with hwtracker.Tracker(capacity=10, hold_count=4) as tracker:
        for faces in detector_frames:          # INPUT_FACE arrays, dicts, (N, 6)
            results = tracker.update(faces, fp_filter=lambda face: 700)
            for track in results.confirmed().tracks():
                print(track.identifier, track.status.name, track.box)

The library is loaded on first use: from $HWTRACKER_LIBRARY (the file, or
its folder), next to this package, where CMake installed it with the
package, or from the system library path.
"""

from pathlib import Path as _Path

from ._library import LIBRARY_ENV, LibraryNotFoundError
from .detections import (
    ARRAY_COLUMNS,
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
    RESULT_FIELDS,
    TRACK_RESULT,
    DetType,
    FilterFace,
    FrameMemoryError,
    ParameterError,
    Status,
    TrackedFace,
    TrackerClosedError,
)
from .results import FrameResults
from .scoring import MOT_STATUSES, SCORER_ENV, Score, ScorerNotFoundError, find_scorer, score
from .trace import TraceLine, TraceUnavailableError, capture_trace
from .tracker import LinkTolerance, Thresholds, Tracker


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
    "ARRAY_COLUMNS", "DT_RESULT", "DetType", "FACE_FIELDS", "FilterFace",
    "FrameMemoryError", "FrameResults", "INPUT_FACE", "INVALID_VALUE",
    "LIBRARY_ENV", "LibraryNotFoundError", "LinkTolerance", "MAX_FACES",
    "MOT_STATUSES", "ParameterError", "RESULT_FIELDS", "SCORER_ENV", "Score",
    "ScorerNotFoundError", "Status", "TRACK_RESULT", "Thresholds",
    "TraceLine", "TraceUnavailableError", "TrackedFace", "Tracker",
    "TrackerClosedError", "as_faces", "capture_trace", "detector_confidence",
    "faces_from_boxes", "find_scorer", "library_path", "library_version", "round_half_away",
    "score", "tracker_confidence", "__version__",
]  # fmt: skip
