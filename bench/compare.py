#!/usr/bin/env python3
"""Two builds of plait_bench in one run: the same benchmarks, alternated.

Each round runs the before binary, then the after one, on the benchmarks the
filter selects; a cell is the fastest round of each (on a shared machine the
slow rounds measure the neighbours). Prints after / before for every cell.

    bench/compare.py BEFORE_BENCH AFTER_BENCH FILTER [--rounds N]
                     [--rename OLD=NEW ...]

A rename maps a before name onto the after one (a regular expression and its
replacement), for benchmarks renamed between the two builds.
"""
import argparse
import json
import re
import subprocess
from collections import defaultdict

from report import human


def run(binary, name_filter):
    out = subprocess.run([binary, f"--benchmark_filter={name_filter}", "--benchmark_format=json",
                          "--benchmark_min_time=0.2"],
                         check=True, capture_output=True, text=True).stdout
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type", "iteration") == "iteration":
            name, size = b["name"].rsplit("/", 1)
            yield name, int(size), b["bytes_per_second"]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("before")
    p.add_argument("after")
    p.add_argument("filter", help="benchmark filter of the after build")
    p.add_argument("--before-filter", help="the before build's filter, if it differs")
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--rename", action="append", default=[])
    args = p.parse_args()
    renames = [r.split("=", 1) for r in args.rename]

    speed = {"before": defaultdict(float), "after": defaultdict(float)}
    for _ in range(args.rounds):
        for side, binary, f in (("before", args.before, args.before_filter or args.filter),
                                ("after", args.after, args.filter)):
            for name, size, bps in run(binary, f):
                if side == "before":
                    for old, new in renames:
                        name = re.sub(old, new, name)
                speed[side][name, size] = max(speed[side][name, size], bps)

    cells = sorted(set(speed["before"]) & set(speed["after"]))
    names = list(dict.fromkeys(n for n, _ in cells))
    sizes = sorted({s for _, s in cells})
    rows = [["kernel"] + [human(s) for s in sizes]]
    rows.append(["---"] * len(rows[0]))
    worst = None
    for n in names:
        row = [n]
        for s in sizes:
            if (n, s) not in speed["before"] or (n, s) not in speed["after"]:
                row.append("")
                continue
            b, a = speed["before"][n, s], speed["after"][n, s]
            worst = a / b if worst is None else min(worst, a / b)
            row.append(f"{b / 1e9:.1f} -> {a / 1e9:.1f} GB/s ({a / b:.2f})")
        rows.append(row)
    for r in rows:
        print("| " + " | ".join(r) + " |")
    print()
    print(f"GB/s before -> after, fastest of {args.rounds} alternated rounds; "
          f"in parentheses after / before (lowest {worst:.2f}).")


if __name__ == "__main__":
    main()
