"""Finds the library, the replay tool, the scorer and the example recording.

Set HWTRACKER_LIBRARY (the built libhwtracker.so), HWTRACKER_REPLAY (the
built hwtracker-replay) and HWTRACKER_SCORE (the built hwtracker-score); by
default all come from the build folder named by HWTRACKER_BUILD_DIR, else
build/ at the repository's root. A missing file is
an error, never a skip.
"""

import os
import subprocess
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
BUILD_DIR = Path(os.environ.get("HWTRACKER_BUILD_DIR", REPO / "build")).absolute()
os.environ.setdefault("HWTRACKER_LIBRARY", str(BUILD_DIR / "libhwtracker.so"))
REPLAY = Path(os.environ.get("HWTRACKER_REPLAY", BUILD_DIR / "tools" / "hwtracker-replay"))
SCORER = Path(os.environ.get("HWTRACKER_SCORE", BUILD_DIR / "tools" / "hwtracker-score"))
RECORDING = REPO / "examples" / "recordings" / "crossing_faces.csv"
TRUTH = REPO / "examples" / "recordings" / "crossing_faces.gt.txt"

if not Path(os.environ["HWTRACKER_LIBRARY"]).exists():
    raise pytest.UsageError(
        f"no library at {os.environ['HWTRACKER_LIBRARY']}: build the project "
        "or set HWTRACKER_LIBRARY / HWTRACKER_BUILD_DIR"
    )


@pytest.fixture(scope="session")
def replay():
    """Runs the replay tool; returns its standard output and error."""
    if not REPLAY.exists():
        pytest.fail(f"no replay tool at {REPLAY}: build it or set HWTRACKER_REPLAY")

    def run(*args):
        done = subprocess.run(
            [str(REPLAY), *map(str, args)], capture_output=True, text=True, check=False
        )
        assert done.returncode == 0, done.stderr
        return done.stdout, done.stderr

    return run


@pytest.fixture(scope="session")
def scorer():
    """The built hwtracker-score."""
    if not SCORER.exists():
        pytest.fail(f"no scorer at {SCORER}: build it or set HWTRACKER_SCORE")
    return SCORER
