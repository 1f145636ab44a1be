#!/usr/bin/env python3
"""Turns plait_bench's JSON output into a gnuplot script that draws an SVG chart:
throughput in GB/s by buffer size, one panel per benchmark group (plain, generic,
and any later group), one line per kernel, memcpy of the same run as the
reference line in every panel.

    bench/chart.py bench.json | gnuplot > chart.svg     (or read standard input)

bench/chart.sh runs the benchmark and this in one command.
"""
import json
import re
import statistics
import sys
from collections import defaultdict

PANEL_TITLES = {
    "plain": "plain kernels (one element at a time)",
    "generic": "generic loops (any element size)",
}
# One colour per element size, the same in every panel.
SIZE_COLOURS = {
    2: "#1f77b4", 3: "#ff7f0e", 4: "#2ca02c", 5: "#d62728",
    8: "#9467bd", 16: "#8c564b", 32: "#e377c2",
}
OTHER_COLOURS = ["#17becf", "#bcbd22", "#7f7f7f", "#000000"]
PANEL_HEIGHT = 300
WIDTH = 900


def human(size):
    for unit, scale in (("MiB", 1 << 20), ("KiB", 1 << 10)):
        if size >= scale and size % scale == 0:
            return f"{size // scale} {unit}"
    return f"{size} B"


def load(src):
    """name -> size -> GB/s; medians when the run has repetitions."""
    doc = json.load(src)
    samples = defaultdict(list)
    medians = {}
    for b in doc["benchmarks"]:
        if "bytes_per_second" not in b:
            continue
        name, size = b["run_name"].rsplit("/", 1)
        key = (name, int(size))
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[key] = b["bytes_per_second"]
        else:
            samples[key].append(b["bytes_per_second"])
    speed = defaultdict(dict)
    for key in dict.fromkeys(list(samples) + list(medians)):
        bps = medians.get(key) or statistics.median(samples[key])
        speed[key[0]][key[1]] = bps / 1e9
    return doc.get("context", {}), speed


def element_size(kernel):
    match = re.search(r"_(?:e)?(\d+)(?:_|$)", kernel)
    return int(match.group(1)) if match else None


def style(kernel, spare):
    size = element_size(kernel)
    colour = SIZE_COLOURS.get(size)
    if colour is None:
        colour = spare.pop(0) if spare else "#000000"
    dash = 2 if "decode" in kernel else 1
    point = 9 if kernel.startswith("nibble") else 7
    return f'lc rgb "{colour}" dt {dash} pt {point} ps 0.8 lw 1.5'


def block(name, points):
    rows = "\n".join(f"{size} {gbps:.3f}" for size, gbps in sorted(points.items()))
    return f"${name} << EOD\n{rows}\nEOD\n"


def main():
    src = open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin
    context, speed = load(src)
    memcpy = speed.get("copy/memcpy")
    if not memcpy:
        sys.exit("chart.py: the run has no copy/memcpy reference")
    groups = defaultdict(list)
    for name in speed:
        group, kernel = name.split("/", 1)
        if group != "copy":
            groups[group].append(kernel)
    sizes = sorted({s for points in speed.values() for s in points})
    top = max(g for points in speed.values() for g in points.values())

    out = []
    height = PANEL_HEIGHT * len(groups) + 60
    out.append(f'set terminal svg size {WIDTH},{height} dynamic noenhanced font "sans,11" '
               'background "white"')
    out.append(block("memcpy", memcpy))
    for index, (group, kernels) in enumerate(groups.items()):
        for k, kernel in enumerate(kernels):
            out.append(block(f"g{index}k{k}", speed[f"{group}/{kernel}"]))
    where = f'{context.get("num_cpus", "?")} CPUs at {context.get("mhz_per_cpu", "?")} MHz'
    out.append(f'set multiplot layout {len(groups)},1 title "plait throughput by buffer size '
               f'(GB/s, one thread; {where}; {context.get("date", "")[:10]})"')
    out.append("set logscale x 2")
    tics = ", ".join(f'"{human(s)}" {s}' for s in sizes)
    out.append(f"set xtics ({tics})")
    out.append(f"set xrange [{sizes[0] / 1.6}:{sizes[-1] * 1.6}]")
    # Kernels span two orders of magnitude: a log scale keeps the slow ones
    # readable and shows every ratio to memcpy as the same distance.
    low = min(g for points in speed.values() for g in points.values())
    out.append("set logscale y 2")
    out.append(f"set yrange [{low / 1.5:.3f}:{top * 1.5:.1f}]")
    out.append('set ylabel "GB/s"')
    out.append("set grid xtics ytics")
    out.append("set key outside right top Left reverse")
    out.append("set tmargin 3")
    out.append("set lmargin at screen 0.08")  # panels line up whatever their legends
    out.append("set rmargin at screen 0.70")
    for index, (group, kernels) in enumerate(groups.items()):
        out.append(f'set title "{PANEL_TITLES.get(group, group)}"')
        spare = list(OTHER_COLOURS)
        lines = ['$memcpy with lines lw 4 lc rgb "#aaaaaa" dt 1 title "memcpy (reference)"']
        for k, kernel in enumerate(kernels):
            lines.append(f'$g{index}k{k} with linespoints {style(kernel, spare)} title "{kernel}"')
        out.append("plot " + ", \\\n     ".join(lines))
    out.append("unset multiplot")
    print("\n".join(out))


if __name__ == "__main__":
    main()
