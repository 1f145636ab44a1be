#!/usr/bin/env python3
"""The measurements behind peers_table.py's misses, on the corpus:

1. which zstd level each Blosc2 clevel runs: Blosc2's shuffle with every
   block split into its byte streams against plait's byte layout with each
   stream compressed apart by zstd at each level, on a table small enough
   to be one Blosc2 block;
2. one zstd frame over a transposed chunk against each stream compressed
   apart (what Blosc2's split blocks do), on the sets where Blosc2 stores
   less;
3. on the bf16 checkpoints, each byte stream's order-0 entropy in pieces of
   128 KiB (zstd's block: one Huffman table each) against zstd at levels 1
   and 19 on that stream, and ZipNN's bytes;
4. on an fp32 checkpoint, the time of the transform and of zstd's settings,
   fast levels included, against ZipNN's, on one thread.

    PYTHONPATH=build/default/python taskset -c 13 /work/cache/corpus-venv/bin/python \\
        bench/corpus/peers_bounds.py
"""
import math
import sys
import time
from pathlib import Path

import blosc2
import numpy as np
import zipnn
import zstandard

import plait

sys.path.insert(0, str(Path(__file__).parent))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from peers_table import cut  # noqa: E402

CORPUS = Path("/work/cache/corpus")


def zstd(data, level):
    return len(zstandard.ZstdCompressor(level=level).compress(data))


def streams(data, size, layout):
    moved, n = plait.encode(data, size, layout=layout), len(data) // size
    return [moved[k * n:(k + 1) * n] for k in range(size)]


def entropy(stream):
    total = 0.0
    for k in range(0, len(stream), 128 << 10):
        count = np.bincount(stream[k:k + (128 << 10)], minlength=256)
        count = count[count > 0]
        total -= (count * np.log2(count / count.sum())).sum() / 8
    return total


def main():
    data = (CORPUS / "gshhg_l_segments_i4.bin").read_bytes()
    print(f"1. gshhg_l_segments_i4 ({len(data)} bytes), Blosc2 shuffle split into streams "
          f"against the byte layout's 4 streams each in a zstd frame without its "
          f"content size:")
    parts = streams(data, 4, "byte")
    bare = {lv: sum(len(zstandard.ZstdCompressor(level=lv, write_content_size=False)
                        .compress(p)) for p in parts) for lv in range(1, 10)}
    for clevel in range(1, 6):
        b = len(blosc2.compress2(data, codec=blosc2.Codec.ZSTD, clevel=clevel, typesize=4,
                                 filters=[blosc2.Filter.SHUFFLE], filters_meta=[0],
                                 splitmode=blosc2.SplitMode.ALWAYS_SPLIT, nthreads=1))
        lv = 2 * clevel - 1
        others = ", ".join(f"-{k} {v}" for k, v in bare.items() if k != lv)
        print(f"   clevel {clevel}: {b} bytes; zstd -{lv} per stream {bare[lv]} "
              f"(+{b - bare[lv]}); the other levels: {others}")

    print("\n2. Zstd over the transposed chunk in one frame against each stream apart "
          "(ratio):")
    for name, size, layout, level in (("gshhg_l_segments_i4", 4, "byte", 3),
                                      ("river_i_points_i2", 2, "byte-delta", 1),
                                      ("etopo20_f4be", 4, "byte-delta", 3),
                                      ("wav_system_i2", 2, "byte-delta", 3)):
        data = (CORPUS / f"{name}.bin").read_bytes()[:4 << 20]
        whole = zstd(plait.encode(data, size, layout=layout), level)
        apart = sum(zstd(p, level) for p in streams(data, size, layout))
        print(f"   {name}, {layout} size {size}, zstd -{level}: one frame "
              f"{len(data) / whole:.3f}, streams apart {len(data) / apart:.3f}")

    print("\n3. bf16 checkpoints, 4 MiB chunks (16 evenly spaced), the byte layout's two "
          "streams (ratio):")
    for name in ("smollm2_bf16", "flant5small_bf16"):
        chunks = cut((CORPUS / f"{name}.bin").read_bytes())
        total = sum(map(len, chunks))
        coded = {"entropy": 0.0, "zstd -1": 0, "zstd -19": 0}
        high = dict(coded)
        for c in chunks:
            for k, s in enumerate(streams(c, 2, "byte")):
                sizes = (entropy(np.frombuffer(s, np.uint8)), zstd(s, 1), zstd(s, 19))
                for key, v in zip(coded, sizes):
                    coded[key] += v
                    if k == 1:
                        high[key] += v
        z = zipnn.ZipNN(input_format="byte", bytearray_dtype="bfloat16", threads=1)
        theirs = sum(len(z.compress(bytearray(c))) for c in chunks)
        print(f"   {name}: " + ", ".join(f"{k} {total / v:.3f}" for k, v in coded.items())
              + f", ZipNN {total / theirs:.3f}; the high byte (sign, exponent) alone: "
              + ", ".join(f"{k} {v:.0f}" for k, v in high.items()) + " bytes")

    print("\n4. distilgpt2_f4, 4 MiB chunks (16 evenly spaced), one thread: the nibble layout "
          "at size 2 alone (into a buffer kept), and per zstd setting the ratio, MB/s of the "
          "transform + zstd, and of zstd alone on the transformed chunks; ZipNN:")
    chunks = cut((CORPUS / "distilgpt2_f4.bin").read_bytes())
    total = sum(map(len, chunks))
    moved = [plait.encode(c, 2, layout="nibble") for c in chunks]
    kept = {len(c): bytearray(len(c)) for c in chunks}

    def best_of(f, inputs):
        t = math.inf
        for _ in range(5):
            start = time.perf_counter()
            out = [f(c) for c in inputs]
            t = min(t, time.perf_counter() - start)
        return total / sum(map(len, out)), total / t / 1e6
    speed = best_of(lambda c: plait.encode(c, 2, layout="nibble", out=kept[len(c)]), chunks)[1]
    print(f"   transform alone: {speed:.0f} MB/s")
    for level, min_match in ((3, 7), (3, 0), (1, 0), (1, 7), (-1, 0), (-5, 0)):
        extra = {"min_match": min_match} if min_match else {}
        z = zstandard.ZstdCompressor(
            compression_params=zstandard.ZstdCompressionParameters.from_level(level, **extra))
        ratio, both = best_of(lambda c: z.compress(plait.encode(c, 2, layout="nibble")), chunks)
        alone = best_of(z.compress, moved)[1]
        print(f"   zstd {level} min match {min_match or '-'}: {ratio:.3f}, {both:.0f} MB/s, "
              f"zstd alone {alone:.0f} MB/s")
    z = zipnn.ZipNN(input_format="byte", bytearray_dtype="float32", threads=1)
    print("   ZipNN: %.3f, %.0f MB/s" % best_of(lambda c: z.compress(bytearray(c)), chunks))

if __name__ == "__main__":
    main()
