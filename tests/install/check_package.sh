#!/usr/bin/env bash
# Checks the Debian package as a sysop would meet it: its contents, maintainer scripts and
# dependencies, the program unpacked from it against the build tree's program on the same
# sample league (same files, same transcript; also in a league another user owns, and with its
# output taken for the journal's stream), the systemd units against the unpacked tree, the
# system calls of the runs against the service's filter, and lintian, with no hardening tag.
# Usage: check_package.sh PACKAGE.deb REFERENCE_PROGRAM
set -euo pipefail
package=$(realpath "${1:?usage: check_package.sh PACKAGE.deb REFERENCE_PROGRAM}")
reference=$(realpath "${2:?usage: check_package.sh PACKAGE.deb REFERENCE_PROGRAM}")
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/reriduru-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check_package: $*" >&2; exit 1; }

echo "== contents of $(basename "$package") ($(stat -c %s "$package") bytes)"
dpkg-deb -c "$package"
expected="./usr/bin/reriduru
./usr/lib/systemd/system/reriduru@.service
./usr/lib/systemd/system/reriduru@.timer
./usr/share/doc/reriduru/README.md
./usr/share/doc/reriduru/changelog.gz
./usr/share/doc/reriduru/copyright
./usr/share/doc/reriduru/examples/reriduru.cron
./usr/share/man/man8/reriduru.8.gz"
actual=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ { print $6 }' | sort)
[ "$actual" = "$expected" ] || fail "unexpected file list:"$'\n'"$(diff <(echo "$expected") <(echo "$actual"))"
control=$(dpkg-deb --ctrl-tarfile "$package" | tar -tvf - | awk '$6 != "./" { print $1, $6 }' | sort -k 2)
echo "$control"
expected_control="-rw-r--r-- ./control
-rw-r--r-- ./md5sums
-rwxr-xr-x ./postinst
-rwxr-xr-x ./postrm
-rwxr-xr-x ./prerm"
[ "$control" = "$expected_control" ] ||
  fail "unexpected control files:"$'\n'"$(diff <(echo "$expected_control") <(echo "$control"))"
depends=$(dpkg-deb -f "$package" Depends)
echo "Depends: $depends"
[[ $depends == *libtermkey* ]] || fail "the dependencies lack libtermkey"
[[ $depends == *libsystemd0* ]] || fail "the dependencies lack libsystemd0"

root="$scratch/root"
dpkg-deb -x "$package" "$root"
program="$root/usr/bin/reriduru"
unit="$root/usr/lib/systemd/system/reriduru@.service"
grep -qx "ExecStart=/usr/bin/reriduru" "$unit" || fail "the service does not start /usr/bin/reriduru"
[ "$("$program" --version)" = "$("$reference" --version)" ] || fail "the versions differ"

# One league, made once under a fixed date, copied for both programs and run under that date,
# so that both runs see the same day even across midnight.
date="2024-03-01 12:00:00"
run_date() { faketime --exclude-monotonic "$date" "$@"; }
run_date bash "$source_dir/scripts/league.sh" "$scratch/league"
cp -r "$scratch/league" "$scratch/built"
cp -r "$scratch/league" "$scratch/packaged"
# A third copy owned by another user, as the service finds a league: a run started as root
# there takes that user's identity, and its system calls are checked against the filter too.
cp -r "$scratch/league" "$scratch/switched"
chmod 0711 "$scratch"
chown -R nobody:nogroup "$scratch/switched"
# A fourth whose standard output is taken for the journal's stream (JOURNAL_STREAM names it, as
# systemd does for a service): the run also sends its entries, and their calls are checked too.
cp -r "$scratch/league" "$scratch/journaled"
: >"$scratch/journaled.out"
journal_stream=$(stat -c '%d:%i' "$scratch/journaled.out")
echo "== both programs on the sample league, the packaged one three times (about 25 s)"
(cd "$scratch/built" && run_date "$reference" </dev/null >"$scratch/built.out" 2>&1) &
built=$!
(cd "$scratch/switched" &&
   run_date strace -f -qq -o "$scratch/switched.trace" "$program" </dev/null >"$scratch/switched.out" 2>&1) &
switched=$!
(cd "$scratch/journaled" &&
   JOURNAL_STREAM=$journal_stream run_date strace -f -qq -o "$scratch/journaled.trace" "$program" \
     </dev/null >"$scratch/journaled.out" 2>&1) &
journaled=$!
(cd "$scratch/packaged" &&
   run_date strace -f -qq -o "$scratch/packaged.trace" "$program" </dev/null >"$scratch/packaged.out" 2>&1)
wait "$built"
wait "$switched"
wait "$journaled"
diff -r "$scratch/built" "$scratch/packaged" || fail "the two runs left different files"
cmp "$scratch/built.out" "$scratch/packaged.out" || fail "the two runs wrote different transcripts"
# The record of the run names the owner of the league's files: the only bytes that differ.
diff -r -x RERIDURU.LST "$scratch/packaged" "$scratch/switched" ||
  fail "the run in another user's league left other files"
for file in PLAYER.BGN DRIM.IDX; do
  grep -q "^$file, .*, OWNER, $(id -u nobody), $(id -g nobody), " "$scratch/switched/RERIDURU.LST" ||
    fail "the record of the run in another user's league names another owner of $file"
done
cmp "$scratch/packaged.out" "$scratch/switched.out" || fail "the run in another user's league wrote another transcript"
diff -r "$scratch/packaged" "$scratch/journaled" || fail "the run beside the journal left other files"
cmp "$scratch/packaged.out" "$scratch/journaled.out" || fail "the run beside the journal wrote another transcript"
grep -q 'sendmsg(' "$scratch/journaled.trace" || fail "the run beside the journal sent no entry"
owners=$(find "$scratch/switched" ! -user nobody -printf '%u %p\n')
[ -z "$owners" ] || fail "files in another user's league not that user's:"$'\n'"$owners"
[ -f "$scratch/packaged/PLAYER.BKU" ] && [ -f "$scratch/packaged/DRIM.BKU" ] ||
  fail "the sample run removed nothing, so it compared nothing"
[ -f "$scratch/packaged/drim.idx" ] && ! cmp -s "$scratch/league/drim.idx" "$scratch/packaged/drim.idx" ||
  fail "the game index did not change"
tail -n 1 "$scratch/packaged.out" | grep -q "^And thanks for choosing Zentrelle\.\.$(printf '\r')\$" ||
  fail "the transcript does not end with the closing line"
echo "same files and transcript"

if command -v systemd-analyze >/dev/null; then
  echo "== systemd-analyze verify"
  # The host's own units (targets, slices) beside the packaged ones, so that the dependencies
  # resolve, while ExecStart= and the manual page are looked up in the unpacked tree.
  cp -rn /usr/lib/systemd/system/. "$root/usr/lib/systemd/system/"
  MANPATH="$root/usr/share/man" systemd-analyze verify --root="$root" \
    reriduru@sample.service reriduru@sample.timer
  MANPATH="$root/usr/share/man" systemd-analyze security --offline=true --root="$root" \
    reriduru@sample.service | tail -n 1

  echo "== system calls of the run against the service's filter"
  expand() {
    systemd-analyze syscall-filter "$1" | sed 1d | grep -v '#' | tr -d ' ' |
      while read -r name; do
        case $name in @*) expand "$name" ;; '') ;; *) echo "$name" ;; esac
      done
  }
  # The lines act in order: the first, an allow list, permits its sets; each later line permits
  # (a list) or takes back (a list after ~) the calls it names.
  : >"$scratch/permitted"
  while read -r value; do
    case $value in
      '~'*) for set in ${value#\~}; do expand "$set"; done | sort -u >"$scratch/named"
            sort -u "$scratch/permitted" | comm -23 - "$scratch/named" >"$scratch/left"
            mv "$scratch/left" "$scratch/permitted" ;;
      *) for set in $value; do expand "$set"; done >>"$scratch/permitted" ;;
    esac
  done < <(sed -n 's/^SystemCallFilter=//p' "$unit")
  [ -s "$scratch/permitted" ] || fail "the service has no system call filter"
  sort -u -o "$scratch/permitted" "$scratch/permitted"
  # Lines of strace -f: "PID name(arguments) = result"; the first is the exec of the program.
  sed -E -n 's/^[0-9]+ +([a-z_0-9]+)\(.*/\1/p' "$scratch/packaged.trace" "$scratch/switched.trace" \
    "$scratch/journaled.trace" |
    sort -u >"$scratch/used"
  refused=$(comm -23 "$scratch/used" "$scratch/permitted")
  [ -z "$refused" ] || fail "the service's filter refuses calls the run makes: $refused"
  echo "$(wc -l <"$scratch/used") distinct calls, all permitted"
else
  echo "== systemd-analyze not installed: the units are not verified"
fi

echo "== lintian"
# One run, shown in full and judged by its status: only errors fail the check.
lintian_status=0
lintian --fail-on error --display-info --pedantic "$package" >"$scratch/lintian.log" 2>&1 ||
  lintian_status=$?
grep -v '^running with root privileges is not recommended!$' "$scratch/lintian.log" || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors (status $lintian_status)"
# The program is built and stripped as Debian builds its own: no hardening tag, not even at
# the informational level, and no section that Debian's strip removes.
hardening=$(grep -E ' (hardening-[a-z-]+|binary-has-unneeded-section) ' "$scratch/lintian.log" || true)
[ -z "$hardening" ] || fail "the program is not built or stripped as Debian's are:"$'\n'"$hardening"
echo "package checked"
