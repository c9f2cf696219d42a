#!/usr/bin/python3
"""Tracks the faces of a video: OpenCV's face cascade as the detector, the
ready image re-check (hwtracker.filters.ImageRecheck: a second cascade
judging each whole box in the frame, held ones too) as the tracker's
false-positive filter, and an annotated copy of the video as the output.

    python3 python/examples/track_video.py                # Megamind.avi from opencv-doc
    python3 python/examples/track_video.py clip.mp4 -o tracked.mp4 --max-frames 100

Needs python3-opencv, opencv-data (the cascades) and, for the default clip,
opencv-doc. Drawn: every raw detection as a thin grey box, every track with
an identifier in its own colour (solid while CONSIST, thin while held
or unconfirmed), rejected new faces as a red cross.
"""

import argparse
import sys
import time
from pathlib import Path

import cv2
import numpy as np

import hwtracker
from hwtracker import Status

DEFAULT_VIDEO = Path("/usr/share/doc/opencv-doc/examples/data/Megamind.avi")
# The cascade's level weights run from about -2 to 9 on this kind of video;
# 0..6 spreads them over the detector's 0..9 scale (6 and more is a 9).
DETECTOR_SCORES = (0.0, 6.0)


def colour(identifier):
    hue = (identifier * 47) % 180
    bgr = cv2.cvtColor(np.uint8([[[hue, 220, 255]]]), cv2.COLOR_HSV2BGR)[0, 0]
    return tuple(int(c) for c in bgr)


def draw(frame, boxes, results, number):
    for x, y, w, h in boxes:
        cv2.rectangle(frame, (int(x), int(y)), (int(x + w), int(y + h)), (160, 160, 160), 1)
    for track in results:
        if any(np.isnan(track.box)):
            continue
        x, y, w, h = (int(round(v)) for v in track.box)
        if track.identifier <= 0:  # a new face the filter rejected
            cv2.drawMarker(frame, (x + w // 2, y + h // 2), (0, 0, 255), cv2.MARKER_TILTED_CROSS, 16, 2)
            continue
        if track.status == Status.INVALID:
            continue
        confirmed = track.status == Status.CONSIST
        c = colour(track.identifier)
        cv2.rectangle(frame, (x, y), (x + w, y + h), c, 3 if confirmed else 1)
        label = f"{track.identifier} {track.status.name}"
        cv2.putText(frame, label, (x, max(y - 6, 12)), cv2.FONT_HERSHEY_SIMPLEX, 0.55, c, 2)
    cv2.putText(frame, f"frame {number}", (8, 20), cv2.FONT_HERSHEY_SIMPLEX, 0.6, (255, 255, 255), 2)
    legend = "grey: cascade detections  thick: CONSIST  thin: held or unconfirmed  red x: rejected"
    bottom = frame.shape[0]
    cv2.rectangle(frame, (0, bottom - 26), (frame.shape[1], bottom), (0, 0, 0), cv2.FILLED)
    cv2.putText(frame, legend, (8, bottom - 9), cv2.FONT_HERSHEY_SIMPLEX, 0.42, (230, 230, 230), 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("video", nargs="?", default=str(DEFAULT_VIDEO))
    parser.add_argument("-o", "--output", default="tracked.mp4", help="annotated video (.mp4 or .avi)")
    parser.add_argument("--max-frames", type=int, default=0, help="stop after this many frames")
    parser.add_argument("--hold-count", type=int, default=8, help="frames a lost face is held")
    args = parser.parse_args()

    capture = cv2.VideoCapture(args.video)
    if not capture.isOpened():
        sys.exit(f"track_video: cannot read {args.video}")
    fps = capture.get(cv2.CAP_PROP_FPS) or 25.0
    size = (int(capture.get(cv2.CAP_PROP_FRAME_WIDTH)), int(capture.get(cv2.CAP_PROP_FRAME_HEIGHT)))
    fourcc = cv2.VideoWriter_fourcc(*("MJPG" if args.output.endswith(".avi") else "mp4v"))
    writer = cv2.VideoWriter(args.output, fourcc, fps, size)
    if not writer.isOpened():
        sys.exit(f"track_video: cannot write {args.output}")

    cascade = cv2.CascadeClassifier(hwtracker.filters.find_cascade("haarcascade_frontalface_default.xml"))
    recheck = hwtracker.filters.ImageRecheck()
    tracker = hwtracker.Tracker(capacity=10, hold_count=args.hold_count, delay_count=1,
                                box_format="xywh", score_range=DETECTOR_SCORES)
    identifiers, frames, tracker_seconds = set(), 0, 0.0
    while args.max_frames <= 0 or frames < args.max_frames:
        ok, image = capture.read()
        if not ok:
            break
        frames += 1
        gray = cv2.equalizeHist(cv2.cvtColor(image, cv2.COLOR_BGR2GRAY))
        boxes, _, weights = cascade.detectMultiScale3(
            gray, scaleFactor=1.1, minNeighbors=3, minSize=(30, 30), outputRejectLevels=True)
        boxes = np.asarray(boxes, dtype=np.float64).reshape(-1, 4)[: tracker.capacity]
        scores = np.clip(np.ravel(weights)[: len(boxes)], *DETECTOR_SCORES)  # the range's ends

        start = time.perf_counter()
        results = tracker.update(boxes, scores=scores, fp_filter=recheck.with_image(image))
        tracker_seconds += time.perf_counter() - start
        identifiers.update(results.confirmed().identifier.tolist())
        draw(image, boxes, results, frames)
        writer.write(image)
        if frames % 50 == 0:
            print(f"track_video: {frames} frames, {len(identifiers)} tracks confirmed", file=sys.stderr)

    writer.release()
    tracker.close()
    print(f"{frames} frames to {args.output}: {len(identifiers)} tracks confirmed "
          f"({sorted(identifiers)}), {recheck.calls} filter re-checks, "
          f"{1e3 * tracker_seconds / max(frames, 1):.2f} ms per frame in update() with its filter")
    return 0


if __name__ == "__main__":
    sys.exit(main())
