#!/usr/bin/python3
"""Cost per frame of Tracker.update() from Python, beside the same frames
through the C interface alone (frames_c.c, compiled here against the same
library). Scenes: 5 and 35 faces on a grid, drifting a few pixels a frame;
modes: no callbacks (no track can start, every face is a rejected new face),
a Python filter that keeps every face (tracks continue), and the filter
plus a Python detector that reports one face. Figures are the best of five
runs, in microseconds per frame; nothing is asserted.

    HWTRACKER_LIBRARY=build-python/libhwtracker.so python3 python/bench/bench_update.py
"""

import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

import hwtracker

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]


def scene(n, frame):
    phase = frame % 20
    drift = 2 * phase if phase < 10 else 2 * (20 - phase)
    k = np.arange(n)
    faces = np.zeros(n, hwtracker.INPUT_FACE)
    faces["FaceID"] = k
    faces["Conf"] = 9
    faces["Size"] = 80
    faces["CenterX"] = 200 + 150 * (k % 7) + drift
    faces["CenterY"] = 200 + 150 * (k // 7) - drift
    return faces


def keep(face):
    return 900


SW_FACE = np.array([(99, 900, 0, 0, 80, 2000, 2000)], hwtracker.INPUT_FACE)


def detect(free_slots):
    return SW_FACE


MODES = {
    "none": {"fp_filter": "none"},
    "ready filter": {},
    "filter": {"fp_filter": keep},
    "filter+detector": {"fp_filter": keep, "sw_detect": detect},
}


def python_cost(n, callbacks, form="structured", frames=4000):
    frames_in = [scene(n, f) for f in range(20)]
    if form == "dicts":
        frames_in = [[dict(zip(hwtracker.FACE_FIELDS, map(int, r))) for r in f.tolist()] for f in frames_in]
    elif form == "boxes":
        frames_in = [np.stack([f["CenterX"] - f["Size"] / 2, f["CenterY"] - f["Size"] / 2, f["Size"], f["Size"],
                               f["Conf"] / 9], 1) for f in frames_in]
    best = float("inf")
    with hwtracker.Tracker() as tracker:
        for _ in range(5):
            update = tracker.update
            start = time.perf_counter()
            for frame in range(frames):
                update(frames_in[frame % 20], **callbacks)
            best = min(best, (time.perf_counter() - start) / frames)
    return best * 1e6


def c_costs():
    library = Path(hwtracker.library_path())
    with tempfile.TemporaryDirectory() as folder:
        exe = Path(folder) / "frames_c"
        subprocess.run(["cc", "-O2", f"-I{REPO / 'include'}", str(HERE / "frames_c.c"), "-o", str(exe),
                        str(library), f"-Wl,-rpath,{library.parent}"], check=True)
        out = subprocess.run([str(exe)], check=True, capture_output=True, text=True).stdout
    return {(int(n), mode): float(ns) / 1e3 for n, mode, ns in (line.split() for line in out.splitlines())}


def main():
    print(f"library {hwtracker.library_path()}, Python {sys.version.split()[0]}, numpy {np.__version__}")
    c = c_costs()
    print(f"{'faces':>5}  {'callbacks':<16}{'Python µs':>10}{'C µs':>8}{'binding µs':>12}")
    for n in (5, 35):
        for mode, callbacks in MODES.items():
            py = python_cost(n, callbacks)
            c_cost = c.get((n, mode))
            c_text = f"{c_cost:8.2f}" if c_cost is not None else f"{'':>8}"
            extra = f"{py - c_cost:12.2f}" if c_cost is not None else ""
            print(f"{n:>5}  {mode:<16}{py:10.2f}{c_text}{extra}")
    print("input forms, 35 faces, no callbacks:")
    for form in ("structured", "boxes", "dicts"):
        print(f"  {form:<12}{python_cost(35, {'fp_filter': 'none'}, form, frames=1000):8.2f} µs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
