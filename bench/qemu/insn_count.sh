#!/usr/bin/env bash
# Instructions per call of the aarch64 tiers, counted under qemu-user with a
# TCG plugin (speed cannot be measured without an ARM processor):
#   cmake --workflow --preset aarch64 && bench/qemu/insn_count.sh [LENGTH]
# For each layout, size 2, 4 and 8 and direction, one call of plait_encode or
# plait_decode on LENGTH bytes (default 1 MiB) under PLAIT_TIER=neon and
# =portable, as a Markdown table. A cell is the count of a run of two calls
# less that of one call, so the start and the installation drop out.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${PLAIT_AARCH64_BUILD:-$root/build/aarch64}
length=${1:-1048576}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -Wall -Wextra -shared -fPIC -o "$work/libinsn.so" "$root/bench/qemu/insn_plugin.c"
aarch64-linux-gnu-gcc -O2 -Wall -Wextra -I"$root/include" -o "$work/insn_cell" \
    "$root/bench/qemu/insn_cell.c" "$build/dispatch/libplait.a" -lstdc++
count() {  # tier layout direction size calls
    PLAIT_TIER=$1 qemu-aarch64 -L /usr/aarch64-linux-gnu -plugin "$work/libinsn.so" -d plugin \
        -D "$work/log" "$work/insn_cell" "$2" "$3" "$4" "$length" "$5" >"$work/out"
    grep -q "^$1 " "$work/out" || { echo "tier $1 did not run" >&2; exit 1; }
    sed -n 's/^instructions //p' "$work/log"
}
per_call() {  # tier layout direction size
    echo $(($(count "$@" 2) - $(count "$@" 1)))
}
echo "| layout | size | direction | neon | portable | neon / portable |"
echo "|---|---:|---|---:|---:|---:|"
for layout in 1:byte 2:block 3:nibble; do
    for size in 2 4 8; do
        for dir in encode decode; do
            neon=$(per_call neon "${layout%%:*}" $dir $size)
            portable=$(per_call portable "${layout%%:*}" $dir $size)
            ratio=$(awk -v a="$neon" -v b="$portable" 'BEGIN { printf "%.2f", a / b }')
            echo "| ${layout#*:} | $size | $dir | $neon | $portable | $ratio |"
        done
    done
done
