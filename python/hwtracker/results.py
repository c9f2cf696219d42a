"""A frame's results: a numpy structured array with a few accessors."""

from typing import Iterator, Optional

import numpy as np

from .detections import BOX_COLUMNS, BOX_FORMATS, squares_as_boxes
from .records import INVALID_VALUE, RESULT_FIELD_DOCS, DetType, Status, Track

_SHOWN = (Status.CONSIST, Status.LOST_HW, Status.LOST_SW)


def _field_list():
    return "\n".join(f"    {name}: {text}" for name, text in RESULT_FIELD_DOCS.items())


class FrameResults(np.ndarray):
    """The results of one frame, one record per track, in the library's order.

    Iterating gives a :class:`~hwtracker.Track` per row (identifier, status,
    box, held, confidence, det_type, record); :meth:`array` gives an (M, 6)
    float array of identifier, box and status; the columns below read whole
    fields. It is also a numpy structured array (``results["Hold"]``), a copy
    of the library's records: it holds no library handle, so copying or
    pickling it is safe. Boxes are in ``box_format``, the tracker's.

    The record's fields are listed below (from RESULT_FIELD_DOCS).
"""

    box_format = "xywh"

    def __array_finalize__(self, obj):
        if obj is not None:
            self.box_format = getattr(obj, "box_format", "xywh")

    def __iter__(self) -> Iterator[Track]:
        if self.ndim != 1:
            return super().__iter__()
        return iter(self.tracks())

    @property
    def identifier(self) -> np.ndarray:
        """Track identifiers (TrackID); -1 for a rejected new face."""
        return np.asarray(self["TrackID"])

    @property
    def status(self) -> np.ndarray:
        """Status codes; compare them with :class:`Status` members
        (``results.status == Status.CONSIST``)."""
        return np.asarray(self["Status"])

    @property
    def held(self) -> np.ndarray:
        """True where no accepted face continued the track (LOST_HW)."""
        return np.asarray(self["Status"]) == Status.LOST_HW

    def boxes(self, box_format: Optional[str] = None) -> np.ndarray:
        """(N, 4) float64 boxes in box_format (default: the tracker's): the
        square of side Size centred on (CenterX, CenterY). NaN where a field
        is empty."""
        box_format = box_format or self.box_format
        if box_format not in BOX_FORMATS:
            raise ValueError(f"box_format must be one of {', '.join(BOX_FORMATS)}, not {box_format!r}")
        size, cx, cy = (np.asarray(self[n]) for n in ("Size", "CenterX", "CenterY"))
        empty = (size == INVALID_VALUE) | (cx == INVALID_VALUE) | (cy == INVALID_VALUE)
        boxes = squares_as_boxes(cx, cy, size, box_format).reshape(-1, 4)
        boxes[empty.reshape(-1)] = np.nan
        return boxes

    @property
    def box(self) -> np.ndarray:
        """The boxes in the tracker's box_format (see :meth:`boxes`)."""
        return self.boxes()

    def array(self, box_format: Optional[str] = None) -> np.ndarray:
        """An (M, 6) float64 array, one row per result: identifier, the box
        in box_format (default: the tracker's; columns as :data:`BOX_COLUMNS`)
        and the status code. Take ``results.confirmed().array()`` for the
        tracks to draw."""
        out = np.empty((len(self), 6), np.float64)
        out[:, 0] = self.identifier
        out[:, 1:5] = self.boxes(box_format)
        out[:, 5] = self.status
        return out

    @staticmethod
    def array_columns(box_format: str = "xywh") -> tuple:
        """The names of :meth:`array`'s columns for box_format."""
        return ("identifier",) + BOX_COLUMNS[box_format] + ("status",)

    def confirmed(self) -> "FrameResults":
        """The rows a user would draw: a track identifier and a status of
        CONSIST, LOST_HW or LOST_SW."""
        keep = (self["TrackID"] > 0) & np.isin(self["Status"], _SHOWN)
        return self[keep]

    def tracks(self) -> list:
        """Each row as a :class:`~hwtracker.Track`."""
        boxes = self.boxes()
        out = []
        for row, box in zip(self.view(np.ndarray), boxes):
            status, det = int(row["Status"]), int(row["DetType"])
            out.append(
                Track(
                    int(row["TrackID"]),
                    Status(status) if status in Status._value2member_map_ else status,
                    tuple(float(v) for v in box),
                    status == Status.LOST_HW,
                    int(row["Conf"]),
                    DetType(det) if det in DetType._value2member_map_ else det,
                    row,
                )
            )
        return out


FrameResults.__doc__ = FrameResults.__doc__.replace(
    "    The record's fields are listed below (from RESULT_FIELD_DOCS).\n",
    "    The record's fields:\n\n" + _field_list() + "\n",
)
