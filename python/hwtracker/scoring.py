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
from typing import Any, Optional, Union

import numpy as np

from .records import INVALID_VALUE, TRACK_RESULT, Status

SCORER_ENV = "HWTRACKER_SCORE"
SCORER_NAME = "hwtracker-score"

#: Seconds score() waits for the scorer before it stops it and raises
#: ScorerTimeoutError. Scoring a long run takes well under a second a
#: thousand frames; ten minutes means the scorer is stuck.
DEFAULT_TIMEOUT = 600.0

GEOMETRIES = ("auto", "boxes", "squared-truth", "centre-distance")

#: The statuses written as MOT rows, as the replay tool writes them by default.
MOT_STATUSES = (Status.CONSIST, Status.LOST_HW, Status.LOST_SW)


class ScorerNotFoundError(FileNotFoundError):
    """hwtracker-score was not found in any of the places searched."""


class ScorerTimeoutError(TimeoutError):
    """hwtracker-score did not finish within the timeout and was stopped."""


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
    #: The frame numbers scored: those with truth (frames="truth"), else
    #: every frame 1..frames.
    scored_frames: tuple = ()
    #: Which frames were scored, in words.
    frames_scored: str = ""
    #: Why the geometry was chosen (geometry="auto").
    geometry_reason: str = ""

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


def find_scorer() -> Path:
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


_RESULT_FORMS = (
    "a MOTChallenge results file (a path), a mapping from frame number to the "
    "FrameResults of update(), or an iterable of (frame number, FrameResults) "
    "pairs, frames from 1 (for a list of FrameResults, one per frame from 1: "
    "enumerate(results, 1))"
)


def _result_pairs(tracks):
    if isinstance(tracks, Mapping):
        return list(tracks.items())
    if isinstance(tracks, np.ndarray):
        raise TypeError(f"results must be {_RESULT_FORMS}; got one array")
    try:
        items = list(tracks)
    except TypeError:
        raise TypeError(f"results must be {_RESULT_FORMS}; got {type(tracks).__name__}") from None
    pairs = []
    for index, item in enumerate(items):
        if isinstance(item, np.ndarray) or not isinstance(item, (tuple, list)) or len(item) != 2:
            raise TypeError(
                f"results[{index}] is a {type(item).__name__}, not a (frame number, "
                f"FrameResults) pair: results must be {_RESULT_FORMS}"
            )
        pairs.append(tuple(item))
    return pairs


def _mot_rows(tracks, keep_frames=None):
    """MOT result rows from (frame number, FrameResults) pairs, the way the
    replay tool writes them: tracks with an identifier, a status of
    MOT_STATUSES and a placed square. keep_frames: only those frames."""
    lines = []
    for number, results in _result_pairs(tracks):
        try:
            number = operator.index(number)
        except TypeError:
            raise TypeError(f"results: a frame number must be an int, not {type(number).__name__}; "
                            f"results must be {_RESULT_FORMS}") from None
        if number < 1:
            raise ValueError(f"results: frame numbers start at 1, got {number}")
        rows = np.asarray(results)
        if rows.dtype != TRACK_RESULT:
            raise TypeError(
                f"results: frame {number}: expected the FrameResults of update(), got "
                f"{type(results).__name__} of {rows.dtype}"
            )
        if keep_frames is not None and number not in keep_frames:
            continue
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


def _mot_boxes(path, truth):
    """(frame, width, height) of each row of a MOT file that reads; rows
    that do not are left to the scorer to report. Truth rows flagged 0 are
    not evaluated and are left out."""
    boxes = []
    with open(path, encoding="utf-8", errors="replace") as file:
        for line in file:
            line = line.strip().lstrip("\ufeff")
            if not line or line.startswith("#"):
                continue
            fields = [f.strip() for f in (line.split(",") if "," in line else line.split())]
            try:
                frame, width, height = int(float(fields[0])), float(fields[4]), float(fields[5])
                if truth and int(float(fields[6])) == 0:
                    continue
            except (ValueError, IndexError):
                continue
            boxes.append((frame, width, height))
    return boxes


def _auto_geometry(truth_boxes, result_boxes):
    """The shared rule: squared-truth when every result box is a square and
    some truth box is not; boxes otherwise."""
    squares = all(w == h for _, w, h in result_boxes)
    truth_square = all(w == h for _, w, h in truth_boxes)
    if result_boxes and squares and not truth_square:
        return "squared-truth", "every result box is a square and some truth box is not"
    if not result_boxes:
        return "boxes", "there are no result boxes"
    if not squares:
        return "boxes", "some result box is not a square"
    return "boxes", "every truth box is a square too"


_scorer_geometries = {}


def _scorer_knows_auto(scorer):
    """Whether this scorer takes --geometry=auto itself (asked once)."""
    key = str(scorer)
    if key not in _scorer_geometries:
        try:
            done = subprocess.run([key, "--help"], capture_output=True, text=True, timeout=30, check=False)
            _scorer_geometries[key] = "auto" in done.stdout.split("--geometry", 1)[-1].split("\n  --", 1)[0]
        except (OSError, subprocess.TimeoutExpired):
            _scorer_geometries[key] = False
    return _scorer_geometries[key]


def score(truth: "os.PathLike | str", results: Any, geometry: str = "auto",
          centre_fraction: Optional[float] = None, frames: Union[str, int] = "truth",
          timeout: Optional[float] = DEFAULT_TIMEOUT) -> Score:
    """Scores results against the MOTChallenge ground truth file ``truth``
    with hwtracker-score and returns its figures as a :class:`Score`.

    ``results`` is a MOTChallenge results file (a path), or the tracks of a
    run: an iterable of (frame number, FrameResults) pairs, one per call of
    ``Tracker.update``, or a mapping from frame number to FrameResults,
    frames numbered from 1. Those are written as MOT rows exactly as the
    replay tool writes them (statuses CONSIST, LOST_HW, LOST_SW).

    ``frames``: "truth" (the default) scores only the frames that have a
    truth box to evaluate, as the video tool does, so a truth that covers a
    few frames is not charged with every track of the frames between;
    "all" (or None, the earlier default) scores every frame up to the last
    of either file; a number N scores frames 1..N. ``Score.scored_frames`` lists the frames scored.

    ``geometry``: "auto" (squared-truth when every result box is a square
    and some truth box is not, boxes otherwise; ``Score.geometry_reason``
    says which and why), "boxes", "squared-truth" or "centre-distance" (with
    ``centre_fraction``).

    ``timeout``: seconds to wait for the scorer (default
    :data:`DEFAULT_TIMEOUT`, ten minutes; None waits for ever); past it the
    scorer is stopped and :class:`ScorerTimeoutError` raised.

    Bad input or options raise ValueError with the scorer's message; a
    wrong form of ``results`` a TypeError naming the forms taken; a missing
    scorer ScorerNotFoundError."""
    if geometry not in GEOMETRIES:
        raise ValueError(f"geometry must be one of {', '.join(GEOMETRIES)}, not {geometry!r}")
    if timeout is not None:
        timeout = float(timeout)
        if not timeout > 0:
            raise ValueError(f"timeout must be a positive number of seconds or None, not {timeout}")
    if frames is None:
        frames = "all"  # the earlier default
    if isinstance(frames, str):
        if frames not in ("truth", "all"):
            raise ValueError(f'frames must be "truth", "all" or a number of frames, not {frames!r}')
        length = None
    else:
        try:
            length = operator.index(frames)
        except TypeError:
            raise TypeError(f'frames must be "truth", "all" or a number of frames, not {frames!r}') from None
        if length < 1:
            raise ValueError(f"frames must be at least 1, not {length}")
    truth_path = Path(os.fspath(truth))
    if not truth_path.is_file():
        raise ValueError(f"truth: no such file {truth_path}")
    scorer = find_scorer()
    truth_boxes = _mot_boxes(truth_path, truth=True)
    truth_frames = sorted({frame for frame, _, _ in truth_boxes})
    keep = set(truth_frames) if frames == "truth" else None
    with tempfile.TemporaryDirectory(prefix="hwtracker-score-") as folder:
        folder = Path(folder)
        results_path = folder / "results.txt"
        if isinstance(results, (str, os.PathLike)):
            source = Path(results)
            if not source.is_file():
                raise ValueError(f"results: no such file {source}")
            if keep is None:
                results_path = source
            else:
                kept = []
                with open(source, encoding="utf-8", errors="replace") as file:
                    for line in file:
                        head = line.split(",", 1)[0].strip()
                        try:
                            inside = int(float(head)) in keep
                        except ValueError:
                            inside = True  # the scorer reports what does not read
                        if inside:
                            kept.append(line if line.endswith("\n") else line + "\n")
                results_path.write_text("".join(kept))
        else:
            results_path.write_text("".join(_mot_rows(results, keep)))
        reason = ""
        used_geometry = geometry
        if geometry == "auto" and not _scorer_knows_auto(scorer):
            used_geometry, reason = _auto_geometry(truth_boxes, _mot_boxes(results_path, truth=False))
        json_path = folder / "figures.json"
        command = [str(scorer), "--no-table", f"--metrics-json={json_path}",
                   f"--geometry={used_geometry}"]  # fmt: skip
        if centre_fraction is not None:
            command.append(f"--centre-fraction={float(centre_fraction)!r}")
        if length is not None:
            command.append(f"--frames={length}")
        # After "--" a path is never taken for an option.
        command += ["--", os.fspath(truth_path), os.fspath(results_path)]
        try:
            done = subprocess.run(command, capture_output=True, text=True, check=False, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise ScorerTimeoutError(
                f"{SCORER_NAME} did not finish within {timeout:g} s and was stopped "
                "(score(..., timeout=None) waits for ever)"
            ) from None
        if done.returncode in (1, 2):
            raise ValueError(done.stderr.strip() or f"{SCORER_NAME} failed")
        if done.returncode != 0:
            raise RuntimeError(
                f"{SCORER_NAME} exited with {done.returncode}: {done.stderr.strip()}"
            )
        report = json.loads(json_path.read_text())
    (sequence,) = report["sequences"]
    if keep is not None:
        scored = tuple(truth_frames)
        said = f"the {len(scored)} frames with truth"
    else:
        scored = tuple(range(1, sequence["frames"] + 1))
        said = f"every frame, 1 to {sequence['frames']}"
    return Score(
        figures=sequence["figures"],
        frames=sequence["frames"],
        geometry=report["geometry"],
        centre_fraction=report.get("centre_fraction"),
        scored_frames=scored,
        frames_scored=said,
        geometry_reason=reason or report.get("geometry_reason", ""),
    )
