"""hwtracker.tune runs hwtracker-tune and hands back Tracker keywords."""

import pytest

import hwtracker
from hwtracker import recording, tuning
from conftest import RECORDING, SCORER, TRUTH


@pytest.fixture(autouse=True)
def built_tuner(monkeypatch):
    tuner = SCORER.parent / "hwtracker-tune"
    if not tuner.exists():
        pytest.fail(f"no {tuner}: build hwtracker-tune (scripts/test-python.sh does)")
    monkeypatch.setenv(tuning.TUNE_ENV, str(tuner))


def test_tune_ranks_the_points_and_its_best_settings_replay_to_its_figure():
    found = hwtracker.tune([RECORDING], [TRUTH], {"hold_count": [2, 8], "link-move": (0.8, 1.6, 0.8)},
                           threads=2, geometry="boxes", capacity=35)  # fmt: skip
    assert "--geometry=boxes" in found.command and "--capacity=35" in found.command
    assert len(found.rows) == 4
    hota = [float(row["HOTA"]) for row in found.rows]
    assert hota == sorted(hota, reverse=True)
    assert set(found.best) == {"hold_count", "link_tolerance"}
    assert found.best["link_tolerance"][1:] == hwtracker.DEFAULTS["link_tolerance"][1:]
    assert "--param=hold-count=2,8" in found.command and "--param=link-tolerance.move=0.8:1.6:0.8" in found.command
    # The best keywords on a Tracker reproduce the tool's figure for that point.
    scored = hwtracker.score(TRUTH, recording.replay(RECORDING, **found.best), geometry="boxes", frames="all")
    assert scored["HOTA"] == pytest.approx(hota[0], abs=1e-12)
    assert float(found.defaults_row["HOTA"]) < hota[0]


def test_every_tune_parameter_maps_to_a_tracker_keyword_or_is_named_as_not_one():
    keywords, statuses = tuning.best_keywords(
        {"point": "1", "hold-count": "3", "sw-new": "600", "link-angle": "45", "statuses": "consist"})
    assert tuning.best_keywords({"point": "1", "hold-count": "3", "sw-thresholds": "680/600/500",
                                 "link-tolerance.angle": "45", "mot-statuses": "consist"}) == (keywords, statuses)
    assert keywords == {"hold_count": 3, "sw_thresholds": (680, 600, 500),
                        "link_tolerance": (1.1, 0.666666, 1.5, 45.0)}  # fmt: skip
    assert statuses == "consist"
    with hwtracker.Tracker(**keywords) as tracker:
        assert tracker.sw_thresholds == (680, 600, 500)


def test_the_keyword_table_knows_every_parameter_the_tool_lists():
    import re
    import subprocess

    shown = subprocess.run([str(tuning.find_tuner()), "--help"], capture_output=True, text=True,
                           check=True).stdout.split("\nParameters", 1)[1]
    listed = re.findall(r"^  ([a-z][a-z.-]+) ", shown, re.M)
    formerly = dict(re.findall(r"^  ([a-z][a-z.-]+) [^\n]*\n\s+\(formerly ([a-z-]+)\)", shown, re.M))
    input_mapping = {"min-score", "score-range.low", "score-range.high"}  # not Tracker keywords
    assert listed and set(listed) - input_mapping == set(tuning.TUNE_KEYWORDS)
    assert {old: new for new, old in formerly.items()} == tuning.TUNE_OLD_NAMES


@pytest.mark.parametrize("call,error,message", [
    (lambda: hwtracker.tune([], [TRUTH]), ValueError, "at least one recording"),
    (lambda: hwtracker.tune([RECORDING], [TRUTH, TRUTH]), ValueError, "one per recording"),
    (lambda: hwtracker.tune([RECORDING], [TRUTH], {"holdcount": [1]}), ValueError, "unknown parameter 'holdcount'"),
    (lambda: hwtracker.tune([RECORDING], [TRUTH], {"hold_count": "x"}), ValueError, "hold-count"),
    (lambda: hwtracker.tune([RECORDING], ["/nonexistent.txt"], {"hold_count": [2]}), ValueError, "nonexistent"),
    (lambda: hwtracker.tune([RECORDING], [TRUTH], {"hold_count": [2]}, colour="red"), TypeError, "'colour'"),
    (lambda: hwtracker.tune([RECORDING], [TRUTH], {"hold_count": [2]}, filter="bogus"), ValueError, "filter"),
])  # fmt: skip
def test_bad_tune_arguments_are_named(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_a_missing_tuner_says_where_to_point(monkeypatch, tmp_path):
    monkeypatch.setenv(tuning.TUNE_ENV, str(tmp_path / "nowhere"))
    with pytest.raises(tuning.TunerNotFoundError, match="HWTRACKER_TUNE"):
        hwtracker.tune([RECORDING], [TRUTH])
