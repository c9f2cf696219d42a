"""Tuning, input forms, zero-copy input, bad arguments, closed trackers and
the library search."""

import os
import subprocess
import sys

import numpy as np
import pytest

import hwtracker
from conftest import BUILD_DIR
from hwtracker import INPUT_FACE, ParameterError, TrackerClosedError

FACES = np.array([(0, 9, 0, 0, 100, 200, 200), (1, 8, 0, 10, 80, 500, 300)], INPUT_FACE)

SETTINGS = {
    # property: (value set, value read back)
    "hold_count": (7, 7),
    "delay_count": (0, 0),
    "device_orientation": (90, 90),
    "strict_angle_diff": (30, 30),
    "sw_thresholds": ((600, 550, 400), (600, 550, 400)),
    "strict_sw_thresholds": ([800, 750, 600], (800, 750, 600)),
    "link_tolerance": ((2, 0.5, 2.5, 30), (2.0, 0.5, 2.5, 30.0)),
    "filter_exempt_link_tolerance": ((1, 1, 1, 1), (1.0, 1.0, 1.0, 1.0)),
}


@pytest.mark.parametrize("name", SETTINGS)
def test_every_setting_is_a_keyword_and_a_property_read_through_the_getter(name):
    value, expected = SETTINGS[name]
    with hwtracker.Tracker(**{name: value}) as tracker:
        assert getattr(tracker, name) == expected
    with hwtracker.Tracker() as tracker:
        setattr(tracker, name, value)
        assert getattr(tracker, name) == expected


def test_defaults_read_back_as_the_library_keeps_them():
    with hwtracker.Tracker() as tracker:
        assert tracker.sw_thresholds == hwtracker.Thresholds(680, 640, 500)
        assert tracker.strict_sw_thresholds == (740, 700, 500)
        assert tracker.device_orientation == -1
        assert tracker.link_tolerance == pytest.approx((1.1, 0.666666, 1.5, 60))


BAD_SETTINGS = [
    # property, value, error; ParameterError is the library's own refusal
    ("hold_count", -1, ParameterError),
    ("delay_count", -5, ParameterError),
    ("strict_angle_diff", -1, ParameterError),
    ("sw_thresholds", (680, -1, 500), ParameterError),
    ("strict_sw_thresholds", (-1, 700, 500), ParameterError),
    ("link_tolerance", (1.1, -0.1, 1.5, 60), ParameterError),
    ("filter_exempt_link_tolerance", (-1, 0, 0, 0), ParameterError),
    ("hold_count", 2**31, ValueError),
    ("device_orientation", -(2**31) - 1, ValueError),
    ("sw_thresholds", (680, 640), ValueError),
    ("link_tolerance", (1, 2, 3), ValueError),
    ("hold_count", 2.5, TypeError),
    ("hold_count", True, TypeError),
    ("delay_count", "3", TypeError),
    ("link_tolerance", (1, "x", 2, 3), TypeError),
]


@pytest.mark.parametrize("name,value,error", BAD_SETTINGS)
def test_bad_settings_raise_and_change_nothing(name, value, error):
    with hwtracker.Tracker() as tracker:
        before = getattr(tracker, name)
        with pytest.raises(error) as raised:
            setattr(tracker, name, value)
        assert getattr(tracker, name) == before
        if error is ParameterError:
            assert raised.value.code == -3 and "HWT_ERR_PARAM" in str(raised.value)
    with pytest.raises(error):
        hwtracker.Tracker(**{name: value})


@pytest.mark.parametrize("capacity", [0, 36, -1])
def test_capacity_outside_the_librarys_range_is_refused(capacity):
    with pytest.raises(ParameterError, match="capacity"):
        hwtracker.Tracker(capacity)


def test_more_faces_than_the_capacity_are_refused():
    with hwtracker.Tracker(capacity=1) as tracker:
        with pytest.raises(ValueError, match="capacity"):
            tracker.update(FACES)


def test_a_contiguous_input_array_goes_to_the_library_without_a_copy():
    with hwtracker.Tracker(delay_count=0) as tracker:
        pointers, store = [], tracker._set_faces

        def recording_store(handle, count, faces):  # the library's own call
            pointers.append(faces.value)
            return store(handle, count, faces)

        tracker._set_faces = recording_store
        tracker.update(FACES, fp_filter=lambda f: 900)
        assert pointers == [FACES.ctypes.data]
        # A strided view cannot be read in place: it is copied, same result.
        wide = np.zeros(4, INPUT_FACE)
        wide[::2] = FACES
        tracker.reset()
        view = tracker.update(wide[::2], fp_filter=lambda f: 900)
        assert pointers[1] != wide.ctypes.data
        assert view["CenterX"].tolist() == [200, 500]


def run(faces, **callbacks):
    with hwtracker.Tracker(delay_count=0) as tracker:
        return np.asarray(tracker.update(faces, fp_filter=lambda f: 900, **callbacks))


def test_every_input_form_gives_the_same_frame():
    expected = run(FACES)
    dicts = [dict(zip(hwtracker.FACE_FIELDS, map(int, row))) for row in FACES.tolist()]
    other_layout = np.zeros(2, [(n, "<i8") for n in reversed(hwtracker.FACE_FIELDS)])
    for name in hwtracker.FACE_FIELDS:
        other_layout[name] = FACES[name]
    for form in (dicts, other_layout):
        assert np.array_equal(run(form), expected)
    defaults = [{"Conf": 9, "Size": 100, "CenterX": 200, "CenterY": 200}]
    assert np.array_equal(run(defaults), expected[:1])


BAD_FACES = [
    (np.zeros((2, 3)), ValueError, r"faces as an array must have shape \(N, 4\)"),
    (np.array([[200, 200, 100, 0, 9, 0]]), ValueError, r"earlier \(N, 6\) face columns"),
    (np.array([[np.nan, 2, 3, 4]]), ValueError, "faces must be finite"),
    (np.array([[1, 2, np.inf, 4]]), ValueError, "faces must be finite"),
    (np.array([[1, 2, 3, 4, np.nan]]), ValueError, "scores must be finite"),
    (np.array([[2**40, 2, 3, 4]]), ValueError, "32 bits"),
    (np.array([[0, 0, -5, 10]]), ValueError, r"faces\[0\].*width and height must be above 0"),
    (np.array([[0, 0, 10, 10, 0.5], [0, 0, 0, 10, 0.5]]), ValueError, r"faces\[1\]"),
    (np.ones((1, 4), bool), TypeError, "faces must be numbers"),
    (np.array([["a", "b", "c", "d"]]), TypeError, "faces must be numbers"),
    ([[1, 2, 3, 4], [1, 2, 3]], ValueError, "same number of values"),
    ("boxes", TypeError, "not str"),
    (42, TypeError, "not int"),
    ([{"Conf": 9, "Size": 1, "CenterX": 0}], ValueError, "lacks CenterY"),
    ([{"Conf": 9, "Size": 1, "CenterX": 0, "CenterY": 0, "conf": 3}], ValueError, "unknown"),
    ([{"Conf": "high", "Size": 1, "CenterX": 0, "CenterY": 0}], TypeError, "numbers"),
    ({"Conf": 9}, TypeError, "single mapping"),
    (np.zeros((2, 2), INPUT_FACE), ValueError, "one-dimensional"),
    (np.zeros(2, [("Conf", "i4")]), ValueError, "lack the fields"),
]


@pytest.mark.parametrize("faces,error,message", BAD_FACES)
def test_bad_faces_are_refused_before_the_frame(faces, error, message):
    with hwtracker.Tracker() as tracker:
        with pytest.raises(error, match=message):
            tracker.update(faces)
        assert len(tracker.results) == 0


BAD_SCORES = [
    ([0.5], [[0, 0, 10, 10], [5, 5, 10, 10]], ValueError, "one value per box: 1 scores for 2 boxes"),
    ([np.inf, 0.5], [[0, 0, 10, 10], [5, 5, 10, 10]], ValueError, "scores must be finite"),
    (["high", "low"], [[0, 0, 10, 10], [5, 5, 10, 10]], TypeError, "scores must be numbers"),
    ([0.5, 0.5], [[0, 0, 10, 10, 0.5], [5, 5, 10, 10, 0.5]], ValueError, "score column and scores"),
    ([0.5], None, ValueError, "scores were given without faces"),
]


@pytest.mark.parametrize("scores,faces,error,message", BAD_SCORES)
def test_bad_scores_are_refused_before_the_frame(scores, faces, error, message):
    with hwtracker.Tracker() as tracker:
        with pytest.raises(error, match=message):
            tracker.update(None if faces is None else np.array(faces, float), scores=scores)
        assert len(tracker.results) == 0


@pytest.mark.parametrize("keywords,error,message", [
    ({"box_format": "yxyx"}, ValueError, "box_format must be one of xyxy, xywh, cxcywh"),
    ({"score_range": (1, 0)}, ValueError, "score_range must be two finite numbers, low < high"),
    ({"score_range": "wide"}, TypeError, "score_range must be two numbers"),
    ({"min_score": float("nan")}, ValueError, "min_score must be finite"),
    ({"hold_count": 2.5}, TypeError, "hold_count must be an integer"),
    ({"hold_count": True}, TypeError, "hold_count must be an integer"),
    ({"sw_thresholds": (1, 2)}, ValueError, "sw_thresholds takes three values"),
    ({"link_tolerance": (1, 2, 3, "x")}, TypeError, "link_tolerance must be numbers"),
    ({"strict_angle_diff": 20, "angle_diff": 30}, TypeError, "both 'strict_angle_diff' and its new name"),
    ({"hold": 3}, TypeError, "unexpected keyword argument 'hold'"),
])  # fmt: skip
def test_bad_settings_name_the_keyword(keywords, error, message):
    with pytest.raises(error, match=message):
        hwtracker.Tracker(**keywords)


def test_reset_drops_tracks_and_identifiers_keep_counting():
    with hwtracker.Tracker(delay_count=0) as tracker:
        assert tracker.update(FACES, fp_filter=lambda f: 900).identifier.tolist() == [1, 2]
        tracker.reset()
        assert tracker.update(FACES, fp_filter=lambda f: 900).identifier.tolist() == [3, 4]
        default = tracker.hold_count
        tracker.hold_count = default + 9
        tracker.restore_defaults()
        assert tracker.hold_count == default
        assert tracker.update(FACES, fp_filter=lambda f: 900).identifier.tolist() == [1, 2]


def test_results_outlive_the_frame_and_have_accessors():
    with hwtracker.Tracker(delay_count=0) as tracker:
        first = tracker.update(FACES, fp_filter=lambda f: 900)
        tracker.update(None)
        assert first.identifier.tolist() == [1, 2]
        assert first.box.tolist() == [[150, 150, 100, 100], [460, 260, 80, 80]]
        track = first.tracks()[1]
        assert (track.identifier, track.status, track.det_type) == (
            2, hwtracker.Status.CONSIST, hwtracker.DetType.HARDWARE_ONLY)
        assert track.status.name == "CONSIST" and track.box == (460, 260, 80, 80)
        assert len(first.confirmed()) == 2


def test_a_closed_tracker_raises_a_clear_error_for_every_use():
    tracker = hwtracker.Tracker()
    tracker.close()
    tracker.close()  # twice is fine
    uses = [lambda: tracker.update(FACES), lambda: tracker.results, tracker.reset,
            tracker.restore_defaults, lambda: tracker.hold_count,
            lambda: setattr(tracker, "sw_thresholds", (1, 2, 3)),
            lambda: tracker.link_tolerance, lambda: tracker.__enter__()]
    for use in uses:
        with pytest.raises(TrackerClosedError, match="closed"):
            use()
    with hwtracker.Tracker() as scoped:
        pass
    assert scoped.closed and "closed" in repr(scoped)


def search_error(env):
    env = {k: v for k, v in os.environ.items() if k != hwtracker.LIBRARY_ENV} | env
    code = "import hwtracker; hwtracker.Tracker()"
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env=env, cwd="/")
    assert done.returncode == 1
    return done.stderr


def test_a_missing_library_names_every_place_searched(tmp_path):
    python_dir = os.path.dirname(os.path.dirname(hwtracker.__file__))
    err = search_error({hwtracker.LIBRARY_ENV: str(tmp_path / "nothing.so"),
                        "PYTHONPATH": python_dir})
    assert "LibraryNotFoundError" in err and str(tmp_path / "nothing.so") in err
    # A checkout without a build: every place is named, its build/ too.
    import shutil

    shutil.copytree(os.path.join(python_dir, "hwtracker"), tmp_path / "checkout" / "python" / "hwtracker",
                    ignore=shutil.ignore_patterns("__pycache__", "_build_info.py"))
    (tmp_path / "checkout" / "CMakeLists.txt").write_text("project(hwtracker VERSION 3.0.2)\n")
    err = search_error({"PYTHONPATH": str(tmp_path / "checkout" / "python"), "LD_LIBRARY_PATH": ""})
    assert "next to the package" in err and "system library path" in err
    assert f"the checkout's build/: {tmp_path / 'checkout' / 'build' / 'libhwtracker.so'}" in err
    assert "cmake --build build" in err
    # A file that is not the tracker is refused with what it lacks.
    not_tracker = str(BUILD_DIR / "host" / "libhostprop.so")
    err = search_error({hwtracker.LIBRARY_ENV: not_tracker, "PYTHONPATH": python_dir})
    assert "lacks HWTracker_CreateHandle" in err


def test_threads_sharing_a_tracker_take_turns():
    import threading

    errors = []
    with hwtracker.Tracker(delay_count=0) as tracker:
        def frames():
            try:
                for _ in range(300):
                    results = tracker.update(FACES, fp_filter=lambda f: 900)
                    assert len(results) == 2 and set(results.identifier) == {1, 2}
                    tracker.hold_count = 4
            except BaseException as error:  # noqa: B902
                errors.append(error)

        threads = [threading.Thread(target=frames) for _ in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert errors == []
