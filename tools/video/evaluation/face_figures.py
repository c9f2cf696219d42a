#!/usr/bin/env python3
"""What a viewer of a tracked video sees, counted against hand truth.

Boxes are (frame, track id, left, top, width, height). In each frame the
truth faces and the shown boxes are paired one to one (Hungarian, on IoU,
pairs below MIN_IOU not allowed). Then:

- missed: truth face frames with no box paired;
- dropouts: for each face and each run of frames it stays in view (a
  shot), the gaps after it was first shown: every run of frames without
  its box that follows a frame with it, up to the face's last frame in
  the run (a box lost for good before the face leaves counts once);
- false boxes: shown boxes paired with no face and not lying on an
  ignored face (truth flag 0, e.g. a blurred face in the background);
- identities: distinct track ids ever paired with a face; switches: a
  face paired with another id than in its last paired frame;
- across cuts: track ids shown in more than one shot.
"""
import os
import sys

import numpy as np
from scipy.optimize import linear_sum_assignment

# A face box drawn ear to ear and brow to chin against a detector's square
# that takes in forehead and cheeks: 0.3 pairs every box a viewer would call
# on the face (FACE_MIN_IOU changes it).
MIN_IOU = float(os.environ.get("FACE_MIN_IOU", "0.3"))


def iou(a, b):
    ax2, ay2 = a[0] + a[2], a[1] + a[3]
    bx2, by2 = b[0] + b[2], b[1] + b[3]
    w = min(ax2, bx2) - max(a[0], b[0])
    h = min(ay2, by2) - max(a[1], b[1])
    if w <= 0 or h <= 0:
        return 0.0
    inter = w * h
    return inter / (a[2] * a[3] + b[2] * b[3] - inter)


def read_truth(path):
    """{frame: [(id, box, flag)]}"""
    truth = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            v = line.split(',')
            truth.setdefault(int(v[0]), []).append(
                (int(v[1]), tuple(float(x) for x in v[2:6]), int(float(v[6]))))
    return truth


def shots_of(truth_frames, cuts):
    """Shot index of each frame: a new shot starts at each cut frame."""
    bounds = sorted(cuts)
    return lambda frame: sum(1 for c in bounds if frame >= c)


def figures(truth, boxes, cuts):
    """truth: {frame: [(id, box, flag)]}; boxes: {frame: [(id, box)]};
    cuts: frames that begin a new shot. Returns a dict of figures."""
    shot = shots_of(truth, cuts)
    frames = sorted(set(truth) | set(boxes))
    paired = {}  # (face, frame) -> track id
    false_boxes = 0
    shots_of_track = {}
    for frame in frames:
        faces = [(i, b) for i, b, flag in truth.get(frame, []) if flag != 0]
        ignored = [b for i, b, flag in truth.get(frame, []) if flag == 0]
        shown = boxes.get(frame, [])
        for track, _ in shown:
            shots_of_track.setdefault(track, set()).add(shot(frame))
        used = set()
        if faces and shown:
            score = np.array([[iou(f[1], s[1]) for s in shown] for f in faces])
            rows, cols = linear_sum_assignment(-score)
            for r, c in zip(rows, cols):
                if score[r, c] >= MIN_IOU:
                    paired[(faces[r][0], frame)] = shown[c][0]
                    used.add(c)
        for c, (track, box) in enumerate(shown):
            if c in used:
                continue
            if any(iou(box, g) >= 0.3 for g in ignored):
                continue
            false_boxes += 1

    missed = 0
    dropouts = 0
    gap_lengths = []
    identities = set()
    switches = 0
    visible = {}  # (face, shot) -> frames
    for frame in frames:
        for i, _, flag in truth.get(frame, []):
            if flag != 0:
                visible.setdefault((i, shot(frame)), []).append(frame)
    for (face, _), seen in sorted(visible.items()):
        shown_once = False
        gap = 0
        last_id = None
        for frame in seen:
            track = paired.get((face, frame))
            if track is None:
                missed += 1
                if shown_once:
                    gap += 1
                continue
            identities.add(track)
            if last_id is not None and track != last_id:
                switches += 1
            last_id = track
            if gap:
                dropouts += 1
                gap_lengths.append(gap)
            gap = 0
            shown_once = True
        if gap:
            dropouts += 1
            gap_lengths.append(gap)
    truth_frames = sum(len(v) for v in visible.values())
    across = sum(1 for s in shots_of_track.values() if len(s) > 1)
    return {
        'truth': truth_frames,
        'missed': missed,
        'dropouts': dropouts,
        'gaps': gap_lengths,
        'false': false_boxes,
        'identities': len(identities),
        'switches': switches,
        'across_cuts': across,
        'shown': sum(len(v) for v in boxes.values()),
    }


def read_mot(path):
    """{frame: [(id, box)]} from a MOTChallenge result file."""
    boxes = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            v = line.split(',')
            boxes.setdefault(int(v[0]), []).append(
                (int(float(v[1])), tuple(float(x) for x in v[2:6])))
    return boxes


def main():
    if len(sys.argv) < 3:
        raise SystemExit('usage: face_figures.py TRUTH RESULTS.mot [CUT_FRAME...]')
    result = figures(read_truth(sys.argv[1]), read_mot(sys.argv[2]),
                     [int(c) for c in sys.argv[3:]])
    for key, value in result.items():
        print('%-12s %s' % (key, value))


if __name__ == '__main__':
    main()
