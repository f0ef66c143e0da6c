#!/usr/bin/env bash
# Builds the utility and runs it on the sample league in a scratch directory (the repository
# never changes), then shows what the run changed: the new files against their backups.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh program
cmake --preset program >/dev/null
cmake --build --preset program -j "$(nproc 2>/dev/null || echo 2)" --target reriduru
scratch=$(mktemp -d "${TMPDIR:-/tmp}/reriduru-demo.XXXXXX")
bash scripts/league.sh "$scratch"
echo "Sample league in $scratch; running the utility there..."
(cd "$scratch" && "$OLDPWD/build-program/reriduru")
echo
echo "Files now in $scratch:"
ls -l "$scratch"
for pair in "player.bku player.bgn" "drim.bku drim.idx"; do
  set -- $pair
  old=$(ls "$scratch" | grep -ix "$1" || true)
  new=$(ls "$scratch" | grep -ix "$2" || true)
  if [ -n "$old" ] && [ -n "$new" ]; then
    echo
    diff -u --label "$old (before the run)" --label "$new (after it)" \
      <(tr -d '\r' <"$scratch/$old") <(tr -d '\r' <"$scratch/$new") || true
  fi
done
