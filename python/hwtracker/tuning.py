"""Searching tracker settings from Python with hwtracker-tune."""

import csv
import math
import os
import shutil
import subprocess
import tempfile
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Optional, Sequence, Tuple, Union

from .scoring import DEFAULT_TIMEOUT, scorer_candidates

TUNE_ENV = "HWTRACKER_TUNE"
TUNE_NAME = "hwtracker-tune"

#: The one table between the tune tool's parameter names and the Tracker's
#: keywords: parameter -> (keyword, position in a tuple keyword or None).
#: Parameters that are not tracker settings (statuses) map to None.
TUNE_KEYWORDS: Dict[str, Optional[Tuple[str, Optional[int]]]] = {
    "hold-count": ("hold_count", None),
    "delay-count": ("delay_count", None),
    "angle-diff": ("angle_diff", None),
    "link-tolerance.move": ("link_tolerance", 0),
    "link-tolerance.ratio-min": ("link_tolerance", 1),
    "link-tolerance.ratio-max": ("link_tolerance", 2),
    "link-tolerance.angle": ("link_tolerance", 3),
    "sw-thresholds": ("sw_thresholds", "whole"),
    "sw-thresholds.good": ("sw_thresholds", 0),
    "sw-thresholds.sw": ("sw_thresholds", 1),
    "sw-thresholds.tracking": ("sw_thresholds", 2),
    "strict-thresholds": ("strict_thresholds", "whole"),
    "strict-thresholds.good": ("strict_thresholds", 0),
    "strict-thresholds.sw": ("strict_thresholds", 1),
    "strict-thresholds.tracking": ("strict_thresholds", 2),
    "mot-statuses": None,
}
#: Older parameter names the tool still reads, and the name it now prints.
TUNE_OLD_NAMES = {
    "link-move": "link-tolerance.move",
    "link-ratio-min": "link-tolerance.ratio-min",
    "link-ratio-max": "link-tolerance.ratio-max",
    "link-angle": "link-tolerance.angle",
    "sw-good": "sw-thresholds.good",
    "sw-new": "sw-thresholds.sw",
    "sw-tracking": "sw-thresholds.tracking",
    "strict-good": "strict-thresholds.good",
    "strict-new": "strict-thresholds.sw",
    "strict-tracking": "strict-thresholds.tracking",
    "statuses": "mot-statuses",
}
_KEYWORD_PARAMETERS = {}
for _name, _target in TUNE_KEYWORDS.items():
    if _target is not None and _target[1] != "whole":
        _KEYWORD_PARAMETERS.setdefault(_target[0], []).append((_name, _target[1]))

#: The one table between tune()'s keywords for the replay and scoring
#: options and the tool's option names: keyword -> (option, kind), kind
#: "value" (--option=VALUE), "pair" (--option=LOW,HIGH) or "flag" (given
#: when the keyword is true).
TUNE_OPTIONS: Dict[str, Tuple[str, str]] = {
    "capacity": ("--capacity", "value"),
    "input_format": ("--input-format", "value"),
    "score_range": ("--score-range", "pair"),
    "min_score": ("--min-score", "value"),
    "max_frames": ("--max-frames", "value"),
    "filter": ("--filter", "value"),
    "recheck_conf": ("--recheck-conf", "value"),
    "no_supplementary": ("--no-supplementary", "flag"),
    "geometry": ("--geometry", "value"),
    "centre_fraction": ("--centre-fraction", "value"),
}

# Figures the tool minimises; every other objective is maximised.
_MINIMISED = {"dropouts", "identities", "jitter", "centre_jitter", "size_jitter"}


@dataclass(frozen=True)
class TuneResult:
    """What a search found. rows: every point scored, best first, each a
    dict of the tool's columns (the parameters by their tool names, then
    the figures); best: the best point's settings as Tracker keywords (tuple
    settings completed with the library's defaults); best_row: its row;
    statuses: the best point's scored statuses when they were searched;
    command: the command run."""

    rows: List[dict]
    best: dict
    best_row: dict
    objective: str
    statuses: Optional[str] = None
    command: List[str] = field(default_factory=list)
    #: The figures of the library's default settings, for comparison.
    defaults_row: Optional[dict] = None


class TunerNotFoundError(FileNotFoundError):
    """hwtracker-tune was not found."""


def find_tuner() -> Path:
    """The path of hwtracker-tune: $HWTRACKER_TUNE, else beside the scorer's
    places (a build tree's tools/, an install's bin/), else PATH."""
    env = os.environ.get(TUNE_ENV)
    if env:
        path = Path(env).absolute()
        if path.is_file() and os.access(path, os.X_OK):
            return path
        raise TunerNotFoundError(f"${TUNE_ENV}: {path} (no such executable)")
    tried = []
    for where, scorer in scorer_candidates():
        if scorer is None:
            continue
        path = scorer.with_name(TUNE_NAME) if where != "PATH" else None
        if path is not None and path.is_file() and os.access(path, os.X_OK):
            return path
        if path is not None:
            tried.append(f"  {where}: {path}")
    on_path = shutil.which(TUNE_NAME)
    if on_path:
        return Path(on_path)
    raise TunerNotFoundError(
        f"cannot find {TUNE_NAME}; searched:\n" + "\n".join(tried + ["  PATH"])
        + f"\nSet {TUNE_ENV} to the program (for a build tree: build/tools/hwtracker-tune)."
    )


def _values_text(values) -> str:
    if isinstance(values, str):
        return values
    if isinstance(values, range):
        return ",".join(str(v) for v in values)
    if isinstance(values, tuple) and len(values) in (2, 3) and all(isinstance(v, (int, float)) for v in values) \
            and not isinstance(values, list):
        return ":".join(f"{v:g}" if isinstance(v, float) else str(v) for v in values)
    return ",".join(f"{v:g}" if isinstance(v, float) else str(v) for v in values)


def best_keywords(row: dict) -> Tuple[dict, Optional[str]]:
    """Tracker keywords for one points row (through :data:`TUNE_KEYWORDS`),
    and its statuses if searched."""
    from .tracker import DEFAULTS

    keywords, statuses = {}, None
    for name, text in row.items():
        name = TUNE_OLD_NAMES.get(name, name)  # points files of older searches
        if name not in TUNE_KEYWORDS:
            continue
        target = TUNE_KEYWORDS[name]
        if target is None:
            statuses = text
            continue
        keyword, position = target
        if position == "whole":
            keywords[keyword] = tuple(int(part) for part in text.split("/"))
            continue
        value = float(text)
        kind = type(DEFAULTS[keyword][position] if position is not None else DEFAULTS[keyword])
        value = int(value) if kind is int else value
        if position is None:
            keywords[keyword] = value
        else:
            current = list(keywords.get(keyword, DEFAULTS[keyword]))
            current[position] = value
            keywords[keyword] = tuple(current)
    return keywords, statuses


def tune(recordings: Sequence[Union[str, os.PathLike]], truths: Optional[Sequence] = None,
         parameters: Optional[dict] = None, *, objective: str = "HOTA", random: Optional[int] = None,
         seed: Optional[int] = None, threads: Optional[int] = None, extra: Sequence[str] = (),
         timeout: Optional[float] = DEFAULT_TIMEOUT, **options) -> TuneResult:
    """Runs hwtracker-tune over recordings and returns the ranked points.

    recordings: recording paths (e.g. written by
    :class:`hwtracker.recording.Recorder`); truths: one MOTChallenge truth
    per recording, or None to rank by stability (the tool's --no-truth).
    parameters: {name: values}, by Tracker keyword where one number is
    searched (``hold_count=[2, 5, 8]``) or by the tool's parameter name
    (``"link-move": (0.8, 1.6, 0.2)``: a tuple of two or three numbers is a
    range LOW:HIGH[:STEP], a list is a list of values). objective, random,
    seed, threads: the tool's options. options: the replay and scoring
    options by keyword (capacity, input_format, score_range, min_score,
    max_frames, filter, recheck_conf, no_supplementary, geometry,
    centre_fraction; see :data:`TUNE_OPTIONS`); extra: any other of its
    options, as a list of arguments.
    Runs the program with an argument list (never a shell), stopped after
    ``timeout`` seconds (None: no limit)."""
    tuner = find_tuner()
    recordings = [os.fspath(r) for r in recordings]
    if not recordings:
        raise ValueError("recordings: give at least one recording")
    command = [str(tuner), "--no-progress"]
    for name, values in (parameters or {}).items():
        tool_name = name = TUNE_OLD_NAMES.get(name, name)
        if name not in TUNE_KEYWORDS:
            mapped = _KEYWORD_PARAMETERS.get(name)
            if not mapped or len(mapped) != 1:
                known = ", ".join(sorted(set(TUNE_KEYWORDS) | {k for k, v in _KEYWORD_PARAMETERS.items()
                                                               if len(v) == 1}))
                raise ValueError(f"parameters: unknown parameter {name!r} (known: {known})")
            tool_name = mapped[0][0]
        command.append(f"--param={tool_name}={_values_text(values)}")
    command.append(f"--objective={objective}")
    if random is not None:
        command.append(f"--random={int(random)}")
    if seed is not None:
        command.append(f"--random-seed={int(seed)}")
    if threads is not None:
        command.append(f"--threads={int(threads)}")
    for keyword, value in options.items():
        if keyword not in TUNE_OPTIONS:
            raise TypeError(f"tune() got an unexpected keyword argument {keyword!r} "
                            f"(options: {', '.join(TUNE_OPTIONS)})")
        option, kind = TUNE_OPTIONS[keyword]
        if kind == "flag":
            if value:
                command.append(option)
        elif kind == "pair":
            low, high = value
            command.append(f"{option}={float(low)!r},{float(high)!r}")
        elif value is not None:
            command.append(f"{option}={value}")
    command += [str(e) for e in extra]
    with tempfile.TemporaryDirectory(prefix="hwtracker-tune-") as folder:
        points = Path(folder) / "points.csv"
        command.append(f"--points={points}")
        if truths is None:
            command += ["--no-truth", "--", *recordings]
        else:
            truths = [os.fspath(t) for t in truths]
            if len(truths) != len(recordings):
                raise ValueError(f"truths: one per recording: {len(truths)} for {len(recordings)}")
            command.append("--")
            for recording, truth in zip(recordings, truths):
                command += [recording, truth]
        try:
            done = subprocess.run(command, capture_output=True, text=True, check=False, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"{TUNE_NAME} did not finish within {timeout:g} s and was stopped") from None
        if done.returncode in (1, 2):
            raise ValueError(done.stderr.strip() or f"{TUNE_NAME} failed")
        if done.returncode != 0:
            raise RuntimeError(f"{TUNE_NAME} exited with {done.returncode}: {done.stderr.strip()}")
        with open(points, newline="") as file:
            rows = [row for row in csv.DictReader(line for line in file if not line.startswith("#"))]
    defaults = next((row for row in rows if row["point"] == "defaults"), None)
    rows = [row for row in rows if row["point"] != "defaults"]
    if not rows:
        raise ValueError(f"{TUNE_NAME} scored no point")
    if objective not in rows[0]:
        raise ValueError(f"objective {objective!r} is not a column of the points")

    def key(row):
        try:
            value = float(row[objective])
        except ValueError:
            value = math.nan
        if math.isnan(value):
            return (1, 0.0, int(row["point"]))
        return (0, value if objective in _MINIMISED else -value, int(row["point"]))

    rows.sort(key=key)
    best, statuses = best_keywords(rows[0])
    return TuneResult(rows=rows, best=best, best_row=rows[0], objective=objective,
                      statuses=statuses, command=command, defaults_row=defaults)
