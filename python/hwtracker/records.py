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
    """A track's status (HWTTrackResult.Status)."""

    DELAY = 1  #: new, not yet confirmed
    CONSIST = 2  #: confirmed and seen
    LOST_HW = 3  #: held at its last position, no detection accepted
    LOST_SW = 4  #: detected, but the filter did not confirm it this frame
    INVALID = 5  #: suppressed as the younger of two overlapping tracks


class DetType(enum.IntEnum):
    """Which detectors contributed to a reported face."""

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


class TrackedFace(NamedTuple):
    """One result row in Python objects (see :meth:`FrameResults.tracks`)."""

    identifier: int
    status: Status
    box: tuple
    confidence: int
    det_type: DetType
    record: np.void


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
