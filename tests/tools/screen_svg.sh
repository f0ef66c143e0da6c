#!/usr/bin/env bash
# Draws the screen of a run on the sample league under a fixed date into OUTPUT.svg; with a
# fourth argument, fails unless the picture equals that file.
# Usage: screen_svg.sh SCREEN_SVG_TOOL PROGRAM OUTPUT.svg [EXPECTED.svg]
# To renew the README's picture after a change of the screen:
#   cmake --build --preset default && \
#     bash tests/tools/screen_svg.sh build/tests/tools/screen_svg build/reriduru docs/screen.svg
set -euo pipefail
tool=$(realpath "${1:?usage: screen_svg.sh TOOL PROGRAM OUTPUT.svg [EXPECTED.svg]}")
program=$(realpath "${2:?usage: screen_svg.sh TOOL PROGRAM OUTPUT.svg [EXPECTED.svg]}")
output=${3:?usage: screen_svg.sh TOOL PROGRAM OUTPUT.svg [EXPECTED.svg]}
expected=${4:-}
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
date="2024-03-01 12:00:00"
league=$(mktemp -d "${TMPDIR:-/tmp}/reriduru-screen.XXXXXX")
trap 'rm -rf "$league"' EXIT
faketime --exclude-monotonic "$date" bash "$source_dir/scripts/league.sh" "$league"
"$tool" "$program" "$league" "$date" "$output"
if [ -n "$expected" ] && ! cmp -s "$output" "$expected"; then
  echo "The screen differs from $expected; renew it with" >&2
  echo "  bash tests/tools/screen_svg.sh build/tests/tools/screen_svg build/reriduru docs/screen.svg" >&2
  diff "$expected" "$output" >&2 || true
  exit 1
fi
