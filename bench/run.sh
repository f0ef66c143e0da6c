#!/usr/bin/env bash
# The benchmark: builds the program and the tools of bench/ in build-bench/, makes its own
# leagues in a scratch directory, runs every figure side by side with its reference, round
# after round, and prints one table with the minimum and the median of each.
#
#   bash bench/run.sh [ROUNDS]      (5 rounds unless told; about six minutes)
#   build-bench/console_timing      (afterwards: the console's key timings, not in the table)
#
# How the figures are taken:
# - Reader: load_players loads player.bgn as a run does; `cat FILE >/dev/null` is the reference.
#   Both are timed as whole processes (wall time), alternately, after a first read has put the
#   file in the page cache. "fresh memory" reads the file into new memory of its size and does
#   nothing else: the floor of any reader that keeps a whole file in memory. "mmap + memchr" maps
#   the file with its pages filled in at once (MAP_POPULATE) and passes over it with one memchr:
#   the floor of a reader that looks at every byte of a mapped file; its row is the reader's
#   time over it.
# - Working time: the program on the 100 MB league run as cron or a timer runs it, without a
#   console (setsid, standard input from /dev/null, output redirected): such a run waits in no
#   pause, so its wall time is its working time, wherever the benchmark itself is started. The
#   reference is `cp` of the league's files and `sync`, after a sync of everything before; the
#   program brings its new files to storage itself.
# - Peak memory: the peak resident size (getrusage of the child) against the file's size.
# - Terminal bytes: everything the terminal received under a 25 x 80 pseudo-terminal, against
#   the visible text: the printable bytes of the transcript of the same run with its output
#   redirected.
# - write calls per slot line: strace of the program under the pseudo-terminal, on two leagues
#   that differ only in 97 slots whose games stay; the difference of the counts over 97.
# - Pause length: the silences of the terminal stream on the sample league, against 18 and 109
#   ticks. Key to pause end: a key typed in each pause of the 99-slot league, to the next output;
#   the reference is the same terminal with a loop that writes back each key it reads.
set -euo pipefail
rounds=${1:-5}
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# The test role: the program's packages and strace, which the write counts run under.
bash scripts/install-deps.sh test
jobs=$(nproc 2>/dev/null || echo 2)
# build-bench/ once held a build of bench/ as a project of its own: it is made anew.
if grep -qs '^CMAKE_HOME_DIRECTORY:INTERNAL=.*/bench$' build-bench/CMakeCache.txt; then
  rm -rf build-bench
fi
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs" >/dev/null

tools="$root/build-bench"
program="$tools/reriduru"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# ---- Helpers ----

# min and median of the numbers on standard input, one a line.
stats() {
  sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "- -"; exit }
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    print v[1], m }'
}

# The value of KEY from a line of key=value pairs read from standard input.
field() { tr ' ' '\n' | sed -n "s/^$1=//p"; }

# timed [--peak FILE] MEASURE-ARGUMENTS...: the wall time (s) of one measured command; with
# --peak, its resident peak (kB) is added to FILE.
timed() {
  local peak=/dev/null
  if [ "$1" = --peak ]; then
    peak=$2
    shift 2
  fi
  local report
  report=$("$tools/measure" "$@" 2>&1 >/dev/null | tail -n 1)
  echo "$report" | field maxrss_kb >>"$peak"
  echo "$report" | field wall
}

ticks_seconds() { awk -v t="$1" 'BEGIN { printf "%.6f", t * 65536 / 1193182 }'; }

printable_bytes() { LC_ALL=C tr -cd '\040-\176\200-\377' <"$1" | wc -c; }

rows=()
# row NAME UNIT "min median" "refmin refmedian" REFERENCE-NAME RATIO-MIN RATIO-MEDIAN
row() { rows+=("$1|$2|$3|$4|$5|$6|$7"); }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.3f", a / b }'; }

# ---- Data ----

for size in 10 100; do
  mkdir -p "$scratch/p$size"
  "$tools/make_league" "$scratch/p$size" $((size * 1000000)) 2
done
mkdir -p "$scratch/l99" "$scratch/l2"
"$tools/make_league" "$scratch/l99" 20000 99
"$tools/make_league" "$scratch/l2" 20000 2
bash scripts/league.sh "$scratch/sample"

fresh() {  # fresh copy of league $1 in $scratch/run
  rm -rf "$scratch/run"
  cp -r "$scratch/$1" "$scratch/run"
}

# ---- Reader against cat ----

for size in 10 100; do
  file="$scratch/p$size/player.bgn"
  bytes=$(stat -c %s "$file")
  cat "$file" >/dev/null
  : >"$scratch/peak.reader$size"
  for _ in $(seq "$rounds"); do
    timed -- cat "$file" >>"$scratch/cat$size"
    (cd "$scratch/p$size" && timed --peak "$scratch/peak.reader$size" -- "$tools/load_players") \
      >>"$scratch/reader$size"
    timed -- "$tools/fill_memory" "$file" >>"$scratch/fill$size"
    timed -- "$tools/map_scan" "$file" >>"$scratch/map$size"
  done
  read -r cmin cmed < <(stats <"$scratch/cat$size")
  read -r rmin rmed < <(stats <"$scratch/reader$size")
  read -r fmin fmed < <(stats <"$scratch/fill$size")
  row "reader, ${size} MB player file" "ms" \
    "$(awk -v a="$rmin" -v b="$rmed" 'BEGIN { printf "%.1f %.1f", a*1000, b*1000 }')" \
    "$(awk -v a="$cmin" -v b="$cmed" 'BEGIN { printf "%.1f %.1f", a*1000, b*1000 }')" \
    "cat" "$(ratio "$cmin" "$rmin")" "$(ratio "$cmed" "$rmed")"
  row "  fresh memory, ${size} MB" "ms" \
    "$(awk -v a="$fmin" -v b="$fmed" 'BEGIN { printf "%.1f %.1f", a*1000, b*1000 }')" \
    "$(awk -v a="$cmin" -v b="$cmed" 'BEGIN { printf "%.1f %.1f", a*1000, b*1000 }')" \
    "cat" "$(ratio "$cmin" "$fmin")" "$(ratio "$cmed" "$fmed")"
  read -r mmin mmed < <(stats <"$scratch/map$size")
  row "  reader against mmap + memchr" "ms" \
    "$(awk -v a="$rmin" -v b="$rmed" 'BEGIN { printf "%.1f %.1f", a*1000, b*1000 }')" \
    "$(awk -v a="$mmin" -v b="$mmed" 'BEGIN { printf "%.1f %.1f", a*1000, b*1000 }')" \
    "mmap+memchr" "$(ratio "$rmin" "$mmin")" "$(ratio "$rmed" "$mmed")"
  read -r pmin pmed < <(stats <"$scratch/peak.reader$size")
  row "reader peak memory, ${size} MB" "MB" \
    "$(awk -v a="$pmin" -v b="$pmed" 'BEGIN { printf "%.1f %.1f", a/1024, b/1024 }')" \
    "$(awk -v a="$bytes" 'BEGIN { printf "%.1f %.1f", a/1048576, a/1048576 }')" \
    "file size" "$(ratio "$((pmin * 1024))" "$bytes")" "$(ratio "$((pmed * 1024))" "$bytes")"
done
read -r r10min r10med < <(stats <"$scratch/reader10")
read -r r100min r100med < <(stats <"$scratch/reader100")
row "reader growth 10 -> 100 MB" "x" \
  "$(ratio "$r100min" "$r10min") $(ratio "$r100med" "$r10med")" "10 10" "size growth" \
  "$(awk -v a="$r100min" -v b="$r10min" 'BEGIN { printf "%.3f", a / b / 10 }')" \
  "$(awk -v a="$r100med" -v b="$r10med" 'BEGIN { printf "%.3f", a / b / 10 }')"

# ---- Whole run on the 100 MB league against cp and sync ----

: >"$scratch/peak.run"
for _ in $(seq "$rounds"); do
  fresh p100
  sync
  (cd "$scratch/run" &&
    timed --peak "$scratch/peak.run" -o "$scratch/run.out" -- setsid -w "$program" </dev/null) \
    >>"$scratch/work"
  grep -q "Creating BackUp Files" "$scratch/run.out" || { echo "the 100 MB run did not commit" >&2; exit 1; }
  rm -rf "$scratch/copy"
  mkdir "$scratch/copy"
  sync
  timed -- sh -c "cp '$scratch/p100/'* '$scratch/copy/' && sync" >>"$scratch/copytime"
done
read -r wmin wmed < <(stats <"$scratch/work")
read -r kmin kmed < <(stats <"$scratch/copytime")
row "run working time, 100 MB league" "ms" \
  "$(awk -v a="$wmin" -v b="$wmed" 'BEGIN { printf "%.1f %.1f", a*1000, b*1000 }')" \
  "$(awk -v a="$kmin" -v b="$kmed" 'BEGIN { printf "%.1f %.1f", a*1000, b*1000 }')" \
  "cp + sync" "$(ratio "$wmin" "$kmin")" "$(ratio "$wmed" "$kmed")"
bytes=$(stat -c %s "$scratch/p100/player.bgn")
read -r pmin pmed < <(stats <"$scratch/peak.run")
row "run peak memory, 100 MB league" "MB" \
  "$(awk -v a="$pmin" -v b="$pmed" 'BEGIN { printf "%.1f %.1f", a/1024, b/1024 }')" \
  "$(awk -v a="$bytes" 'BEGIN { printf "%.1f %.1f", a/1048576, a/1048576 }')" \
  "file size" "$(ratio "$((pmin * 1024))" "$bytes")" "$(ratio "$((pmed * 1024))" "$bytes")"

# ---- The terminal: bytes, pauses, keys, write calls ----

transcript_visible() {  # printable bytes of the transcript of league $1
  fresh "$1"
  (cd "$scratch/run" && setsid -w "$program" </dev/null >"$scratch/transcript")
  printable_bytes "$scratch/transcript"
}

# The transcript depends only on the league's files and the date, not on the round: it is
# taken once per league, and its one count is the row's minimum and median alike. It is taken
# without a console, as cron takes it, so that no pause is waited out.
transcript_visible sample >"$scratch/visible.sample"
transcript_visible l99 >"$scratch/visible.l99"

for _ in $(seq "$rounds"); do
  fresh sample
  (cd "$scratch/run" && "$tools/pty_run" -- "$program") >"$scratch/pty.sample"
  field bytes <"$scratch/pty.sample" >>"$scratch/bytes.sample"
  tr ',' '\n' < <(field gaps_ms <"$scratch/pty.sample") |
    awk '$1 > 500 && $1 < 2000' >>"$scratch/pause18"
  tr ',' '\n' < <(field gaps_ms <"$scratch/pty.sample") | awk '$1 >= 2000' >>"$scratch/pause109"

  fresh l99
  (cd "$scratch/run" && "$tools/pty_run" --key-after-quiet 30 -- "$program") >"$scratch/pty.l99"
  field bytes <"$scratch/pty.l99" >>"$scratch/bytes.l99"
  tr ',' '\n' < <(field keys_ms <"$scratch/pty.l99") | sed '/^$/d' >>"$scratch/keys"

  for league in l99 l2; do
    fresh "$league"
    (cd "$scratch/run" &&
      "$tools/pty_run" --key-after-quiet 30 -- strace -f -qq -e trace=write -e signal=none \
        -o "$scratch/strace.$league" "$program") >/dev/null
    grep -c '^[0-9]* *write(1,' "$scratch/strace.$league" >>"$scratch/writes.$league" || true
  done
  "$tools/pty_run" --echo-reference 20 30 >"$scratch/pty.echo"
  tr ',' '\n' < <(field keys_ms <"$scratch/pty.echo") | sed '/^$/d' >>"$scratch/echo"
done

for league in sample l99; do
  read -r bmin bmed < <(stats <"$scratch/bytes.$league")
  read -r vmin vmed < <(stats <"$scratch/visible.$league")
  name=$([ "$league" = sample ] && echo "sample league" || echo "99-slot league")
  row "terminal bytes, $name" "bytes" "$bmin $bmed" "$vmin $vmed" "visible text" \
    "$(ratio "$bmin" "$vmin")" "$(ratio "$bmed" "$vmed")"
done
paste -d' ' "$scratch/writes.l99" "$scratch/writes.l2" |
  awk '{ printf "%.3f\n", ($1 - $2) / 97 }' >"$scratch/writes.per.line"
read -r smin smed < <(stats <"$scratch/writes.per.line")
read -r w99min w99med < <(stats <"$scratch/writes.l99")
row "write calls per slot line" "calls" "$smin $smed" "1 1" "one slot line" "$smin" "$smed"
row "  write calls, 99-slot run" "calls" "$w99min $w99med" "99 99" "slot lines" \
  "$(ratio "$w99min" 99)" "$(ratio "$w99med" 99)"
t18=$(awk -v s="$(ticks_seconds 18)" 'BEGIN { printf "%.3f", s * 1000 }')
t109=$(awk -v s="$(ticks_seconds 109)" 'BEGIN { printf "%.3f", s * 1000 }')
read -r amin amed < <(stats <"$scratch/pause18")
read -r bmin bmed < <(stats <"$scratch/pause109")
row "pause after a slot line" "ms" "$amin $amed" "$t18 $t18" "18 ticks" \
  "$(ratio "$amin" "$t18")" "$(ratio "$amed" "$t18")"
row "closing pause" "ms" "$bmin $bmed" "$t109 $t109" "109 ticks" \
  "$(ratio "$bmin" "$t109")" "$(ratio "$bmed" "$t109")"
read -r kmin kmed < <(stats <"$scratch/keys")
read -r emin emed < <(stats <"$scratch/echo")
row "key to pause end" "ms" "$kmin $kmed" "$emin $emed" "key echo" \
  "$(ratio "$kmin" "$emin")" "$(ratio "$kmed" "$emed")"

# ---- The table ----

echo
echo "reriduru benchmark, $rounds rounds, $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
printf '%-34s %-6s %21s   %-13s %21s   %15s\n' "figure" "unit" "measured min / median" \
  "reference" "ref min / median" "ratio min / med"
for entry in "${rows[@]}"; do
  IFS='|' read -r name unit measured reference refname rmin rmed <<<"$entry"
  read -r m1 m2 <<<"$measured"
  read -r r1 r2 <<<"$reference"
  printf '%-34s %-6s %10s / %-8s   %-13s %10s / %-8s   %7s / %-7s\n' \
    "$name" "$unit" "$m1" "$m2" "$refname" "$r1" "$r2" "$rmin" "$rmed"
done
echo
echo "Ratios: reader rows against cat are throughput against the reference (higher is faster);"
echo "growth is the time's growth over the size's; all other rows, the reader against mmap +"
echo "memchr among them, are measured over reference."
