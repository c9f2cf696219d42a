"""Detector boxes onto the tracker's scales, as the replay tool maps MOT
detections; capturing the trace."""

import numpy as np
import pytest

import hwtracker
from hwtracker import faces_from_boxes
from hwtracker.recording import stand_in_conf
from replay_rows import as_rows, parse_replay_csv

# id, left, top, width, height, score: halves to round, scores past both
# ends of the range, and box ids that are negative.
BOXES = [
    (1, 10.5, 20.25, 41, 41, 62.5),
    (2, 300, 200, 80, 90.5, 83.3),
    (-1, 600.5, 100.5, 60, 60, 150),
    (3, 50, 400, 100.4, 99.6, -20),
    (-1, 800, 400, 50, 50, 55),
]


def mot_lines(frames):
    for frame, shift in frames:
        for box_id, left, top, w, h, score in BOXES:
            yield f"{frame},{box_id},{left + shift},{top},{w},{h},{score},-1,-1,-1"


def test_boxes_map_onto_the_tracker_as_the_replay_tool_maps_mot_detections(replay, tmp_path):
    frames = [(n, 2.5 * n) for n in range(1, 9)]
    det = tmp_path / "det.txt"
    det.write_text("\n".join(mot_lines(frames)) + "\n")
    out, _ = replay("--no-summary", "--filter=rescale", "--mot-conf-range=20,90",
                    "--delay-count=0", det)
    expected = parse_replay_csv(out)

    def frame_results(tracker):
        for number, shift in frames:
            boxes = np.array([b[1:5] for b in BOXES]) + [shift, 0, 0, 0]
            faces = faces_from_boxes(boxes, [b[5] for b in BOXES], score_range=(20, 90),
                                     ids=[b[0] for b in BOXES])
            yield number, tracker.update(
                faces, fp_filter=lambda f: stand_in_conf(f.Conf, tracker.sw_thresholds.sw))

    # Scores outside the range are clamped, as the tool clamps them, and said.
    with hwtracker.Tracker(delay_count=0) as tracker, pytest.warns(RuntimeWarning, match="clamped"):
        assert as_rows(frame_results(tracker)) == expected
    assert any(row[2 + hwtracker.RESULT_FIELDS.index("Status")] == 2 for row in expected)


def test_box_conversion_rounds_halves_away_from_zero_and_clamps_scores():
    with pytest.warns(RuntimeWarning, match=r"1 of 2 scores lie outside score_range \(0, 1\)"):
        faces = faces_from_boxes([[0.5, 1.5, 2, 2], [-3.5, -2.5, 1, 1]], [0.5, 2.0])
    assert faces["CenterX"].tolist() == [2, -3]  # 1.5 -> 2, -3.0
    assert faces["CenterY"].tolist() == [3, -2]  # 2.5 -> 3, -2.0
    assert faces["Conf"].tolist() == [5, 9]  # 4.5 -> 5; above the range -> 9
    assert hwtracker.round_half_away([0.49999999999999994, -0.5, 2.5]).tolist() == [0, -1, 3]
    with pytest.warns(RuntimeWarning, match="seen: -1 to 1"):
        assert hwtracker.tracker_confidence([0.5, 1.0, -1]).tolist() == [500, 999, 0]
    xyxy = faces_from_boxes([[10, 20, 50, 80]], [1], box_format="xyxy")
    assert np.array_equal(xyxy, faces_from_boxes([[10, 20, 40, 60]], [1]))
    assert faces_from_boxes(np.empty((0, 4)), []).shape == (0,)


@pytest.mark.parametrize("boxes,scores,keywords,message", [
    ([[0, 0, 0, 10]], [1], {}, "above 0"),
    ([[0, 0, np.inf, 10]], [1], {}, "finite"),
    ([[0, 0, 10]], [1], {}, "shape"),
    ([[0, 0, 10, 10]], [1], {"score_range": (1, 1)}, "low < high"),
    ([[0, 0, 10, 10]], [np.nan], {}, "scores must be finite"),
    ([[0, 0, 10, 10]], [1], {"box_format": "yxyx"}, "box_format"),
    ([[0, 0, 10, 10]], [1], {"ids": [1, 2]}, "one entry per box"),
    ([[3e9, 0, 10, 10]], [1], {}, "32 bits"),
])  # fmt: skip
def test_bad_boxes_are_refused(boxes, scores, keywords, message):
    with pytest.raises(ValueError, match=message):
        faces_from_boxes(boxes, scores, **keywords)


def test_trace_capture_nests_and_restores_the_logger():
    faces = faces_from_boxes([[0, 0, 50, 50]], [1])
    with hwtracker.Tracker() as tracker:
        tracker.update(faces, fp_filter="none")  # the logger is off: nothing reaches a capture
        with hwtracker.capture_trace() as outer:
            tracker.update(faces, fp_filter="none")
            with hwtracker.capture_trace() as inner:
                tracker.update(faces, fp_filter="none")
            after_inner = len(outer)
            tracker.update(faces, fp_filter="none")
        tracker.update(faces, fp_filter="none")
    assert inner and all(line.tag and line.module == 6 for line in inner)
    assert inner[0].text == "<HWTRACKER>"
    assert 0 < after_inner < len(outer) and len(outer) == 2 * after_inner
    from hwtracker.trace import _logger

    assert _logger()[2]() == 0  # switched off again


def test_trace_capture_without_the_host_logger_is_a_clear_error(monkeypatch):
    lib = hwtracker._library.library()
    monkeypatch.setattr(type(lib), "symbol", lambda self, name: None)
    with pytest.raises(hwtracker.TraceUnavailableError, match="host logger stand-in"):
        with hwtracker.capture_trace():
            pass
