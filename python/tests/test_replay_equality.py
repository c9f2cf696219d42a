"""update() over the example recording equals the replay tool, field by field."""

import re

import pytest

import hwtracker
from conftest import RECORDING
from recording import as_rows, parse_replay_csv, play, read_recording

CASES = {
    # name: (replay options, Tracker keywords, filter stand-in only, supplementary)
    "defaults": ([], {}, False, True),
    "tuned": (
        ["--hold-count=2", "--delay-count=1", "--sw-thresholds=600,560,450",
         "--link-tolerance=1.5,0.5,2,45", "--angle-diff=20"],
        dict(hold_count=2, delay_count=1, sw_thresholds=(600, 560, 450),
             link_tolerance=(1.5, 0.5, 2, 45), strict_angle_diff=20),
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

    with hwtracker.Tracker(**keywords) as tracker:
        frames = read_recording(RECORDING)
        got = as_rows(play(tracker, frames, rescale_only, supplementary))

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
        with hwtracker.Tracker() as tracker:
            for _ in play(tracker, read_recording(RECORDING)):
                pass
    got = [f"{line.tag}: {line.text}" for line in lines]
    # The tool sets the module mask to 1; here it is the default, 65535.
    mask = re.compile(r"moduleMask \d+")
    assert len(expected) > 1000
    assert [mask.sub("moduleMask", g) for g in got] == [mask.sub("moduleMask", e) for e in expected]
