"""score() gives hwtracker-score's own figures, for MOT files and for tracks."""

import json
import subprocess

import numpy as np
import pytest

import hwtracker
from hwtracker import scoring
from conftest import RECORDING, TRUTH
from hwtracker import recording

GEOMETRIES = {
    "boxes": ({}, []),
    "squared truth": ({"geometry": "squared-truth"}, ["--geometry=squared-truth"]),
    "centre distance, fraction, frames": (
        {"geometry": "centre-distance", "centre_fraction": 0.3, "frames": 320},
        ["--geometry=centre-distance", "--centre-fraction=0.3", "--frames=320"],
    ),
}


@pytest.fixture(scope="module")
def replay_mot(replay, tmp_path_factory):
    """The replay tool's MOT output of the example recording (default statuses)."""
    path = tmp_path_factory.mktemp("replay") / "results.txt"
    replay("--no-summary", "--format=mot", f"--output={path}", RECORDING)
    return path


def scorer_json(scorer, tmp_path, *options, results):
    out = tmp_path / "figures.json"
    subprocess.run([str(scorer), "--no-table", f"--metrics-json={out}", *options, str(TRUTH),
                    str(results)], check=True)  # fmt: skip
    return json.loads(out.read_text())


@pytest.mark.parametrize("case", GEOMETRIES, ids=list(GEOMETRIES))
def test_a_mot_file_gets_the_scorers_own_figures(scorer, replay_mot, tmp_path, case):
    keywords, options = GEOMETRIES[case]
    expected = scorer_json(scorer, tmp_path, *options, results=replay_mot)
    got = hwtracker.score(TRUTH, replay_mot, **keywords)
    (sequence,) = expected["sequences"]
    assert got.figures == sequence["figures"]
    assert (got.frames, got.geometry, got.centre_fraction) == (
        sequence["frames"], expected["geometry"], expected.get("centre_fraction"))  # fmt: skip
    assert 0 < got["HOTA"] < 1 and got["IDSW"] > 0  # the scene has something to score


def test_tracks_from_update_score_as_the_replay_tools_mot_file(replay_mot):
    tracks = list(recording.replay(RECORDING))
    # The rows written are the tool's, character for character.
    assert "".join(scoring._mot_rows(tracks)) == replay_mot.read_text()
    expected = hwtracker.score(TRUTH, replay_mot)
    assert hwtracker.score(TRUTH, tracks) == expected
    assert hwtracker.score(str(TRUTH), dict(tracks)) == expected


def test_held_and_unconfirmed_rows_follow_the_default_statuses():
    rows = np.zeros(5, hwtracker.TRACK_RESULT)
    rows["TrackID"] = [1, 2, 3, 4, -1]
    rows["Status"] = [hwtracker.Status.CONSIST, hwtracker.Status.DELAY,
                      hwtracker.Status.LOST_HW, hwtracker.Status.INVALID, hwtracker.Status.LOST_SW]
    rows["Size"], rows["CenterX"], rows["CenterY"] = 11, 20, 30
    rows["Conf"] = [5, 6, hwtracker.INVALID_VALUE, 8, 9]
    assert scoring._mot_rows([(7, rows)]) == [
        "7,1,14.5,24.5,11,11,5,-1,-1,-1\n",
        "7,3,14.5,24.5,11,11,-1,-1,-1,-1\n",
    ]  # fmt: skip


@pytest.fixture
def bad_truth(tmp_path):
    path = tmp_path / "truth.txt"
    path.write_text("1,1,10,10,20,20,1,1,1\n2,1,10,10,twenty,20,1,1,1\n")
    return path


@pytest.mark.parametrize(
    "arguments, message",
    [
        (lambda truth, results: (truth, results), ":2:"),
        (lambda truth, results: (TRUTH, results, "circles"), "circles"),
        (lambda truth, results: (TRUTH, results, "boxes", 0.3), "--centre-fraction"),
        (lambda truth, results: (TRUTH, results, "centre-distance", -1.0), "above 0"),
        (lambda truth, results: (TRUTH, results, "boxes", None, 100), "outside the sequence.s frames 1..100"),
        (lambda truth, results: (TRUTH, [(0, [])]), "frame numbers start at 1"),
    ],
    ids=["bad truth row", "unknown geometry", "fraction without centre distance",
         "negative fraction", "frames too few", "frame 0"],
)  # fmt: skip
def test_bad_input_raises_value_error_with_the_scorers_message(bad_truth, replay_mot, arguments, message):
    with pytest.raises(ValueError, match=message) as raised:
        hwtracker.score(*arguments(bad_truth, replay_mot))
    if message == ":2:":
        assert str(bad_truth) in str(raised.value)


def test_tracks_must_be_frame_results():
    with pytest.raises(TypeError, match="frame 3: expected the FrameResults"):
        hwtracker.score(TRUTH, [(3, [[1, 2, 3]])])


def place(root, relative):
    """An executable file at root/relative, and a plain one beside it that
    must not be taken for the scorer."""
    path = root / relative
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text("#!/bin/sh\n")
    path.chmod(0o755)
    (root / "on-path").mkdir(exist_ok=True)
    if not relative.startswith("on-path"):
        (root / "on-path" / "hwtracker-score").write_text("not executable\n")
    return path


@pytest.mark.parametrize(
    "library, scorer_at",
    [
        ("build/libhwtracker.so", "build/tools/hwtracker-score"),
        ("prefix/lib/libhwtracker.so.3", "prefix/bin/hwtracker-score"),
        ("prefix/lib/x86_64-linux-gnu/libhwtracker.so.3", "prefix/bin/hwtracker-score"),
        ("elsewhere/libhwtracker.so", "on-path/hwtracker-score"),
    ],
    ids=["build tree", "install prefix", "multiarch prefix", "PATH"],
)
def test_the_scorer_is_found_beside_the_library_or_on_path(tmp_path, monkeypatch, library, scorer_at):
    monkeypatch.delenv(hwtracker.SCORER_ENV, raising=False)
    monkeypatch.setenv("PATH", str(tmp_path / "on-path"))
    monkeypatch.setattr(scoring, "_library_path", lambda: tmp_path / library)
    expected = place(tmp_path, scorer_at)
    assert hwtracker.find_scorer() == expected


def test_a_missing_scorer_names_every_place_searched(tmp_path, monkeypatch, bad_truth):
    monkeypatch.delenv(hwtracker.SCORER_ENV, raising=False)
    monkeypatch.setenv("PATH", str(tmp_path / "empty"))
    monkeypatch.setattr(scoring, "_library_path", lambda: tmp_path / "lib" / "libhwtracker.so.3")
    with pytest.raises(hwtracker.ScorerNotFoundError) as raised:
        hwtracker.score(TRUTH, bad_truth)
    text = str(raised.value)
    for where in (tmp_path / "lib" / "tools" / "hwtracker-score",
                  tmp_path / "bin" / "hwtracker-score", "PATH", "HWTRACKER_SCORE"):  # fmt: skip
        assert str(where) in text

    # An explicit choice is the only place tried.
    monkeypatch.setenv(hwtracker.SCORER_ENV, str(tmp_path / "nowhere" / "hwtracker-score"))
    with pytest.raises(hwtracker.ScorerNotFoundError, match="nowhere") as raised:
        hwtracker.find_scorer()
    assert "searched:\n  $HWTRACKER_SCORE: " in str(raised.value)
    assert "beside the library" not in str(raised.value)
