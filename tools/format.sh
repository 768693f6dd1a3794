#!/usr/bin/env bash
# Formats the C++ sources (clang-format, .clang-format) and the page (Prettier, web/.prettierrc).
# With --check nothing is written: the files that would change are listed and the exit status is 1.
#   bash tools/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
check=false
case "${1:-}" in
  --check) check=true ;;
  "") ;;
  *) echo "usage: tools/format.sh [--check]" >&2; exit 2 ;;
esac
mapfile -t sources < <(git ls-files -- src tests bench fuzz | grep -E '\.(c|cpp|hpp)$')
status=0
if $check; then
  clang-format --style=file --dry-run -Werror "${sources[@]}" || status=1
  (cd web && npm run --silent format:check) || status=1
else
  clang-format --style=file -i "${sources[@]}"
  (cd web && npm run --silent format)
fi
exit $status
