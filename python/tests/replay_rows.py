"""The replay tool's CSV output and update()'s results as comparable rows."""

import numpy as np

import hwtracker


def as_rows(frame_results):
    """[(frame, index, 19 fields...)] as the replay tool's CSV writes them."""
    rows = []
    for number, results in frame_results:
        for index, record in enumerate(np.asarray(results)):
            rows.append((number, index) + tuple(int(v) for v in record.tolist()))
    return rows


def parse_replay_csv(text):
    lines = text.strip().splitlines()
    header = lines[0].split(",")
    assert header == ["frame", "index", *hwtracker.RESULT_FIELDS]
    return [tuple(int(v) for v in line.split(",")) for line in lines[1:]]
