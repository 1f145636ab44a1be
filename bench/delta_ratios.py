#!/usr/bin/env python3
"""Compression ratio of each layout, the delta layouts beside the ones they
are made of, with zstd -3 (python3-zstandard or PyPI's zstandard) in 4 MiB
chunks of the first 64 MiB of each file:

    bench/delta_ratios.py build/default/dispatch/libplait.so FILE...

A file's element size comes from its name: NAME_f4.bin, NAME_i2.bin,
NAME_bf16.bin, NAME_f8be.bin (the corpus's naming)."""

import ctypes
import os
import re
import sys

import zstandard

LAYOUTS = {"none": 0, "byte": 1, "nibble": 3, "byte-delta": 4, "nibble-delta": 5}
CHUNK = 4 << 20
LIMIT = 64 << 20
SIZES = {"f4": 4, "f8": 8, "i2": 2, "i4": 4, "u2": 2, "bf16": 2}


def main():
    lib = ctypes.CDLL(sys.argv[1])
    lib.plait_encode.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p,
                                 ctypes.c_size_t]
    zstd = zstandard.ZstdCompressor(level=3)
    out = ctypes.create_string_buffer(CHUNK)
    print(f"{'data':28} {'e':>2} " + " ".join(f"{k:>12}" for k in LAYOUTS))
    for path in sys.argv[2:]:
        name = os.path.basename(path)
        size = SIZES[re.search(r"_((?:bf|f|i|u)\d+)", name).group(1)]
        with open(path, "rb") as f:
            data = f.read(LIMIT)
        ratios = {}
        for layout, value in LAYOUTS.items():
            stored = 0
            for at in range(0, len(data), CHUNK):
                chunk = data[at:at + CHUNK]
                if value:
                    if lib.plait_encode(value, chunk, len(chunk), out, size) != 0:
                        raise SystemExit(f"plait_encode failed on {name}")
                    chunk = out.raw[:len(chunk)]
                stored += len(zstd.compress(chunk))
            ratios[layout] = len(data) / stored
        best = max(ratios, key=ratios.get)
        print(f"{name:28} {size:>2} " + " ".join(f"{ratios[k]:>12.4f}" for k in LAYOUTS)
              + f"  best {best}")


if __name__ == "__main__":
    main()
