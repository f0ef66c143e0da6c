#!/usr/bin/env bash
# Two runs started together over the sample league, N times (default 50), each pair in a league
# of its own: counts the pairs after which a live file is missing or the player file or game index
# differs from what one run alone leaves, and how often the second run was refused.
# Usage: two-runs-trial.sh PROGRAM [N]
set -euo pipefail
program=$(realpath "${1:?usage: two-runs-trial.sh PROGRAM [N]}")
pairs=${2:-50}
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$here/league.sh" "$work/alone" >/dev/null
(cd "$work/alone" && "$program" </dev/null >../alone.out)

for i in $(seq 1 "$pairs"); do
  bash "$here/league.sh" "$work/pair$i" >/dev/null
done
for i in $(seq 1 "$pairs"); do
  (
    cd "$work/pair$i"
    "$program" </dev/null >../pair$i.first &
    # The second one a little later in some pairs, at the same instant in others.
    sleep "0.00$((i % 10))"
    "$program" </dev/null >../pair$i.second &
    wait
  ) &
done
wait

losses=0
refused=0
for i in $(seq 1 "$pairs"); do
  dir="$work/pair$i"
  lost=0
  for name in PLAYER.BGN DRIM.IDX PLAYER.BKU DRIM.BKU; do
    if ! cmp -s "$dir/$name" "$work/alone/$name"; then lost=1; fi
  done
  [ "$(ls "$dir" | wc -l)" -eq "$(ls "$work/alone" | wc -l)" ] || lost=1
  if grep -q "^Permission denied in module RERIDURU" "$work/pair$i.first" "$work/pair$i.second"; then
    refused=$((refused + 1))
  fi
  if [ "$lost" -ne 0 ]; then
    losses=$((losses + 1))
    echo "pair $i: $(ls "$dir" | tr '\n' ' ')"
  fi
done
echo "pairs: $pairs, pairs with a loss: $losses, pairs in which one run was refused: $refused"
