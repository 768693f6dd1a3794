#!/usr/bin/env bash
# A local AFL++ campaign: each harness for SECONDS, JOBS at a time (default 4), each with its own
# output folder. Needs a build tree configured with -DVELTRIN_FUZZ=ON -DVELTRIN_FUZZ_AFL=ON.
# Usage: campaign.sh BUILD_DIR OUT_DIR SECONDS HARNESS...   (JOBS=n to change the parallelism)
set -euo pipefail
build=$(realpath "$1") out=$(realpath -m "$2") seconds=$3
shift 3
corpus=$(cd "$(dirname "$0")" && pwd)/corpus
mkdir -p "$out"
export AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_NO_AFFINITY=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1
run_one() {
  local h=$1
  mkdir -p "$out/$h/tmp"
  # -V ends the campaign; timeout only guards against a hung fuzzer.
  TMPDIR="$out/$h/tmp" timeout $((seconds + 120)) afl-fuzz -V "$seconds" -m none -t 2000 \
    -i "$corpus/$h" -o "$out/$h" -- "$build/fuzz/fuzz_${h}_afl" > "$out/$h.log" 2>&1 || true
  local stats="$out/$h/default/fuzzer_stats"
  if [ -f "$stats" ]; then
    printf '%s execs=%s time=%ss crashes=%s hangs=%s\n' "$h" \
      "$(awk -F': ' '/^execs_done/{print $2}' "$stats")" "$(awk -F': ' '/^run_time/{print $2}' "$stats")" \
      "$(awk -F': ' '/^saved_crashes|^unique_crashes/{print $2}' "$stats")" \
      "$(awk -F': ' '/^saved_hangs|^unique_hangs/{print $2}' "$stats")"
  else
    echo "$h: afl-fuzz did not start, see $out/$h.log"
  fi
}
export -f run_one
export out corpus build seconds
printf '%s\n' "$@" | xargs -P "${JOBS:-4}" -I{} bash -c 'run_one {}'
