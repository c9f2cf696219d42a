#!/usr/bin/env python3
"""Expands hand-drawn key-frame boxes into MOTChallenge truth, one row per
frame: between two keys of the same face the box moves linearly; a face's
keys must lie in one shot, so a run of keys ends where the face leaves."""
import sys


def read_keys(path):
    keys = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            frame, ident, left, top, width, height, flag = line.split(',')
            keys.setdefault(int(ident), []).append(
                (int(frame), float(left), float(top), float(width),
                 float(height), int(flag)))
    return keys


def shot_of(frame, shots):
    for i, (first, last) in enumerate(shots):
        if first <= frame <= last:
            return i
    return -1


def expand(keys, shots):
    rows = []
    for ident, points in keys.items():
        points.sort()
        for a, b in zip(points, points[1:]):
            if shot_of(a[0], shots) != shot_of(b[0], shots):
                continue  # the face left with the shot
            for frame in range(a[0], b[0]):
                t = (frame - a[0]) / (b[0] - a[0])
                box = [a[i] + t * (b[i] - a[i]) for i in range(1, 5)]
                rows.append((frame, ident, box, a[5]))
        for p in points:  # a shot's last key closes its run
            nxt = [q for q in points if q[0] > p[0]]
            if not nxt or shot_of(nxt[0][0], shots) != shot_of(p[0], shots):
                rows.append((p[0], ident, list(p[1:5]), p[5]))
    rows.sort(key=lambda r: (r[0], r[1]))
    return rows


def read_shots(path):
    """The '# Shots:' comment of the keys file: 2-98, 99-154, ..."""
    with open(path) as f:
        for line in f:
            if line.startswith('# Shots:'):
                spans = []
                for part in line.split(':', 1)[1].split(','):
                    part = part.strip().split(' ')[0].rstrip('.')
                    if '-' in part:
                        first, last = part.split('-')
                        spans.append((int(first), int(last)))
                return spans
    raise SystemExit(path + ': no "# Shots:" line')


def main():
    if len(sys.argv) != 3:
        raise SystemExit('usage: truth_from_keys.py KEYS OUTPUT')
    shots = read_shots(sys.argv[1])
    rows = expand(read_keys(sys.argv[1]), shots)
    with open(sys.argv[2], 'w') as out:
        for frame, ident, box, flag in rows:
            out.write('%d,%d,%.1f,%.1f,%.1f,%.1f,%d,-1,-1,-1\n' %
                      (frame, ident, box[0], box[1], box[2], box[3], flag))


if __name__ == '__main__':
    main()
