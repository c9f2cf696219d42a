#!/usr/bin/env python3
"""Runs hwtracker-video on a clip and counts, against hand truth, what a
viewer sees in three outputs made from the same detections: the
frontal cascade's own windows (a run with --filter=cascade), the boxes the
tracker was given (the landmark filter moves a window beside a face onto
it), SORT on each, and the tool's shown tracks (CONSIST, LOST_HW and
LOST_SW). The counting is face_figures.py's.

  measure_video_run.py TOOL CLIP TRUTH_KEYS [--goals=M,D,F] -- [TOOL OPTION...]

With --goals, the exit status says whether the tool met them: at most M
missed frames, D dropouts and F false boxes, no identifier across a cut,
and fewer of all three than SORT on the same boxes.

The keys file's '# Shots:' line gives the shots (for identities carried
across a cut); the truth is expanded from the keys as truth_from_keys.py
does. Prints a Markdown table."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import face_figures  # noqa: E402
import sort_baseline  # noqa: E402
import truth_from_keys  # noqa: E402

SHOWN = {2, 3, 4}  # CONSIST, LOST_HW, LOST_SW


def square(size, cx, cy):
    return (cx - size / 2.0, cy - size / 2.0, float(size), float(size))


def read_recording(path):
    """Hardware boxes per frame, and the number of frames."""
    raw = {}
    frames = 0
    with open(path) as f:
        for line in f:
            if line.startswith('#') or not line.strip():
                continue
            v = line.strip().split(',')
            frame = int(v[0])
            frames = max(frames, frame)
            if v[1] == 'hw':
                raw.setdefault(frame, []).append(
                    square(int(v[6]), int(v[7]), int(v[8])))
    return raw, frames


def read_results(path):
    shown = {}
    with open(path) as f:
        header = f.readline().strip().split(',')
        col = {name: i for i, name in enumerate(header)}
        for line in f:
            v = line.strip().split(',')
            if int(v[col['TrackID']]) <= 0 or int(v[col['Status']]) not in SHOWN:
                continue
            shown.setdefault(int(v[0]), []).append(
                (int(v[col['TrackID']]),
                 square(int(v[col['Size']]), int(v[col['CenterX']]),
                        int(v[col['CenterY']]))))
    return shown


def link_by_overlap(raw):
    """Raw boxes carry no identity: a box continues the best-overlapping
    box of the frame before (IoU 0.3 or more), else starts a new one."""
    out = {}
    previous = []
    next_id = 1
    for frame in sorted(raw):
        taken = set()
        current = []
        for box in raw[frame]:
            best, best_iou = None, 0.3
            for ident, pbox in previous:
                o = face_figures.iou(box, pbox)
                if ident not in taken and o >= best_iou:
                    best, best_iou = ident, o
            if best is None:
                best = next_id
                next_id += 1
            taken.add(best)
            current.append((best, box))
        out[frame] = current
        previous = current
    return out


def run_tool(tool, clip, options):
    """The recording's hardware boxes, its frame count and the shown
    tracks of one run."""
    with tempfile.TemporaryDirectory() as tmp:
        recording = os.path.join(tmp, 'run.csv')
        results = os.path.join(tmp, 'results.csv')
        command = [tool, clip, '--no-progress', '--no-summary',
                   '--recording=' + recording, '--results=' + results
                   ] + options
        done = subprocess.run(command, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            raise SystemExit('%s failed (%d):\n%s' %
                             (' '.join(command), done.returncode, done.stderr))
        raw, frames = read_recording(recording)
        return raw, frames, read_results(results)


def row(name, f):
    gaps = ' '.join(str(g) for g in f['gaps']) or '-'
    return '| %s | %d | %d (%s) | %d | %d | %d | %d |' % (
        name, f['missed'], f['dropouts'], gaps, f['false'], f['identities'],
        f['switches'], f['across_cuts'])


def main():
    args = sys.argv[1:]
    if '--' in args:
        split = args.index('--')
        args, options = args[:split], args[split + 1:]
    else:
        options = []
    goals = None
    for a in list(args):
        if a.startswith('--goals='):
            goals = [int(v) for v in a.split('=', 1)[1].split(',')]
            args.remove(a)
    if len(args) != 3 or (goals is not None and len(goals) != 3):
        raise SystemExit(__doc__)
    tool, clip, keys = args
    shots = truth_from_keys.read_shots(keys)
    truth_rows = truth_from_keys.expand(truth_from_keys.read_keys(keys), shots)
    truth = {}
    for frame, ident, box, flag in truth_rows:
        truth.setdefault(frame, []).append((ident, tuple(box), flag))
    cuts = [first for first, _ in shots[1:]]
    raw, frames, shown = run_tool(tool, clip, options)
    # The frontal cascade's own windows, before the landmark filter moves
    # any onto the face beside it: the same run with the cascade filter.
    windows, _, _ = run_tool(tool, clip, options + ['--filter=cascade'])
    sort_boxes = sort_baseline.track(raw, frames)
    tool_figures = face_figures.figures(truth, shown, cuts)
    sort_figures = face_figures.figures(truth, sort_boxes, cuts)
    table = [
        '| run | missed | dropouts (gap lengths) | false boxes | identities '
        '| switches | ids across cuts |',
        '|---|---|---|---|---|---|---|',
        row('cascade windows', face_figures.figures(
            truth, link_by_overlap(windows), cuts)),
        row('SORT on the cascade windows', face_figures.figures(
            truth, sort_baseline.track(windows, frames), cuts)),
        row("the tracker's input boxes (raw)", face_figures.figures(
            truth, link_by_overlap(raw), cuts)),
        row('SORT on the same boxes', sort_figures),
        row('hwtracker-video ' + ' '.join(options), tool_figures),
    ]
    print('%s: %d truth face frames, pairs at IoU %.1f or more' % (
        os.path.basename(clip), sum(1 for r in truth_rows if r[3] != 0),
        face_figures.MIN_IOU))
    print('\n'.join(table))
    if goals is not None:
        failed = []
        for key, most in zip(('missed', 'dropouts', 'false'), goals):
            if tool_figures[key] > most:
                failed.append('%s %d > %d' % (key, tool_figures[key], most))
            if tool_figures[key] >= sort_figures[key]:
                failed.append('%s %d not below SORT\'s %d' % (
                    key, tool_figures[key], sort_figures[key]))
        if tool_figures['across_cuts'] != 0:
            failed.append('%d identifiers across cuts' %
                          tool_figures['across_cuts'])
        if failed:
            print('goals missed: ' + '; '.join(failed))
            sys.exit(1)
        print('goals met')


if __name__ == '__main__':
    main()
