#!/usr/bin/env bash
# Runs the real-window test; without a display it starts its own X server with xvfb-run.
#   run_window_test.sh <probe binary> <artifact folder>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# Software rendering: the GPU path of an X server without a GPU paints black snapshots.
export WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
export NO_COLOR=1
unset SPDLOG_LEVEL
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" node "$here/window_test.mjs" --binary "$1" --artifacts "$2"
fi
exec node "$here/window_test.mjs" --binary "$1" --artifacts "$2"
