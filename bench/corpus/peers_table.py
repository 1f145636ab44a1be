#!/usr/bin/env python3
"""plait against the peers on the corpus, side by side in one run: per data
set, each writer's stored bytes and its compress and decompress MB/s on one
core and with threads, best of --repeat, 4 MiB chunks as a store writes
them (a set of more than 16 chunks measured on 16 evenly spaced ones, as
auto_study.py and auto_time.py cut it).

Writers: plait's advised setting (plait.advise on the whole file with zstd
at level 3: its recommended element size and layout, then zstd at the best
of its measured zstd settings), plait auto + Zstd(3), Blosc2 (ZSTD) with
shuffle, bit shuffle and shuffle + bytedelta at the advised level as clevel
and at the clevel that runs zstd at the advised level, numcodecs' Blosc
(zstd, shuffle, the advised level as clevel), and ZipNN (its defaults) on
the model weights. A writer that does not give back the chunk's bytes is
reported and not timed.

One-thread rows run on --core; threaded rows on --cores with --threads
threads: Blosc2's, numcodecs Blosc's and ZipNN's own threads within each
chunk; plait's chunks on a pool of that many threads (as zarr and dask run
chunks), so a set of one chunk gets no gain from them.

    PYTHONPATH=build/default/python taskset -c 8-14 /work/cache/corpus-venv/bin/python \\
        bench/corpus/peers_table.py --part held-out --core 11 --cores 8-14 --threads 7
"""
import argparse
import concurrent.futures
import json
import math
import os
import threading
import time
from pathlib import Path

import blosc2
import numcodecs
import numcodecs.blosc
import numpy as np
import zstandard

import plait
from plait import _plait
from plait.advise import ZstdSetting

CHUNK, MAX_CHUNKS = 4 << 20, 16


def cut(data):
    n = math.ceil(len(data) / CHUNK)
    idx = range(n) if n <= MAX_CHUNKS else [k * (n - 1) // (MAX_CHUNKS - 1)
                                             for k in range(MAX_CHUNKS)]
    return [data[k * CHUNK:(k + 1) * CHUNK] for k in idx]


class Zstd:
    """python-zstandard at a level and minimum match, one context per thread
    (a context is not shared between threads)."""

    def __init__(self, level, min_match=0):
        extra = {"min_match": min_match} if min_match else {}
        self.params = zstandard.ZstdCompressionParameters.from_level(level, **extra)
        self.local = threading.local()

    def contexts(self):
        if not hasattr(self.local, "c"):
            self.local.c = zstandard.ZstdCompressor(compression_params=self.params)
            self.local.d = zstandard.ZstdDecompressor()
        return self.local

    def compress(self, data):
        return self.contexts().c.compress(data)

    def decompress(self, data):
        return self.contexts().d.decompress(data)


def plait_writers(size, advice):
    """(name, setting, pooled, make(threads) -> (encode, decode)) for plait's
    two rows; pooled: the chunks run on a pool, each on one thread."""
    rec = advice.recommended
    best = advice.zstd_best or ZstdSetting(advice.zstd_level, 0, 0, 0.0, 0.0)
    z = Zstd(best.level, best.min_match)
    z3 = Zstd(3)
    mml = f" mml={best.min_match}" if best.min_match else ""
    if rec.layout == "none":
        advised = (z.compress, z.decompress)
        setting = f"none, zstd -{best.level}{mml}"
    else:
        s, lay = rec.size, rec.layout
        advised = (lambda p: z.compress(plait.encode(p, s, layout=lay)),
                   lambda b: plait.decode(z.decompress(b), s, layout=lay))
        setting = f"{lay} size {s}, zstd -{best.level}{mml}"
    auto = (lambda p: z3.compress(_plait.auto_encode(p, size)),
            lambda b: _plait.auto_decode(z3.decompress(b)))
    return [("plait advised", setting, True, lambda n: advised),
            ("plait auto", "auto, Zstd(3)", True, lambda n: auto)]


def blosc2_writer(name, filters, size, clevel):
    def make(n):
        cparams = dict(codec=blosc2.Codec.ZSTD, clevel=clevel, typesize=size, nthreads=n,
                       filters=filters, filters_meta=[0] * len(filters))
        return (lambda p: blosc2.compress2(p, **cparams),
                lambda b: blosc2.decompress2(b, nthreads=n))
    # Blosc2's clevel c runs zstd at level 2c - 1 (measured: peers_bounds.py).
    return (f"Blosc2 {name} clevel {clevel}", f"ZSTD, zstd -{2 * clevel - 1}", False, make)


def numcodecs_writer(size, level):
    codec = numcodecs.Blosc(cname="zstd", clevel=level, shuffle=numcodecs.Blosc.SHUFFLE)
    dtype = np.dtype(f"u{size}")

    def make(n):
        numcodecs.blosc.set_nthreads(n)
        numcodecs.blosc.use_threads = n > 1
        return (lambda p: codec.encode(np.frombuffer(p, dtype=dtype)),
                lambda b: bytes(codec.decode(b)))
    return ("numcodecs Blosc", f"zstd clevel {level}, shuffle", False, make)


def zipnn_writer(dtype):
    import zipnn

    def make(n):
        z = zipnn.ZipNN(input_format="byte", bytearray_dtype=dtype, threads=n)
        # zipnn 0.5.4 rewrites the buffer it compresses in place (even a bytes
        # object): it gets a copy, whose time is counted in its compress.
        return (lambda p: z.compress(bytearray(p)), lambda b: bytes(z.decompress(b)))
    return ("ZipNN", f"defaults, {dtype}", False, make)


def measure(make, threads, pooled, chunks, repeat):
    """(stored bytes, compress seconds, decompress seconds), None for the
    seconds when a chunk does not round-trip."""
    encode, decode = make(threads)
    if pooled and threads > 1:
        pool = concurrent.futures.ThreadPoolExecutor(threads)
        run = lambda f, xs: list(pool.map(f, xs))  # noqa: E731
    else:
        pool, run = None, lambda f, xs: [f(x) for x in xs]  # noqa: E731
    try:
        stored = run(encode, chunks)
        if any(bytes(decode(s)) != c for s, c in zip(stored, chunks)):
            return sum(map(len, stored)), None, None

        def best(f, xs):
            t = math.inf
            for _ in range(repeat):
                start = time.perf_counter()
                run(f, xs)
                t = min(t, time.perf_counter() - start)
            return t
        return sum(map(len, stored)), best(encode, chunks), best(decode, stored)
    finally:
        if pool:
            pool.shutdown()


def cores(text):
    out = set()
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        out.update(range(int(lo), int(hi or lo) + 1))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus", type=Path, default=Path("/work/cache/corpus"))
    ap.add_argument("--part", default="held-out")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--core", type=int, required=True, help="the core of the one-thread rows")
    ap.add_argument("--cores", type=cores, required=True, help="the cores of the threaded rows")
    ap.add_argument("--threads", type=int, default=7)
    args = ap.parse_args()
    from importlib.metadata import version
    print(f"plait {plait.__version__} ({plait.cpu_level_name()}), python-blosc2 "
          f"{blosc2.__version__} (c-blosc2 {blosc2.blosclib_version}), numcodecs "
          f"{numcodecs.__version__} (c-blosc {numcodecs.blosc.VERSION_STRING}), zipnn "
          f"{version('zipnn')}, zstandard {zstandard.__version__} (zstd "
          f"{zstandard.ZSTD_VERSION}); chunks of {CHUNK >> 20} MiB; best of {args.repeat}; "
          f"one thread on core {args.core}, {args.threads} threads on {sorted(args.cores)}\n")
    t = args.threads
    print(f"| dataset | writer | setting | ratio | compress MB/s 1T | decompress MB/s 1T "
          f"| compress MB/s {t}T | decompress MB/s {t}T |")
    print("|---|---|---|---:|---:|---:|---:|---:|")
    manifest = json.loads((args.corpus / "manifest.json").read_text())
    summary = []
    for name, m in manifest.items():
        if m["part"] != args.part:
            continue
        size, data = m["size"], (args.corpus / f"{name}.bin").read_bytes()
        chunks = cut(data)
        total = sum(map(len, chunks))
        os.sched_setaffinity(0, {args.core})
        advice = plait.advise(np.frombuffer(data, dtype=f"u{size}"), compressor="zstd",
                              level=3)
        level = advice.zstd_best.level if advice.zstd_best else advice.zstd_level
        # Blosc2 at the advised level as a user types it, and at the clevel
        # that runs zstd at that level.
        blosc2_filters = (("shuffle", [blosc2.Filter.SHUFFLE]),
                          ("bitshuffle", [blosc2.Filter.BITSHUFFLE]),
                          ("shuffle + bytedelta", [blosc2.Filter.SHUFFLE, blosc2.Filter.BYTEDELTA]))
        writers = plait_writers(size, advice) + [
            blosc2_writer(f, filters, size, clevel)
            for clevel in sorted({level, (level + 1) // 2}) for f, filters in blosc2_filters]
        writers.append(numcodecs_writer(size, level))
        if m["kind"].startswith("weights"):
            writers.append(zipnn_writer("bfloat16" if "bf16" in m["kind"] else "float32"))
        rows = {}
        for writer, setting, pooled, make in writers:
            os.sched_setaffinity(0, {args.core})
            one = measure(make, 1, pooled, chunks, args.repeat)
            os.sched_setaffinity(0, args.cores)
            many = measure(make, t, pooled, chunks, args.repeat)
            rows[writer] = one + many[1:]
            if one[1] is None or many[1] is None:
                cells = "does not round-trip | | |"
            else:
                cells = " | ".join(f"{total / s / 1e6:.0f}" for s in one[1:] + many[1:])
            print(f"| {name} | {writer} | {setting} | {total / one[0]:.3f} | {cells} |",
                  flush=True)
        summary.append((name, rows))
    os.sched_setaffinity(0, {args.core} | args.cores)

    print("\nplait advised against each Blosc2 row (stored bytes, plait over the peer's - 1):")
    for name, rows in summary:
        mine = rows["plait advised"][0]
        cells = ", ".join(f"{w[7:]}: {mine / r[0] - 1:+.2%}" for w, r in rows.items()
                          if w.startswith("Blosc2"))
        print(f"- {name}: {cells}")
    print("\nplait advised against ZipNN (stored bytes over ZipNN's - 1; one-thread speed "
          "over ZipNN's, compress and decompress):")
    for name, rows in summary:
        if "ZipNN" in rows and rows["ZipNN"][1] is not None:
            mine, theirs = rows["plait advised"], rows["ZipNN"]
            print(f"- {name}: {mine[0] / theirs[0] - 1:+.2%}, compress "
                  f"{theirs[1] / mine[1]:.2f}x, decompress {theirs[2] / mine[2]:.2f}x")


if __name__ == "__main__":
    main()
