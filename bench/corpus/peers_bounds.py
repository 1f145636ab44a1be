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
   and 19 on that stream, and ZipNN's bytes.

    PYTHONPATH=build/default/python taskset -c 13 /work/cache/corpus-venv/bin/python \\
        bench/corpus/peers_bounds.py
"""
import sys
from pathlib import Path

import blosc2
import numpy as np
import zipnn
import zstandard

import plait

sys.path.insert(0, str(Path(__file__).parent))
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
                                      ("etopo20_f4be", 4, "byte-delta", 3)):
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


if __name__ == "__main__":
    main()
