"""The video example runs and writes an annotated video."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

EXAMPLE = Path(__file__).resolve().parents[1] / "examples" / "track_video.py"


@pytest.mark.slow
def test_track_video_writes_an_annotated_video(tmp_path):
    import cv2  # python3-opencv, which install-deps.sh installs
    output = tmp_path / "tracked.avi"
    env = dict(os.environ, PYTHONPATH=str(EXAMPLE.parents[1]))
    done = subprocess.run([sys.executable, str(EXAMPLE), "-o", str(output), "--max-frames", "60"],
                          capture_output=True, text=True, env=env)
    assert done.returncode == 0, done.stderr
    assert "60 frames" in done.stdout and "tracks confirmed" in done.stdout
    confirmed = int(done.stdout.split(": ")[1].split()[0])
    assert confirmed >= 1
    video = cv2.VideoCapture(str(output))
    assert int(video.get(cv2.CAP_PROP_FRAME_COUNT)) == 60
    ok, frame = video.read()
    assert ok and frame.shape[:2] == (528, 720)
