#!/usr/bin/env bash
# Runs the real-window test; without a display it starts its own X server with xvfb-run.
#   run_window_test.sh <probe binary> <artifact folder>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# Software rendering: the GPU path of an X server without a GPU paints black snapshots.
export WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
export NO_COLOR=1
unset SPDLOG_LEVEL
# Nothing the application starts may leave the machine: every request that is not for a loopback
# address (the start-up update check, the page's connectivity probe) goes to a proxy on a loopback
# port where nothing listens, and fails at once without any name being looked up.
closed_proxy="http://127.0.0.1:9"
export https_proxy="$closed_proxy" HTTPS_PROXY="$closed_proxy" http_proxy="$closed_proxy"
export all_proxy="$closed_proxy" ALL_PROXY="$closed_proxy"
export no_proxy="127.0.0.1,localhost" NO_PROXY="127.0.0.1,localhost"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" node "$here/window_test.mjs" --binary "$1" --artifacts "$2"
fi
exec node "$here/window_test.mjs" --binary "$1" --artifacts "$2"
