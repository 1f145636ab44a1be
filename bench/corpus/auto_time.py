#!/usr/bin/env python3
"""Auto + Zstd(3) against byte + Zstd(3) on the corpus: stored bytes against
the best single choice per data set (none, byte, nibble, byte-delta: the
auto mode's choices) and time as codec
calls in memory, 4 MiB chunks, best of --repeat.

    PYTHONPATH=build/default/python taskset -c 9 python bench/corpus/auto_time.py --part held-out
"""
import argparse
import json
import math
import time
from pathlib import Path

import zstandard

from plait import _plait

CHUNK, MAX_CHUNKS = 4 << 20, 16


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus", type=Path, default=Path("/work/cache/corpus"))
    ap.add_argument("--part", default="held-out")
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()
    z = zstandard.ZstdCompressor(level=3)
    manifest = json.loads((args.corpus / "manifest.json").read_text())
    choices = (("none", 0), ("byte", 1), ("nibble", 2), ("byte-delta", 3))
    print("| dataset | kind | none | byte | nibble | byte-delta | auto | auto vs best "
          "| auto vs none | auto time / byte time | picks |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---|")
    for name, m in manifest.items():
        if m["part"] != args.part:
            continue
        size, data = m["size"], (args.corpus / f"{name}.bin").read_bytes()
        n = math.ceil(len(data) / CHUNK)
        idx = range(n) if n <= MAX_CHUNKS else [k * (n - 1) // (MAX_CHUNKS - 1)
                                                 for k in range(MAX_CHUNKS)]
        chunks = [data[k * CHUNK:(k + 1) * CHUNK] for k in idx]
        total = sum(map(len, chunks))
        stored = {c: sum(len(z.compress(_plait.auto_encode(p, size, choice=i))) for p in chunks)
                  for c, i in choices}
        picks = [_plait.auto_choose(p, size) for p in chunks]
        auto = sum(len(z.compress(_plait.auto_encode(p, size))) for p in chunks)

        def timed(f):
            best = math.inf
            for _ in range(args.repeat):
                t = time.perf_counter()
                for p in chunks:
                    z.compress(f(p))
                best = min(best, time.perf_counter() - t)
            return best
        t_byte = timed(lambda p: _plait.encode(p, size, layout="byte"))
        t_auto = timed(lambda p: _plait.auto_encode(p, size))
        best = min(stored.values())
        pick_text = " ".join(f"{c}:{picks.count(i)}" for c, i in choices if i in picks)
        print(f"| {name} | {m['kind']} | " + " | ".join(f"{total / stored[c]:.3f}" for c in stored)
              + f" | {total / auto:.3f} | {auto / best - 1:+.2%} | {auto / stored['none'] - 1:+.2%} "
              f"| {t_auto / t_byte:.2f} | {pick_text} |", flush=True)


if __name__ == "__main__":
    main()
