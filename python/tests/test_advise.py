"""plait.advise: rankings on data whose winner is known by construction,
each winner checked by compressing the whole fixture directly, and the same
answers as plait --advise gives."""

import os
import shlex
import subprocess
import sys

import numcodecs
import numpy as np
import pytest

import plait
from test_auto import coded


def stored(data, size, layout, compressor=None):
    """The whole fixture's compressed size, measured apart from advise."""
    compressor = compressor or numcodecs.Zstd(level=3)
    raw = np.frombuffer(memoryview(data), dtype=np.uint8)
    moved = raw.tobytes() if layout == "none" else plait.encode(raw, size, layout=layout)
    return len(compressor.encode(moved))


def records(n=40_000):
    """12-byte records, x, y, z float32 paths of different scales: size 4
    mixes the three coordinates in each stream; size 12 gives each byte of
    each coordinate a stream of its own."""
    walk = np.cumsum(np.random.default_rng(4).normal(size=(n, 3)), axis=0)
    rec = np.empty(n, dtype=[("x", "<f4"), ("y", "<f4"), ("z", "<f4")])
    rec["x"], rec["y"], rec["z"] = walk[:, 0], walk[:, 1] * 100, walk[:, 2] + 1e4
    return rec


CASES = [
    # name, data, best (size, layout; size "any" for any), a rival it must beat
    ("float32 ramp", np.linspace(0, 1, 200_000, dtype="<f4"), ("any", "byte-delta"),
     (4, "nibble")),
    ("random bytes", np.random.default_rng(9).integers(0, 256, 300_000, dtype=np.uint8),
     (None, "none"), (4, "block")),
    ("12-byte records", records(), (12, "byte-delta"), (12, "block")),
    ("int16 series", np.frombuffer(coded(200_000, 2), dtype="<i2"), (2, "block"), (2, "nibble")),
]


@pytest.mark.parametrize("name, data, best, rival", CASES, ids=[c[0] for c in CASES])
def test_ranking_on_known_winners(name, data, best, rival):
    advice = plait.advise(data)
    top = advice.best
    assert top.layout == best[1] and best[0] in ("any", top.size)
    # Advise measured what the whole fixture gives (no sampling at this size).
    assert top.nbytes == stored(data, top.size, top.layout)
    # Nothing beats random bytes; a tie ranks the compressor alone first.
    if top.layout == "none":
        assert top.nbytes <= stored(data, *rival)
    else:
        assert top.nbytes < stored(data, *rival)
    assert [t.nbytes for t in advice] == sorted(t.nbytes for t in advice)
    # The ratio is the compressors' own: the bytes measured over the bytes
    # they compress to, the compressor alone's too.
    assert advice.sampled == data.nbytes
    assert [t.ratio for t in advice] == [data.nbytes / t.nbytes for t in advice]
    assert advice.recommended is top
    # The table says layout, in layout='s words, as the tool's does.
    assert repr(advice).splitlines()[2].split() == ["size", "layout", "bytes", "ratio", "seconds"]
    assert f"Trial(size={top.size}, layout={top.layout!r}, " in repr(top)
    if top.layout == "none":
        assert advice.filters == [] and advice.codecs == [] and advice.h5py == {}
        assert advice.command("in") == "zstd -3 < in > in.zst"
        assert "compressor alone" in repr(advice)
    else:
        assert [c.get_config() for c in advice.filters] == [
            {"id": "plait", "size": top.size, "layout": top.layout}]
        assert f"filters=[Plait(size={top.size}, layout='{top.layout}')]" in repr(advice)
        # The tool writes no delta layout: its command is its own best.
        tool = advice.tool
        assert (tool is top) == (top.layout in ("block", "nibble"))
        assert tool is next(t for t in advice if t.layout in ("none", "block", "nibble"))
        letter = {"block": "C", "nibble": "c"}[tool.layout]
        assert advice.command("in") == f"plait {letter}{tool.size} in - | zstd -3 > in.plait.zst"


def test_default_sizes_follow_the_item_size():
    def tried(data):
        return sorted({t.size for t in plait.advise(data) if t.size is not None})

    # Size 1 for its delta: the whole buffer's.
    assert tried(np.zeros(1000, "<f4")) == [1, 2, 4, 8, 12, 16]
    assert tried(records(100)) == [1, 2, 3, 4, 6, 12]
    assert tried(b"\1\2" * 500) == list(range(1, 17))
    trials = plait.advise(np.zeros(1000, "<i2"), sizes=[1, 2, 3])
    assert {(t.size, t.layout) for t in trials} == {
        (None, "none"), (1, "byte-delta"), (2, "block"), (2, "nibble"), (2, "byte-delta"),
        (2, "nibble-delta"), (3, "block"), (3, "byte-delta")}


def test_a_trials_mode_is_its_layouts_older_name():
    # Code written before layout= reads mode, with "byte" the block layout;
    # the delta layouts came after mode=, and have no older name.
    trials = plait.advise(np.zeros(1000, "<i2"), sizes=[2, 3])
    assert {(t.size, t.mode) for t in trials} == {
        (None, "none"), (2, "byte"), (2, "nibble"), (3, "byte"), (2, None), (3, None)}
    for t in trials:
        if t.mode not in ("none", None):
            assert plait.Plait(t.size, t.mode) == plait.Plait(t.size, layout=t.layout)
    with pytest.raises(AttributeError):
        trials[0].mode = "byte"


def test_a_large_input_is_sampled_on_element_boundaries():
    data = np.tile(records(), 5)  # 2.4 MB
    advice = plait.advise(data, sample_bytes=256 << 10)
    assert advice.total == data.nbytes and 0 < advice.sampled <= 256 << 10
    assert advice.pieces >= 8 and advice.aligned
    assert (f"plait.advise: {data.nbytes} bytes; sample: {advice.sampled} bytes in "
            f"{advice.pieces} evenly spaced pieces\n") in repr(advice)
    assert (advice.best.size, advice.best.layout) == (12, "byte-delta")
    # Every piece starts on a record: byte k of the sample is byte k % 12 of
    # a record.
    phase = np.tile(np.arange(12, dtype=np.uint8), 200_001)
    taken, pieces, whole, aligned = plait._plait.advise_sample(phase, [12], 100_000)
    assert 0 < len(taken) <= 100_000 and pieces >= 8 and aligned and not whole
    assert (np.frombuffer(taken, np.uint8).reshape(-1, 12) == np.arange(12)).all()


# A transform is recommended only when it beats the compressor alone by 1%:
# noise with a little structure in it lets a transform win by a fraction of
# that, and the compressor alone is recommended; ten times the structure
# wins by 2%.
def noisy(floats):
    ramp = (1000 * np.sin(np.arange(floats) * 1.5e-5)).astype("<f4").view(np.uint8)
    noise = np.random.default_rng(9).integers(0, 256, 3 << 20, dtype=np.uint8)
    return np.concatenate([noise, ramp]).view("<f4")


@pytest.mark.parametrize("floats, compressor, wins", [
    (2500, None, False), (2500, "gzip", False), (25000, None, True), (25000, "gzip", True)])
def test_a_transform_must_beat_the_compressor_alone_by_the_margin(floats, compressor, wins):
    advice = plait.advise(noisy(floats), compressor=compressor)
    alone = next(t for t in advice if t.layout == "none")
    assert advice.best.layout != "none"  # not a tie: a transform saves bytes
    if wins:
        assert advice.recommended is advice.best and advice.filters
    else:
        assert advice.best.nbytes * 1.01 >= alone.nbytes
        assert advice.recommended is alone
        assert advice.filters == [] and advice.codecs == [] and advice.h5py == {}
        assert "no setting beats the compressor alone by the 1% margin" in repr(advice)


TOOL = os.environ.get("PLAIT_TOOL")


def table(text):
    """plait --advise's first table: {(size or None, layout): bytes}, and its
    recommended command."""
    rows, command = {}, None
    for line in text.splitlines():
        words = line.split()
        if len(words) == 5 and words[1] in ("none", "block", "nibble", "byte-delta",
                                            "nibble-delta"):
            rows[(None if words[0] == "-" else int(words[0]), words[1])] = int(words[2])
        if line.startswith("recommended: "):
            command = line[len("recommended: "):]
            break
    return rows, command


@pytest.mark.skipif(TOOL is None, reason="PLAIT_TOOL (this build's plait) not given")
@pytest.mark.parametrize("compressor, level", [("zstd", None), ("gzip", 1), ("lz4", None)])
def test_the_tool_and_the_module_give_one_answer(tmp_path, compressor, level):
    # Over the default sample, so that both cut it: noise, then a ramp.
    data = np.concatenate([noisy(0).view(np.uint8)] * 3 + [np.tile(records(), 20).view(np.uint8)])
    assert data.nbytes > sys.modules["plait.advise"].SAMPLE_BYTES
    path = tmp_path / "in.bin"
    data.tofile(path)
    sizes = list(range(1, 17)) + [32]  # the tool's
    advice = plait.advise(data, sizes, compressor, level=level)
    args = [TOOL, "--advise", "--compressor", compressor, str(path)]
    if level is not None:
        args[4:4] = ["--level", str(level)]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    rows, command = table(out)
    shown = {(t.size, t.layout): t.nbytes for t in advice}
    assert rows and all(shown[setting] == nbytes for setting, nbytes in rows.items())
    assert command == advice.command(str(path))
    head = f"{path}: {data.nbytes} bytes; sample: {advice.sampled} bytes in {advice.pieces} "
    assert head in out
    for t in list(advice)[:3]:
        assert f"{t.ratio:9.2f}" in out


@pytest.mark.skipif(TOOL is None, reason="PLAIT_TOOL (this build's plait) not given")
def test_a_delta_winner_is_named_alike_by_the_tool_and_the_module(tmp_path):
    # byte-delta at 12 stores least; the tool writes its best own setting.
    data = records()
    path = tmp_path / "r.bin"
    data.tofile(path)
    advice = plait.advise(data, list(range(1, 17)) + [32], "zstd")
    out = subprocess.run([TOOL, "--advise", str(path)], check=True, capture_output=True,
                         text=True).stdout
    rows, command = table(out)
    shown = {(t.size, t.layout): t.nbytes for t in advice}
    assert rows and all(shown[setting] == nbytes for setting, nbytes in rows.items())
    best = advice.recommended
    assert (best.size, best.layout) == (12, "byte-delta") and (12, "byte-delta") in rows
    assert advice.tool is not best and command == advice.command(str(path))
    assert f"best: byte-delta at size 12, which the tool cannot write; in Python:\n" in out
    assert f"filters=[plait.Plait(12, layout='byte-delta')]\n" in out
    assert repr(advice.filters[0]) == "Plait(size=12, layout='byte-delta')"
    assert advice.zstd_command("f") is None  # no command writes byte-delta


def test_the_advice_names_each_binding():
    advice = plait.advise(records())
    assert (advice.recommended.size, advice.recommended.layout) == (12, "byte-delta")
    assert (advice.tool.size, advice.tool.layout) == (12, "block")
    assert [c.get_config() for c in advice.filters] == [
        {"id": "plait", "size": 12, "layout": "byte-delta"}]
    assert "the tool cannot write byte-delta; its best: plait C12 FILE - | zstd -3" in repr(advice)
    h5 = pytest.importorskip("plait.h5")
    assert advice.h5py == dict(h5.Plait(12, layout="byte-delta"))
    assert plait.advise(records(), compressor=numcodecs.LZ4()).command("f") is None
    assert plait.advise(records(), compressor="xz", level=1).command("a b") == \
        "plait C12 'a b' - | xz -1 -T1 > 'a b.plait.xz'"
    assert shlex.split(advice.command("a b"))[2] == "a b"


def test_threads_go_into_the_codecs_and_change_no_measure():
    one, many = plait.advise(records()), plait.advise(records(), threads=4)
    assert [(t.size, t.layout, t.nbytes) for t in many] == \
        [(t.size, t.layout, t.nbytes) for t in one]
    assert many.filters[0].threads == 4 and many.filters == one.filters
    assert "filters=[Plait(size=12, layout='byte-delta', threads=4)]" in repr(many)
    assert many.command("f") == one.command("f")
    zarr = pytest.importorskip("zarr")
    if int(zarr.__version__.split(".")[0]) >= 3:
        assert many.codecs[0].threads == 4 and many.codecs == one.codecs
    pytest.importorskip("plait.h5")
    assert many.h5py == one.h5py


def test_the_advice_writes_a_zarr3_array(tmp_path):
    zarr = pytest.importorskip("zarr", minversion="3")
    from zarr.codecs import ZstdCodec
    data = records().view("<f4")  # zarr 3 has no stable structured types
    advice = plait.advise(data)
    assert (advice.recommended.size, advice.recommended.layout) == (12, "byte-delta")
    z = zarr.create_array(str(tmp_path / "r.zarr"), shape=data.shape, chunks=(10_000,),
                          dtype=data.dtype, compressors=advice.codecs + [ZstdCodec(level=3)])
    z[:] = data
    assert (zarr.open_array(str(tmp_path / "r.zarr"), mode="r")[:] == data).all()


def test_the_compressor_argument_changes_the_measure():
    data = np.linspace(0, 1, 50_000, dtype="<f4")
    for compressor in (numcodecs.LZ4(), numcodecs.GZip(level=6)):
        advice = plait.advise(data, compressor=compressor)
        assert advice.compressor is compressor
        top = advice.best
        assert top.nbytes == stored(data, top.size, top.layout, compressor)


def test_the_recommendation_round_trips_in_zarr(tmp_path):
    zarr = pytest.importorskip("zarr")
    data = records()
    advice = plait.advise(data)
    z = zarr.open(str(tmp_path / "r.zarr"), mode="w", shape=data.shape, chunks=(10_000,),
                  dtype=data.dtype, fill_value=None, filters=advice.filters,
                  compressor=numcodecs.Zstd(level=3))
    z[:] = data
    assert (zarr.open(str(tmp_path / "r.zarr"), mode="r")[:] == data).all()


@pytest.mark.parametrize("kwargs, error", [
    ({"data": b""}, "empty"),
    ({"data": b"abcd", "sizes": [0]}, "positive"),
    ({"data": b"abcd", "sizes": []}, "positive"),
    ({"data": b"abcd", "sample_bytes": 0}, "positive"),
    ({"data": b"abcd", "compressor": "bzip2"}, "unknown compressor 'bzip2'"),
    ({"data": b"abcd", "compressor": "zstd", "level": 20}, "level for zstd takes 1 to 19"),
    ({"data": b"abcd", "level": 3}, "level goes with a compressor's name"),
    ({"data": np.zeros((4, 4))[:, ::2]}, "contiguous"),
    ({"data": b"abcd", "threads": -2}, "0 \\(every processor\\)"),
])
def test_bad_arguments(kwargs, error):
    with pytest.raises(ValueError, match=error):
        plait.advise(**kwargs)


def bf16_weights(n=1 << 21, seed=5):
    """bfloat16 values near 0, as model weights: after the transposition
    zstd's literals are most of its output, and level 1 (or a minimum match
    of 7) stores about 2% less than level 3."""
    rng = np.random.default_rng(seed)
    return ((rng.standard_normal(n) * 0.02).astype("<f4").view("<u4") >> 16).astype("<u2")


def test_zstds_own_settings_are_measured_after_the_transform(tmp_path):
    data = bf16_weights()
    advice = plait.advise(data, [2])
    t = advice.recommended
    settings = {(z.level, z.min_match): z.nbytes for z in advice.zstd}
    assert set(settings) == {(1, 0), (1, 7), (3, 0), (3, 7)}
    # Level 3 with its own minimum match is what the table measured.
    assert settings[(3, 0)] == t.nbytes
    assert [z.nbytes for z in advice.zstd] == sorted(settings.values())
    best = advice.zstd_best
    assert best is advice.zstd[0]
    assert best.nbytes * 1.01 < t.nbytes and best.level == 1
    assert advice.zstd_command("w.bin") == \
        f"plait c2 w.bin - | zstd -1{'' if best.min_match == 0 else ' --zstd=mml=7'} " \
        "> w.bin.plait.zst"
    assert advice.zstd_level == 1
    assert "a level only (numcodecs Zstd, zarr 3 ZstdCodec, hdf5plugin Zstd): level 1" in \
        repr(advice)
    # Another compressor has none of them.
    gz = plait.advise(data, [2], "gzip")
    assert gz.zstd == [] and gz.zstd_command() is None and gz.zstd_level is None
    if TOOL is not None:
        path = tmp_path / "w.bin"
        data.tofile(path)
        out = subprocess.run([TOOL, "--advise", "--size", "2", str(path)], check=True,
                             capture_output=True, text=True).stdout
        assert f"best: {advice.zstd_command(str(path))}\n" in out
        assert f"Zstd(level={best.level}) / ZstdCodec(level={best.level}) / " \
               f"hdf5plugin.Zstd(clevel={best.level})" in out


def test_no_zstd_setting_is_advised_unless_it_beats_the_level_asked_for_by_the_margin(tmp_path):
    # fp32 weights after the transposition: zstd's levels and minimum
    # matches store within a fraction of a percent of each other.
    data = np.random.default_rng(9).standard_normal(1 << 20).astype("<f4") * 0.02
    advice = plait.advise(data, [2])
    assert {(z.level, z.min_match) for z in advice.zstd} == {(1, 0), (1, 7), (3, 0), (3, 7)}
    t = advice.recommended
    assert min(z.nbytes for z in advice.zstd) * 1.01 >= t.nbytes
    assert advice.zstd_best is None and advice.zstd_level == 3
    assert advice.zstd_command("w.bin") == \
        f"plait c{t.size} w.bin - | zstd -3 > w.bin.plait.zst"
    assert "no zstd setting beats -3 by the 1% margin on this sample" in repr(advice)
    if TOOL is not None:
        path = tmp_path / "w.bin"
        data.tofile(path)
        out = subprocess.run([TOOL, "--advise", "--size", "2", str(path)], check=True,
                             capture_output=True, text=True).stdout
        assert "no zstd setting beats -3 by the 1% margin on this sample\n" in out
