#!/usr/bin/env bash
# Compressed sizes of typed data with and without plait, through zstd -3 and
# gzip -6, beside the same compressors after HDF5's shuffle filter (through
# h5py) and numcodecs' Shuffle. Two data sets are generated with a fixed seed
# (a smooth float32 signal, an increasing int32 series); the others are real
# data from small Debian packages, installed when missing:
#   casacore-data-jpl-de405  JPL DE405 Chebyshev coefficients, big-endian float64
#   gmt-gshhg-low            GSHHG coastlines, intermediate resolution (netCDF-4)
# Every plait output is also decoded and compared with the data.
#   bench/gains.sh [PLAIT]    (default build/default/cli/plait)
set -euo pipefail
cd "$(dirname "$0")/.."
plait=${1:-build/default/cli/plait}
# Debian's interpreter: the one that sees Debian's numpy, numcodecs, h5py and
# netCDF4 (a pyenv python3 earlier on PATH does not).
python=/usr/bin/python3
scripts/deps zstd gzip python3-numpy python3-numcodecs python3-h5py python3-netcdf4 \
    casacore-data-jpl-de405 gmt-gshhg-low
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Writes each data set as WORK/NAME.SIZE, and its HDF5 and numcodecs shuffles
# beside it, which must agree byte for byte. Both are cut into the tool's
# 16 MiB chunks (an HDF5 dataset of one chunk and a codec call each), so that what differs
# from plait C is the layout alone; neither takes a part element, so a tail
# (4 bytes of the DE405 file) follows unchanged, as in the byte layout.
"$python" - "$work" <<'PY'
import math, random, shutil, sys
import h5py, netCDF4, numcodecs, numpy as np

work = sys.argv[1]
rng = random.Random(1)
steps = np.array([rng.randrange(100) for _ in range(2_400_000)], dtype=np.int64)
gshhg = "/usr/share/gmt-gshhg/binned_GSHHS_i.nc"
with netCDF4.Dataset(gshhg) as ds:
    ds.set_auto_maskandscale(False)
    var = {name: np.asarray(ds[name][:]) for name in (
        "Relative_longitude_from_SW_corner_of_bin", "Relative_latitude_from_SW_corner_of_bin",
        "Embedded_npts_levels_exit_entry_for_a_segment", "Embedded_node_levels_in_a_bin")}
i = np.arange(5_000_000)
sets = {
    # A slow wave with a faster ripple.
    "float32_signal": (1000 * np.sin(i * 1e-4) + 10 * np.sin(i * 3e-3)).astype("<f4"),
    # Counter readings, each 0 to 99 above the last.
    "int32_increasing": np.cumsum(steps).astype("<i4"),
    "de405_float64": open("/usr/share/casacore/data/ephemerides/DE405/table.f0i", "rb").read(),
    # Point offsets inside each bin, longitudes then latitudes.
    "gshhg_points_int16": np.concatenate(
        [var["Relative_longitude_from_SW_corner_of_bin"],
         var["Relative_latitude_from_SW_corner_of_bin"]]).astype("<i2"),
    # Bit-packed segment headers: point counts, levels, entry and exit sides.
    "gshhg_segment_headers_int32": var["Embedded_npts_levels_exit_entry_for_a_segment"].astype("<i4"),
    # A few small level codes per bin.
    "gshhg_bin_levels_int16": var["Embedded_node_levels_in_a_bin"].astype("<i2"),
}
CHUNK = 16 << 20
for name, values in sets.items():
    size = 8 if isinstance(values, bytes) else values.dtype.itemsize
    raw = values if isinstance(values, bytes) else values.tobytes()
    base = f"{work}/{name}.{size}"
    open(base, "wb").write(raw)
    body = len(raw) - len(raw) % size
    whole = np.frombuffer(raw[:body], dtype=f"<u{size}")
    pieces = [whole[at:at + CHUNK // size] for at in range(0, len(whole), CHUNK // size)]
    with h5py.File(f"{base}.h5", "w") as f:
        for k, piece in enumerate(pieces):
            f.create_dataset(f"x{k}", data=piece, chunks=piece.shape, shuffle=True)
    hdf5 = b""
    with h5py.File(f"{base}.h5", "r") as f:
        for k in range(len(pieces)):
            mask, chunk = f[f"x{k}"].id.read_direct_chunk((0,))
            assert mask == 0
            hdf5 += chunk
    codec = b"".join(bytes(numcodecs.Shuffle(size).encode(raw[at:min(at + CHUNK, body)]))
                     for at in range(0, body, CHUNK))
    assert codec == hdf5, name
    open(f"{base}.shuffle", "wb").write(codec + raw[body:])
PY

percent() { awk -v b="$1" -v r="$2" 'BEGIN { printf "%.1f%%", 100 * b / r }'; }
printf '| data | size | raw | compressor | alone | shuffle | plait C | plait c | C = shuffle |\n'
printf '| --- | ---: | ---: | --- | ---: | ---: | ---: | ---: | --- |\n'
for data in "$work"/*.[248]; do
    name=$(basename "${data%.*}")
    size=${data##*.}
    raw=$(stat -c %s "$data")
    for letter in C c; do
        "$plait" "$letter$size" "$data" "$work/$letter"
        "$plait" "$(tr Cc Dd <<<"$letter")$size" "$work/$letter" "$work/back"
        cmp -s "$work/back" "$data" || { echo "$name: $letter$size does not round-trip" >&2; exit 1; }
    done
    same=no
    cmp -s "$work/C" "$data.shuffle" && same=yes
    for compressor in "zstd -3" "gzip -6"; do
        row="| $name | $size | $raw | \`$compressor\`"
        for input in "$data" "$data.shuffle" "$work/C" "$work/c"; do
            # shellcheck disable=SC2086 # the compressor carries its options
            bytes=$($compressor -c <"$input" | wc -c)
            row+=" | $bytes ($(percent "$bytes" "$raw"))"
        done
        echo "$row | $same |"
    done
done
