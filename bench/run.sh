#!/usr/bin/env bash
# Runs every benchmark of the build; results as JSON in <build dir>/bench-results/.
#   bench/run.sh <build dir> [rounds] [visits of every page]
# The window benchmarks start their own X server when there is no display.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: bench/run.sh <build dir> [rounds]}" && pwd)"
rounds="${2:-5}"
visits="${3:-5}"
out="$build/bench-results"
mkdir -p "$out"

"$build/bench/bench_core" --benchmark_out="$out/core.json" --benchmark_out_format=json

# The same rendering for both programs; the GPU path of an X server without a GPU is broken.
export WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
export NO_COLOR=1
unset SPDLOG_LEVEL
window=(node "$here/window_bench.mjs" --app "$build/quorvel-log" --bare "$build/bench/bench_bare_webkit"
        --tls "$here/../tests/support/tls" --out "$out/window.json" --rounds "$rounds" --visits "$visits")
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1920x1080x24" "${window[@]}"
else
  "${window[@]}"
fi
