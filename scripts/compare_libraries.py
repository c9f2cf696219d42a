#!/usr/bin/python3
"""Runs the same random scenes against one build of libhwtracker and writes a
transcript of everything a caller can observe: every return code, every
result record field by field, every callback call with its arguments, and
every trace line's tag and text (not its source line, which moves with
edits). Two builds that keep their results write identical transcripts.

    compare_libraries.py run --seed S --frames N [--first A --last B] [--full] OUT
        (HWTRACKER_LIBRARY names the library; without --full, OUT holds one
        line per scene with the length and SHA-256 of its transcript)
    compare_libraries.py diff A B
        prints the first difference of two transcripts, or that they match

Scenes draw from their own random stream (seed and scene number), so a
range of scenes can run in a process of its own with the same transcript.
Callbacks never call back into the tracker.
"""

import argparse
import hashlib
import ctypes
import os
import random
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))

from hwtracker import _library, capture_trace  # noqa: E402

I32_MIN, I32_MAX = -(2**31), 2**31 - 1
MAX_FACES = 35
RESULT_FIELDS = (
    "nDtFaceID", "nDstID_HW", "nDstID_IM", "TrackID", "nDtConf", "nVerifiedConf",
    "nConf_SW_FP", "nConf_SW_IM", "Conf", "Status", "Hold", "Continue", "History",
    "Pose", "Angle", "Size", "CenterX", "CenterY", "DetType",
)  # fmt: skip
FACE_FIELDS = ("FaceID", "Conf", "Pose", "Angle", "Size", "CenterX", "CenterY")

i32 = ctypes.c_int32
p = ctypes.c_void_p
FaceArray = i32 * (7 * MAX_FACES)
ResultRecord = i32 * 19
FILTER_FN = ctypes.CFUNCTYPE(i32, i32, i32, i32, i32, i32, i32, i32, p, p, i32)
DETECT_FN = ctypes.CFUNCTYPE(None, p, p, i32, p)


class Callbacks(ctypes.Structure):
    _fields_ = [("userData", p), ("pfnFPFilter", p), ("pfnSwDetect", p)]


def clamp(value):
    return I32_MIN if value < I32_MIN else I32_MAX if value > I32_MAX else value


def mix(*values):
    """A fixed 32-bit hash of integers (Python's own hash is not needed)."""
    h = 0x9E3779B9
    for v in values:
        h = ((h ^ (v & 0xFFFFFFFF)) * 0x01000193) & 0xFFFFFFFF
        h ^= h >> 15
        h = (h * 0x2C1B3C6D) & 0xFFFFFFFF
        h ^= h >> 12
    return h


def pick_int(rng, typical):
    """A value from the typical range, or an edge or an int32 limit."""
    r = rng.random()
    if r < 0.75:
        return rng.randint(*typical)
    if r < 0.9:
        return rng.choice((0, 1, -1, 2, typical[0] - 1, typical[1] + 1))
    return rng.choice((I32_MIN, I32_MIN + 1, I32_MAX, I32_MAX - 1, I32_MAX // 2, I32_MIN // 3))


def pick_float(rng, typical):
    r = rng.random()
    if r < 0.75:
        return rng.uniform(*typical)
    if r < 0.9:
        return rng.choice((0.0, 1.0, -1.0, 0.5, 2.0, 1e-7, 60.0, 180.0, 360.0))
    return rng.choice((float("inf"), -float("inf"), float("nan"), 3.4e38, -3.4e38, 1e30, 2**31))


class Lib:
    def __init__(self):
        self.lib = lib = _library.library()
        self.f = lib
        extra = {
            "HWTracker_SetDetectCount": (i32, (p, i32)),
            "HWTracker_SetDetectResult": (i32, (p, i32, p)),
            "HWTHandle_Execute": (i32, (p, p, p, i32)),
            "HWT_ExecuteMain": (i32, (p, p, p, i32)),
            "resetTracker": (i32, (p,)),
            "deleteHoldInfo": (i32, (p,)),
        }
        for name, (restype, argtypes) in extra.items():
            function = lib.cdll[name]
            function.restype, function.argtypes = restype, argtypes
            setattr(self, name, function)
        prop = lib.symbol("property_set")
        prop.restype, prop.argtypes = ctypes.c_int, (ctypes.c_char_p, ctypes.c_char_p)
        self.property_set = prop


class Scene:
    """One tracker's life: creation, tuning, frames, resets; all of it drawn
    from the scene's own random stream."""

    def __init__(self, lib, out, seed, number, frames):
        self.lib, self.out, self.number, self.frames = lib, out, number, frames
        self.rng = random.Random(f"{seed}:{number}:body")
        self.frame = -1
        self.trace = None
        self.trace_seen = 0

    # ----- transcript -----------------------------------------------------

    def emit(self, text):
        self.drain()
        self.out.write(f"S{self.number} F{self.frame} {text}\n")

    def drain(self):
        trace = self.trace
        if trace is not None and self.trace_seen < len(trace):
            w = self.out.write
            for line in trace[self.trace_seen:]:
                w(f"S{self.number} F{self.frame} trace tag={line.tag} level={line.level} text={line.text}\n")
            self.trace_seen = len(trace)

    # ----- callbacks --------------------------------------------------------

    def fp_filter(self, face_id, conf, pose, angle, size, cx, cy, out, _user, held):
        face = [face_id, conf, pose, angle, size, cx, cy]
        h = mix(self.salt, *face, held)
        r = h % 100
        m = self.filter_mix
        kind = "keep"
        if r < m[0]:
            kind, face[1] = "reject", (I32_MIN if h & 256 else clamp(self.tol_conf - 1 - (h >> 20) % 50))
        elif r < m[1]:
            kind, face[1] = "rescore", clamp(conf + ((h >> 8) % 801) - 400)
        elif r < m[2]:
            kind = "change"
            face[1] = clamp(conf + 100)
            face[4] = clamp(size + ((h >> 9) % 21) - 10)
            face[5] = clamp(cx + ((h >> 13) % 31) - 15)
            face[6] = clamp(cy - ((h >> 17) % 31) + 15)
            if h & 1:
                face[0] = clamp(face_id + 1000)
            if h & 2:
                face[3] = clamp(angle + 90)
        elif r < m[3]:
            kind, face[1] = "extreme", (I32_MAX if h & 4 else I32_MIN + 1)
        is_hw = 0 if (h >> 24) % 10 == 0 else 1
        (i32 * 8).from_address(out)[:] = face + [is_hw]
        answer = int((h >> 3) % 3) - 1
        self.emit(
            f"cb filter in={face_id},{conf},{pose},{angle},{size},{cx},{cy} held={held} "
            f"{kind} out={','.join(map(str, face))},{is_hw} ret={answer}"
        )
        return answer

    def sw_detect(self, count, faces, free_slots, _user):
        rng = random.Random(mix(self.salt, self.frame, free_slots))
        r = rng.random()
        if r < 0.1:
            self.emit(f"cb detect free={free_slots} stores nothing")
            return
        written = min(MAX_FACES, rng.choice((0, 1, 2, 3, free_slots, free_slots + 1, free_slots + 3)))
        written = max(0, written)
        buffer = (i32 * (7 * MAX_FACES)).from_address(faces)
        values = []
        tracks = self.people
        for k in range(written):
            if tracks and rng.random() < 0.6:
                person = tracks[rng.randrange(len(tracks))]
                x, y, s = person["x"], person["y"], person["s"]
                face = [900 + k, rng.randint(0, 1200), 0, person["a"], clamp(s + rng.randint(-5, 5)),
                        clamp(x + rng.randint(-8, 8)), clamp(y + rng.randint(-8, 8))]  # fmt: skip
            else:
                face = [900 + k, rng.randint(-5, 1200), rng.randint(0, 3), rng.randint(-30, 30),
                        rng.randint(1, 400), rng.randint(0, 2000), rng.randint(0, 2000)]  # fmt: skip
            values += face
        buffer[: len(values)] = values
        reported = written
        if rng.random() < 0.1:
            reported = rng.choice((written + 2, MAX_FACES, MAX_FACES + 5, -1, I32_MAX))
        ctypes.c_int32.from_address(count).value = reported
        self.emit(f"cb detect free={free_slots} wrote={written} count={reported} faces={values}")

    # ----- the scene ---------------------------------------------------------

    def run(self):
        rng = self.rng
        lib = self.lib
        self.salt = rng.getrandbits(32)
        self.style = rng.choice(("drift", "drift", "crowd", "grid", "random", "limits"))
        self.filter_mix = sorted(rng.randint(0, 100) for _ in range(4))
        self.tol_conf = rng.choice((500, 640, 0, 1000))
        use_filter = rng.random() < 0.6
        use_detect = rng.random() < 0.35
        self.callbacks = Callbacks(None, None, None)
        self.filter_fn = FILTER_FN(self.fp_filter)
        self.detect_fn = DETECT_FN(self.sw_detect)
        if use_filter:
            self.callbacks.pfnFPFilter = ctypes.cast(self.filter_fn, p).value
        if use_detect:
            self.callbacks.pfnSwDetect = ctypes.cast(self.detect_fn, p).value
        if rng.random() < 0.15:
            self.callbacks_arg = None
        else:
            self.callbacks_arg = ctypes.byref(self.callbacks)
        # The logging properties are read as a tracker is created.
        level = rng.choice((b"2", b"2", b"0", b"1", b"5"))
        mask = rng.choice((b"65535", b"65535", b"1", b"0", b"-1"))
        lib.property_set(b"persist.camera.imglib.logs", level)
        lib.property_set(b"persist.camera.imglib.logsMod", mask)
        r = rng.random()
        if r < 0.55:
            self.capacity = rng.randint(1, MAX_FACES)
        elif r < 0.97:
            self.capacity = rng.choice((1, 2, 3, 5, 8, 34, 35, 35))
        else:  # refused: the scene goes on with a null handle
            self.capacity = rng.choice((0, 36, -1, I32_MIN, I32_MAX))
        traced = rng.random() < 0.25
        self.emit(
            f"scene style={self.style} capacity={self.capacity} filter={use_filter} detect={use_detect} "
            f"record={self.callbacks_arg is not None} traced={traced} logs={level.decode()} mask={mask.decode()}"
        )
        if traced:
            with capture_trace() as lines:
                self.trace, self.trace_seen = lines, 0
                self.body()
                self.drain()
                self.trace = None
        else:
            self.body()

    def body(self):
        rng, f = self.rng, self.lib.f
        handle = f.HWTracker_CreateHandle(self.capacity)
        self.emit(f"create {'handle' if handle else 'null'}")
        results = f.HWTracker_CreateResultHandle()
        self.handle, self.results = handle, results
        self.people = []
        self.next_id = 0
        self.blank = 0
        if handle:
            self.tune(rng.random() < 0.8)
        self.record_out = ResultRecord()
        self.faces = FaceArray()
        for frame in range(self.frames):
            self.frame = frame
            self.step()
        self.frame = self.frames
        self.emit(f"delete results={f.HWTracker_DeleteResultHandle(results)} handle={f.HWTracker_DeleteHandle(handle)}")

    def tune(self, often):
        rng, f, h = self.rng, self.lib.f, self.handle
        chance = 0.6 if often else 0.15
        calls = [
            ("HWTracker_SetHoldCount", lambda: (pick_int(rng, (0, 12)),)),
            ("HWTracker_SetDelayCount", lambda: (pick_int(rng, (0, 6)),)),
            ("HWTracker_SetDeviceOrientation", lambda: (rng.choice((-1, 0, 90, 180, 270, pick_int(rng, (-360, 720)))),)),
            ("HWTracker_SetAngleDiffForStrictThresholds", lambda: (pick_int(rng, (0, 180)),)),
            ("HWTracker_SetSwThresholds", lambda: tuple(pick_int(rng, (300, 900)) for _ in range(3))),
            ("HWTracker_SetStrictSwThresholds", lambda: tuple(pick_int(rng, (300, 900)) for _ in range(3))),
            ("HWTracker_SetFaceLinkTolerance",
             lambda: (pick_float(rng, (0.2, 3.0)), pick_float(rng, (0.1, 1.0)), pick_float(rng, (1.0, 4.0)),
                      pick_float(rng, (0.0, 180.0)))),
            ("HWTracker_SetFilterExemptFaceLinkTolerance",
             lambda: tuple(pick_float(rng, (0.0, 3.0)) for _ in range(4))),
        ]  # fmt: skip
        for name, make in calls:
            if rng.random() < chance:
                args = make()
                code = getattr(f, name)(h, *args)
                self.emit(f"set {name} {args!r} rc={code}")
        for name, n, kind in (
            ("HWTracker_GetHoldCount", 1, i32), ("HWTracker_GetDelayCount", 1, i32),
            ("HWTracker_GetDeviceOrientation", 1, i32), ("HWTracker_GetAngleDiffForStrictThresholds", 1, i32),
            ("HWTracker_GetSwThresholds", 3, i32), ("HWTracker_GetStrictSwThresholds", 3, i32),
            ("HWTracker_GetFaceLinkTolerance", 4, ctypes.c_float),
            ("HWTracker_GetFilterExemptFaceLinkTolerance", 4, ctypes.c_float),
        ):  # fmt: skip
            values = [kind() for _ in range(n)]
            code = getattr(f, name)(h, *[ctypes.byref(v) for v in values])
            self.emit(f"get {name} rc={code} {[v.value for v in values]!r}")

    # ----- faces ------------------------------------------------------------

    def spawn(self, rng):
        self.next_id += 1
        style = self.style
        if style == "limits":
            s = rng.choice((1, 2, 100, 2**20, 2**30, I32_MAX, 0, -5))
            x = rng.choice((I32_MAX - rng.randint(0, 300), I32_MIN + rng.randint(0, 300), rng.randint(-2000, 2000)))
            y = rng.choice((I32_MAX - rng.randint(0, 300), I32_MIN + rng.randint(0, 300), rng.randint(-2000, 2000)))
        else:
            s = rng.randint(20, 300)
            x, y = rng.randint(0, 1920), rng.randint(0, 1080)
        return {"id": self.next_id, "x": x, "y": y, "s": s, "a": rng.choice((0, 0, 10, -20, 45, 90, 170)),
                "vx": rng.randint(-12, 12), "vy": rng.randint(-12, 12), "p": rng.randint(0, 3),
                "c": rng.randint(3, 9), "miss": rng.random() * 0.3}  # fmt: skip

    def detections(self):
        rng = self.rng
        style = self.style
        if style == "random":
            n = rng.randint(0, min(self.capacity_limit(), 12))
            return [[rng.randint(0, 50), rng.randint(-1, 10), rng.randint(-1, 4), rng.randint(-200, 400),
                     rng.randint(-3, 500), rng.randint(-100, 2100), rng.randint(-100, 2100)] for _ in range(n)]  # fmt: skip
        if style == "grid":
            # Faces on a grid, every neighbour at the same distance: ties.
            if self.frame == 0 or rng.random() < 0.05:
                self.grid = (rng.randint(2, 7), rng.randint(1, 6), rng.choice((40, 60, 64, 100)),
                             rng.choice((0.25, 0.5, 1.0, 1.1, 1.5)), rng.randint(0, 500), rng.randint(0, 500))  # fmt: skip
            cols, rows, size, gap, x0, y0 = self.grid
            step = max(1, int(size * gap))
            out = []
            for r in range(rows):
                for c in range(cols):
                    if rng.random() < 0.85:
                        jitter = rng.choice((0, 0, 0, step, -step)) if rng.random() < 0.1 else 0
                        out.append([len(out), rng.choice((5, 9, 9, 7)), 0, 0, size,
                                    x0 + c * step + jitter, y0 + r * step])  # fmt: skip
            return out[: self.capacity_limit()]
        # drift, crowd, limits: people that move, appear and leave.
        people = self.people
        want = {"drift": 6, "crowd": 30, "limits": 5}[style]
        if len(people) < want and rng.random() < 0.3:
            person = self.spawn(rng)
            if style == "crowd" and people:
                # Within link range of somebody else.
                other = people[rng.randrange(len(people))]
                spread = max(1, other["s"])
                person["x"] = clamp(other["x"] + rng.randint(-spread, spread))
                person["y"] = clamp(other["y"] + rng.randint(-spread, spread))
                person["s"] = max(4, other["s"] + rng.randint(-10, 10))
            people.append(person)
        if people and rng.random() < 0.03:
            people.pop(rng.randrange(len(people)))
        out = []
        for person in people:
            person["x"] = clamp(person["x"] + person["vx"])
            person["y"] = clamp(person["y"] + person["vy"])
            if rng.random() < 0.05:
                person["vx"], person["vy"] = rng.randint(-15, 15), rng.randint(-15, 15)
            if rng.random() < person["miss"]:
                continue
            jitter = 0 if style == "limits" else rng.randint(-3, 3)
            out.append([person["id"] % 100, person["c"] if rng.random() < 0.9 else rng.randint(0, 9),
                        person["p"], person["a"] + rng.choice((0, 0, 0, 5, -5, 70)),
                        clamp(person["s"] + jitter), clamp(person["x"] + jitter), clamp(person["y"] - jitter)])  # fmt: skip
        rng.shuffle(out)
        return out[: self.capacity_limit()]

    def capacity_limit(self):
        return max(0, min(self.capacity, MAX_FACES))

    # ----- one frame ---------------------------------------------------------

    def step(self):
        rng, lib, f = self.rng, self.lib, self.lib.f
        handle, results = self.handle, self.results
        # Runs of empty frames: idle frames, tracks held and dropped.
        if self.blank > 0:
            self.blank -= 1
            faces = []
        else:
            faces = self.detections()
            if rng.random() < 0.02:
                self.blank = rng.randint(1, 12)
        count = len(faces)
        r = rng.random()
        if r < 0.02:
            count = rng.choice((count + 1, self.capacity + 1, -1, I32_MAX))
        flat = [v for face in faces for v in face][: 7 * MAX_FACES]
        self.faces[: len(flat)] = flat
        how = rng.random()
        if how < 0.9:
            code = f.HWTracker_SetAllDetectResult(handle, count, self.faces if count else None)
            self.emit(f"input all count={count} faces={faces} rc={code}")
        else:
            # One face at a time, now and then not every index: the
            # indices left out read whatever the table holds.
            code = lib.HWTracker_SetDetectCount(handle, count)
            indices = list(range(len(faces) + (1 if rng.random() < 0.2 else 0)))
            if rng.random() < 0.4:
                indices = [i for i in indices if rng.random() < 0.6]
                rng.shuffle(indices)
            codes = []
            record = (i32 * 7)()
            for index in indices:
                record[:] = faces[index] if index < len(faces) else faces[0] if faces else [0] * 7
                codes.append(lib.HWTracker_SetDetectResult(handle, index, record))
            self.emit(f"input each count={count} rc={code} faces={faces} indices={indices} rcs={codes}")
        # Rarely no result handle: refused, and nothing may change.
        target = results if rng.random() > 0.003 else None
        which = rng.random()
        if which < 0.94:
            code = f.HWTracker_Execute(handle, target, rng.randint(-5, 5), 0, 0, 7, self.callbacks_arg)
            name = "Execute"
        elif which < 0.98:
            code = lib.HWTHandle_Execute(handle, target, self.callbacks_arg, 0)
            name = "HandleExecute"
        else:
            code = lib.HWT_ExecuteMain(handle, target, self.callbacks_arg, 0)
            name = "ExecuteMain"
        self.emit(f"run {name} rc={code}")
        n = i32()
        code = f.HWTracker_GetConsistentCount(results, ctypes.byref(n))
        self.emit(f"count rc={code} n={n.value}")
        out = self.record_out
        for index in range(n.value + (1 if rng.random() < 0.05 else 0)):
            code = f.HWTracker_GetConsistentResult(results, index, out)
            fields = " ".join(f"{name}={v}" for name, v in zip(RESULT_FIELDS, out))
            self.emit(f"r{index} rc={code} {fields}")
        # Between frames, now and then: resets, clean-up, new tuning.
        r = rng.random()
        if r < 0.015:
            self.emit(f"ResetTracking rc={f.HWTracker_ResetTracking(handle)}")
        elif r < 0.02:
            self.emit(f"resetTracker rc={lib.resetTracker(handle)}")
        elif r < 0.03:
            self.emit(f"deleteHoldInfo rc={lib.deleteHoldInfo(handle)}")
        elif r < 0.035:
            capacity = self.capacity if rng.random() < 0.7 else rng.randint(0, 36)
            f.HWTRHandle_InitializeParameter(handle, capacity)
            self.emit(f"InitializeParameter capacity={capacity}")
        elif r < 0.045 and handle:
            self.tune(False)


def scene_lengths(seed, frames):
    """Frames of every scene, drawn until the total reaches frames."""
    lengths, total = [], 0
    while total < frames:
        rng = random.Random(f"{seed}:{len(lengths)}:length")
        n = rng.choice((rng.randint(1, 20), rng.randint(20, 200), rng.randint(200, 800)))
        n = min(n, frames - total)
        lengths.append(n)
        total += n
    return lengths


class SceneText:
    """Collects a scene's transcript in memory."""

    def __init__(self):
        self.parts = []
        self.write = self.parts.append


def run(args):
    for key in ("HOST_PROPERTY_FILE", "CORVIX_DBG_ENABLE"):
        os.environ.pop(key, None)
    lib = Lib()
    lengths = scene_lengths(args.seed, args.frames)
    last = len(lengths) if args.last is None else min(args.last, len(lengths))
    with open(args.out, "w", buffering=1 << 20) as out:
        for number in range(args.first, last):
            if args.full:
                Scene(lib, out, args.seed, number, lengths[number]).run()
                continue
            # A scene's transcript stands in the file as its length and
            # digest; the full text of a scene is a run with --full away.
            collected = SceneText()
            Scene(lib, collected, args.seed, number, lengths[number]).run()
            text = "".join(collected.parts).encode()
            out.write(f"S{number} frames={lengths[number]} bytes={len(text)} sha256={hashlib.sha256(text).hexdigest()}\n")
            out.flush()  # a crash leaves the scenes before it on record



def plan(args):
    lengths = scene_lengths(args.seed, args.frames)
    print(len(lengths), sum(lengths))


def diff(args):
    with open(args.a, "rb") as a, open(args.b, "rb") as b:
        number = 0
        for line_a in a:
            line_b = b.readline()
            number += 1
            if line_a != line_b:
                break
        else:
            line_b = b.readline()
            if not line_b:
                return 0
            line_a = b""
            number += 1
    show = lambda line: line.decode("utf-8", "replace").rstrip("\n") or "(end of transcript)"  # noqa: E731
    la, lb = show(line_a), show(line_b)
    where = la.split(" ", 2)[:2] if line_a else lb.split(" ", 2)[:2]
    # The field: the record (a result row, a callback, a call) and the
    # first word of the line that differs.
    wa, wb = la.split(" "), lb.split(" ")
    record = " ".join(wa[2:4] if wa[2:3] == ["cb"] else wa[2:3])
    field = record
    for x, y in zip(wa, wb):
        if x != y:
            field = f"{record}: {x.split('=', 1)[0]}"
            break
    print(f"first difference at transcript line {number}: scene {where[0][1:]}, frame {where[1][1:]}, field {field}")
    print(f"  {args.name_a}: {la}")
    print(f"  {args.name_b}: {lb}")
    return 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    r = sub.add_parser("run")
    r.add_argument("--seed", type=int, default=1)
    r.add_argument("--frames", type=int, default=100000)
    r.add_argument("--first", type=int, default=0)
    r.add_argument("--last", type=int)
    r.add_argument("--full", action="store_true", help="the full transcript, not a digest per scene")
    r.add_argument("out")
    q = sub.add_parser("plan", help="prints the number of scenes and frames")
    q.add_argument("--seed", type=int, default=1)
    q.add_argument("--frames", type=int, default=100000)
    d = sub.add_parser("diff")
    d.add_argument("a")
    d.add_argument("b")
    d.add_argument("--name-a", default="a")
    d.add_argument("--name-b", default="b")
    args = parser.parse_args()
    if args.command == "run":
        run(args)
    elif args.command == "plan":
        plan(args)
    else:
        sys.exit(diff(args))


if __name__ == "__main__":
    main()
