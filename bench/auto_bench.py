#!/usr/bin/python3
"""Auto mode against its three choices (none, the byte layout, the nibble
layout) and the codec's default, the block layout, on real data, chunk by
chunk as zarr stores it, through Zstd(3), LZ4 and GZip(6); the estimators
and sample sizes tried for the choice; and the time of a zarr write with
auto against the block layout. Columns are named as layout= names them.

    PYTHONPATH=build/default/python bench/auto_bench.py [--chunk BYTES]

Data (Debian packages, installed by scripts/deps when missing):
  casacore-data-jpl-de405  DE405 Chebyshev coefficients, big-endian float64
  gmt-gshhg-low            GSHHG coastlines: int16 point offsets, int32 segment
                           headers, int16 bin levels (netCDF-4)
  python3-pywt             the 'ascent' and 'aero' photographs (8-bit), kept
                           as float32 in [0, 1] and as 12-bit uint16 samples
and two generated supplements: a smooth float32 grid and random bytes.
"""

import argparse
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
subprocess.run([ROOT / "scripts/deps", "python3-numpy", "python3-numcodecs", "python3-zarr",
                "python3-netcdf4", "python3-pywt", "casacore-data-jpl-de405", "gmt-gshhg-low"],
               check=True)

import netCDF4  # noqa: E402
import numcodecs  # noqa: E402
import numpy as np  # noqa: E402
import pywt.data  # noqa: E402

from plait import _plait  # noqa: E402
from plait.codec import Plait  # noqa: E402


def datasets():
    sets = {}
    de405 = Path("/usr/share/casacore/data/ephemerides/DE405/table.f0i").read_bytes()
    sets["de405_f8be"] = np.frombuffer(de405[: len(de405) // 8 * 8], dtype=">f8")
    with netCDF4.Dataset("/usr/share/gmt-gshhg/binned_GSHHS_i.nc") as ds:
        ds.set_auto_maskandscale(False)
        var = {name: np.asarray(ds[name][:]) for name in ds.variables}
    sets["gshhg_points_i2"] = np.concatenate(
        [var["Relative_longitude_from_SW_corner_of_bin"],
         var["Relative_latitude_from_SW_corner_of_bin"]]).astype("<i2")
    sets["gshhg_segments_i4"] = var["Embedded_npts_levels_exit_entry_for_a_segment"].astype("<i4")
    sets["gshhg_levels_i2"] = var["Embedded_node_levels_in_a_bin"].astype("<i2")
    sets["ascent_f4"] = (pywt.data.ascent() / np.float32(255)).astype("<f4")
    sets["aero_u2"] = (pywt.data.aero().astype("<u2") << 4)
    y, x = np.mgrid[0:1024, 0:1024] / 1024.0
    sets["smooth_grid_f4"] = (np.sin(6 * x) * np.cos(4 * y) * 300 + 15 * x).astype("<f4")
    sets["random_u4"] = np.random.default_rng(3).integers(0, 2**32, 1 << 18, dtype="<u4")
    return sets


COMPRESSORS = {
    "zstd3": numcodecs.Zstd(level=3),
    "lz4": numcodecs.LZ4(),
    "gzip": numcodecs.GZip(level=6),
}
# Auto's choices (auto_encode's choice=), by the layout each writes.
CHOICES = {"none": 0, "byte": 1, "nibble": 2}
# What the sizes table measures: auto's choices and the codec's default.
LAYOUTS = ("none", "byte", "block", "nibble")


def chunks(values, chunk):
    raw = np.ascontiguousarray(values).reshape(-1).view(np.uint8)
    step = chunk // values.dtype.itemsize * values.dtype.itemsize
    return [raw[i:i + step] for i in range(0, len(raw), step)]


def stored(parts, size, compressor, choice=-1):
    """Total stored bytes of every chunk through auto_encode (header and
    all, as the codec writes it) then the compressor."""
    total = 0
    for part in parts:
        encoded = _plait.auto_encode(part, size, choice=choice)
        assert _plait.auto_decode(encoded) == part.tobytes()
        total += len(compressor.encode(encoded))
    return total


def plain(parts, size, compressor, layout):
    """Stored bytes without a header: a fixed layout as the codec writes it."""
    total = 0
    for part in parts:
        moved = part if layout == "none" else _plait.encode(part, size, layout=layout)
        total += len(compressor.encode(moved))
    return total


def sizes_table(sets, chunk):
    print(f"## Stored bytes, {chunk} byte chunks (auto includes its header per chunk; best: "
          "the best of auto's choices, none, byte and nibble)")
    print("| dataset | compressor | none | byte | block | nibble | auto | auto/best | auto/none "
          "| picks |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    worst = {}
    for name, values in sets.items():
        size = values.dtype.itemsize
        parts = chunks(values, chunk)
        picks = [_plait.auto_choose(p, size) for p in parts]
        pick_text = " ".join(f"{k}:{picks.count(v)}" for k, v in CHOICES.items() if v in picks)
        for cname, comp in COMPRESSORS.items():
            row = {layout: plain(parts, size, comp, layout) for layout in LAYOUTS}
            row["auto"] = stored(parts, size, comp)
            best = min(row[c] for c in CHOICES)
            to_best, to_none = row["auto"] / best - 1, row["auto"] / row["none"] - 1
            worst[cname] = max(worst.get(cname, (-1, ""))[0], to_none), name
            print(f"| {name} ({values.nbytes} B) | {cname} | {row['none']} | {row['byte']} | "
                  f"{row['block']} | {row['nibble']} | {row['auto']} | {to_best:+.2%} | "
                  f"{to_none:+.2%} | {pick_text} |")
    print()


def estimator_table(sets, chunk):
    """How far each estimator and sample size lands from the best choice
    through Zstd(3), summed over every data set, and its time per MiB."""
    print("## Estimators tried: Zstd(3) stored bytes above the best choice, and choice time")
    print("| estimator | sample | total above best | worst data set | ms per MiB |")
    print("|---|---|---|---|---|")
    comp = COMPRESSORS["zstd3"]
    prepared = []
    for name, values in sets.items():
        size = values.dtype.itemsize
        parts = chunks(values, chunk)
        per = [[len(comp.encode(_plait.auto_encode(p, size, choice=c)))
                for c in CHOICES.values()] for p in parts]
        prepared.append((name, size, parts, per))
    for est, est_name in ((0, "zstd -1"), (1, "lz4")):
        for sample in (0, 16 << 10, 64 << 10, 128 << 10, 256 << 10, 1 << 30):
            above = best_total = 0
            worst = (0.0, "")
            seconds = nbytes = 0
            for name, size, parts, per in prepared:
                got = bst = 0
                for part, sizes in zip(parts, per):
                    start = time.perf_counter()
                    pick = _plait.auto_choose(part, size, estimator=est, sample=sample)
                    seconds += time.perf_counter() - start
                    nbytes += part.nbytes
                    got += sizes[pick]
                    bst += min(sizes)
                above += got - bst
                best_total += bst
                worst = max(worst, (got / bst - 1, name))
            label = ("default (chunk / 4, 16 to 128 KiB)" if sample == 0 else
                     "whole chunk" if sample >= 1 << 30 else f"{sample >> 10} KiB")
            print(f"| {est_name} | {label} | {above / best_total:+.3%} | {worst[1]} "
                  f"{worst[0]:+.2%} | {seconds * 1e3 / (nbytes / 2**20):.2f} |")
    print()


def zarr_timing(sets, chunk, repeat):
    import tempfile

    import zarr

    print(f"## zarr write, Zstd(3), {chunk} byte chunks: best of {repeat}, seconds")
    print("| dataset | block | nibble | auto | auto/block | nibble/block |")
    print("|---|---|---|---|---|---|")
    layouts = ("block", "nibble", "auto")
    total = dict.fromkeys(layouts, 0.0)
    for name, values in sets.items():
        # Each data set as it is (tiled copies would let Zstd(3) skip along
        # its own repeats), written often enough to add up to about 32 MiB.
        data = values.reshape(-1)
        writes = max(1, (32 << 20) // data.nbytes)
        per_chunk = chunk // data.dtype.itemsize
        # Nibble stands for a fixed choice of auto's pick. The layouts take
        # turns, so that a slower spell of the machine or the file system
        # falls on all of them alike.
        times = {layout: [] for layout in layouts}
        for _ in range(repeat):
            for layout in layouts:
                with tempfile.TemporaryDirectory() as tmp:
                    start = time.perf_counter()
                    for i in range(writes):
                        zarr.open(f"{tmp}/{i}.zarr", mode="w", shape=data.shape,
                                  chunks=(per_chunk,), dtype=data.dtype,
                                  compressor=numcodecs.Zstd(level=3),
                                  filters=[Plait(data.dtype.itemsize, layout=layout)])[:] = data
                    times[layout].append(time.perf_counter() - start)
        best = {layout: min(times[layout]) for layout in layouts}
        for layout in layouts:
            total[layout] += best[layout]
        print(f"| {name} ({writes} x {data.nbytes} B) | {best['block']:.4f} | "
              f"{best['nibble']:.4f} | {best['auto']:.4f} | {best['auto'] / best['block']:.3f} | "
              f"{best['nibble'] / best['block']:.3f} |")
    print(f"| all | {total['block']:.4f} | {total['nibble']:.4f} | {total['auto']:.4f} | "
          f"{total['auto'] / total['block']:.3f} | {total['nibble'] / total['block']:.3f} |")
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--chunk", type=int, default=1 << 20, help="chunk bytes (1 MiB)")
    parser.add_argument("--repeat", type=int, default=5, help="zarr writes per setting")
    parser.add_argument("--only", choices=("sizes", "estimators", "zarr"), help="one table")
    args = parser.parse_args()
    sets = datasets()
    if args.only in (None, "sizes"):
        sizes_table(sets, args.chunk)
    if args.only in (None, "estimators"):
        estimator_table(sets, args.chunk)
    if args.only in (None, "zarr"):
        zarr_timing(sets, args.chunk, args.repeat)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
