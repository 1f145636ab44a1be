#!/usr/bin/env python3
"""A dask write of one large float32 array into a zarr 2 store, plait's codec
and Zstd against Blosc (zstd, byte shuffle), each with its threads:

    PYTHONPATH=build/default/python bench/dask_write.py [--weights] [--cores N] [--repeat R]

--weights reads openai-community/gpt2's weights (huggingface_hub, cached
under HF_HOME) as one float32 array; otherwise 1 GiB of a smooth float32
signal. The store is on /dev/shm. Prints one row per setting: write MB/s
(of the array's bytes, best of R), read MB/s, and the ratio."""

import argparse
import json
import os
import shutil
import struct
import sys
import time

import dask
import dask.array as da
import numcodecs
import numpy as np
import zarr
from numcodecs import blosc

import plait

CHUNK = 1 << 20  # elements: 4 MiB chunks
BIG_CHUNK = 16 << 20  # 64 MiB


def weights():
    from huggingface_hub import hf_hub_download
    path = hf_hub_download("openai-community/gpt2", "model.safetensors")
    with open(path, "rb") as f:
        (length,) = struct.unpack("<Q", f.read(8))
        header = json.loads(f.read(length))
        body = np.frombuffer(f.read(), dtype=np.uint8)
    dtypes = {v["dtype"] for k, v in header.items() if k != "__metadata__"}
    assert dtypes == {"F32"}, dtypes
    return body[:body.size // 4 * 4].view("<f4")


def signal():
    n = (1 << 30) // 4
    x = np.linspace(0, 400, n, dtype=np.float32)
    return (np.sin(x) * 1000 + np.random.default_rng(0).normal(0, 1, n)).astype(np.float32)


def run(data, name, filters, compressor, workers, repeat, scheduler="threads", chunk=CHUNK):
    store = f"/dev/shm/plait-dask-{os.getpid()}.zarr"
    array = da.from_array(data, chunks=chunk)
    best_w = best_r = float("inf")
    for _ in range(repeat):
        shutil.rmtree(store, ignore_errors=True)
        z = zarr.open(store, mode="w", shape=data.shape, chunks=chunk, dtype=data.dtype,
                      filters=filters, compressor=compressor)
        start = time.perf_counter()
        with dask.config.set(scheduler=scheduler, num_workers=workers):
            da.store(array, z, lock=False)
        best_w = min(best_w, time.perf_counter() - start)
        start = time.perf_counter()
        with dask.config.set(scheduler=scheduler, num_workers=workers):
            back = da.from_zarr(store).compute()
        best_r = min(best_r, time.perf_counter() - start)
        assert np.array_equal(back.view(np.uint32), data.view(np.uint32))
    stored = sum(e.stat().st_size for e in os.scandir(store) if not e.name.startswith("."))
    shutil.rmtree(store, ignore_errors=True)
    mb = data.nbytes / 1e6
    print(f"| {name} | {chunk * 4 >> 20} MiB | {workers} | {mb / best_w:,.0f} | "
          f"{mb / best_r:,.0f} | "
          f"{data.nbytes / stored:.3f} |", flush=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--weights", action="store_true")
    p.add_argument("--cores", type=int, default=len(os.sched_getaffinity(0)))
    p.add_argument("--repeat", type=int, default=3)
    a = p.parse_args()
    data = weights() if a.weights else signal()
    n = a.cores
    print(f"{data.nbytes / 2**20:.0f} MiB of float32, chunks of {CHUNK * 4 >> 20} MiB, "
          f"{n} cores; numcodecs {numcodecs.__version__}, zarr {zarr.__version__}, "
          f"dask {dask.__version__}", file=sys.stderr)
    zstd = numcodecs.Zstd(level=3)
    blosc_zstd = numcodecs.Blosc(cname="zstd", clevel=3, shuffle=numcodecs.Blosc.SHUFFLE)
    print("| setting | chunks | dask workers | write MB/s | read MB/s | ratio |")
    print("|---|---|---|---|---|---|")
    for workers in sorted({1, n}):
        run(data, "plait block + Zstd(3)", [plait.Plait(4, layout="block")], zstd, workers,
            a.repeat)
        run(data, "plait auto + Zstd(3)", [plait.Plait(4, layout="auto")], zstd, workers,
            a.repeat)
    # Blosc's own threads serve a call from the main thread only (dask's
    # single-threaded scheduler runs there); from dask's workers it runs
    # one thread per chunk.
    blosc.use_threads = True
    blosc.set_nthreads(n)
    run(data, f"Blosc zstd 3 shuffle, {n} Blosc threads", None, blosc_zstd, 1, a.repeat,
        "synchronous")
    blosc.use_threads = None
    blosc.set_nthreads(1)
    for workers in sorted({1, n}):
        run(data, "Blosc zstd 3 shuffle, 1 Blosc thread", None, blosc_zstd, workers, a.repeat)
    # Few large chunks, dask on one worker: plait's threads within each chunk
    # (the library splits from 16 MiB); zstd stays on one.
    for threads in sorted({1, n}):
        run(data, f"plait block threads={threads} + Zstd(3)",
            [plait.Plait(4, layout="block", threads=threads)], zstd, 1, a.repeat, "synchronous",
            BIG_CHUNK)


if __name__ == "__main__":
    main()
