"""Recordings: the CSV files the replay, tune and video tools read and write.

One line per detection or event (see docs/replay.md)::

    frame,hw,FaceID,Conf,Pose,Angle,Size,CenterX,CenterY[,FilterConf]
    frame,sw,FaceID,Conf,Pose,Angle,Size,CenterX,CenterY
    frame,held,FaceID,Conf,Pose,Angle,Size,CenterX,CenterY,FilterConf
    frame,orientation,Degrees
    frame,reset
    frame,frame

:func:`read` and :func:`write` read and write them; :func:`replay` plays one
through a :class:`~hwtracker.Tracker` exactly as ``hwtracker-replay`` does
with its default filter; :class:`Recorder` records a Python run, so that
``hwtracker-replay`` and ``hwtracker-tune`` can take it.
"""

import os
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, Iterator, List, Optional, Tuple

import numpy as np

from .detections import as_faces, round_half_away
from .records import FACE_FIELDS, INPUT_FACE, MAX_FACES, FilterFace

_I32_MIN, _I32_MAX = -(2**31), 2**31 - 1
SETTINGS_PREFIX = "# tracker:"

Face = Tuple[int, int, int, int, int, int, int]  # FaceID, Conf, Pose, Angle, Size, CenterX, CenterY


@dataclass
class Frame:
    """One frame of a recording. hardware: (face, FilterConf or None) with
    Conf on the detector's 0..9; supplementary: faces, Conf on the tracker's
    scale; held: (face, FilterConf), the filter's answers for held faces."""

    number: int
    hardware: List[Tuple[Face, Optional[int]]] = field(default_factory=list)
    supplementary: List[Face] = field(default_factory=list)
    held: List[Tuple[Face, int]] = field(default_factory=list)
    orientation: Optional[int] = None
    reset: bool = False

    def faces(self) -> np.ndarray:
        """The hardware faces as INPUT_FACE records."""
        rows = [face for face, _ in self.hardware]
        return np.array(rows, dtype=np.int32).reshape(-1, 7).view(INPUT_FACE).reshape(-1).copy()


@dataclass
class Recording:
    """A recording: its frames by number (frames without a line are empty),
    the first and last frame, and the tracker settings line it carries
    (command-line options, e.g. "--capacity=10 --hold-count=8"), or ""."""

    frames: Dict[int, Frame] = field(default_factory=dict)
    first: int = 0
    last: int = -1
    settings: str = ""

    def numbers(self) -> range:
        """Every frame number of the recording, first to last."""
        return range(self.first, self.last + 1)

    def frame(self, number: int) -> Frame:
        return self.frames.get(number) or Frame(number)

    def tracker_keywords(self) -> dict:
        """The settings line as Tracker keywords (the filter options, which
        are not the tracker's, left out: see :meth:`replay_options`)."""
        return settings_keywords(self.settings)[0]

    def replay_options(self) -> dict:
        """The settings line's filter options: {"filter": ..., "recheck_conf": ...}."""
        return settings_keywords(self.settings)[1]


# Options of the settings line: option -> (Tracker keyword, values, kind).
_SETTINGS = {
    "--capacity": ("capacity", 1, int),
    "--hold-count": ("hold_count", 1, int),
    "--delay-count": ("delay_count", 1, int),
    "--device-orientation": ("device_orientation", 1, int),
    "--angle-diff": ("angle_diff", 1, int),
    "--sw-thresholds": ("sw_thresholds", 3, int),
    "--strict-thresholds": ("strict_thresholds", 3, int),
    "--link-tolerance": ("link_tolerance", 4, float),
    "--filter-exempt-tolerance": ("filter_exempt_tolerance", 4, float),
}
_KEYWORD_OPTIONS = {keyword: option for option, (keyword, _, _) in _SETTINGS.items()}


def settings_keywords(line: str) -> Tuple[dict, dict]:
    """Tracker keywords and replay options from a settings line. Raises
    ValueError naming the option at fault."""
    keywords, replay_options = {}, {}
    for word in line.split():
        option, equals, value = word.partition("=")
        if option in _SETTINGS and equals:
            keyword, count, kind = _SETTINGS[option]
            parts = value.split(",")
            if len(parts) != count:
                raise ValueError(f"tracker settings: {option}: expected {count} values, got {value!r}")
            try:
                values = tuple(kind(p) for p in parts)
            except ValueError:
                raise ValueError(f"tracker settings: {option}: not a number list: {value!r}") from None
            keywords[keyword] = values[0] if count == 1 else values
        elif option == "--filter" and value in ("auto", "rescale", "none"):
            replay_options["filter"] = value
        elif option == "--no-filter" and not equals:
            replay_options["filter"] = "none"
        elif option == "--recheck-conf" and equals:
            replay_options["recheck_conf"] = "keep" if value == "keep" else _int(value, option)
        else:
            raise ValueError(f"tracker settings: unknown option {word}")
    return keywords, replay_options


def settings_line(keywords: dict) -> str:
    """A settings line for Tracker keywords (the inverse of
    :func:`settings_keywords`); keywords it does not know are left out."""
    words = []
    for keyword, value in keywords.items():
        option = _KEYWORD_OPTIONS.get(keyword)
        if option is None or value is None:
            continue
        if isinstance(value, (tuple, list)):
            text = ",".join(f"{v:g}" if isinstance(v, float) else str(int(v)) for v in value)
        else:
            text = str(int(value))
        words.append(f"{option}={text}")
    return " ".join(words)


def _int(text, what):
    try:
        value = int(text.strip(" \t"), 10)
    except ValueError:
        raise ValueError(f"{what}: {text!r} is not an integer") from None
    if not _I32_MIN <= value <= _I32_MAX:
        raise ValueError(f"{what}: {text!r} does not fit in 32 bits")
    return value


def read(path) -> Recording:
    """Reads a recording. A line that does not read raises ValueError as
    ``path:line: what is wrong``; frames must not go back."""
    path = Path(os.fspath(path))
    recording = Recording()
    leading = True
    last = None
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as file:
        for number, line in enumerate(file, 1):
            line = line.rstrip("\r\n")
            if number == 1:
                line = line.lstrip("\ufeff")
            stripped = line.strip(" \t")
            where = f"{path}:{number}"
            if not stripped or stripped.startswith("#"):
                if leading and stripped.startswith(SETTINGS_PREFIX):
                    if recording.settings:
                        raise ValueError(f"{where}: a second tracker settings line")
                    recording.settings = stripped[len(SETTINGS_PREFIX):].strip()
                    try:
                        settings_keywords(recording.settings)
                    except ValueError as error:
                        raise ValueError(f"{where}: {error}") from None
                continue
            fields = [f.strip(" \t") for f in line.split(",")]
            if fields[0].lower().startswith("frame"):
                continue
            leading = False
            if len(fields) < 2:
                raise ValueError(f"{where}: expected frame,source,... but found no comma")
            try:
                frame_number = _int(fields[0], "field 1 (frame)")
                if last is not None and frame_number < last:
                    raise ValueError(f"frame {frame_number} comes after frame {last}: frames must not go back")
                source = fields[1]
                counts = {"hw": (9, 10), "sw": (9, 9), "held": (10, 10), "orientation": (3, 3),
                          "reset": (2, 2), "frame": (2, 2)}  # fmt: skip
                if source not in counts:
                    raise ValueError(
                        f"unknown source {source!r} (expected hw, sw, held, orientation, reset or frame)"
                    )
                least, most = counts[source]
                if not least <= len(fields) <= most:
                    expected = str(least) if least == most else f"{least} or {most}"
                    raise ValueError(f"a {source} line has {expected} fields, this one has {len(fields)}")
                values = [_int(v, f"field {i + 3}") for i, v in enumerate(fields[2:])]
            except ValueError as error:
                raise ValueError(f"{where}: {error}") from None
            last = frame_number
            if not recording.frames and recording.last < recording.first:
                recording.first = frame_number
            recording.last = frame_number
            frame = recording.frames.setdefault(frame_number, Frame(frame_number))
            if source == "hw":
                frame.hardware.append((tuple(values[:7]), values[7] if len(values) > 7 else None))
            elif source == "sw":
                frame.supplementary.append(tuple(values))
            elif source == "held":
                frame.held.append((tuple(values[:7]), values[7]))
            elif source == "orientation":
                frame.orientation = values[0]
            elif source == "reset":
                frame.reset = True
    return recording


def write(path, recording: Recording) -> None:
    """Writes a recording in the format :func:`read` and the tools read."""
    path = Path(os.fspath(path))
    lines = ["# hwtracker recording\n"]
    if recording.settings:
        lines.append(f"{SETTINGS_PREFIX} {recording.settings}\n")
    lines.append("# frame,hw,FaceID,Conf(0..9),Pose,Angle,Size,CenterX,CenterY[,FilterConf]\n"
                 "# frame,sw,FaceID,Conf,Pose,Angle,Size,CenterX,CenterY\n"
                 "# frame,orientation,Degrees | frame,reset | frame,frame\n")
    if any(f.held for f in recording.frames.values()):
        lines.append("# frame,held,FaceID,Conf,Pose,Angle,Size,CenterX,CenterY,FilterConf\n")
    for number in recording.numbers():
        frame = recording.frames.get(number)
        empty = frame is None or not (frame.hardware or frame.supplementary or frame.held
                                      or frame.orientation is not None or frame.reset)
        if empty:
            if number in (recording.first, recording.last):
                lines.append(f"{number},frame\n")
            continue
        if frame.orientation is not None:
            lines.append(f"{number},orientation,{frame.orientation}\n")
        if frame.reset:
            lines.append(f"{number},reset\n")
        for face, conf in frame.hardware:
            extra = "" if conf is None else f",{conf}"
            lines.append(f"{number},hw,{','.join(map(str, face))}{extra}\n")
        for face in frame.supplementary:
            lines.append(f"{number},sw,{','.join(map(str, face))}\n")
        for face, conf in frame.held:
            lines.append(f"{number},held,{','.join(map(str, face))},{conf}\n")
    temporary = path.with_name(f".{path.name}.tmp")
    temporary.write_text("".join(lines))
    os.replace(temporary, path)


def stand_in_conf(conf: int, sw_threshold: int) -> int:
    """The replay tool's stand-in filter answer: Conf x 999 / (new-track
    threshold - 1), rounded (the tracker's Conf back onto 0..999)."""
    if sw_threshold - 1 <= 0:
        return conf
    return int(round_half_away(conf * 999.0 / (sw_threshold - 1)))


def replay_filter(frame: Frame, sw_threshold: int, mode: str = "auto", recheck_conf=0):
    """The filter hwtracker-replay gives one frame: a hardware face gets its
    recorded FilterConf (mode "auto"), else the stand-in; a held face gets
    its recorded answer, else recheck_conf ("keep": its own Conf)."""
    recorded, held = {}, {}
    for face, filter_conf in frame.hardware:
        key = face[:1] + face[2:]  # FaceID and geometry; Conf was converted
        recorded.setdefault(key, filter_conf)
    for face, filter_conf in frame.held:
        held.setdefault(tuple(face), filter_conf)

    def fp_filter(face: FilterFace) -> int:
        if face.held:
            found = held.get(tuple(face[:7])) if mode == "auto" else None
            if found is not None:
                return found
            return face.Conf if recheck_conf == "keep" else recheck_conf
        key = (face.FaceID, face.Pose, face.Angle, face.Size, face.CenterX, face.CenterY)
        found = recorded.get(key) if mode == "auto" else None
        return found if found is not None else stand_in_conf(face.Conf, sw_threshold)

    return fp_filter


def replay(recording, tracker=None, filter: Optional[str] = None, recheck_conf=None,
           supplementary: bool = True, **keywords) -> Iterator[tuple]:
    """Plays a recording (a path or a :class:`Recording`) through a Tracker
    as hwtracker-replay does, yielding (frame number, FrameResults) for
    every frame from the first to the last.

    The recording's settings line applies (as in the tool), then
    ``keywords`` (Tracker keywords) over it; or pass a ``tracker``.
    filter: "auto" (the tool's default: recorded answers, else the
    stand-in), "rescale" (the stand-in for every face) or "none";
    recheck_conf: the answer for a held face without a recorded one
    (default 0, or "keep")."""
    from .tracker import Tracker

    if not isinstance(recording, Recording):
        recording = read(recording)
    recorded_keywords, options = settings_keywords(recording.settings)
    mode = filter or options.get("filter", "auto")
    if mode not in ("auto", "rescale", "none"):
        raise ValueError(f'filter must be "auto", "rescale" or "none", not {mode!r}')
    if recheck_conf is None:
        recheck_conf = options.get("recheck_conf", 0)
    own = tracker is None
    if own:
        tracker = Tracker(**{**recorded_keywords, **keywords})
    elif keywords:
        raise TypeError("give a tracker or Tracker keywords, not both")
    try:
        for number in recording.numbers():
            frame = recording.frame(number)
            if frame.orientation is not None:
                tracker.device_orientation = frame.orientation
            if frame.reset:
                tracker.reset()
            faces = frame.faces()
            sw_faces = np.array(frame.supplementary[:MAX_FACES], dtype=np.int32).reshape(-1, 7)
            sw_faces = sw_faces.view(INPUT_FACE).reshape(-1).copy()
            fp_filter = ("none" if mode == "none"
                         else replay_filter(frame, tracker.sw_thresholds.sw, mode, recheck_conf))
            sw_detect = (lambda free, sw_faces=sw_faces: sw_faces) if supplementary else None
            yield number, tracker.update(faces, fp_filter=fp_filter, sw_detect=sw_detect)
    finally:
        if own:
            tracker.close()


class Recorder:
    """Records a Python run as a recording the tools replay::

        recorder = hwtracker.recording.Recorder(tracker)
        for boxes, scores in frames:
            results = recorder.update(boxes, scores=scores, fp_filter=filters.detections)
        recorder.save("run.csv")   # hwtracker-replay run.csv, hwtracker-tune run.csv gt.txt

    ``update`` takes what :meth:`Tracker.update` takes and runs it on the
    tracker, keeping the hardware faces, each filter answer (as FilterConf,
    held faces as ``held`` lines) and the supplementary faces reported. A
    filter that returns a face rather than a confidence is recorded by its
    Conf only, so such a run replays only approximately."""

    def __init__(self, tracker, first_frame: int = 1):
        self.tracker = tracker
        self.recording = Recording(first=first_frame, last=first_frame - 1)
        self.recording.settings = settings_line(tracker.settings())

    def update(self, faces=None, fp_filter=None, sw_detect=None, *, scores=None):
        from .tracker import DEFAULT_FILTER
        from . import filters

        tracker = self.tracker
        number = self.recording.last + 1
        frame = Frame(number)
        faces = as_faces(faces, "faces", tracker.box_format, tracker.score_range,
                         tracker.min_score, "detector", scores)
        if fp_filter is None:
            fp_filter = DEFAULT_FILTER
        if isinstance(fp_filter, filters.Filter):
            fp_filter = fp_filter.for_frame(tracker)
        answers, held = {}, []
        plain = fp_filter is filters.NONE or fp_filter == "none"

        def recording_filter(face):
            answer = fp_filter(face)
            conf = answer if isinstance(answer, (int, np.integer)) and not isinstance(answer, bool) \
                else getattr(answer, "Conf", None) if not isinstance(answer, dict) else answer.get("Conf")
            if conf is not None:
                if face.held:
                    held.append((tuple(int(v) for v in face[:7]), int(conf)))
                else:
                    key = (face.FaceID, face.Pose, face.Angle, face.Size, face.CenterX, face.CenterY)
                    answers.setdefault(key, int(conf))
            return answer

        reported = []

        def recording_detector(free_slots):
            found = as_faces(sw_detect(free_slots), "the faces sw_detect returned",
                             tracker.box_format, tracker.score_range, None, "tracker")
            reported.extend(tuple(int(v) for v in row) for row in found.tolist()[: max(free_slots, 0)])
            return found

        results = tracker.update(faces, fp_filter="none" if plain else recording_filter,
                                 sw_detect=recording_detector if sw_detect is not None else None)
        for row in faces.tolist():
            face = tuple(int(v) for v in row)
            key = face[:1] + face[2:]
            frame.hardware.append((face, None if plain else answers.get(key)))
        frame.held, frame.supplementary = held, reported
        self.recording.frames[number] = frame
        self.recording.last = number
        return results

    def save(self, path) -> None:
        write(path, self.recording)


__all__ = ["FACE_FIELDS", "Frame", "Recorder", "Recording", "read", "replay", "replay_filter",
           "settings_keywords", "settings_line", "stand_in_conf", "write"]
