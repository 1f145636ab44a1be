#!/usr/bin/env python3
"""How well estimates of the auto mode's choice hold on the corpus
(bench/corpus/fetch.py): each data set in 4 MiB chunks, each chunk stored
with Zstd(3) after every candidate (none, byte, nibble, byte-delta and
nibble-delta), against the choice each estimate
makes per chunk and the time it takes. Codec calls in memory, one core.

    PYTHONPATH=build/default/python taskset -c 9 python bench/corpus/auto_study.py --part tuning
"""

import argparse
import json
import math
import time
from pathlib import Path

import numpy as np
import zstandard

from plait import _plait

CHUNK = 4 << 20
MAX_CHUNKS = 16  # larger sets: this many evenly spaced chunks
Z3 = zstandard.ZstdCompressor(level=3)


def candidates(size):
    names = ["none", "byte", "byte-delta"] + (["nibble", "nibble-delta"] if size in (2, 4, 8) else [])
    return {k: (lambda b, k=k: b if k == "none" else _plait.encode(b, size, layout=k)) for k in names}


def entropy_bytes(b, parts):
    """Order-0 entropy, in bytes, of b cut into parts equal streams."""
    a = np.frombuffer(b, dtype=np.uint8)
    n = len(a) // parts * parts
    total = 0.0
    for s in a[:n].reshape(parts, -1):
        h = np.bincount(s, minlength=256)
        h = h[h > 0]
        total += -(h * np.log2(h / len(s))).sum() / 8
    return total


def sample(b, size, want, blocks):
    grain = 16 * size
    length = max(want // blocks // grain * grain, grain)
    count = max(want // length, 1)
    if len(b) <= want:
        return b
    step = (len(b) - length) // size // (count - 1) * size if count > 1 else 0
    return b"".join(b[k * step:k * step + length] for k in range(count))


def est_entropy(chunk, size, cands, want, blocks):
    s = sample(chunk, size, want, blocks)
    parts = {"none": 1, "byte": size, "byte-delta": size, "nibble": 2 * size,
             "nibble-delta": 2 * size}
    return {k: entropy_bytes(f(s), parts[k]) for k, f in cands.items()}


def est_zstd(chunk, size, cands, want, blocks, level=1):
    s = sample(chunk, size, want, blocks)
    z = zstandard.ZstdCompressor(level=level)
    return {k: len(z.compress(f(s))) for k, f in cands.items()}


PARTS = {"none": 1, "byte": 1, "byte-delta": 1, "nibble": 2, "nibble-delta": 2}


def est_streams(chunk, size, cands, want, blocks, level=1):
    """zstd -1 on each stream of the transformed sample apart: as zstd sees
    a 4 MiB chunk, whose blocks of 128 KiB each lie within one stream."""
    s = sample(chunk, size, want, blocks)
    z = zstandard.ZstdCompressor(level=level, write_content_size=False, write_checksum=False)
    out = {}
    for k, f in cands.items():
        b = f(s)
        parts = 1 if k == "none" else PARTS[k] * size
        step = len(b) // parts
        out[k] = sum(len(z.compress(b[i * step:(i + 1) * step])) for i in range(parts))
    return out


def est_flush(chunk, size, cands, want, blocks, level=1):
    """As est_streams, but in one frame flushed at each stream's end: each
    stream in blocks of its own, matches reaching back across streams (the
    auto mode's estimate)."""
    s = sample(chunk, size, want, blocks)
    z = zstandard.ZstdCompressor(level=level, write_content_size=False, write_checksum=False)
    out = {}
    for k, f in cands.items():
        b = f(s)
        parts = 1 if k == "none" else PARTS[k] * size
        step = len(b) // parts
        o, n = z.compressobj(size=len(b)), 0
        for i in range(parts):
            n += len(o.compress(b[i * step:(i + 1) * step if i + 1 < parts else len(b)]))
            n += len(o.flush(zstandard.COMPRESSOBJ_FLUSH_BLOCK))
        out[k] = n + len(o.flush())
    return out


def est_min(chunk, size, cands, want, blocks):
    e = est_entropy(chunk, size, cands, want, blocks)
    z = est_zstd(chunk, size, cands, want, blocks)
    return {k: min(e[k], z[k]) for k in cands}


def pick(est, margin=0.01):
    best = min(est, key=est.get)
    return best if est[best] * (1 + margin) < est["none"] else "none"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus", type=Path, default=Path("/work/cache/corpus"))
    ap.add_argument("--part", default="tuning")
    ap.add_argument("--only", default="")
    ap.add_argument("--json", type=Path)
    ap.add_argument("--estimators", default="", help="comma-separated names to run")
    ap.add_argument("--auto-only", action="store_true", help="the C auto mode's choice alone")
    args = ap.parse_args()
    manifest = json.loads((args.corpus / "manifest.json").read_text())
    estimators = {
        "zstd1-128K/16": lambda c, s, k: est_zstd(c, s, k, 128 << 10, 16),
        "streams-64K/16": lambda c, s, k: est_streams(c, s, k, 64 << 10, 16),
        "flush-64K/16": lambda c, s, k: est_flush(c, s, k, 64 << 10, 16),
        "streams-32K/16": lambda c, s, k: est_streams(c, s, k, 32 << 10, 16),
        "streams3-64K/16": lambda c, s, k: est_streams(c, s, k, 64 << 10, 16, 3),
        "streams3-32K/16": lambda c, s, k: est_streams(c, s, k, 32 << 10, 16, 3),
        "min-64K/16": lambda c, s, k: est_min(c, s, k, 64 << 10, 16),
        "entropy-64K/16": lambda c, s, k: est_entropy(c, s, k, 64 << 10, 16),
    }
    if args.auto_only:
        estimators = {}
    if args.estimators:
        estimators = {k: v for k, v in estimators.items() if k in args.estimators.split(",")}
    if args.auto_only:
        estimators = {}
    if args.estimators:
        estimators = {k: v for k, v in estimators.items() if k in args.estimators.split(",")}
    out = {}
    for name, m in manifest.items():
        if m["part"] != args.part or (args.only and args.only not in name):
            continue
        size = m["size"]
        data = (args.corpus / f"{name}.bin").read_bytes()
        n = math.ceil(len(data) / CHUNK)
        idx = range(n) if n <= MAX_CHUNKS else [k * (n - 1) // (MAX_CHUNKS - 1) for k in range(MAX_CHUNKS)]
        chunks = [data[k * CHUNK:(k + 1) * CHUNK] for k in idx]
        cands = candidates(size)
        truth = []
        times = {k: 0.0 for k in cands}
        for c in chunks:
            row = {}
            for k, f in cands.items():
                t = time.perf_counter()
                row[k] = len(Z3.compress(f(c)))
                times[k] += time.perf_counter() - t
            truth.append(row)
        res = {"size": size, "kind": m["kind"], "chunks": len(chunks),
               "bytes": sum(len(c) for c in chunks),
               "single": {k: sum(r[k] for r in truth) for k in cands}, "zstd3_s": times}
        # this build's auto (C), with its own choices
        names = {0: "none", 1: "byte", 2: "nibble", 3: "byte-delta"}
        t = time.perf_counter()
        picks = [names[_plait.auto_choose(c, size)] for c in chunks]
        res["auto_c"] = {"bytes": sum(r[p] for r, p in zip(truth, picks)),
                         "s": time.perf_counter() - t, "picks": picks}
        for ename, e in estimators.items():
            for restrict in ("3", "4", "5"):
                keep = list(cands)[:int(restrict)] if restrict != "3" else ["none", "byte", "nibble"]
                sub = {k: v for k, v in cands.items() if k in keep}
                t = time.perf_counter()
                picks = [pick(e(c, size, sub)) for c in chunks]
                res[f"{ename}/{restrict}"] = {"bytes": sum(r[p] for r, p in zip(truth, picks)),
                                              "s": time.perf_counter() - t, "picks": picks}
        # A choice per array, reused across chunks and checked again every
        # period-th chunk: the estimate's cost over period, its errors where
        # the data changes between checks.
        chosen = res.get("streams-64K/16/3")
        for period in (4, 16):
            if chosen is None:
                break
            picks = [chosen["picks"][i // period * period] for i in range(len(chunks))]
            res[f"streams-64K/16, reused for {period} chunks/3"] = {
                "bytes": sum(r[p] for r, p in zip(truth, picks)),
                "s": chosen["s"] / period, "picks": picks}
        res["truth"] = truth
        out[name] = res
        best = min(res["single"].values())
        line = f"{name:20} " + " ".join(f"{k}={res['bytes']/v:.3f}" for k, v in res["single"].items())
        line += " | " + " ".join(
            f"{k}:{(res[k]['bytes'] / best_of(res['single'], k) - 1) * 100:+.2f}%"
            for k in res if k == "auto_c" or "/" in k and "reused" not in k)
        print(line, flush=True)
    if args.json:
        args.json.write_text(json.dumps(out, indent=1))
    print_table(out)


def restriction(key):
    """The candidates an estimate chose from: 3 (none, byte, nibble), 4
    (and byte-delta: the auto mode's) or 5 (and nibble-delta)."""
    return "4" if key == "auto_c" else key.rsplit("/", 1)[1]


def best_of(single, key):
    keep = {"3": ("none", "byte", "nibble"), "4": ("none", "byte", "nibble", "byte-delta")}
    allowed = keep.get(restriction(key), tuple(single))
    return min(v for c, v in single.items() if c in allowed)


def print_table(out):
    """Per estimate: stored bytes above the best single choice of its
    candidates per data set (its restriction), the worst, and the whole part's total."""
    names = list(out)
    keys = [k for k in next(iter(out.values())) if k == "auto_c" or "/" in k]
    print("(chunks per data set: " + ", ".join(f"{n} {out[n]['chunks']}" for n in names) + ")")
    print("\n| estimate | candidates | " + " | ".join(names) + " | worst | total |")
    print("|---|---|" + "---:|" * (len(names) + 2))
    for k in keys:
        cells, total, best_total = [], 0, 0
        for n in names:
            single = out[n]["single"]
            best = best_of(single, k)
            cells.append(out[n][k]["bytes"] / best - 1)
            total += out[n][k]["bytes"]
            best_total += best
        name = "C auto (this build)" if k == "auto_c" else k.rsplit("/", 1)[0]
        print(f"| {name} | {restriction(k)} | " + " | ".join(f"{c:+.2%}" for c in cells)
              + f" | {max(cells):+.2%} | {total / best_total - 1:+.2%} |")


if __name__ == "__main__":
    main()
