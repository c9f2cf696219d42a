#!/usr/bin/env python3
"""Writes a clip's frames darkened, the light rising from 15% to 65% and
falling again over the clip (Motion JPEG): a dark start with changing
light, for measure_video_run.py.

  darken_clip.py INPUT OUTPUT.avi"""
import math
import sys

import cv2


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    source = cv2.VideoCapture(sys.argv[1])
    frames = int(source.get(cv2.CAP_PROP_FRAME_COUNT))
    fps = source.get(cv2.CAP_PROP_FPS) or 25.0
    writer = None
    n = 0
    while True:
        ok, frame = source.read()
        if not ok:
            break
        n += 1
        if writer is None:
            writer = cv2.VideoWriter(sys.argv[2],
                                     cv2.VideoWriter_fourcc(*'MJPG'), fps,
                                     (frame.shape[1], frame.shape[0]))
        light = 0.15 + 0.5 * (1 - math.cos(n / max(frames, n) * 2 * math.pi)) / 2
        writer.write(cv2.convertScaleAbs(frame, alpha=light, beta=0))
    if writer is None:
        raise SystemExit(sys.argv[1] + ': no frame')
    writer.release()


if __name__ == '__main__':
    main()
