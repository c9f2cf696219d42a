"""Reads a recording CSV and plays it through a Tracker the way the replay
tool does with its default options: the filter answers each hardware face
with its recorded FilterConf (else the stand-in rescale), a held face
re-checked without a detection gets 0, and the recorded supplementary faces
are reported in order."""

import csv
from dataclasses import dataclass, field

import numpy as np

import hwtracker


@dataclass
class Frame:
    hardware: list = field(default_factory=list)  # (face tuple, FilterConf or None)
    supplementary: list = field(default_factory=list)
    orientation: int = None
    reset: bool = False


def read_recording(path):
    frames = {}
    with open(path, newline="") as file:
        for row in csv.reader(file):
            if not row or row[0].startswith("#") or row[0] == "frame":
                continue
            number, source, values = int(row[0]), row[1], [int(v) for v in row[2:]]
            frame = frames.setdefault(number, Frame())
            if source == "hw":
                frame.hardware.append((tuple(values[:7]), values[7] if len(values) > 7 else None))
            elif source == "sw":
                frame.supplementary.append(tuple(values))
            elif source == "orientation":
                frame.orientation = values[0]
            elif source == "reset":
                frame.reset = True
    return frames


def stand_in_conf(conf, sw_threshold):
    """The replay tool's stand-in: Conf x 999 / (nSwThreshold - 1), rounded."""
    if sw_threshold - 1 <= 0:
        return conf
    return int(hwtracker.round_half_away(conf * 999.0 / (sw_threshold - 1)))


def replay_filter(frame, sw_threshold, rescale_only=False):
    recorded = {}
    for face, filter_conf in frame.hardware if frame else ():
        key = face[:1] + face[2:]  # FaceID and geometry; Conf was converted
        recorded.setdefault(key, filter_conf)

    def fp_filter(face):
        if face.held:
            return 0
        key = (face.FaceID, face.Pose, face.Angle, face.Size, face.CenterX, face.CenterY)
        found = None if rescale_only else recorded.get(key)
        return found if found is not None else stand_in_conf(face.Conf, sw_threshold)

    return fp_filter


def play(tracker, frames, rescale_only=False, supplementary=True):
    """Yields (frame number, results) for every frame from first to last."""
    sw_threshold = tracker.sw_thresholds.sw
    for number in range(min(frames), max(frames) + 1):
        frame = frames.get(number)
        if frame and frame.orientation is not None:
            tracker.device_orientation = frame.orientation
        if frame and frame.reset:
            tracker.reset()
        faces = np.array([face for face, _ in frame.hardware] if frame else [],
                         dtype=np.int32).reshape(-1, 7).view(hwtracker.INPUT_FACE).ravel()
        sw_faces = frame.supplementary if frame else []
        results = tracker.update(
            faces,
            fp_filter=replay_filter(frame, sw_threshold, rescale_only),
            sw_detect=(lambda free, sw_faces=sw_faces:
                       [dict(zip(hwtracker.FACE_FIELDS, f)) for f in sw_faces])
            if supplementary else None,
        )
        yield number, results


def as_rows(frame_results):
    """[(frame, index, 19 fields...)] as the replay tool's CSV writes them."""
    rows = []
    for number, results in frame_results:
        for index, record in enumerate(np.asarray(results)):
            rows.append((number, index) + tuple(int(v) for v in record.tolist()))
    return rows


def parse_replay_csv(text):
    lines = text.strip().splitlines()
    header = lines[0].split(",")
    assert header == ["frame", "index", *hwtracker.RESULT_FIELDS]
    return [tuple(int(v) for v in line.split(",")) for line in lines[1:]]
