"""The filter and detector callbacks, and what happens when they fail."""

import re

import numpy as np
import pytest

import hwtracker
from hwtracker import INPUT_FACE, Status

FACE = (0, 9, 0, 0, 100, 200, 200)  # FaceID, Conf, Pose, Angle, Size, CenterX, CenterY
SW_FACE = dict(FaceID=7, Conf=900, Pose=0, Angle=0, Size=90, CenterX=600, CenterY=300)


def faces(*rows):
    return np.array(rows or [], dtype=np.int32).reshape(-1, 7).view(INPUT_FACE).ravel()


@pytest.fixture
def tracker():
    with hwtracker.Tracker(capacity=4, delay_count=0) as t:
        yield t


@pytest.mark.parametrize(
    "answer",
    [
        lambda f: 900,
        lambda f: np.int64(900),
        lambda f: f._replace(Conf=900),
        lambda f: {**f._asdict(), "Conf": 900},
        lambda f: np.array([(f.FaceID, 900) + tuple(f[2:7])], INPUT_FACE)[0],
    ],
    ids=["int", "numpy int", "FilterFace", "dict", "record"],
)
def test_every_form_of_filter_answer_confirms_a_face(tracker, answer):
    results = tracker.update(faces(FACE), fp_filter=answer)
    assert results.identifier.tolist() == [1]
    assert results.status.tolist() == [Status.CONSIST]
    assert results["nVerifiedConf"].tolist() == [900]


def test_filter_sees_the_face_on_the_trackers_scale_and_its_rejection_holds(tracker):
    seen = []
    tracker.update(faces(FACE), fp_filter=lambda f: seen.append(f) or 0)
    assert seen == [hwtracker.FilterFace(0, 639, 0, 0, 100, 200, 200, False)]
    assert seen[0].box == (150.0, 150.0, 100, 100)
    assert tracker.results.identifier.tolist() == [-1]  # rejected new face


def test_filter_is_told_when_it_rechecks_a_held_face(tracker):
    tracker.update(faces(FACE), fp_filter=lambda f: 900)
    seen = []
    results = tracker.update(faces(), fp_filter=lambda f: seen.append(f.held) or 0)
    assert seen == [True]
    assert results.status.tolist() == [Status.LOST_HW]


def test_detector_gets_the_free_slots_and_its_faces_join_the_frame(tracker):
    slots = []

    def detect(free):
        slots.append(free)
        return [SW_FACE]

    results = tracker.update(faces(FACE), fp_filter=lambda f: 900, sw_detect=detect)
    assert slots == [hwtracker.MAX_FACES - 1]  # the frame's list holds 35
    assert sorted(results["DetType"].tolist()) == [
        hwtracker.DetType.SUPPLEMENTARY_ONLY, hwtracker.DetType.HARDWARE_ONLY]


def test_detector_faces_beyond_the_free_slots_are_dropped_and_counted(tracker):
    many = [dict(SW_FACE, FaceID=i, Size=20, CenterX=30 * i) for i in range(40)]
    results = tracker.update(faces(FACE), fp_filter=lambda f: 900, sw_detect=lambda free: many)
    assert len(results) == tracker.capacity
    assert tracker.supplementary_dropped == 40 - (hwtracker.MAX_FACES - 1)


@pytest.mark.parametrize("form", ["structured", "boxes", "scored boxes", "empty", "none"])
def test_detector_may_answer_in_every_input_form(tracker, form):
    sw = {"structured": np.array([tuple(SW_FACE.values())], INPUT_FACE),
          "boxes": np.array([[555, 255, 90, 90]]),
          "scored boxes": np.array([[555, 255, 90, 90, 0.9]]),
          "empty": [], "none": None}[form]  # fmt: skip
    results = tracker.update(sw_detect=lambda free: sw)
    assert len(results) == (0 if form in ("empty", "none") else 1)


class Boom(Exception):
    pass


def raise_boom(*_):
    raise Boom("from the callback")


FAILING_FILTERS = {
    "raises": (raise_boom, Boom),
    "interrupt": (lambda f: (_ for _ in ()).throw(KeyboardInterrupt()), KeyboardInterrupt),
    "bool": (lambda f: True, TypeError),
    "float": (lambda f: 0.9, TypeError),
    "None": (lambda f: None, TypeError),
    "too large": (lambda f: 2**31, ValueError),
    "face lacks a field": (lambda f: {"Conf": 900}, ValueError),
}


@pytest.mark.parametrize("case", FAILING_FILTERS, ids=list(FAILING_FILTERS))
def test_a_failing_filter_rejects_the_face_and_raises_after_the_frame(tracker, case):
    failing, error = FAILING_FILTERS[case]
    with pytest.raises(error):
        tracker.update(faces(FACE, (1, 9, 0, 0, 80, 500, 500)), fp_filter=failing)
    results = tracker.results  # the frame completed: both faces rejected
    assert results.identifier.tolist() == [-1, -1]
    assert results["nVerifiedConf"].tolist() == [hwtracker.INVALID_VALUE] * 2
    # The tracker goes on as before.
    assert tracker.update(faces(FACE), fp_filter=lambda f: 900).identifier.tolist() == [1]


def test_only_the_first_exception_of_a_frame_is_raised_with_a_note(tracker):
    calls = []

    def failing(face):
        calls.append(face.FaceID)
        raise Boom(f"face {face.FaceID}")

    with pytest.raises(Boom, match="face 0") as raised:
        tracker.update(faces(FACE, (1, 9, 0, 0, 80, 500, 500)), fp_filter=failing)
    assert calls == [0, 1]
    assert "1 later exception" in raised.value.__notes__[0]


def test_a_failing_detector_reports_no_faces_and_raises_after_the_frame(tracker):
    for detect in (raise_boom, lambda free: "not faces", lambda free: [{"Size": 1}]):
        with pytest.raises((Boom, ValueError, TypeError)):
            tracker.update(faces(FACE), fp_filter=lambda f: 900, sw_detect=detect)
        assert tracker.results["DetType"].tolist() == [hwtracker.DetType.HARDWARE_ONLY]


def test_callbacks_may_read_the_tracker_but_not_change_it(tracker):
    read = []
    tracker.update(faces(FACE), fp_filter=lambda f: read.append(tracker.sw_thresholds.sw) or 900)
    assert read == [640]
    changes = {
        "update()": lambda: tracker.update(faces()),
        "close()": tracker.close,
        "reset()": tracker.reset,
        "restore_defaults()": tracker.restore_defaults,
        "setting hold_count": lambda: setattr(tracker, "hold_count", 9),
        "results": lambda: tracker.results,
    }
    for name, change in changes.items():
        with pytest.raises(RuntimeError, match=f"{re.escape(name)} cannot be called from inside"):
            tracker.update(faces(FACE), sw_detect=lambda free: change())
    assert not tracker.closed and tracker.hold_count != 9
    assert tracker.update(faces(FACE), fp_filter=lambda f: 900).identifier.tolist() == [1]


def test_callbacks_must_be_callable(tracker):
    with pytest.raises(TypeError, match="fp_filter"):
        tracker.update(faces(FACE), fp_filter=900)
    with pytest.raises(TypeError, match="sw_detect"):
        tracker.update(faces(FACE), sw_detect=[SW_FACE])
