#!/usr/bin/env bash
# One command from the benchmark to the chart in the README: builds and runs
# plait_bench, keeps its JSON output beside the chart, draws the chart and
# prints the table of the same run.
#
#   bench/chart.sh                  run the benchmark, write doc/throughput.{json,svg}
#   bench/chart.sh RUN.json [OUT]   draw a saved run (OUT defaults to doc/throughput.svg)
#
# The run takes a minute or two; other heavy work on the machine skews it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps gnuplot-nox python3

if [ $# -ge 1 ]; then
    json=$1
    svg=${2:-doc/throughput.svg}
else
    json=doc/throughput.json
    svg=doc/throughput.svg
    cmake --preset default >/dev/null
    cmake --build --preset default --target plait_bench >/dev/null
    build/default/bench/plait_bench --benchmark_format=json >"$json.tmp"
    mv "$json.tmp" "$json"
fi
bench/chart.py "$json" | gnuplot >"$svg.tmp"
mv "$svg.tmp" "$svg"
echo "chart: $svg (from $json)"
bench/report.py "$json"
