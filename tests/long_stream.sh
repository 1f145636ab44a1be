#!/usr/bin/env bash
# Pushes BYTES pseudo-random bytes through `plait -TN ENC - - | plait -TN DEC - -`
# and checks that what came out is what went in (cksum: CRC and byte count of
# the very bytes on both sides of the pair), that every stage exited 0, and
# that the peak resident memory of each plait stayed under the bound of its N
# workers: 2N + 1 chunk buffers of 16 MiB, and 16 MiB for the rest (64 MiB
# for one worker, the default).
#   long_stream.sh PLAIT GENERATOR ENC DEC BYTES [N]
set -euo pipefail
plait=$1 gen=$2 enc=$3 dec=$4 bytes=$5 workers=${6:-1}
limit_kib=$(((2 * workers + 1 + 1) * 16 * 1024))
timer=/usr/bin/time
[ -x "$timer" ] || { echo "GNU time is needed at $timer (Debian package time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkfifo "$work/in.fifo"
cksum <"$work/in.fifo" >"$work/in.sum" &
in_sum=$!

start=$SECONDS
set +e
"$gen" "$bytes" | tee "$work/in.fifo" |
    "$timer" -q -f %M -o "$work/enc.rss" "$plait" "-T$workers" "$enc" - - |
    "$timer" -q -f %M -o "$work/dec.rss" "$plait" "-T$workers" "$dec" - - |
    cksum >"$work/out.sum"
stages=("${PIPESTATUS[@]}")
set -e
wait "$in_sum"
seconds=$((SECONDS - start))

read -r in_crc in_bytes <"$work/in.sum"
read -r out_crc out_bytes <"$work/out.sum"
enc_kib=$(tail -n 1 "$work/enc.rss")
dec_kib=$(tail -n 1 "$work/dec.rss")
echo "$enc/$dec with $workers workers, $bytes bytes in ${seconds} s"
echo "  exit codes (generator tee $enc $dec cksum): ${stages[*]}"
echo "  in:  crc $in_crc, $in_bytes bytes"
echo "  out: crc $out_crc, $out_bytes bytes"
echo "  peak RSS: $enc $enc_kib KiB, $dec $dec_kib KiB (limit $limit_kib KiB)"

fail=0
for s in "${stages[@]}"; do [ "$s" -eq 0 ] || fail=1; done
[ "$in_bytes" = "$bytes" ] || { echo "generator wrote $in_bytes bytes, not $bytes"; fail=1; }
[ "$in_crc $in_bytes" = "$out_crc $out_bytes" ] || { echo "output differs from input"; fail=1; }
[ "$enc_kib" -lt "$limit_kib" ] || { echo "$enc used too much memory"; fail=1; }
[ "$dec_kib" -lt "$limit_kib" ] || { echo "$dec used too much memory"; fail=1; }
[ "$fail" -eq 0 ] && echo "  passed"
exit "$fail"
