#!/usr/bin/env bash
# End-to-end throughput of the plait tool against cat, in the same run, on a
# file in the page cache (tmpfs by default, so that no disk write-back shows
# up in either figure):
#
#   bench/cli_bench.sh                # 1 GiB, modes C1 C4 C3 C16
#
# cat copies inside the kernel (copy_file_range); plait must read each 16 MiB
# chunk into its buffer and write it back out. dd with 16 MiB blocks and
# plait C1 (the identity) take that same path without a transform, so they
# show what the I/O alone costs.
#   bench/cli_bench.sh C12 D3         # other modes
#   PLAIT_BENCH_MIB=256 PLAIT_BENCH_RUNS=10 PLAIT_BENCH_DIR=/tmp bench/cli_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps hyperfine python3
modes=("$@")
[ ${#modes[@]} -gt 0 ] || modes=(C1 C4 C3 C16)
mib=${PLAIT_BENCH_MIB:-1024}
runs=${PLAIT_BENCH_RUNS:-5}
plait=${PLAIT_EXE:-build/default/cli/plait}
if [ -z "${PLAIT_EXE:-}" ]; then
    cmake --preset default >/dev/null
    cmake --build --preset default --target plait_cli >/dev/null
fi
plait=$(realpath "$plait")

dir=$(mktemp -d "${PLAIT_BENCH_DIR:-/dev/shm}/plait-bench.XXXXXX")
trap 'rm -rf "$dir"' EXIT
cd "$dir"
# Incompressible bytes; the kernels' speed does not depend on the values.
head -c $((mib << 20)) /dev/urandom >big

commands=("cat big > out" "dd if=big of=out bs=16M status=none")
for mode in "${modes[@]}"; do commands+=("$plait $mode big out"); done
hyperfine --style none --warmup 1 --runs "$runs" --export-json times.json "${commands[@]}" >/dev/null

python3 - "$mib" <<'EOF'
import json, sys
mib = int(sys.argv[1])
results = json.load(open("times.json"))["results"]
size = mib << 20
cat = results[0]["median"]
print(f"| command ({mib} MiB, median of {len(results[0]['times'])}) | time | GB/s | ratio to cat |")
print("| --- | --- | --- | --- |")
for r in results:
    name = r["command"].split("/")[-1] if "plait" in r["command"] else r["command"]
    print(f"| {name} | {r['median']:.3f} s | {size / r['median'] / 1e9:.2f} | {cat / r['median']:.2f} |")
EOF
