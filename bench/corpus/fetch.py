#!/usr/bin/env python3
"""Builds the corpus the auto mode and the advisor are tuned and judged on,
under /work/cache/corpus (or --out): one raw file per data set, as a user
would hand it to plait, and manifest.json naming each one's source, kind,
element size and part. The split is fixed here: the tuning part is what
the estimate was chosen on; the held-out part is only reported on.

Sources: model checkpoints downloaded by name from the model hub
(huggingface_hub), and Debian packages fetched with `apt-get download` and
unpacked with `dpkg -x` (nothing is installed). Run it in a venv with numpy,
scipy, h5py and huggingface_hub:

    python3 -m venv /work/cache/corpus-venv
    /work/cache/corpus-venv/bin/pip install numpy scipy h5py huggingface_hub
    /work/cache/corpus-venv/bin/python bench/corpus/fetch.py
"""

import argparse
import json
import struct
import subprocess
import wave
from pathlib import Path

import h5py
import numpy as np
from huggingface_hub import hf_hub_download
from scipy.io import netcdf_file

PACKAGES = ["ferret-datasets", "asterisk-moh-opsound-wav", "casacore-data-jpl-de405",
            "gmt-gshhg-low", "python3-pywt"]


def safetensors(repo):
    """The checkpoint's tensors in file order, as (dtype, raw bytes) runs."""
    path = hf_hub_download(repo, "model.safetensors", cache_dir=str(HF_CACHE))
    data = Path(path).read_bytes()
    (header_len,) = struct.unpack("<Q", data[:8])
    header = json.loads(data[8:8 + header_len])
    header.pop("__metadata__", None)
    body = data[8 + header_len:]
    tensors = sorted(header.values(), key=lambda t: t["data_offsets"][0])
    return [(t["dtype"], body[t["data_offsets"][0]:t["data_offsets"][1]]) for t in tensors]


def weights_f32(repo):
    """The float32 tensors; a few integer buffers (position ids, batch-norm
    counters) are left out, as they are not weights."""
    return b"".join(b for d, b in safetensors(repo) if d == "F32")


def bf16_of(f32_bytes):
    """float32 to bfloat16, rounded to nearest even (as torch's .to(bfloat16)
    does for finite values; these checkpoints hold no NaN)."""
    u = np.frombuffer(f32_bytes, dtype="<u4")
    rounded = (u + (0x7FFF + ((u >> 16) & 1))) >> 16
    return rounded.astype("<u2").tobytes()


def weights_bf16(repo):
    runs = safetensors(repo)
    assert all(d == "BF16" for d, _ in runs), repo
    return b"".join(b for _, b in runs)


def netcdf3(path, var):
    with netcdf_file(path, mmap=False) as f:
        return np.ascontiguousarray(f.variables[var].data).tobytes()


def hdf5(path, *names, dtype):
    with h5py.File(path) as f:
        return np.concatenate([np.asarray(f[n]) for n in names]).astype(dtype).tobytes()


def wav(path):
    with wave.open(str(path)) as w:
        assert w.getsampwidth() == 2
        return w.readframes(w.getnframes())


def npz(path, key, convert):
    with np.load(path) as f:
        return convert(f[key]).tobytes()


# name: (part, kind, element size, source text, loader taking the unpacked root)
def sets(root):
    ferret = root / "usr/share/ferret-vis/data"
    gshhg = root / "usr/share/gmt-gshhg"
    moh = root / "usr/share/asterisk/moh"
    pywt = root / "usr/lib/python3/dist-packages/pywt/data"
    points = ("Relative_longitude_from_SW_corner_of_bin", "Relative_latitude_from_SW_corner_of_bin")
    segments = "Embedded_npts_levels_exit_entry_for_a_segment"
    return {
        # tuning
        "gpt2_f4": ("tuning", "weights fp32", 4, "hub openai-community/gpt2 model.safetensors",
                    lambda: weights_f32("openai-community/gpt2")),
        "t5small_bf16": ("tuning", "weights bf16", 2,
                         "hub google-t5/t5-small, fp32 rounded to bf16 (nearest even)",
                         lambda: bf16_of(weights_f32("google-t5/t5-small"))),
        "etopo5_f4be": ("tuning", "elevation grid", 4, "ferret-datasets etopo5.cdf ROSE",
                        lambda: netcdf3(ferret / "etopo5.cdf", "ROSE")),
        "levitus_temp_f4be": ("tuning", "ocean grid", 4,
                              "ferret-datasets levitus_climatology.cdf TEMP",
                              lambda: netcdf3(ferret / "levitus_climatology.cdf", "TEMP")),
        "ascent_f4": ("tuning", "image", 4, "python3-pywt ascent.npz, 8-bit as float32 / 255",
                      lambda: npz(pywt / "ascent.npz", "data",
                                  lambda a: (a / np.float32(255)).astype("<f4"))),
        "de405_f8be": ("tuning", "time series", 8, "casacore-data-jpl-de405 DE405/table.f0i",
                       lambda: (root / "usr/share/casacore/data/ephemerides/DE405/table.f0i")
                       .read_bytes()),
        "gshhg_i_points_i2": ("tuning", "coordinates", 2,
                              "gmt-gshhg-low binned_GSHHS_i.nc point offsets (lon, lat)",
                              lambda: hdf5(gshhg / "binned_GSHHS_i.nc", *points, dtype="<i2")),
        "gshhg_i_segments_i4": ("tuning", "integer table", 4,
                                "gmt-gshhg-low binned_GSHHS_i.nc segment headers",
                                lambda: hdf5(gshhg / "binned_GSHHS_i.nc", segments, dtype="<i4")),
        "wav_cold_day_i2": ("tuning", "audio", 2,
                            "asterisk-moh-opsound-wav macroform-cold_day.wav, 16-bit 8 kHz",
                            lambda: wav(moh / "macroform-cold_day.wav")),
        # held out
        "distilgpt2_f4": ("held-out", "weights fp32", 4, "hub distilbert/distilgpt2",
                          lambda: weights_f32("distilbert/distilgpt2")),
        "minilm_f4": ("held-out", "weights fp32", 4, "hub sentence-transformers/all-MiniLM-L6-v2",
                      lambda: weights_f32("sentence-transformers/all-MiniLM-L6-v2")),
        "resnet18_f4": ("held-out", "weights fp32", 4, "hub timm/resnet18.a1_in1k",
                        lambda: weights_f32("timm/resnet18.a1_in1k")),
        "smollm2_bf16": ("held-out", "weights bf16", 2,
                         "hub HuggingFaceTB/SmolLM2-135M-Instruct (a bf16 checkpoint as published)",
                         lambda: weights_bf16("HuggingFaceTB/SmolLM2-135M-Instruct")),
        "flant5small_bf16": ("held-out", "weights bf16", 2,
                             "hub google/flan-t5-small, fp32 rounded to bf16 (nearest even)",
                             lambda: bf16_of(weights_f32("google/flan-t5-small"))),
        "etopo20_f4be": ("held-out", "elevation grid", 4, "ferret-datasets etopo20.cdf ROSE",
                         lambda: netcdf3(ferret / "etopo20.cdf", "ROSE")),
        "coads_sst_f4be": ("held-out", "ocean grid", 4, "ferret-datasets coads_climatology.cdf SST",
                           lambda: netcdf3(ferret / "coads_climatology.cdf", "SST")),
        "levitus_salt_f4be": ("held-out", "ocean grid", 4,
                              "ferret-datasets levitus_climatology.cdf SALT",
                              lambda: netcdf3(ferret / "levitus_climatology.cdf", "SALT")),
        "navy_uwnd_f4be": ("held-out", "time series", 4,
                           "ferret-datasets monthly_navy_winds.cdf UWND (132 months)",
                           lambda: netcdf3(ferret / "monthly_navy_winds.cdf", "UWND")),
        "aero_u2": ("held-out", "image", 2, "python3-pywt aero.npz, 8-bit shifted to 12-bit uint16",
                    lambda: npz(pywt / "aero.npz", "data", lambda a: a.astype("<u2") << 4)),
        "camera_f4": ("held-out", "image", 4, "python3-pywt camera.npz, 8-bit as float32 / 255",
                      lambda: npz(pywt / "camera.npz", "data",
                                  lambda a: (a / np.float32(255)).astype("<f4"))),
        "river_i_points_i2": ("held-out", "coordinates", 2,
                              "gmt-gshhg-low binned_river_i.nc point offsets (lon, lat)",
                              lambda: hdf5(gshhg / "binned_river_i.nc", *points, dtype="<i2")),
        "gshhg_l_segments_i4": ("held-out", "integer table", 4,
                                "gmt-gshhg-low binned_GSHHS_l.nc segment headers",
                                lambda: hdf5(gshhg / "binned_GSHHS_l.nc", segments, dtype="<i4")),
        "wav_system_i2": ("held-out", "audio", 2,
                          "asterisk-moh-opsound-wav reno_project-system.wav, 16-bit 8 kHz",
                          lambda: wav(moh / "reno_project-system.wav")),
    }


def main():
    global HF_CACHE
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--out", type=Path, default=Path("/work/cache/corpus"))
    ap.add_argument("--hf-cache", type=Path, default=Path("/work/cache/hf"))
    args = ap.parse_args()
    HF_CACHE = args.hf_cache
    debs = args.out / "debs"
    debs.mkdir(parents=True, exist_ok=True)
    for pkg in PACKAGES:
        if not list(debs.glob(f"{pkg}_*.deb")):
            subprocess.run(["apt-get", "download", pkg], cwd=debs, check=True)
    root = debs / "x"
    for deb in sorted(debs.glob("*.deb")):
        subprocess.run(["dpkg", "-x", deb, root], check=True)
    manifest = {}
    for name, (part, kind, size, source, load) in sets(root).items():
        data = load()
        data = data[:len(data) // size * size]
        (args.out / f"{name}.bin").write_bytes(data)
        manifest[name] = {"part": part, "kind": kind, "size": size, "bytes": len(data),
                          "source": source}
        print(f"{name:22} {part:8} {kind:15} {size} {len(data):>10}  {source}", flush=True)
    (args.out / "manifest.json").write_text(json.dumps(manifest, indent=1) + "\n")


HF_CACHE = None
if __name__ == "__main__":
    main()
