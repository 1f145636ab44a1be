#!/usr/bin/env bash
# Runs the tool under valgrind's memcheck, where any invalid read or write,
# use of an uninitialised value or bad free fails the run. Every input is
# encoded file to file and decoded back through standard input and output,
# and must come back byte for byte.
#   tests/valgrind_tool.sh PLAIT GENERATOR
set -euo pipefail
plait=$1 gen=$2
# The driver leaves its two buffers to process exit on purpose: no leak check.
memcheck=(valgrind -q --error-exitcode=1 --leak-check=no)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=0
# Empty; shorter than one vector block of any size; two chunks, the second
# short and leaving a leftover range for every size.
for n in 0 45 $((16 * 1024 * 1024 + 4321)); do
    "$gen" "$n" >"$work/in"
    for size in 2 3 4 8 16 5; do
        for pair in CD cd; do
            enc=${pair:0:1}$size dec=${pair:1:1}$size
            "${memcheck[@]}" "$plait" "$enc" "$work/in" "$work/enc" ||
                { echo "valgrind: $enc on $n bytes failed"; exit 1; }
            "${memcheck[@]}" "$plait" "$dec" - - <"$work/enc" >"$work/dec" ||
                { echo "valgrind: $dec on $n bytes failed"; exit 1; }
            cmp -s "$work/in" "$work/dec" || { echo "$enc/$dec did not restore $n bytes"; exit 1; }
            runs=$((runs + 2))
        done
    done
done
echo "valgrind: $runs runs of the tool (sizes 2 3 4 8 16 5, modes C D c d), no errors"
