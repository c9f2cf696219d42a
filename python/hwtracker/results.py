"""A frame's results: a numpy structured array with a few accessors."""

import numpy as np

from .records import INVALID_VALUE, DetType, Status, TrackedFace


class FrameResults(np.ndarray):
    """The results of one frame, one TRACK_RESULT row per track, in the
    library's order. Index it like any structured array (``results["Hold"]``);
    the accessors below read whole columns without creating Python objects per
    row, except :meth:`tracks`."""

    @property
    def identifier(self):
        """Track identifiers (TrackID); -1 for a rejected new face."""
        return np.asarray(self["TrackID"])

    @property
    def status(self):
        """Status codes; compare them with :class:`Status` members
        (``results.status == Status.CONSIST``)."""
        return np.asarray(self["Status"])

    @property
    def box(self):
        """(N, 4) float64 boxes of left, top, width, height: the square of
        side Size centred on (CenterX, CenterY). NaN where a field is empty."""
        size = np.asarray(self["Size"], dtype=np.float64)
        cx = np.asarray(self["CenterX"], dtype=np.float64)
        cy = np.asarray(self["CenterY"], dtype=np.float64)
        empty = (
            (np.asarray(self["Size"]) == INVALID_VALUE)
            | (np.asarray(self["CenterX"]) == INVALID_VALUE)
            | (np.asarray(self["CenterY"]) == INVALID_VALUE)
        )
        boxes = np.stack([cx - size / 2, cy - size / 2, size, size], axis=-1)
        boxes[empty] = np.nan
        return boxes

    def confirmed(self):
        """The rows a user would draw: a track identifier and a status of
        CONSIST, LOST_HW or LOST_SW."""
        keep = (self["TrackID"] > 0) & np.isin(
            self["Status"], (Status.CONSIST, Status.LOST_HW, Status.LOST_SW)
        )
        return self[keep]

    def tracks(self):
        """Each row as a :class:`TrackedFace` (identifier, status as a
        :class:`Status`, box, confidence, det_type, the record itself)."""
        boxes = self.box
        out = []
        for row, box in zip(self.view(np.ndarray), boxes):
            status, det = int(row["Status"]), int(row["DetType"])
            out.append(
                TrackedFace(
                    int(row["TrackID"]),
                    Status(status) if status in Status._value2member_map_ else status,
                    tuple(float(v) for v in box),
                    int(row["Conf"]),
                    DetType(det) if det in DetType._value2member_map_ else det,
                    row,
                )
            )
        return out
