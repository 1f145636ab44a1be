#!/usr/bin/env python3
"""Turns plait_bench's JSON output into a table of GB/s and ratios.

Each kernel is compared with the fastest of the copy group (memcpy, rep movsb,
SSE2 loop) at the same size, measured in the same run.

    build/default/bench/plait_bench --benchmark_format=json > bench.json
    bench/report.py bench.json            # or read standard input
"""
import json
import re
import sys
from collections import defaultdict


def human(size):
    for unit, scale in (("MiB", 1 << 20), ("KiB", 1 << 10)):
        if size >= scale and size % scale == 0:
            return f"{size // scale} {unit}"
    return f"{size} B"


def main():
    src = open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin
    runs = [b for b in json.load(src)["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
    speed = defaultdict(dict)  # name -> size -> bytes per second
    for b in runs:
        group_name, size = b["name"].rsplit("/", 1)
        # With --benchmark_repetitions, the fastest repetition: on a shared
        # machine the slow ones measure the neighbours.
        speed[group_name][int(size)] = max(speed[group_name].get(int(size), 0), b["bytes_per_second"])
    sizes = sorted({s for by_size in speed.values() for s in by_size})
    reference = {s: max(v.get(s, 0) for k, v in speed.items() if k.startswith("copy/")) for s in sizes}

    head = ["kernel"] + [human(s) for s in sizes]
    rows = [head, ["---"] * len(head)]
    for name, by_size in speed.items():
        cells = [name]
        for s in sizes:
            bps = by_size.get(s)
            if bps is None:
                cells.append("")
            elif name.startswith("copy/"):
                cells.append(f"{bps / 1e9:.1f} GB/s")
            else:
                cells.append(f"{bps / 1e9:.1f} GB/s ({bps / reference[s]:.2f})")
        rows.append(cells)
    for r in rows:
        print("| " + " | ".join(r) + " |")
    print()
    print("Ratios in parentheses: throughput over the fastest copy of the same size in this run.")
    layout_ratios(speed, sizes)


def layout_ratios(speed, sizes):
    """Each byte-layout kernel of a vector tier over the block kernel of its
    size, direction and tier: the same work in the other layout."""
    pairs = [(name, name.replace("/byte_", "/block_", 1)) for name in speed
             if re.match(r"(sse2|avx2)/byte_(en|de)code_[248]_", name)]
    pairs = [(b, k) for b, k in pairs if k in speed]
    if not pairs:
        return
    print()
    head = ["byte layout / block layout"] + [human(s) for s in sizes]
    rows = [head, ["---"] * len(head)]
    lowest = None
    for byte, block in pairs:
        cells = [byte]
        for s in sizes:
            if s in speed[byte] and s in speed[block]:
                r = speed[byte][s] / speed[block][s]
                lowest = r if lowest is None else min(lowest, r)
                cells.append(f"{r:.2f}")
            else:
                cells.append("")
        rows.append(cells)
    for r in rows:
        print("| " + " | ".join(r) + " |")
    print()
    print(f"Lowest ratio: {lowest:.2f}.")


if __name__ == "__main__":
    main()
