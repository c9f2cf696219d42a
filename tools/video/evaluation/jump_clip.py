#!/usr/bin/env python3
"""Builds a clip of fast jumps with motion blur from the astronaut
photograph (python3-skimage), and its truth as key frames: the face
drifts 3 pixels a frame and every 15th frame jumps to a random place,
smeared across 21 pixels in that frame and the next. For
measure_video_run.py.

  jump_clip.py OUTPUT.avi OUTPUT.keys.txt"""
import sys

import cv2
import numpy as np

PHOTO = '/usr/lib/python3/dist-packages/skimage/data/astronaut.png'
FACE = (177 + 46.5, 67 + 46.5, 93.0)  # centre and side in the photograph


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    photo = cv2.imread(PHOTO)
    if photo is None:
        raise SystemExit(PHOTO + ': cannot read (python3-skimage)')
    width, height, frames = 640, 480, 120
    writer = cv2.VideoWriter(sys.argv[1], cv2.VideoWriter_fourcc(*'MJPG'),
                             25, (width, height))
    rng = np.random.default_rng(3)
    cx, cy, side = 200.0, 240.0, 110.0
    smear = np.full((1, 21), 1 / 21)
    with open(sys.argv[2], 'w') as keys:
        keys.write('# The astronaut jumping; one shot.\n')
        keys.write('# Shots: 1-%d\n' % frames)
        for n in range(1, frames + 1):
            if n % 15 == 0:
                cx, cy = rng.uniform(120, 520), rng.uniform(150, 330)
            else:
                cx += 3
            s = side / FACE[2]
            move = np.array([[s, 0, cx - s * FACE[0]], [0, s, cy - s * FACE[1]]])
            frame = cv2.warpAffine(photo, move, (width, height),
                                   borderMode=cv2.BORDER_REFLECT)
            if n % 15 in (0, 1):
                frame = cv2.filter2D(frame, -1, smear)
            writer.write(frame)
            keys.write('%d,1,%.1f,%.1f,%.1f,%.1f,1\n' %
                       (n, cx - side / 2, cy - side * 0.55, side,
                        side * 1.15))
    writer.release()


if __name__ == '__main__':
    main()
