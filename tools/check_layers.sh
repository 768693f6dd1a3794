#!/usr/bin/env bash
# Fails when an include in src/ points up or across the layers:
#   shared/   includes shared/ only
#   shell/    includes shared/ and shell/
#   features/ include shared/ and their own folder (features/oauth/* count as one feature)
#   app/ and main.cpp may include anything.
# Usage: check_layers.sh [src-dir]
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"

cd "$src"
grep -rnE --include='*.hpp' --include='*.cpp' --include='*.in' \
  '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(shared|shell|features|app)/' . |
  awk '
    {
      split($0, parts, ":"); file = substr(parts[1], 3); line = parts[2]
      match($0, /"[^"]+"/); inc = substr($0, RSTART + 1, RLENGTH - 2)
      split(file, f, "/"); split(inc, g, "/")
      ok = 1
      if (f[1] == "shared") ok = (g[1] == "shared")
      else if (f[1] == "shell") ok = (g[1] == "shared" || g[1] == "shell")
      else if (f[1] == "features") ok = (g[1] == "shared" || (g[1] == "features" && g[2] == f[2]))
      if (!ok) {
        printf "src/%s:%s: includes \"%s\" across the layers\n", file, line, inc
        bad = 1
      }
    }
    END {
      if (bad) exit 1
      print "layers: every include points down"
    }'
