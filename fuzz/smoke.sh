#!/usr/bin/env bash
# Replays every harness's corpus and a fixed number of seeded mutations, four harnesses at a time.
# Logs and any input that ended a harness (crash-<harness>-<n>) stay in BIN_DIR/smoke.
# Usage: smoke.sh BIN_DIR CORPUS_DIR MUTATIONS HARNESS...
set -euo pipefail
bin=$1 corpus=$2 mutations=$3
shift 3
out="$bin/smoke"
rm -rf "$out" && mkdir -p "$out"
# Aborting lets the driver keep the failing input.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:abort_on_error=1}
for h in "$@"; do
  [ -d "$corpus/$h" ] || { echo "fuzz_smoke: no corpus for $h" >&2; exit 1; }
done
status=0
printf '%s\n' "$@" | xargs -P 4 -I{} bash -c \
  'cd "$0" && "$1/fuzz_{}" --mutations "$2" "$3/{}" > "$0/{}.log" 2>&1 || { echo "fuzz_smoke: {} failed" > "$0/{}.failed"; exit 1; }' \
  "$out" "$bin" "$mutations" "$corpus" || status=1
for h in "$@"; do
  if [ -e "$out/$h.failed" ]; then cat "$out/$h.log"; cat "$out/$h.failed"; else tail -n 1 "$out/$h.log"; fi
done
exit $status
