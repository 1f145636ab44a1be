#!/usr/bin/env bash
# Compressed sizes of two kinds of ordinary typed data, with and without plait:
# a smooth float32 signal and an increasing int32 series (both little-endian,
# generated with a fixed seed), through zstd -3 and gzip -6. Every plait
# output is also decoded and compared with the data.
#   bench/gains.sh [PLAIT]    (default build/default/cli/plait)
set -euo pipefail
cd "$(dirname "$0")/.."
plait=${1:-build/default/cli/plait}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import array, math, random, sys
work = sys.argv[1]
# 5,000,000 samples of a slow wave with a faster ripple: 20 MB.
signal = array.array("f", (1000.0 * math.sin(i * 1e-4) + 10.0 * math.sin(i * 3e-3)
                           for i in range(5_000_000)))
# 2,400,000 counter readings, each 0 to 99 above the last: 9.6 MB.
rng = random.Random(1)
total, counter = 0, array.array("i")
for _ in range(2_400_000):
    total += rng.randrange(100)
    counter.append(total)
for name, values in (("float32_signal", signal), ("int32_increasing", counter)):
    if sys.byteorder != "little":
        values.byteswap()
    with open(f"{work}/{name}", "wb") as f:
        values.tofile(f)
PY

printf '| data | raw | pipeline | bytes | of raw |\n| --- | ---: | --- | ---: | ---: |\n'
for name in float32_signal int32_increasing; do
    data=$work/$name
    raw=$(stat -c %s "$data")
    for compressor in "zstd -3" "gzip -6"; do
        for filter in none C4 c4; do
            if [ "$filter" = none ]; then
                # shellcheck disable=SC2086 # the compressor carries its options
                bytes=$($compressor -c <"$data" | wc -c)
                label=$compressor
            else
                # shellcheck disable=SC2086
                bytes=$("$plait" "$filter" "$data" - | $compressor -c | wc -c)
                label="plait $filter \\| $compressor"
                "$plait" "$(tr Cc Dd <<<"$filter")" <("$plait" "$filter" "$data" -) - | cmp -s - "$data" ||
                    { echo "$name: $filter does not round-trip" >&2; exit 1; }
            fi
            printf '| %s | %s | %s | %s | %s |\n' "$name" "$raw" "$label" "$bytes" \
                "$(awk -v b="$bytes" -v r="$raw" 'BEGIN { printf "%.1f%%", 100 * b / r }')"
        done
    done
done
