"""Scoring tracks against a ground truth with the project's scorer.

The figures come from the command-line scorer ``hwtracker-score``, run as a
separate program, so that Python users get exactly the figures the tools
print: nothing of the scoring is reimplemented here.
"""

import json
import operator
import os
import shutil
import subprocess
import tempfile
from collections.abc import Mapping
from dataclasses import dataclass
from pathlib import Path

import numpy as np

from .records import INVALID_VALUE, TRACK_RESULT, Status

SCORER_ENV = "HWTRACKER_SCORE"
SCORER_NAME = "hwtracker-score"

#: The statuses written as MOT rows, as the replay tool writes them by default.
MOT_STATUSES = (Status.CONSIST, Status.LOST_HW, Status.LOST_SW)


class ScorerNotFoundError(FileNotFoundError):
    """hwtracker-score was not found in any of the places searched."""


@dataclass(frozen=True)
class Score:
    """The scorer's figures for one results sequence.

    ``figures`` holds them as the scorer's JSON names them: ratios as
    fractions ("HOTA", "MOTA", "IDF1", ...), counts as ints ("CLR_TP",
    "IDSW", ...) and "per_alpha" (the HOTA family at each threshold).
    ``score["HOTA"]`` reads a figure directly."""

    figures: dict
    frames: int
    geometry: str
    centre_fraction: float = None

    def __getitem__(self, key):
        return self.figures[key]


def _library_path():
    """The loaded library's file, or None when it cannot be loaded."""
    from ._library import LibraryNotFoundError, library

    try:
        return Path(library().path)
    except LibraryNotFoundError:
        return None


def scorer_candidates():
    """Every place searched for the scorer, in order, as (description, path)."""
    env = os.environ.get(SCORER_ENV)
    if env:
        return [(f"${SCORER_ENV}", Path(env).absolute())]  # never second-guessed
    found = []
    library = _library_path()
    if library is not None:
        folder = library.absolute().parent
        # A build tree keeps its tools in tools/ beside the library.
        found.append(("beside the library's build tree", folder / "tools" / SCORER_NAME))
        # An install has lib/ (or lib/<multiarch>/) beside bin/.
        for lib in (folder, folder.parent):
            if lib.name.startswith("lib"):
                found.append(("in the library's install prefix", lib.parent / "bin" / SCORER_NAME))
                break
    on_path = shutil.which(SCORER_NAME)
    found.append(("PATH", Path(on_path) if on_path else None))
    return found


def find_scorer():
    """The path of hwtracker-score; raises ScorerNotFoundError naming every
    place searched."""
    tried = []
    for where, path in scorer_candidates():
        if path is None:
            tried.append(f"  {where}: no {SCORER_NAME} on it")
        elif path.is_file() and os.access(path, os.X_OK):
            return path
        else:
            tried.append(f"  {where}: {path} (no such executable)")
    raise ScorerNotFoundError(
        f"cannot find {SCORER_NAME}; searched:\n"
        + "\n".join(tried)
        + f"\nSet {SCORER_ENV} to the program (for a build tree: "
        "build/tools/hwtracker-score), or put it on PATH."
    )


def _mot_rows(tracks):
    """MOT result rows from (frame number, FrameResults) pairs, the way the
    replay tool writes them: tracks with an identifier, a status of
    MOT_STATUSES and a placed square."""
    pairs = tracks.items() if isinstance(tracks, Mapping) else tracks
    lines = []
    for number, results in pairs:
        number = operator.index(number)
        if number < 1:
            raise ValueError(f"frame numbers start at 1, got {number}")
        rows = np.asarray(results)
        if rows.dtype != TRACK_RESULT:
            raise TypeError(
                f"frame {number}: expected the FrameResults of update(), got {rows.dtype}"
            )
        rows = rows.reshape(-1)
        placed = (
            (rows["Size"] != INVALID_VALUE)
            & (rows["CenterX"] != INVALID_VALUE)
            & (rows["CenterY"] != INVALID_VALUE)
        )
        keep = (rows["TrackID"] > 0) & np.isin(rows["Status"], MOT_STATUSES) & placed
        kept = rows[keep]
        for track_id, conf, size, cx, cy in zip(
            *(kept[name].tolist() for name in ("TrackID", "Conf", "Size", "CenterX", "CenterY"))
        ):
            half = size / 2.0
            conf = -1 if conf == INVALID_VALUE else conf
            lines.append(
                f"{number},{track_id},{cx - half:.1f},{cy - half:.1f},"
                f"{size},{size},{conf},-1,-1,-1\n"
            )
    return lines


def score(truth, results, geometry="boxes", centre_fraction=None, frames=None):
    """Scores results against the MOTChallenge ground truth file ``truth``
    with hwtracker-score and returns its figures as a :class:`Score`.

    ``results`` is a MOTChallenge results file, or the tracks of a run: an
    iterable of (frame number, FrameResults) pairs, one per call of
    ``Tracker.update`` (or a mapping from frame number to FrameResults),
    frames numbered from 1. Those are written as MOT rows exactly as the
    replay tool writes them (statuses CONSIST, LOST_HW, LOST_SW).

    ``geometry`` is "boxes", "squared-truth" or "centre-distance" (with
    ``centre_fraction``); ``frames`` the sequence's length (default: the
    last frame in either file). Bad input or options raise ValueError with
    the scorer's message; a missing scorer raises ScorerNotFoundError."""
    scorer = find_scorer()
    with tempfile.TemporaryDirectory(prefix="hwtracker-score-") as folder:
        folder = Path(folder)
        if isinstance(results, (str, os.PathLike)):
            results_path = Path(results)
        else:
            results_path = folder / "results.txt"
            results_path.write_text("".join(_mot_rows(results)))
        json_path = folder / "figures.json"
        command = [str(scorer), "--no-table", f"--metrics-json={json_path}",
                   f"--geometry={geometry}"]  # fmt: skip
        if centre_fraction is not None:
            command.append(f"--centre-fraction={float(centre_fraction)!r}")
        if frames is not None:
            command.append(f"--frames={operator.index(frames)}")
        # After "--" a path is never taken for an option.
        command += ["--", os.fspath(truth), os.fspath(results_path)]
        done = subprocess.run(command, capture_output=True, text=True, check=False)
        if done.returncode in (1, 2):
            raise ValueError(done.stderr.strip() or f"{SCORER_NAME} failed")
        if done.returncode != 0:
            raise RuntimeError(
                f"{SCORER_NAME} exited with {done.returncode}: {done.stderr.strip()}"
            )
        report = json.loads(json_path.read_text())
    (sequence,) = report["sequences"]
    return Score(
        figures=sequence["figures"],
        frames=sequence["frames"],
        geometry=report["geometry"],
        centre_fraction=report.get("centre_fraction"),
    )
