#!/usr/bin/env bash
# Time and peak memory of plait --advise on a 100 MB float32 signal (the
# smooth wave of gains.sh, 25,000,000 samples), read as a file and as a
# pipe, with each compressor at its default level, and the whole file once
# (--sample 0) to show what the default sample decides against what the whole
# file would. Prints a Markdown table.
#   bench/advise.sh [PLAIT]    (default build/default/cli/plait)
set -euo pipefail
cd "$(dirname "$0")/.."
plait=${1:-build/default/cli/plait}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$work/signal.f32

python3 - "$data" <<'PY'
import array, math, sys
signal = array.array("f", (1000.0 * math.sin(i * 1e-4) + 10.0 * math.sin(i * 3e-3)
                           for i in range(25_000_000)))
if sys.byteorder != "little":
    signal.byteswap()
with open(sys.argv[1], "wb") as f:
    signal.tofile(f)
PY

printf '| input | options | seconds | peak KB | recommended |\n| --- | --- | ---: | ---: | --- |\n'
# run LABEL OPTIONS...: the last option is the input; "-" reads a pipe.
run() {
    local label=$1
    shift
    local feed=(cat /dev/null)
    [ "${*: -1}" = - ] && feed=(cat "$data")
    "${feed[@]}" | /usr/bin/time -f '%e %M' -o "$work/time" "$plait" --advise "$@" >"$work/out"
    read -r seconds peak <"$work/time"
    local options="${*:1:$#-1}"
    printf '| %s | %s | %s | %s | `%s` |\n' "$label" "${options:+\`$options\`}" "$seconds" "$peak" \
        "$(sed -n 's/^recommended: //p' "$work/out" | sed -e "s|$data|signal.f32|" -e 's/|/\\|/g')"
}
run file "$data"
run pipe -
for c in gzip xz lz4; do run file --compressor "$c" "$data"; done
run "file, whole" --sample 0 "$data"
