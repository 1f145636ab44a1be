#!/usr/bin/env bash
# The tool's transform workers (-TN) in one run, against cat and one worker:
#
#   file      file to file in tmpfs:        cat big > out, plait -TN M big out
#   devnull   file to /dev/null:            cat big > /dev/null, plait -TN M big /dev/null
#   zstd      model weights into zstd -T0:  zstd -T0 -3 < weights,
#                                           plait -TN c2 weights - | zstd -T0 -3,
#             and what bounds that pipe:    cat weights | zstd -T0 -3,
#                                           zstd -T0 -3 < weights.plait (transformed)
#
# The weights are a model's safetensors file of bfloat16 values (c2: 16-bit
# elements, the layout the advisor picks for them), fetched by name with
# huggingface_hub into /work/cache/hf (a venv under /work/cache), or any
# file given as PLAIT_WEIGHTS with its mode as PLAIT_WEIGHTS_MODE. The zstd
# rows also give the compressed bytes.
#
#   taskset -c 8-14 bench/threads_bench.sh             # 1 GiB, C4 C5 c8, -T1 -T2 -T4
#   PLAIT_BENCH_THREADS="1 2 4 0" PLAIT_BENCH_RUNS=10 bench/threads_bench.sh C4
#   PLAIT_WEIGHTS=gpt2.safetensors PLAIT_WEIGHTS_MODE=c4 bench/threads_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps hyperfine python3 zstd
modes=("$@")
[ ${#modes[@]} -gt 0 ] || modes=(C4 C5 c8)
mib=${PLAIT_BENCH_MIB:-1024}
runs=${PLAIT_BENCH_RUNS:-5}
read -r -a threads <<<"${PLAIT_BENCH_THREADS:-1 2 4}"
plait=${PLAIT_EXE:-build/default/cli/plait}
if [ -z "${PLAIT_EXE:-}" ]; then
    cmake --preset default >/dev/null
    cmake --build --preset default --target plait_cli >/dev/null
fi
plait=$(realpath "$plait")

weights=${PLAIT_WEIGHTS:-}
weights_mode=${PLAIT_WEIGHTS_MODE:-c2}
if [ -z "$weights" ]; then
    venv=/work/cache/threads-venv
    [ -x "$venv/bin/python" ] || python3 -m venv "$venv"
    "$venv/bin/python" -c "import huggingface_hub" 2>/dev/null ||
        "$venv/bin/pip" install -q huggingface_hub
    weights=$("$venv/bin/python" -c '
from huggingface_hub import hf_hub_download
print(hf_hub_download("HuggingFaceTB/SmolLM2-135M-Instruct", "model.safetensors",
                      cache_dir="/work/cache/hf"))')
fi

dir=$(mktemp -d "${PLAIT_BENCH_DIR:-/dev/shm}/plait-threads.XXXXXX")
trap 'rm -rf "$dir"' EXIT
cd "$dir"
# Incompressible bytes; the kernels' speed does not depend on the values.
head -c $((mib << 20)) /dev/urandom >big
cp "$weights" weights.bin

bench() {
    local name=$1 shape=$3 commands=("$2")
    for mode in "${modes[@]}"; do
        for n in "${threads[@]}"; do commands+=("${shape//PLAIT/plait -T$n $mode}"); done
    done
    hyperfine --style none --warmup 1 --runs "$runs" --export-json "$name.json" \
        "${commands[@]//plait /$plait }" >/dev/null
}
bench file "cat big > out" "PLAIT big out"
bench devnull "cat big > /dev/null" "PLAIT big /dev/null"

# What bounds the pipe: zstd alone through a pipe, and on the transformed
# bytes read from a file.
"$plait" "$weights_mode" weights.bin weights.plait
zstd_commands=("zstd -q -T0 -3 < weights.bin > weights.zst"
    "cat weights.bin | zstd -q -T0 -3 > weights.cat.zst"
    "zstd -q -T0 -3 < weights.plait > weights.plait.zst")
for n in "${threads[@]}" 0; do
    zstd_commands+=("$plait -T$n $weights_mode weights.bin - | zstd -q -T0 -3 > weights.T$n.zst")
done
hyperfine --style none --warmup 1 --runs "$runs" --export-json zstd.json \
    "${zstd_commands[@]}" >/dev/null

echo "weights: $weights"
python3 - "$mib" "$plait" "$(nproc)" <<'EOF'
import json, os, sys
mib, plait, cores = int(sys.argv[1]), sys.argv[2], sys.argv[3]

def name(command):
    return command.replace(plait, "plait").replace("|", "\\|")  # inside a table cell

print(f"{cores} processors available; medians of the runs")
print()
print(f"| case | command ({mib} MiB) | time | GB/s | ratio to cat | ratio to -T1 |")
print("| --- | --- | --- | --- | --- | --- |")
for case in ("file", "devnull"):
    results = json.load(open(f"{case}.json"))["results"]
    cat = results[0]["median"]
    one = {}
    for r in results:
        t, words = r["median"], r["command"].split()
        key = words[2] if len(words) > 2 and words[1].startswith("-T") else None
        if key and words[1] == "-T1":
            one[key] = t
        ratio = f"{one[key] / t:.2f}" if key in one else ""
        print(f"| {case} | `{name(r['command'])}` | {t:.3f} s | {(mib << 20) / t / 1e9:.2f} | "
              f"{cat / t:.2f} | {ratio} |")
print()
size = os.path.getsize("weights.bin")
print(f"| weights.bin ({size} bytes) | time | MB/s | ratio to zstd alone | compressed bytes "
      "| ratio |")
print("| --- | --- | --- | --- | --- | --- |")
results = json.load(open("zstd.json"))["results"]
alone = results[0]["median"]
for r in results:
    t = r["median"]
    out = r["command"].rsplit("> ", 1)[1]
    packed = os.path.getsize(out)
    print(f"| `{name(r['command'])}` | {t:.3f} s | {size / t / 1e6:.0f} | {alone / t:.2f} | "
          f"{packed} | {size / packed:.3f} |")
EOF
