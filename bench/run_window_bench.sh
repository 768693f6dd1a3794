#!/usr/bin/env bash
# Runs the window benchmarks; without a display under its own X server.
#   run_window_bench.sh <probe binary> <bare binary> <result json> [rounds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# The same rendering for both programs; the GPU path of an X server without a GPU is broken.
export WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
export NO_COLOR=1
unset SPDLOG_LEVEL
cmd=(node "$here/window_bench.mjs" --app "$1" --bare "$2" --out "$3" --rounds "${4:-7}")
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "${cmd[@]}"
fi
exec "${cmd[@]}"
