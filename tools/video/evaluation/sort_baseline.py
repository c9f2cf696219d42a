#!/usr/bin/env python3
"""A plain SORT tracker for comparison (the published algorithm, written
here from its description): each track is a constant-velocity Kalman
filter over the box centre, area and aspect ratio; detections are paired
with the tracks' predictions by the Hungarian method on IoU (pairs below
0.3 refused); an unpaired detection starts a track; a track unpaired for
more than max_age frames ends; a track is shown in a frame where a
detection updated it once it has min_hits updates in a row (or in the
first min_hits frames). Defaults: max_age 1, min_hits 3."""
import numpy as np
from scipy.optimize import linear_sum_assignment


def to_z(box):
    left, top, w, h = box
    return np.array([left + w / 2.0, top + h / 2.0, w * h, w / float(h)])


def to_box(x):
    area = max(float(x[2]), 1e-6)
    ratio = max(float(x[3]), 1e-6)
    w = np.sqrt(area * ratio)
    h = area / w
    return (float(x[0]) - w / 2.0, float(x[1]) - h / 2.0, w, h)


def iou(a, b):
    w = min(a[0] + a[2], b[0] + b[2]) - max(a[0], b[0])
    h = min(a[1] + a[3], b[1] + b[3]) - max(a[1], b[1])
    if w <= 0 or h <= 0:
        return 0.0
    inter = w * h
    return inter / (a[2] * a[3] + b[2] * b[3] - inter)


class BoxFilter:
    """State u, v, s, r, u', v', s' (centre, area, ratio and the rates)."""

    F = np.eye(7)
    F[0, 4] = F[1, 5] = F[2, 6] = 1.0
    H = np.eye(4, 7)

    def __init__(self, box):
        self.x = np.zeros(7)
        self.x[:4] = to_z(box)
        self.P = np.eye(7) * 10.0
        self.P[4:, 4:] *= 1000.0  # the rates are unknown at first
        self.Q = np.eye(7)
        self.Q[4:, 4:] *= 0.01
        self.Q[6, 6] *= 0.01
        self.R = np.eye(4)
        self.R[2:, 2:] *= 10.0

    def predict(self):
        if self.x[2] + self.x[6] <= 0:
            self.x[6] = 0.0  # an area cannot become negative
        self.x = self.F @ self.x
        self.P = self.F @ self.P @ self.F.T + self.Q
        return to_box(self.x)

    def update(self, box):
        y = to_z(box) - self.H @ self.x
        S = self.H @ self.P @ self.H.T + self.R
        K = self.P @ self.H.T @ np.linalg.inv(S)
        self.x = self.x + K @ y
        self.P = (np.eye(7) - K @ self.H) @ self.P


class Sort:
    def __init__(self, max_age=1, min_hits=3, iou_threshold=0.3):
        self.max_age = max_age
        self.min_hits = min_hits
        self.iou_threshold = iou_threshold
        self.tracks = []
        self.frame_count = 0
        self.next_id = 1

    def update(self, detections):
        """detections: list of (left, top, w, h); returns [(id, box)]."""
        self.frame_count += 1
        predicted = []
        for t in self.tracks:
            predicted.append(t['filter'].predict())
            t['age'] += 1
            if t['since_update'] > 0:
                t['streak'] = 0
            t['since_update'] += 1
        keep = [i for i, p in enumerate(predicted)
                if np.all(np.isfinite(p)) and p[2] > 0 and p[3] > 0]
        self.tracks = [self.tracks[i] for i in keep]
        predicted = [predicted[i] for i in keep]

        matched_det = set()
        if detections and self.tracks:
            score = np.array([[iou(d, p) for p in predicted]
                              for d in detections])
            rows, cols = linear_sum_assignment(-score)
            for r, c in zip(rows, cols):
                if score[r, c] >= self.iou_threshold:
                    t = self.tracks[c]
                    t['filter'].update(detections[r])
                    t['since_update'] = 0
                    t['hits'] += 1
                    t['streak'] += 1
                    matched_det.add(r)
        for r, d in enumerate(detections):
            if r not in matched_det:
                self.tracks.append({'filter': BoxFilter(d), 'id': self.next_id,
                                    'since_update': 0, 'hits': 1, 'streak': 1,
                                    'age': 0})
                self.next_id += 1
        shown = []
        for t in self.tracks:
            if t['since_update'] < 1 and (t['streak'] >= self.min_hits or
                                          self.frame_count <= self.min_hits):
                shown.append((t['id'], to_box(t['filter'].x)))
        self.tracks = [t for t in self.tracks
                       if t['since_update'] <= self.max_age]
        return shown


def track(detections_by_frame, frames, **settings):
    """{frame: [box]} -> {frame: [(id, box)]} over frames 1..frames."""
    sort = Sort(**settings)
    out = {}
    for frame in range(1, frames + 1):
        shown = sort.update(detections_by_frame.get(frame, []))
        if shown:
            out[frame] = shown
    return out
