#!/usr/bin/python3
"""Benchmarks of the Python package, the zarr filter and the HDF5 plugin.

    /usr/bin/python3 bench/python_bench.py [--build build/default] [--quick]

1. plait.encode(array, out=buf) against the same entry point called from C
   (plait_entry_bench) at 32 KiB, 1 MiB and 16 MiB, buffers placed alike.
2. plait.encode(x) returning bytes, against out= (a warm buffer), a fresh
   numpy out= and the codec, at 1 MiB and 64 MiB, with the minor page faults
   per call and the cost of fresh memory alone (first touch of np.empty).
3. A 256 MiB smooth float32 array written to and read from a zarr
   DirectoryStore with Zstd(1), with and without the plait filter.
4. The same array through h5py with deflate level 1, with and without the
   plait filter in front of it.
5. The common shuffle: numcodecs' Shuffle against plait.Shuffle (the
   codecs, each making its result, and decode into a given buffer) and
   plait.encode/decode(layout="byte", out=) at 1 MiB and 64 MiB, sizes 2,
   4 and 8, with the bytes checked equal.
6. The 256 MiB array in 4 MiB chunks to zarr with Shuffle + Zstd(3):
   numcodecs' Shuffle against plait.Shuffle, the same stores byte for byte.
Every time is the best of several runs. Prints a Markdown table per part;
--parts picks some (e.g. --parts 5,6).
"""

import argparse
import mmap
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

KIB, MIB = 1 << 10, 1 << 20


def placed(nbytes, offset):
    """A uint8 view of nbytes starting `offset` bytes into a page, as
    entry_bench places its buffers (4 KiB aliasing would otherwise decide)."""
    raw = np.empty(nbytes + 3 * 4096, dtype=np.uint8)
    start = (-raw.ctypes.data) % 4096 + offset
    return raw[start:start + nbytes]


def best(fn, repeats):
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def call_overhead(plait, build):
    exe = os.path.join(build, "bench", "plait_entry_bench")
    print("| buffer | C entry point | plait.encode(out=) | ratio |")
    print("|---|---|---|---|")
    for nbytes, repeats in ((32 * KIB, 20000), (MIB, 2000), (16 * MIB, 100)):
        src, dst = placed(nbytes, 0), placed(nbytes, 2112)
        src[:] = (np.arange(nbytes, dtype=np.uint64) * 2654435761 >> 13).astype(np.uint8)
        array = src.view(np.float32)
        plait.encode(array, out=dst)
        py = best(lambda: plait.encode(array, out=dst), repeats)
        c = float(subprocess.run([exe, str(nbytes), "4", str(repeats)], check=True,
                                 capture_output=True, text=True).stdout)
        print(f"| {nbytes // KIB} KiB | {nbytes / c / 1e9:.1f} GB/s | {nbytes / py / 1e9:.1f} GB/s "
              f"| {c / py:.2f} |")


def faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt


def touch_small_pages(nbytes):
    """Fresh anonymous memory without huge pages, one write per 4 KiB page."""
    with mmap.mmap(-1, nbytes) as m:
        view = np.frombuffer(m, np.uint8)
        view[::4096] = 0
        del view


def default_path(plait, quick):
    """Where the time of the bytes-returning call goes: its result is fresh
    memory, which the kernel maps and zeroes page by page on first write."""
    print("| buffer | out= (warm) | bytes (default) | ratio | minor faults per call "
          "| fresh numpy out= | codec.encode | first touch of fresh memory "
          "| the same in 4 KiB pages |")
    print("|---|---|---|---|---|---|---|---|---|")
    codec = plait.Plait(4)
    for nbytes, repeats in ((MIB, 200 if quick else 2000), (64 * MIB, 5 if quick else 40)):
        x = np.random.default_rng(0).random(nbytes // 4, dtype=np.float32)
        warm = np.empty_like(x)
        plait.encode(x, out=warm)
        rates, per_call = {}, {}
        cases = (("out", lambda: plait.encode(x, out=warm)),
                 ("bytes", lambda: plait.encode(x)),
                 ("fresh", lambda: plait.encode(x, out=np.empty_like(x))),
                 ("codec", lambda: codec.encode(x)),
                 ("touch", lambda: np.empty(nbytes, np.uint8)[::4096].fill(0)),
                 ("small pages", lambda: touch_small_pages(nbytes)))
        for name, fn in cases:
            before = faults()
            rates[name] = nbytes / best(fn, repeats) / 1e9
            per_call[name] = (faults() - before) / repeats
        print(f"| {nbytes // MIB} MiB | {rates['out']:.1f} GB/s | {rates['bytes']:.1f} GB/s "
              f"| {rates['bytes'] / rates['out']:.2f} | {per_call['bytes']:.0f} "
              f"| {rates['fresh']:.1f} GB/s | {rates['codec']:.1f} GB/s "
              f"| {rates['touch']:.1f} GB/s ({per_call['touch']:.0f} faults) "
              f"| {rates['small pages']:.1f} GB/s ({per_call['small pages']:.0f} faults) |")


def smooth(nbytes):
    """Smooth float32: a few slow waves and a little noise, like a field."""
    t = np.linspace(0, 60, nbytes // 4, dtype=np.float64)
    rng = np.random.default_rng(1)
    field = 20 * np.sin(t) + 5 * np.sin(7.3 * t) + 0.01 * rng.standard_normal(t.size)
    return field.astype(np.float32)


def dir_bytes(path):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(path) for f in fs)


def zarr_bench(plait, data, workdir, repeats):
    import numcodecs
    import zarr
    print("| zarr, Zstd(1) | store | write | read |")
    print("|---|---|---|---|")
    for name, filters in (("without plait", None), ("with Plait(4)", [plait.Plait(4)])):
        path = os.path.join(workdir, "store.zarr")

        def write():
            shutil.rmtree(path, ignore_errors=True)
            z = zarr.open(path, mode="w", shape=data.shape, chunks=(MIB,), dtype=data.dtype,
                          filters=filters, compressor=numcodecs.Zstd(1))
            z[...] = data

        w = best(write, repeats)
        out = np.empty_like(data)
        r = best(lambda: zarr.open(path, mode="r").get_basic_selection(out=out), repeats)
        assert np.array_equal(out, data)
        print(f"| {name} | {dir_bytes(path) / MIB:.1f} MiB | {w:.2f} s | {r:.2f} s |")
        shutil.rmtree(path)


def hdf5_bench(data, workdir, filter_id, repeats):
    import h5py
    print("| HDF5, deflate 1 | file | write | read |")
    print("|---|---|---|---|")
    path = os.path.join(workdir, "f.h5")
    for name, plait_first in (("without plait", False), ("with plait", True)):
        def write():
            dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
            if plait_first:
                dcpl.set_filter(filter_id, h5py.h5z.FLAG_MANDATORY, (1, 0, 0))
            with h5py.File(path, "w") as f:
                f.create_dataset("x", data=data, chunks=(MIB,), dcpl=dcpl, compression="gzip",
                                 compression_opts=1)

        w = best(write, repeats)
        out = np.empty_like(data)

        def read():
            with h5py.File(path, "r") as f:
                f["x"].read_direct(out)

        r = best(read, repeats)
        assert np.array_equal(out, data)
        print(f"| {name} | {os.path.getsize(path) / MIB:.1f} MiB | {w:.2f} s | {r:.2f} s |")
        os.unlink(path)


def shuffle_bench(plait, quick):
    import numcodecs
    print("| chunk | size | direction | numcodecs Shuffle | plait.Shuffle | ratio "
          "| plait out= | ratio | copy, same buffers |")
    print("|---|---|---|---|---|---|---|---|---|")
    for nbytes, repeats in ((MIB, 50 if quick else 400), (64 * MIB, 3 if quick else 12)):
        x = smooth(nbytes)
        for size in (2, 4, 8):
            theirs, ours = numcodecs.Shuffle(size), plait.Shuffle(size)
            encoded = theirs.encode(x)
            assert ours.encode(x).tobytes() == encoded.tobytes()
            buf = np.empty(nbytes, np.uint8)
            cases = {
                "encode": (lambda: theirs.encode(x), lambda: ours.encode(x),
                           lambda: plait.encode(x, size, layout="byte", out=buf)),
                "decode": (lambda: theirs.decode(encoded, out=buf),
                           lambda: ours.decode(encoded, out=buf),
                           lambda: plait.decode(encoded, size, layout="byte", out=buf)),
            }
            # A copy of as many bytes between the same buffers, for scale.
            copy = nbytes / best(lambda: np.copyto(buf, encoded), repeats) / 1e9
            for direction, fns in cases.items():
                them, us, raw = (nbytes / best(fn, repeats) / 1e9 for fn in fns)
                print(f"| {nbytes // MIB} MiB | {size} | {direction} | {them:.2f} GB/s "
                      f"| {us:.1f} GB/s | {us / them:.1f} | {raw:.1f} GB/s | {raw / them:.1f} "
                      f"| {copy:.1f} GB/s |")
            assert buf.tobytes() == x.tobytes()


def zarr_shuffle_bench(plait, data, workdir, repeats):
    import numcodecs
    import zarr
    print("| zarr, Shuffle(4) + Zstd(3), 4 MiB chunks | store | write | read |")
    print("|---|---|---|---|")
    times, stores = {}, {}
    for name, shuffle in (("numcodecs Shuffle", numcodecs.Shuffle(4)),
                          ("plait.Shuffle", plait.Shuffle(4))):
        path = os.path.join(workdir, name.split()[0] + ".zarr")

        def write():
            shutil.rmtree(path, ignore_errors=True)
            z = zarr.open(path, mode="w", shape=data.shape, chunks=(MIB,), dtype=data.dtype,
                          filters=[shuffle], compressor=numcodecs.Zstd(3))
            z[...] = data

        def read():
            z = zarr.open(path, mode="r")
            assert type(z.filters[0]) is type(shuffle)
            z.get_basic_selection(out=out)

        w = best(write, repeats)
        out = np.empty_like(data)
        # Both stores name numcodecs' id: plait reads them as a user would.
        if isinstance(shuffle, plait.Shuffle):
            plait.use_for_shuffle()
        r = best(read, repeats)
        numcodecs.register_codec(numcodecs.Shuffle)
        assert np.array_equal(out, data)
        times[name] = (w, r)
        stores[name] = {f: open(os.path.join(path, f), "rb").read() for f in os.listdir(path)}
        print(f"| {name} | {dir_bytes(path) / MIB:.1f} MiB | {w:.2f} s | {r:.2f} s |")
    (wn, rn), (wp, rp) = times.values()
    print(f"| plait's gain | same bytes: {stores['numcodecs Shuffle'] == stores['plait.Shuffle']} "
          f"| {wn / wp:.2f}x | {rn / rp:.2f}x |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/default", help="the CMake build directory")
    parser.add_argument("--quick", action="store_true", help="16 MiB arrays, one run each")
    parser.add_argument("--parts", default="1,2,3,4,5,6", help="the parts to run, e.g. 5,6")
    args = parser.parse_args()
    parts = {int(p) for p in args.parts.split(",")}
    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))
    os.environ["HDF5_PLUGIN_PATH"] = os.path.join(build, "hdf5", "plugins")
    import plait

    print(f"plait {plait.__version__}, processor level {plait.cpu_level()} "
          f"({plait.cpu_level_name()}), numpy {np.__version__}\n")
    data = smooth(16 * MIB if args.quick else 256 * MIB)
    repeats = 1 if args.quick else 3
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as workdir:
        runs = {1: lambda: call_overhead(plait, build),
                2: lambda: default_path(plait, args.quick),
                3: lambda: zarr_bench(plait, data, workdir, repeats),
                4: lambda: hdf5_bench(data, workdir, 317, repeats),
                5: lambda: shuffle_bench(plait, args.quick),
                6: lambda: zarr_shuffle_bench(plait, data, workdir, repeats)}
        for part in sorted(parts):
            runs[part]()
            print()


if __name__ == "__main__":
    main()
