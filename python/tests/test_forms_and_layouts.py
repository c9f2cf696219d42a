"""Boxes in every declared form give the tracks of the records; results come
out in the same forms; the records and constants equal the C header's; a
Tracker has one owner; help shows the real defaults."""

import copy
import inspect
import pickle
import re

import numpy as np
import pytest

import hwtracker
from hwtracker import INPUT_FACE, Status
from conftest import REPO

# Three faces moving over 12 frames, one leaving after frame 8: centre x,
# centre y, width, height (even sides, so every form is exact), score.
def scene():
    frames = []
    for n in range(12):
        rows = [(200 + 3 * n, 150 + n, 80, 80, 0.9), (420 - 2 * n, 300, 64, 64, 0.75)]
        if n < 8:
            rows.append((600, 100 + 4 * n, 50, 50, 0.7))
        frames.append(np.array(rows, float))
    return frames


def as_format(rows, box_format):
    cx, cy, w, h, score = rows.T
    boxes = {
        "xyxy": (cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2),
        "xywh": (cx - w / 2, cy - h / 2, w, h),
        "cxcywh": (cx, cy, w, h),
    }[box_format]
    return np.stack(boxes, axis=-1), score


def as_records(rows):
    faces = np.zeros(len(rows), INPUT_FACE)
    faces["FaceID"] = np.arange(len(rows))
    faces["Conf"] = hwtracker.round_half_away(rows[:, 4] * 9)
    faces["Size"], faces["CenterX"], faces["CenterY"] = rows[:, 2], rows[:, 0], rows[:, 1]
    return faces


def run(frames, **keywords):
    with hwtracker.Tracker(hold_count=2, delay_count=1, **keywords) as tracker:
        return [np.asarray(tracker.update(faces, **extra)) for faces, extra in frames]


@pytest.mark.parametrize("box_format", hwtracker.BOX_FORMATS)
@pytest.mark.parametrize("form", ["(N, 4) with scores", "(N, 5)", "list of lists"])
def test_each_box_form_gives_the_tracks_of_the_records(box_format, form):
    expected = run([(as_records(rows), {}) for rows in scene()])
    frames = []
    for rows in scene():
        boxes, score = as_format(rows, box_format)
        if form == "(N, 4) with scores":
            frames.append((boxes, {"scores": score}))
        elif form == "(N, 5)":
            frames.append((np.column_stack([boxes, score]), {}))
        else:
            frames.append((np.column_stack([boxes, score]).tolist(), {}))
    got = run(frames, box_format=box_format)
    assert all(np.array_equal(a, b) for a, b in zip(got, expected))
    statuses = {int(s) for frame in expected for s in frame["Status"]}
    assert {Status.DELAY, Status.CONSIST, Status.LOST_HW} <= statuses


def test_boxes_without_scores_get_the_documented_default_confidence():
    rows = scene()[0]
    boxes, _ = as_format(rows, "xywh")
    with hwtracker.Tracker(delay_count=0) as tracker:
        tracker.update(boxes)
        assert hwtracker.DEFAULT_CONFIDENCE == 9
        # Confidence 9 is stored as 639 at the default thresholds.
        assert tracker.results["nDtConf"].tolist() == [639] * 3


def test_scores_map_by_the_declared_range_and_min_score_drops_boxes():
    boxes = np.array([[0, 0, 40, 40], [100, 0, 40, 40], [200, 0, 40, 40]], float)
    with hwtracker.Tracker(score_range=(-2, 7), min_score=0.0, delay_count=0) as tracker:
        results = tracker.update(boxes, scores=[7.0, 2.5, -1.0])
    # -1.0 is dropped; 7 -> 9 -> 639, 2.5 -> round(4.5) = 5 -> 355.
    assert results["nDtConf"].tolist() == [639, 355]
    with pytest.warns(RuntimeWarning, match=r"2 of 3 scores lie outside score_range \(0, 1\)"):
        hwtracker.faces_from_boxes(boxes, [7.0, 0.5, -1.0])


@pytest.mark.parametrize("box_format", hwtracker.BOX_FORMATS)
def test_results_come_out_in_the_trackers_box_format(box_format):
    rows = scene()[0]
    boxes, score = as_format(rows, box_format)
    with hwtracker.Tracker(delay_count=0, box_format=box_format) as tracker:
        results = tracker.update(boxes, scores=score)
    array = results.array()
    assert array.shape == (3, 6)
    assert array[:, 0].tolist() == [1, 2, 3] and array[:, 5].tolist() == [Status.CONSIST] * 3
    assert np.array_equal(array[:, 1:5], boxes)
    assert np.array_equal(results.box, boxes)
    tracks = list(results)
    assert all(isinstance(t, hwtracker.Track) for t in tracks)
    assert [t.box for t in tracks] == [tuple(b) for b in boxes.tolist()]
    assert [(t.identifier, t.status, t.held, t.detected) for t in tracks] == [
        (i, Status.CONSIST, False, True) for i in (1, 2, 3)]  # fmt: skip
    assert hwtracker.FrameResults.array_columns(box_format)[0] == "identifier"
    # A result holds no handle: it copies and pickles.
    again = pickle.loads(pickle.dumps(np.asarray(results)))
    assert np.array_equal(again, results) and np.array_equal(copy.deepcopy(results), results)


def header_text(name):
    """A C header of the library: include/ first (its public home), else api/."""
    for folder in ("include", "api"):
        path = REPO / folder / name
        if path.exists():
            return path.read_text()
    pytest.fail(f"no {name} in include/ or api/")


def struct_fields(text, name):
    match = re.search(r"typedef struct " + name + r" \{(.*?)\} " + name + ";", text, re.S)
    assert match, name
    body = re.sub(r"/\*.*?\*/", "", match.group(1), flags=re.S)
    return re.findall(r"^\s*(\w+)\s+(\w+);", body, re.M)


def defines(text):
    values = {}
    for name, value in re.findall(r"^#define (\w+)\s+(.*?)\s*(?:/\*.*)?$", text.replace("\\\n", " "), re.M):
        value = value.strip()
        if value == "((int32_t)(-2147483647 - 1))":
            values[name] = -(2**31)
        elif re.fullmatch(r"\(?-?\d+\)?", value):
            values[name] = int(value.strip("()"))
    return values


def test_records_and_constants_equal_the_c_headers():
    types = header_text("hwtracker_types.h")
    for dtype, struct in ((hwtracker.INPUT_FACE, "HWTInputFace"), (hwtracker.DT_RESULT, "HWTDtResult"),
                          (hwtracker.TRACK_RESULT, "HWTTrackResult")):  # fmt: skip
        fields = struct_fields(types, struct)
        assert [name for _, name in fields] == list(dtype.names), struct
        assert {kind for kind, _ in fields} == {"int32_t"}
        assert all(dtype[name] == np.int32 for name in dtype.names)
        assert dtype.itemsize == 4 * len(fields)
    values = defines(types)
    assert values["HWT_MAX_FACES"] == hwtracker.MAX_FACES
    assert values["HWT_INVALID_VALUE"] == hwtracker.INVALID_VALUE
    from hwtracker import records

    assert (values["HWT_OK"], values["HWT_ERR_PARAM"], values["HWT_ERR_NOMEM"]) == (
        records.OK, records.ERR_PARAM, records.ERR_NOMEM)  # fmt: skip
    for member in Status:
        assert values[f"HWT_STATUS_{member.name}"] == member.value
    assert set(Status) == {Status(v) for k, v in values.items() if k.startswith("HWT_STATUS_")}
    det_names = {"NONE": "DET_TYPE_NONE", "SUPPLEMENTARY_ONLY": "DET_TYPE_HWNG_SWOK",
                 "HARDWARE_ONLY": "DET_TYPE_HWOK_SWNG", "BOTH": "DET_TYPE_HWOK_SWOK"}  # fmt: skip
    for member in hwtracker.DetType:
        assert values[det_names[member.name]] == member.value
    assert values.get("HWT_VERSION") is None  # a string, compared below
    version = re.search(r'#define HWT_VERSION "([0-9.]+)"', types).group(1)
    assert version == hwtracker.__version__
    # Every function the package calls is declared with that name.
    api = header_text("hwtracker.h")
    from hwtracker._library import _PROTOTYPES

    for name in _PROTOTYPES:
        assert re.search(r"\b" + name + r"\s*\(", api), name


def test_the_default_settings_are_the_librarys_and_show_in_help():
    signature = inspect.signature(hwtracker.Tracker)
    with hwtracker.Tracker() as tracker:
        for name, default in hwtracker.DEFAULTS.items():
            assert signature.parameters[name].default == default
            read = getattr(tracker, name)
            assert np.allclose(read, default, rtol=1e-6) if isinstance(default, tuple) else read == default
        settings = tracker.settings()
    for name in ("hold_count", "delay_count", "box_format"):
        assert f"{name}: " in str(signature) or name in str(signature)
    assert "hold_count: int = 5" in str(signature)
    with hwtracker.Tracker(**settings) as again:
        assert again.settings() == settings
    doc = hwtracker.Status.__doc__
    assert all(member.name in doc for member in Status)
    assert all(name in hwtracker.FrameResults.__doc__ for name in hwtracker.RESULT_FIELDS)
    assert (REPO / "python" / "hwtracker" / "py.typed").exists()


def test_the_earlier_setting_names_still_work():
    with hwtracker.Tracker(strict_angle_diff=20, strict_sw_thresholds=(750, 710, 510),
                           filter_exempt_link_tolerance=(1, 0.5, 2, 30)) as tracker:  # fmt: skip
        assert tracker.angle_diff == tracker.strict_angle_diff == 20
        assert tracker.strict_thresholds == (750, 710, 510) == tracker.strict_sw_thresholds
        assert tracker.filter_exempt_tolerance == (1, 0.5, 2, 30)


def test_a_tracker_is_never_copied_into_two_owners():
    tracker = hwtracker.Tracker(hold_count=3)
    for duplicate in (copy.copy, copy.deepcopy, lambda t: pickle.dumps(t)):
        with pytest.raises(TypeError, match="Tracker"):
            duplicate(tracker)
    # The original is untouched and still works; closing it twice is fine.
    assert len(tracker.update([[0, 0, 40, 40]])) == 1
    tracker.close()
    tracker.close()
    with pytest.raises(hwtracker.TrackerClosedError):
        tracker.update([[0, 0, 40, 40]])
