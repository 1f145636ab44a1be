#!/usr/bin/env bash
# End-to-end throughput of the plait tool against cat and dd with 16 MiB
# blocks, in the same run, on a file in the page cache (tmpfs by default, so
# that no disk write-back shows up in any figure), in three cases:
#
#   file      file to file:                 cat big > out, plait M big out
#   pipe      standard input to output, through pipes on both sides:
#                                            cat big | plait M - - | cat >/dev/null
#   devnull   file to /dev/null:            cat big > /dev/null, plait M big /dev/null
#
# and a run on a 1 KiB input (file to file, no shell), where no overlap can
# help, against the same modes of PLAIT_BASELINE when it is given.
#
#   bench/cli_bench.sh                # 1 GiB, modes C4 C5 c8 D4
#   bench/cli_bench.sh C1 C3          # other modes
#   PLAIT_BASELINE=/tmp/plait.old bench/cli_bench.sh     # adds another build's rows
#   PLAIT_BENCH_MIB=256 PLAIT_BENCH_RUNS=10 PLAIT_BENCH_DIR=/tmp bench/cli_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps hyperfine python3
modes=("$@")
[ ${#modes[@]} -gt 0 ] || modes=(C4 C5 c8 D4)
mib=${PLAIT_BENCH_MIB:-1024}
runs=${PLAIT_BENCH_RUNS:-5}
plait=${PLAIT_EXE:-build/default/cli/plait}
if [ -z "${PLAIT_EXE:-}" ]; then
    cmake --preset default >/dev/null
    cmake --build --preset default --target plait_cli >/dev/null
fi
tools=("$(realpath "$plait")")
[ -z "${PLAIT_BASELINE:-}" ] || tools+=("$(realpath "$PLAIT_BASELINE")")

dir=$(mktemp -d "${PLAIT_BENCH_DIR:-/dev/shm}/plait-bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT
cd "$dir"
# Incompressible bytes; the kernels' speed does not depend on the values.
head -c $((mib << 20)) /dev/urandom >big
head -c 1024 /dev/urandom >small

bench() {
    local name=$1 cat=$2 dd=$3 shape=$4 commands=()
    commands=("$cat" "$dd")
    for tool in "${tools[@]}"; do
        for mode in "${modes[@]}"; do commands+=("${shape//PLAIT/$tool $mode}"); done
    done
    hyperfine --style none --warmup 1 --runs "$runs" --export-json "$name.json" \
        "${commands[@]}" >/dev/null
}
bench file "cat big > out" "dd if=big of=out bs=16M status=none" "PLAIT big out"
bench pipe "cat big | cat | cat >/dev/null" \
    "cat big | dd bs=16M status=none | cat >/dev/null" "cat big | PLAIT - - | cat >/dev/null"
bench devnull "cat big > /dev/null" "dd if=big of=/dev/null bs=16M status=none" \
    "PLAIT big /dev/null"
tiny=()
for tool in "${tools[@]}"; do
    for mode in "${modes[@]}"; do tiny+=("$tool $mode small out"); done
done
hyperfine -N --style none --warmup 20 --runs 300 --export-json tiny.json "${tiny[@]}" >/dev/null

python3 - "$mib" "${tools[@]}" <<'EOF'
import json, sys
mib, tools = int(sys.argv[1]), sys.argv[2:]
size = mib << 20

def name(command):
    for i, tool in enumerate(tools):
        command = command.replace(tool, "plait" if i == 0 else "baseline")
    return command.replace("|", "\\|")  # inside a table cell

print(f"| case | command ({mib} MiB, median of the runs) | time | GB/s | ratio to cat |")
print("| --- | --- | --- | --- | --- |")
for case in ("file", "pipe", "devnull"):
    results = json.load(open(f"{case}.json"))["results"]
    cat = results[0]["median"]
    for r in results:
        t = r["median"]
        print(f"| {case} | `{name(r['command'])}` | {t:.3f} s | {size / t / 1e9:.2f} | "
              f"{cat / t:.2f} |")
print()
print("| 1 KiB input, file to file | mean | sigma |")
print("| --- | --- | --- |")
for r in json.load(open("tiny.json"))["results"]:
    print(f"| `{name(r['command'])}` | {r['mean'] * 1e3:.3f} ms | {r['stddev'] * 1e3:.3f} ms |")
EOF
