"""score() gives hwtracker-score's own figures, for MOT files and for tracks."""

import json
import subprocess

import numpy as np
import pytest

import hwtracker
from hwtracker import scoring
from conftest import RECORDING, REPO, SCORER, TRUTH
from hwtracker import recording
from replay_rows import as_rows, parse_replay_csv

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


def test_a_hung_scorer_is_stopped_by_the_timeout(tmp_path, monkeypatch, bad_truth):
    # A stand-in for a scorer that never finishes (one stuck on a hostile box).
    hung = tmp_path / "hwtracker-score"
    hung.write_text("#!/bin/sh\nexec sleep 60\n")
    hung.chmod(0o755)
    monkeypatch.setenv(hwtracker.SCORER_ENV, str(hung))
    import time

    start = time.monotonic()
    with pytest.raises(hwtracker.ScorerTimeoutError, match="did not finish within 0.5 s"):
        hwtracker.score(TRUTH, bad_truth, geometry="boxes", timeout=0.5)
    assert time.monotonic() - start < 10
    assert hwtracker.DEFAULT_TIMEOUT == 600
    with pytest.raises(ValueError, match="timeout must be a positive number"):
        hwtracker.score(TRUTH, bad_truth, timeout=0)


def sparse_truth(tmp_path):
    """Truth for frames 3 and 7 of a ten-frame run, two faces not square."""
    path = tmp_path / "sparse.gt.txt"
    path.write_text("3,1,100,100,40,50,1,1,1\n7,1,106,100,40,50,1,1,1\n"
                    "7,2,400,300,40,30,0,1,1\n")  # flagged 0: not evaluated
    return path


def sparse_run():
    with hwtracker.Tracker(delay_count=0) as tracker:
        return [(n, tracker.update([[100 + n, 100, 45, 45], [500, 50, 30, 30]])) for n in range(1, 11)]


def test_only_frames_with_truth_are_scored_by_default(tmp_path):
    truth, tracks = sparse_truth(tmp_path), sparse_run()
    scored = hwtracker.score(truth, tracks)
    assert scored.scored_frames == (3, 7) and scored.frames_scored == "the 2 frames with truth"
    # Frames 3 and 7: one true face each, matched, and one false track each.
    assert (scored["CLR_TP"], scored["CLR_FP"], scored["CLR_FN"]) == (2, 2, 0)
    every = hwtracker.score(truth, tracks, frames="all")
    assert every["CLR_FP"] == 18 and every.scored_frames == tuple(range(1, 11))
    assert every["MOTA"] < -3 < scored["MOTA"] <= 0
    # A results file is cut to the same frames.
    path = tmp_path / "results.txt"
    path.write_text("".join(scoring._mot_rows(tracks)))
    assert hwtracker.score(truth, path).figures == scored.figures


def test_auto_geometry_squares_the_truth_for_square_results(tmp_path):
    truth, tracks = sparse_truth(tmp_path), sparse_run()
    auto = hwtracker.score(truth, tracks)
    assert auto.geometry == "squared-truth"
    assert "every result box is a square" in auto.geometry_reason
    assert auto.figures == hwtracker.score(truth, tracks, geometry="squared-truth").figures
    assert hwtracker.score(TRUTH, TRUTH).geometry == "boxes"  # truth against itself: not squares


@pytest.mark.parametrize("results,message", [
    ([np.zeros(0, hwtracker.TRACK_RESULT)], r"results\[0\] is a ndarray, not a \(frame number, FrameResults\) pair"),
    (np.zeros(3, hwtracker.TRACK_RESULT), "got one array"),
    (42, "got int"),
    ([("3", np.zeros(0, hwtracker.TRACK_RESULT))], "a frame number must be an int"),
    ([(1, 2, 3)], r"results\[0\] is a tuple"),
])  # fmt: skip
def test_wrong_result_forms_name_the_forms_taken(results, message):
    with pytest.raises(TypeError, match=message) as raised:
        hwtracker.score(TRUTH, results)
    assert "enumerate(results, 1)" in str(raised.value) or "FrameResults of update()" in str(raised.value)


VIDEO = SCORER.parent / "hwtracker-video"
MEGAMIND = "/usr/share/doc/opencv-doc/examples/data/Megamind.avi"
MEGAMIND_TRUTH = REPO / "tools" / "video" / "tests" / "megamind.truth.txt"


@pytest.mark.slow
def test_truth_frames_score_equals_the_video_tools_on_the_same_run(tmp_path, replay):
    if not VIDEO.exists():
        pytest.fail(f"no {VIDEO}: build hwtracker-video (scripts/test-python.sh does)")
    rec = tmp_path / "megamind.csv"
    done = subprocess.run([str(VIDEO), "--no-progress", f"--truth={MEGAMIND_TRUTH}", f"--recording={rec}",
                           MEGAMIND], capture_output=True, text=True, check=True)  # fmt: skip
    lines = done.stdout.split("(frames with truth only)\n", 1)[1].splitlines()

    def figure(block, name):
        at = [i for i, line in enumerate(lines) if line.split()[:1] == [block]][0]
        names, row = lines[at].split()[1:], lines[at + 1].split()  # after the block's label
        return float(row[len(row) - len(names) + names.index(name)])

    tracks = list(recording.replay(rec))
    # The live run's recording (settings line, held re-checks) replays in
    # Python record for record as in the replay tool.
    out, _ = replay("--no-summary", rec)
    assert as_rows(tracks) == parse_replay_csv(out)
    assert ",held," in rec.read_text() and "# tracker:" in rec.read_text()
    got = hwtracker.score(MEGAMIND_TRUTH, tracks)
    assert got.geometry == "squared-truth" and got.scored_frames == (40, 130, 180, 230)
    for block, name, key in (("HOTA", "HOTA", "HOTA"), ("HOTA", "AssA", "AssA"), ("CLEAR", "MOTA", "MOTA"),
                             ("Identity", "IDF1", "IDF1")):  # fmt: skip
        assert round(100 * got[key], 3) == pytest.approx(figure(block, name), abs=1e-9), name
    for block, name, key in (("CLEAR", "TP", "CLR_TP"), ("CLEAR", "FP", "CLR_FP"), ("CLEAR", "IDSW", "IDSW")):
        assert got[key] == figure(block, name), name
