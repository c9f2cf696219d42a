"""The library's records as numpy dtypes, its codes as enums, and errors."""

import enum
from typing import NamedTuple

import numpy as np

OK = 0
ERR_PARAM = -3
ERR_NOMEM = -4
MAX_FACES = 35
INVALID_VALUE = -(2**31)  # an empty face field

_CODE_NAMES = {OK: "HWT_OK", ERR_PARAM: "HWT_ERR_PARAM", ERR_NOMEM: "HWT_ERR_NOMEM"}

FACE_FIELDS = ("FaceID", "Conf", "Pose", "Angle", "Size", "CenterX", "CenterY")

#: One input face (HWTInputFace): seven native int32, 28 bytes.
INPUT_FACE = np.dtype([(name, np.int32) for name in FACE_FIELDS])

#: The engine's face record (HWTDtResult), which a filter fills: 48 bytes.
DT_RESULT = np.dtype(
    [(name, np.int32) for name in FACE_FIELDS]
    + [
        (name, np.int32)
        for name in ("IsHWResult", "nDstID_HW", "nDstID_IM", "nConf_SW_FP", "nConf_SW_IM")
    ]
)

RESULT_FIELDS = (
    "nDtFaceID", "nDstID_HW", "nDstID_IM", "TrackID", "nDtConf", "nVerifiedConf",
    "nConf_SW_FP", "nConf_SW_IM", "Conf", "Status", "Hold", "Continue", "History",
    "Pose", "Angle", "Size", "CenterX", "CenterY", "DetType",
)  # fmt: skip

#: One tracked face of a frame (HWTTrackResult): nineteen int32, 76 bytes.
TRACK_RESULT = np.dtype([(name, np.int32) for name in RESULT_FIELDS])

assert (INPUT_FACE.itemsize, DT_RESULT.itemsize, TRACK_RESULT.itemsize) == (28, 48, 76)


class Status(enum.IntEnum):
    """A track's status (the result field ``Status``).

    DELAY
        New and not yet confirmed: a track spends ``delay_count`` frames in
        DELAY (detected and accepted in each) and is CONSIST from the next.
        Draw it only if unconfirmed faces interest you.
    CONSIST
        Confirmed, and a face the filter accepted continued it this frame.
    LOST_HW
        Confirmed, but no accepted face continued it this frame: it is held
        at its last box. After ``hold_count`` such frames in a row it ends.
    LOST_SW
        Confirmed; a face continued it, but the filter's answer was below
        the good-face threshold (the track is kept, the face not trusted).
    INVALID
        Not a track to show: a new face the filter rejected (identifier -1),
        or the younger of two overlapping tracks, suppressed.
    """

    DELAY = 1
    CONSIST = 2
    LOST_HW = 3
    LOST_SW = 4
    INVALID = 5


class DetType(enum.IntEnum):
    """Which detectors contributed to a reported face (the field ``DetType``):
    NONE (neither: a held face), SUPPLEMENTARY_ONLY, HARDWARE_ONLY, BOTH."""

    NONE = 0
    SUPPLEMENTARY_ONLY = 1
    HARDWARE_ONLY = 2
    BOTH = 3


class FilterFace(NamedTuple):
    """A face the tracker asks the false-positive filter about. ``Conf`` is on
    the tracker's scale; ``held`` is True when it is the face a track reported
    last, re-checked because no detection continued the track."""

    FaceID: int
    Conf: int
    Pose: int
    Angle: int
    Size: int
    CenterX: int
    CenterY: int
    held: bool

    @property
    def box(self):
        """(left, top, width, height) of the face's square."""
        half = self.Size / 2.0
        return (self.CenterX - half, self.CenterY - half, self.Size, self.Size)


#: What each result field holds (the record HWTTrackResult).
RESULT_FIELD_DOCS = {
    "nDtFaceID": "FaceID of the detection that continued the track this frame",
    "nDstID_HW": "FaceID of the hardware face that contributed; negative if none",
    "nDstID_IM": "FaceID of the supplementary face that contributed; negative if none",
    "TrackID": "the track's persistent identifier (from 1); -1 for a rejected new face",
    "nDtConf": "confidence of the detection, on the tracker's scale",
    "nVerifiedConf": "confidence after the false-positive filter",
    "nConf_SW_FP": "the filter's answer for this face, or -1",
    "nConf_SW_IM": "the supplementary face's confidence, or -1",
    "Conf": "confidence of the reported face, on the tracker's scale (0..999)",
    "Status": "the track's Status (DELAY, CONSIST, LOST_HW, LOST_SW, INVALID)",
    "Hold": "frames in a row the track has been held without an accepted face",
    "Continue": "the library's confirmation counter (see delay_count)",
    "History": "entries in the track's history ring",
    "Pose": "the face's pose, as the detector reported it",
    "Angle": "the face's roll angle in degrees",
    "Size": "side of the face's square, in pixels",
    "CenterX": "x of the square's centre, in pixels",
    "CenterY": "y of the square's centre, in pixels",
    "DetType": "the DetType: which detectors contributed",
}
assert tuple(RESULT_FIELD_DOCS) == RESULT_FIELDS


class Track(NamedTuple):
    """One tracked face of a frame, as iterating over :class:`FrameResults`
    gives it.

    identifier: the track's persistent identifier (from 1); -1 for a new face
    the filter rejected. status: its :class:`Status`. box: its square in the
    tracker's ``box_format`` (NaN when the record has no position). held:
    True when no accepted face continued it this frame (LOST_HW), so the box
    is the last one seen. confidence: on the tracker's 0..999 scale.
    det_type: the :class:`DetType`. record: the full result record."""

    identifier: int
    status: Status
    box: tuple
    held: bool
    confidence: int
    det_type: DetType
    record: np.void

    @property
    def detected(self):
        """True when a face accepted this frame continued the track."""
        return not self.held

    @property
    def confirmed(self):
        """True for a track to draw: an identifier and CONSIST, LOST_HW or
        LOST_SW."""
        return self.identifier > 0 and self.status in (Status.CONSIST, Status.LOST_HW, Status.LOST_SW)


#: The earlier name of :class:`Track`.
TrackedFace = Track


def code_name(code):
    return _CODE_NAMES.get(code, str(code))


class ParameterError(ValueError):
    """The library rejected an argument (HWT_ERR_PARAM)."""

    def __init__(self, message, code=ERR_PARAM):
        super().__init__(f"{message} ({code_name(code)}, {code})")
        self.code = code


class FrameMemoryError(MemoryError):
    """The frame could not obtain its working memory (HWT_ERR_NOMEM); tracks
    and results stay as the previous frame left them."""

    def __init__(self, message, code=ERR_NOMEM):
        super().__init__(f"{message} ({code_name(code)}, {code})")
        self.code = code


class TrackerClosedError(RuntimeError):
    """A Tracker was used after close()."""
