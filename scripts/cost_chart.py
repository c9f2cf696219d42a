#!/usr/bin/env python3
"""Draws instructions per frame against faces as an SVG chart.

    scripts/cost_chart.py --now LABEL=FILE [LABEL=FILE ...]
                          [--before LABEL=FILE ...] [--title TEXT] > chart.svg

Each FILE holds "NAME COUNT" lines as scripts/bench.sh --instructions
writes them (build-bench/instructions-host.txt, instructions-arm.txt); the
chart plots the BM_Faces/N rows, one line per target, solid for --now and
dashed for --before (the same label on both pairs them by colour).
"""

import argparse
import re
import sys

COLOURS = ["#1f6fb4", "#d9541e", "#2a9d3a", "#8e44ad"]
WIDTH, HEIGHT = 680, 380
LEFT, RIGHT, TOP, BOTTOM = 72, 180, 40, 48


def read_faces(path):
    """The BM_Faces/N rows of a counts file, as {N: count}."""
    points = {}
    with open(path, encoding="utf-8") as counts:
        for number, line in enumerate(counts, 1):
            match = re.fullmatch(r"BM_Faces/(\d+) (\d+)", line.strip())
            if match:
                points[int(match.group(1))] = int(match.group(2))
            elif line.strip() and not re.fullmatch(r"\S+ \d+", line.strip()):
                sys.exit(f"cost_chart.py: {path}:{number}: not a NAME COUNT line")
    if not points:
        sys.exit(f"cost_chart.py: {path}: no BM_Faces/N rows")
    return points


def labelled(values, option):
    pairs = []
    for value in values:
        label, separator, path = value.partition("=")
        if not separator or not label or not path:
            sys.exit(f"cost_chart.py: {option} takes LABEL=FILE, not {value!r}")
        pairs.append((label, read_faces(path)))
    return pairs


def nice_step(most):
    step = 1
    while most / step > 8:
        for factor in (2, 2.5, 2):
            step *= factor
            if most / step <= 8:
                break
    return int(step)


def chart(now, before, title):
    series = [(label, points, False) for label, points in now]
    series += [(label, points, True) for label, points in before]
    faces = sorted({n for _, points, _ in series for n in points})
    most = max(count for _, points, _ in series for count in points.values())
    step = nice_step(most)
    top_value = (most // step + 1) * step
    plot_w = WIDTH - LEFT - RIGHT
    plot_h = HEIGHT - TOP - BOTTOM

    def x_of(n):
        return LEFT + plot_w * n / max(faces)

    def y_of(count):
        return TOP + plot_h * (1 - count / top_value)

    colour_of = {}
    for label, _, _ in series:
        colour_of.setdefault(label, COLOURS[len(colour_of) % len(COLOURS)])

    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" '
        f'height="{HEIGHT}" font-family="sans-serif" font-size="12">',
        f'<rect width="{WIDTH}" height="{HEIGHT}" fill="white"/>',
        f'<text x="{LEFT}" y="22" font-size="14">{title}</text>',
    ]
    for value in range(0, top_value + 1, step):
        y = y_of(value)
        out.append(f'<line x1="{LEFT}" y1="{y:.1f}" x2="{LEFT + plot_w}" '
                   f'y2="{y:.1f}" stroke="#e4e4e4"/>')
        out.append(f'<text x="{LEFT - 6}" y="{y + 4:.1f}" '
                   f'text-anchor="end">{value:,}</text>')
    for n in faces:
        x = x_of(n)
        out.append(f'<text x="{x:.1f}" y="{TOP + plot_h + 18}" '
                   f'text-anchor="middle">{n}</text>')
    out.append(f'<text x="{LEFT + plot_w / 2:.1f}" y="{HEIGHT - 10}" '
               'text-anchor="middle">faces (each following a track; every '
               'pair a candidate)</text>')
    out.append(f'<text x="16" y="{TOP + plot_h / 2:.1f}" text-anchor="middle" '
               f'transform="rotate(-90 16 {TOP + plot_h / 2:.1f})">'
               'instructions per frame</text>')
    out.append(f'<line x1="{LEFT}" y1="{TOP + plot_h}" x2="{LEFT + plot_w}" '
               f'y2="{TOP + plot_h}" stroke="#777"/>')
    out.append(f'<line x1="{LEFT}" y1="{TOP}" x2="{LEFT}" '
               f'y2="{TOP + plot_h}" stroke="#777"/>')
    legend_y = TOP + 8
    for label, points, dashed in series:
        colour = colour_of[label]
        dash = ' stroke-dasharray="6 4"' if dashed else ""
        path = " ".join(f"{x_of(n):.1f},{y_of(points[n]):.1f}"
                        for n in sorted(points))
        out.append(f'<polyline points="{path}" fill="none" stroke="{colour}" '
                   f'stroke-width="2"{dash}/>')
        for n in sorted(points):
            out.append(f'<circle cx="{x_of(n):.1f}" cy="{y_of(points[n]):.1f}" '
                       f'r="3" fill="{colour}"/>')
        last = max(points)
        name = f"{label}, before" if dashed else label
        out.append(f'<line x1="{LEFT + plot_w + 14}" y1="{legend_y}" '
                   f'x2="{LEFT + plot_w + 38}" y2="{legend_y}" '
                   f'stroke="{colour}" stroke-width="2"{dash}/>')
        out.append(f'<text x="{LEFT + plot_w + 44}" y="{legend_y + 4}">'
                   f'{name}</text>')
        out.append(f'<text x="{LEFT + plot_w + 44}" y="{legend_y + 18}" '
                   f'fill="#555">{points[last]:,} at {last}</text>')
        legend_y += 40
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--now", nargs="+", required=True, metavar="LABEL=FILE")
    parser.add_argument("--before", nargs="*", default=[], metavar="LABEL=FILE")
    parser.add_argument("--title", default="Instructions per frame")
    args = parser.parse_args()
    sys.stdout.write(chart(labelled(args.now, "--now"),
                           labelled(args.before, "--before"), args.title))


if __name__ == "__main__":
    main()
