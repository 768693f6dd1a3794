#!/usr/bin/env bash
# Fails when an include in src/ points up or across the layers:
#   shared/   includes shared/ only
#   shell/    includes shared/ and shell/
#   features/ include shared/ and their own folder (features/oauth/* count as one feature)
#   app/ and main.cpp may include anything.
# Usage: check_layers.sh [src-dir]
set -uo pipefail
src="${1:-$(dirname "$0")/../src}"
status=0

# Category still borrows record's readers; these lines go once those live in shared/.
exceptions=(
  "features/category/commands.cpp features/record/api_access.hpp"
  "features/category/commands.cpp features/record/arg_reader.hpp"
  "features/category/commands.cpp features/record/json_fields.hpp"
  "features/category/types.cpp features/record/json_fields.hpp"
)

allowed() {  # $1: file relative to src, $2: included path
  local file="$1" inc="$2" exception
  for exception in "${exceptions[@]}"; do [[ "$exception" == "$file $inc" ]] && return 0; done
  case "$file" in
    shared/*) [[ "$inc" == shared/* ]] ;;
    shell/*) [[ "$inc" == shared/* || "$inc" == shell/* ]] ;;
    features/*)
      local feature
      feature="$(cut -d/ -f2 <<<"$file")"
      [[ "$inc" == shared/* || "$inc" == "features/$feature/"* ]]
      ;;
    *) true ;;
  esac
}

while IFS= read -r -d '' path; do
  file="${path#"$src"/}"
  line_no=0
  while IFS= read -r line; do
    line_no=$((line_no + 1))
    [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    inc="${BASH_REMATCH[1]}"
    # Only the project's own folders are layered; anything else is a same-folder or outside header.
    [[ "$inc" == shared/* || "$inc" == shell/* || "$inc" == features/* || "$inc" == app/* ]] || continue
    if ! allowed "$file" "$inc"; then
      echo "src/$file:$line_no: includes \"$inc\" across the layers"
      status=1
    fi
  done <"$path"
done < <(find "$src" -type f \( -name '*.hpp' -o -name '*.cpp' -o -name '*.in' \) -print0)

if [[ $status -eq 0 ]]; then echo "layers: every include points down"; fi
exit $status
