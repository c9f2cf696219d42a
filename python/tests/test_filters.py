"""The ready filters: tracks end when their detections stop, and the trap
they avoid (a filter approving held faces keeps a false detection alive)."""

import re
from pathlib import Path

import numpy as np
import pytest

import hwtracker
from hwtracker import Status, filters
from conftest import REPO

MEGAMIND = Path("/usr/share/doc/opencv-doc/examples/data/Megamind.avi")
HOLD = 4


def clip():
    """A steady face in every frame and a false detection in frames 5 to 9
    only: the boxes (x, y, w, h) of frames 1..40."""
    face = [100, 100, 60, 60]
    false = [400, 250, 50, 50]
    return [np.array([face, false] if 5 <= n <= 9 else [face], float) for n in range(1, 41)]


def run(fp_filter, **keywords):
    with hwtracker.Tracker(hold_count=HOLD, delay_count=1, **keywords) as tracker:
        return [tracker.update(boxes, fp_filter=fp_filter) for boxes in clip()]


def last_frame(frames, box):
    """The last frame (from 1) in which a confirmed track has box."""
    seen = [n for n, results in enumerate(frames, 1)
            for track in results.confirmed() if track.box == box]  # fmt: skip
    return max(seen) if seen else None


FALSE_BOX = (400.0, 250.0, 50.0, 50.0)


@pytest.mark.parametrize("fp_filter", [None, filters.detections], ids=["default", "ready filter"])
def test_with_the_ready_filter_a_false_detections_track_ends(fp_filter):
    frames = run(fp_filter)
    # Seen in 5..9, held for HOLD frames, gone on the next.
    assert last_frame(frames, FALSE_BOX) == 9 + HOLD
    held = [n for n, r in enumerate(frames, 1) for t in r.confirmed() if t.box == FALSE_BOX and t.held]
    assert held == list(range(10, 10 + HOLD))
    # The real face stays one confirmed track throughout.
    ids = {t.identifier for r in frames[2:] for t in r.confirmed() if t.box == (100.0, 100.0, 60.0, 60.0)}
    assert len(ids) == 1


def test_a_constant_filter_keeps_a_false_detection_for_ever():
    frames = run(lambda face: 900)  # approves held faces too: the trap
    assert last_frame(frames, FALSE_BOX) == len(frames)
    last = [t for t in frames[-1].confirmed() if t.box == FALSE_BOX][0]
    assert (last.status, last.held, int(last.record["Hold"])) == (Status.CONSIST, False, 0)


def test_without_a_filter_nothing_starts_a_track_and_a_warning_is_not_needed():
    # The library's own behaviour is reachable by name; the top detector
    # confidence converts to one below the new-track threshold.
    for name in ("none", filters.NONE):
        frames = run(name)
        assert all(len(r.confirmed()) == 0 for r in frames)
        assert set(frames[0].identifier.tolist()) == {-1}


def test_the_ready_filter_follows_the_new_track_threshold():
    # Confidence 5 (555 on 0..999) keeps tracks but starts none at the
    # defaults; with the threshold lowered to 500 it starts them.
    boxes = np.array([[100, 100, 60, 60, 5 / 9]])
    for thresholds, started in (((680, 640, 500), False), ((540, 500, 450), True)):
        with hwtracker.Tracker(delay_count=0, sw_thresholds=thresholds) as tracker:
            results = tracker.update(boxes, fp_filter=filters.detections)
        assert (len(results.confirmed()) == 1) == started, thresholds
    # The documented boundary on score_range (0, 1): 0.611 starts a track.
    assert hwtracker.detector_confidence([0.6111, 0.6112]).tolist() == [5, 6]


def test_a_bad_filter_value_names_fp_filter():
    with hwtracker.Tracker() as tracker:
        with pytest.raises(ValueError, match='fp_filter must be a callable, None or "none"'):
            tracker.update([[0, 0, 10, 10]], fp_filter="rescale")
        with pytest.raises(TypeError, match="fp_filter must be callable"):
            tracker.update([[0, 0, 10, 10]], fp_filter=42)
        with pytest.raises(TypeError, match=r"fp_filter must return .* not float \(round a float"):
            tracker.update([[0, 0, 10, 10]], fp_filter=lambda face: 0.5)
        with pytest.raises(TypeError, match="fp_filter returned a bool"):
            tracker.update([[0, 0, 10, 10]], fp_filter=lambda face: True)


def test_find_cascade_uses_debians_opencv_data_and_names_the_folders(monkeypatch):
    path = filters.find_cascade("haarcascade_frontalface_default.xml")
    assert path == "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml"
    with pytest.raises(FileNotFoundError, match="opencv-data.*HWTRACKER_CASCADE_DIR"):
        filters.find_cascade("no_such_cascade.xml")


@pytest.fixture(scope="module")
def megamind_frame():
    cv2 = pytest.importorskip("cv2")  # python3-opencv, which install-deps.sh installs
    if not MEGAMIND.exists():
        pytest.fail(f"no {MEGAMIND}: install opencv-doc (scripts/install-deps.sh)")
    video = cv2.VideoCapture(str(MEGAMIND))
    for _ in range(40):
        ok, frame = video.read()
    assert ok
    return frame


def test_the_image_recheck_judges_the_whole_box(megamind_frame):
    # Frame 40 of the clip shows one face (the truth: 230,195 130x145).
    recheck = filters.ImageRecheck().with_image(megamind_frame)
    face = hwtracker.faces_from_boxes([[230, 195, 130, 145]])[0]
    answer = lambda **change: recheck(hwtracker.FilterFace(*face.tolist(), False)._replace(**change))  # noqa: E731
    assert answer() >= 640  # starts a track
    assert answer(held=True) >= 500  # a held face on a face keeps its track
    assert answer(CenterX=600) == 0  # background
    assert answer(Size=int(face["Size"]) * 3) == 0  # a box far larger than the face
    assert answer(CenterX=int(face["CenterX"]) + int(face["Size"]) // 2) == 0  # half a face off
    assert answer(Size=6) == 0 and answer(CenterX=10**6) == 0
    with pytest.raises(RuntimeError, match="no image"):
        filters.ImageRecheck()(hwtracker.FilterFace(*face.tolist(), False))
    with pytest.raises(ValueError, match="image must be"):
        recheck.with_image(np.zeros((4, 4, 7), np.uint8))


def quick_start_code():
    text = (REPO / "README.md").read_text()
    section = text.split("## Python quick start", 1)[1].split("\n## ", 1)[0]
    (code,) = re.findall(r"```python\n(.*?)```", section, re.S)
    return code


def outlived(frames, hold):
    """For each track, frames it was shown after the last frame in which a
    detection covered its box (IoU >= 0.5 with the detection's square)."""
    last_shown, last_detected = {}, {}
    for number, (boxes, results) in enumerate(frames, 1):
        squares = hwtracker.faces_from_boxes(np.asarray(boxes, float).reshape(-1, 4))
        for track in results.confirmed():
            last_shown[track.identifier] = number
            x, y, w, _ = track.box
            for face in squares:
                side = float(face["Size"])
                left, top = face["CenterX"] - side / 2, face["CenterY"] - side / 2
                ix = max(0.0, min(x + w, left + side) - max(x, left))
                iy = max(0.0, min(y + w, top + side) - max(y, top))
                if ix * iy / (w * w + side * side - ix * iy) >= 0.5:
                    last_detected[track.identifier] = number
    return {i: last_shown[i] - last_detected.get(i, 0) for i in last_shown}


@pytest.mark.slow
@pytest.mark.parametrize("filter_kind", ["as written", "constant"])
def test_the_readme_quick_start_tracks_megamind_and_its_tracks_end(megamind_frame, monkeypatch, capsys,
                                                                   filter_kind):
    code = quick_start_code()
    assert "fp_filter=hwtracker.filters.detections" in code
    if filter_kind == "constant":
        code = code.replace("fp_filter=hwtracker.filters.detections", "fp_filter=lambda face: 900")
    frames, trackers = [], []

    class Recording(hwtracker.Tracker):
        def __init__(self, *args, **keywords):
            super().__init__(*args, **keywords)
            trackers.append(self)

        def update(self, faces=None, *args, **keywords):
            results = super().update(faces, *args, **keywords)
            frames.append((faces if len(faces) else np.empty((0, 4)), results))
            return results

    monkeypatch.setattr(hwtracker, "Tracker", Recording)
    exec(compile(code, "README.md quick start", "exec"), {})
    printed = capsys.readouterr().out.splitlines()
    hold = trackers[0].hold_count
    assert len(frames) == 270 and hold == 8
    outlives = outlived(frames, hold)
    if filter_kind == "as written":
        assert len(printed) > 200 and len(outlives) >= 5
        assert max(outlives.values()) <= hold, outlives
    else:
        # The trap: tracks over false detections outlive them by far.
        assert max(outlives.values()) > 10 * hold, outlives


@pytest.mark.slow
def test_the_package_pages_opencv_loop_runs(megamind_frame, monkeypatch):
    cv2 = pytest.importorskip("cv2")
    text = (REPO / "python" / "README.md").read_text()
    code = re.findall(r"```python\n(.*?)```", text.split("## Tracking a video with OpenCV", 1)[1], re.S)[0]
    assert len(code.strip().splitlines()) <= 16
    shown = []
    monkeypatch.setattr(cv2, "imshow", lambda name, frame: shown.append(frame.shape))
    monkeypatch.setattr(cv2, "waitKey", lambda delay: -1)
    namespace = {}
    exec(compile(code, "python/README.md", "exec"), namespace)
    assert len(shown) == 270 and namespace["tracker"].hold_count == 8
