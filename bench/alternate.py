#!/usr/bin/env python3
"""Two builds of libplait alternated in one process, over the kernel grid.

Runs plait_alternate_builds (bench/alternate_builds.cpp) for the block,
byte and nibble layouts, sizes 2, 4 and 8, both directions, aligned lengths
and 5 elements more, 32 KiB to 256 MiB, in the SSE2 and the AVX2 tier, and
prints a Markdown table: GB/s of A -> B and B / A per cell.

    bench/alternate.py DRIVER A.so B.so [--layouts 2,1,3] [--cpu 11]
                       [--lengths 256,4096,32768]

Layouts b and n are the four operations byte_transpose_* and
nibble_transpose_* (at these levels the block and nibble layouts), through
their own table lookup rather than plait_encode's; --lengths replaces the
lengths (bytes; small ones show what a call costs beyond its kernel).

With one build for both and --layouts 2:1, a row compares the block layout
(A) with the byte layout (B) of the same kernels.
"""
import argparse
import os
import re
import shutil
import subprocess
import tempfile

from report import human

NAMES = {"1": "byte", "2": "block", "3": "nibble", "b": "byte_transpose", "n": "nibble_transpose"}
LENGTHS = [32 << 10, 256 << 10, 4 << 20, 16 << 20, 256 << 20]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("driver")
    p.add_argument("a")
    p.add_argument("b")
    p.add_argument("--layouts", default="2,1,3")
    p.add_argument("--cpu", default="11", help="the core to pin to")
    p.add_argument("--lengths", help="comma-separated lengths in bytes")
    args = p.parse_args()
    lengths = [int(x) for x in args.lengths.split(",")] if args.lengths else LENGTHS

    # Fresh copies of both libraries: the same bytes, freshly written, have
    # measured up to 6% apart from a library the linker left in place, with
    # identical code (a property of the file's pages, not of the build).
    with tempfile.TemporaryDirectory() as fresh:
        a, b = os.path.join(fresh, "a.so"), os.path.join(fresh, "b.so")
        shutil.copyfile(args.a, a)
        shutil.copyfile(args.b, b)
        grid(args.driver, a, b, args.layouts, args.cpu, lengths)


def grid(driver, a_so, b_so, layouts, cpu, lengths):
    print("| kernel | " + " | ".join(human(n) for n in lengths) + " |")
    print("| --- " * (len(lengths) + 1) + "|")
    for level, tier in ((20, "sse2"), (52, "avx2")):
        for layout in layouts.split(","):
            name = "/".join(NAMES[x] for x in layout.split(":"))
            for size in (2, 4, 8):
                for direction in ("enc", "dec"):
                    for extra in (0, 5):
                        cells = []
                        for n in lengths:
                            rounds = 60 if n <= 4 << 20 else 30 if n <= 16 << 20 else 8
                            out = subprocess.run(
                                ["taskset", "-c", cpu, driver, a_so, b_so,
                                 str(level), layout, str(size), direction,
                                 str(n + extra * size), str(rounds)],
                                check=True, capture_output=True, text=True).stdout
                            a, b, ratio = re.search(
                                r"A ([0-9.]+) GB/s  B ([0-9.]+) GB/s  B/A ([0-9.]+)", out).groups()
                            cells.append(f"{a} -> {b} ({float(ratio):.2f})")
                        row = f"{tier} {name} {direction} {size}" + (" (+5 el.)" if extra else "")
                        print(f"| {row} | " + " | ".join(cells) + " |", flush=True)


if __name__ == "__main__":
    main()
