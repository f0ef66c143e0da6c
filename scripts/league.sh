#!/usr/bin/env bash
# Writes the sample league into the directory given, with its game dates set relative to today:
# a token @-N@ in examples/drim.idx.in becomes the date N days ago as mm-dd-yyyy.
set -euo pipefail
target=${1:?usage: league.sh DIRECTORY}
examples="$(cd "$(dirname "$0")/../examples" && pwd)"
mkdir -p "$target"
cp "$examples/RERIDURU.CFG" "$examples/player.bgn" "$target/"
script=""
for days in $(grep -o '@-\?[0-9]*@' "$examples/drim.idx.in" | sort -u | tr -d '@'); do
  script+="s/@${days}@/$(date -d "${days#-} days ago" +%m-%d-%Y)/g;"
done
sed -e "$script" "$examples/drim.idx.in" > "$target/drim.idx"
