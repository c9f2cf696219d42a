"""Ready false-positive filters for :meth:`hwtracker.Tracker.update`.

The tracker asks its filter about every face it would accept: the faces the
detector reported this frame, and (with ``face.held`` True) the face a track
reported last when no detection continued it. The answer, on the tracker's
0..999 scale, decides: 640 or more starts a track (700 under the strict
thresholds), 500 or more keeps one, 680 or more makes it CONSIST rather
than LOST_SW. A filter that approves held faces keeps a track alive for as
long as nothing else takes its place, with an unchanged box: a false
detection then never ends. Both filters here answer a held face from
evidence, so a track ends ``hold_count`` frames after its detections stop.

- :data:`detections` (the default of ``update``): a face the detector
  reported this frame gets its own confidence stretched onto 0..999
  (detector confidence c gives 111 c at the default thresholds, so 6 to 9
  start tracks, 5 keeps one); a held face gets 0.
- :class:`ImageRecheck`: judges each box, held ones too, in the current
  image with one of OpenCV's face cascades; a held face survives only while
  the image still shows a face of that size at that place.
- :data:`NONE` (or ``fp_filter="none"``): no filter at all, the library's
  own behaviour: no hardware face can start a track (the top detector
  confidence converts to one below the new-track threshold); only
  supplementary faces can.
"""

import math
import os
from pathlib import Path

import numpy as np

from .detections import round_half_away
from .records import FilterFace

#: The folders searched for OpenCV's cascade files: $HWTRACKER_CASCADE_DIR,
#: then Debian's opencv-data, then a local OpenCV install. (Debian's cv2
#: has no ``cv2.data``.)
CASCADE_DIRS = (
    Path("/usr/share/opencv4"),
    Path("/usr/local/share/opencv4"),
    Path("/usr/share/opencv"),
)
CASCADE_ENV = "HWTRACKER_CASCADE_DIR"

#: The filter's answer for a rejected face.
REJECT = 0
#: The lowest answer for a face the image re-check confirms: above the
#: tracking threshold 500, so a confirmed face keeps its track.
AGREE_FLOOR = 520


def find_cascade(name="haarcascade_frontalface_default.xml"):
    """The path of one of OpenCV's cascade files, by file name (found in a
    ``haarcascades`` or ``lbpcascades`` folder of :data:`CASCADE_DIRS`).
    Raises FileNotFoundError naming every folder searched."""
    folders = []
    own = os.environ.get(CASCADE_ENV)
    if own:
        folders.append(Path(own))
    folders += CASCADE_DIRS
    tried = []
    for folder in folders:
        for sub in ("", "haarcascades", "lbpcascades"):
            path = folder / sub / name
            if path.is_file():
                return str(path)
            tried.append(str(path.parent))
    raise FileNotFoundError(
        f"no cascade {name} in {', '.join(dict.fromkeys(tried))}; install opencv-data "
        f"(Debian) or set {CASCADE_ENV}"
    )


class Filter:
    """Base of the ready filters. A filter is a callable taking a
    :class:`~hwtracker.FilterFace` and returning a confidence on the tracker's
    0..999 scale. ``update`` calls :meth:`for_frame` once a frame, so a
    filter may adapt itself to the tracker's settings."""

    def for_frame(self, tracker):
        return self

    def __call__(self, face: FilterFace) -> int:  # pragma: no cover - abstract
        raise NotImplementedError


class Detections(Filter):
    """Accepts what the detector reported this frame, rejects held faces.

    A detected face gets its detector confidence stretched back onto the
    tracker's full scale: ``Conf x 999 / (new-track threshold - 1)``,
    rounded (detector confidence c becomes 111 c at the default
    thresholds), the replay tool's stand-in filter. A held face (a track
    that no detection continued) gets 0, so the track is held for
    ``hold_count`` frames and then ends. Supplementary faces are not
    filtered."""

    def __init__(self, threshold=640):
        self._threshold = threshold
        self._factor = 999.0 / (threshold - 1) if threshold > 1 else None

    def for_frame(self, tracker):
        threshold = tracker.sw_thresholds.sw
        return self if threshold == self._threshold else Detections(threshold)

    def __call__(self, face: FilterFace) -> int:
        if face.held:
            return REJECT
        if self._factor is None:
            return int(face.Conf)
        scaled = face.Conf * self._factor
        # Halves away from zero, as the replay tool rounds.
        return int(scaled + 0.5) if scaled >= 0 else -int(-scaled + 0.5)

    def __repr__(self):
        return "hwtracker.filters.detections"


#: The ready filter for detector faces (see :class:`Detections`).
detections = Detections()


class _NoFilter:
    """The library's own behaviour without a filter (see the module)."""

    def __repr__(self):
        return "hwtracker.filters.NONE"


#: No filter: pass this (or "none") as ``fp_filter`` for the library's own
#: behaviour without one.
NONE = _NoFilter()


class ImageRecheck(Filter):
    """Judges each face's whole box in the current image with a cascade.

    The box, with half a side of margin around it, is cut from the image and
    scaled so the box is 48 pixels wide; the cascade then looks for a face
    of 48 / size_tolerance to 48 x size_tolerance pixels whose centre lies
    within centre_tolerance box sides of the box's centre. The best such
    face's level weight maps onto 520..999 over ``score_range``; a box with
    no agreeing face, one too small (under 8 pixels) or mostly outside the
    image gets 0. Held faces are judged the same way, so a track lives on
    only while the image shows its face, and a box left over part of another
    face is rejected rather than confirmed by it.

    Give it the frame each time::

        recheck = hwtracker.filters.ImageRecheck()
        results = tracker.update(boxes, fp_filter=recheck.with_image(frame))

    image: a BGR or grey numpy image (OpenCV's layout); it is turned grey
    and histogram-equalised. cascade: a cascade file name or path (default:
    frontal face alt2 from opencv-data) or a ``cv2.CascadeClassifier``.
    """

    CHECK_SIDE = 48

    def __init__(self, cascade="haarcascade_frontalface_alt2.xml", score_range=(54.0, 56.5),
                 margin=0.5, size_tolerance=1.4, centre_tolerance=0.3, min_neighbors=2):
        import cv2  # python3-opencv

        self._cv2 = cv2
        if isinstance(cascade, (str, os.PathLike)):
            path = str(cascade) if os.path.sep in str(cascade) else find_cascade(str(cascade))
            classifier = cv2.CascadeClassifier(path)
            if classifier.empty():
                raise ValueError(f"cascade: cannot load {path}")
            cascade = classifier
        self.cascade = cascade
        low, high = (float(v) for v in score_range)
        if not (math.isfinite(low) and math.isfinite(high) and high > low):
            raise ValueError(f"score_range must be two finite numbers, low < high; got {score_range}")
        self.score_range = (low, high)
        self.margin = float(margin)
        self.size_tolerance = float(size_tolerance)
        self.centre_tolerance = float(centre_tolerance)
        self.min_neighbors = int(min_neighbors)
        self.gray = None
        self.calls = 0

    def with_image(self, image):
        """Sets the image the next frame's faces are judged in; returns the
        filter, for ``fp_filter=recheck.with_image(frame)``."""
        image = np.asarray(image)
        if image.ndim == 3 and image.shape[2] in (3, 4):
            code = self._cv2.COLOR_BGR2GRAY if image.shape[2] == 3 else self._cv2.COLOR_BGRA2GRAY
            gray = self._cv2.cvtColor(image, code)
        elif image.ndim == 2:
            gray = image
        else:
            raise ValueError(f"image must be a grey (H, W) or BGR (H, W, 3) array, got shape {image.shape}")
        if gray.dtype != np.uint8:
            raise TypeError(f"image must be 8-bit (uint8), not {gray.dtype}")
        self.gray = self._cv2.equalizeHist(np.ascontiguousarray(gray))
        return self

    def answer(self, weight):
        low, high = self.score_range
        fraction = (weight - low) / (high - low)
        fraction = 0.0 if not fraction > 0.0 else min(fraction, 1.0)
        return AGREE_FLOOR + int(round_half_away(fraction * (999 - AGREE_FLOOR)))

    def __call__(self, face: FilterFace) -> int:
        if self.gray is None:
            raise RuntimeError("ImageRecheck has no image: pass fp_filter=recheck.with_image(frame)")
        self.calls += 1
        cv2 = self._cv2
        gray = self.gray
        side = float(face.Size)
        x, y = face.CenterX - side / 2.0, face.CenterY - side / 2.0
        extent = max(gray.shape)
        if not side >= 8.0:
            return REJECT
        if side > 4 * extent or abs(x) > 4 * extent or abs(y) > 4 * extent:
            return REJECT
        reach = side * self.margin
        x0, y0 = max(math.floor(x - reach), 0), max(math.floor(y - reach), 0)
        x1 = min(math.ceil(x + side + reach), gray.shape[1])
        y1 = min(math.ceil(y + side + reach), gray.shape[0])
        if x1 - x0 < side * 0.9 or y1 - y0 < side * 0.9:
            return REJECT  # the box itself must lie in the image
        factor = self.CHECK_SIDE / side
        patch = cv2.resize(gray[y0:y1, x0:x1], None, fx=factor, fy=factor,
                           interpolation=cv2.INTER_LINEAR if factor > 1 else cv2.INTER_AREA)
        centre_x = (x + side / 2.0 - x0) * factor
        centre_y = (y + side / 2.0 - y0) * factor
        smallest = int(math.floor(self.CHECK_SIDE / self.size_tolerance))
        largest = int(math.ceil(self.CHECK_SIDE * self.size_tolerance))
        found, _, weights = self.cascade.detectMultiScale3(
            patch, scaleFactor=1.1, minNeighbors=self.min_neighbors,
            minSize=(smallest, smallest), maxSize=(largest, largest), outputRejectLevels=True)
        found = np.asarray(found).reshape(-1, 4)
        weights = np.asarray(weights, dtype=np.float64).reshape(-1)
        limit = self.centre_tolerance * self.CHECK_SIDE
        for index in np.lexsort((found[:, 2], found[:, 1], found[:, 0], -weights)) if len(found) else ():
            bx, by, bw, _ = (float(v) for v in found[index])
            dx, dy = bx + bw / 2.0 - centre_x, by + bw / 2.0 - centre_y
            if bw * self.size_tolerance < self.CHECK_SIDE or bw > self.CHECK_SIDE * self.size_tolerance:
                continue
            if math.hypot(dx, dy) > limit:
                continue  # a face, but not the one the box claims
            return self.answer(float(weights[index]))
        return REJECT

    def __repr__(self):
        return f"hwtracker.filters.ImageRecheck(score_range={self.score_range})"
