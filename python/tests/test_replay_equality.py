"""A recording played through hwtracker.recording equals the replay tool,
field by field; a Python run recorded with Recorder replays in the tool
equal to the run."""

import re

import numpy as np
import pytest

import hwtracker
from conftest import RECORDING
from hwtracker import recording
from replay_rows import as_rows, parse_replay_csv


CASES = {
    # name: (replay options, Tracker keywords, filter stand-in only, supplementary)
    "defaults": ([], {}, False, True),
    "tuned": (
        ["--hold-count=2", "--delay-count=1", "--sw-thresholds=600,560,450",
         "--link-tolerance=1.5,0.5,2,45", "--angle-diff=20"],
        dict(hold_count=2, delay_count=1, sw_thresholds=(600, 560, 450),
             link_tolerance=(1.5, 0.5, 2, 45), angle_diff=20),
        False, True,
    ),
    "rescale filter, no supplementary": (
        ["--filter=rescale", "--no-supplementary", "--capacity=6"],
        dict(capacity=6), True, False,
    ),
}  # fmt: skip


@pytest.mark.parametrize("case", CASES, ids=list(CASES))
def test_update_equals_the_replay_tool(replay, case):
    options, keywords, rescale_only, supplementary = CASES[case]
    out, _ = replay("--no-summary", *options, RECORDING)
    expected = parse_replay_csv(out)

    got = as_rows(recording.replay(RECORDING, filter="rescale" if rescale_only else None,
                                   supplementary=supplementary, **keywords))

    assert len(got) == len(expected)
    for ours, theirs in zip(got, expected):
        assert ours == theirs, f"frame {theirs[0]}, result {theirs[1]}"
    # The scene exercises what the comparison is for.
    statuses = {row[2 + hwtracker.RESULT_FIELDS.index("Status")] for row in expected}
    assert {hwtracker.Status.DELAY, hwtracker.Status.CONSIST, hwtracker.Status.LOST_HW} <= statuses


def test_trace_equals_the_replay_tools_trace(replay):
    _, err = replay("--no-summary", "--format=none", "--trace", RECORDING)
    expected = [line for line in err.splitlines() if line]

    with hwtracker.capture_trace() as lines:
        for _ in recording.replay(RECORDING):
            pass
    got = [f"{line.tag}: {line.text}" for line in lines]
    # The tool sets the module mask to 1; here it is the default, 65535.
    mask = re.compile(r"moduleMask \d+")
    assert len(expected) > 1000
    assert [mask.sub("moduleMask", g) for g in got] == [mask.sub("moduleMask", e) for e in expected]


def test_a_recorded_python_run_replays_in_the_tool_equal_to_the_run(replay, tmp_path):
    # Boxes with scores, held faces, a supplementary face and a false
    # detection: every kind of line the recorder writes.
    frames = [np.array([[100, 100, 50, 50, 0.9], [300, 120, 40, 44, 0.7]])] * 6
    frames += [np.array([[100, 102, 50, 50, 0.8]])] * 3 + [None] * 4
    with hwtracker.Tracker(capacity=8, hold_count=2, delay_count=1) as tracker:
        recorder = recording.Recorder(tracker)
        ran = []
        for number, boxes in enumerate(frames, 1):
            sw = (lambda free: [[400, 300, 30, 30]]) if number % 4 == 0 else None
            ran.append((number, recorder.update(boxes, sw_detect=sw)))
        path = tmp_path / "run.csv"
        recorder.save(path)
    text = path.read_text()
    assert "# tracker: --capacity=8 --hold-count=2 --delay-count=1" in text
    assert ",held," in text and ",sw," in text
    out, err = replay("--no-summary", path)
    assert as_rows(ran) == parse_replay_csv(out)
    # and the file reads back as written
    again = tmp_path / "again.csv"
    recording.write(again, recording.read(path))
    assert again.read_text() == text


@pytest.mark.parametrize("line,message", [
    ("1,hw,0,9,0,0,50,10", "a hw line has 9 or 10 fields, this one has 8"),
    ("1,face,0,9,0,0,50,10,10", "unknown source 'face'"),
    ("1,hw,0,9,0,0,50,10,x", "field 9: 'x' is not an integer"),
    ("1,hw,0,9,0,0,50,10,99999999999", "does not fit in 32 bits"),
    ("2,frame\n1,frame", "frames must not go back"),
])  # fmt: skip
def test_a_bad_recording_line_is_named(tmp_path, line, message):
    path = tmp_path / "bad.csv"
    path.write_text("# hwtracker recording\n" + line + "\n")
    with pytest.raises(ValueError, match=re.escape(f"{path}:") + r"\d: .*" + re.escape(message)):
        recording.read(path)
