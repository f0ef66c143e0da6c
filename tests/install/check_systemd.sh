#!/usr/bin/env bash
# Tries the Debian package under a real systemd, as a sysop meets it: this machine's own root,
# as an overlay (nothing reaches the host), booted with systemd-nspawn. Inside it, the package
# is installed, a league owned by an unprivileged user is enabled (its timer) and run (its
# service, as shipped and with a User= drop-in), a bad configuration fails the unit and starts
# an OnFailure= unit, the package is upgraded, removed and purged, and the cron example is run
# by cron. The run's structured entries are read back from the journal and checked against its
# transcript, and the error line of a run by cron is looked for in syslog at priority err. Each
# step prints what it ran and what that printed; a failed check is told and the steps go on,
# and the script ends with status 1 when any check failed.
# Usage: check_systemd.sh PACKAGE.deb (as root)
set -euo pipefail
package=$(realpath "${1:?usage: check_systemd.sh PACKAGE.deb}")
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
fail() { echo "check_systemd: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root (an overlay mount and systemd-nspawn)"
command -v systemd-nspawn >/dev/null || fail "systemd-nspawn is missing (package systemd-container)"
version=$(dpkg-deb -f "$package" Version)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/reriduru-systemd.XXXXXX")
root="$scratch/root"
nspawn=""
pid1=""
child=""
failures=()

# The end, also on a failure or an interrupt: the container powered off (killed if it does not
# stop in time), the overlay unmounted, the scratch directory removed.
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  if [ -n "$nspawn" ] && kill -0 "$nspawn" 2>/dev/null; then
    [ -n "$pid1" ] && timeout 10 nsenter -t "$pid1" -a systemctl --no-block poweroff >/dev/null 2>&1 || true
    for _ in $(seq 60); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.5; done
    if kill -0 "$nspawn" 2>/dev/null; then
      echo "check_systemd: the container did not stop; ending it" >&2
      kill -TERM "$nspawn" 2>/dev/null || true
      for _ in $(seq 20); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.5; done
      kill -KILL "$nspawn" 2>/dev/null || true
    fi
    wait "$nspawn" 2>/dev/null || true
  fi
  for _ in 1 2 3 4 5; do
    mountpoint -q "$root" || break
    umount "$root" 2>/dev/null || sleep 1
  done
  mountpoint -q "$root" && umount -l "$root"
  # Never into a root still mounted: the scratch directory stays then, and says so.
  if mountpoint -q "$root"; then
    echo "check_systemd: $root is still mounted; $scratch is left" >&2
  else
    rm -rf --one-file-system "$scratch"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A command inside the container, bounded in time; a shell line with ct_sh.
ct() { timeout 120 nsenter -t "$pid1" -a "$@" </dev/null; }
ct_sh() { ct sh -c "$1"; }
step() { echo; echo "== $*"; }
# Runs a command inside the container and prints it with what it printed (stdout and stderr)
# and its status, indented; its output is kept in $out and its status in $status.
show() {
  echo "# $1"
  status=0
  out=$(ct_sh "$1" 2>&1) || status=$?
  [ -z "$out" ] || sed 's/^/    /' <<<"$out"
  [ "$status" -eq 0 ] || echo "    (exit status $status)"
}
check() {
  local what=$1
  shift
  if "$@"; then echo "  ok: $what"; else echo "  FAILED: $what"; failures+=("$what"); fi
}
contains() { grep -q -e "$2" <<<"$1"; }
lacks() { ! grep -q -e "$2" <<<"$1"; }

# The sample league, made on the host, copied into the container for each league trial.
bash "$source_dir/scripts/league.sh" "$scratch/league" >/dev/null

# A second package with a higher version, the same files except that both units changed: the
# upgrade must leave systemd with the new units in effect, not merely the same files.
dpkg-deb -R "$package" "$scratch/next"
next_version="$version+check1"
sed -i "s/^Version: .*/Version: $next_version/" "$scratch/next/DEBIAN/control"
sed -i 's/^Description=.*/& (upgraded)/' "$scratch/next/usr/lib/systemd/system/reriduru@.service" \
  "$scratch/next/usr/lib/systemd/system/reriduru@.timer"
(cd "$scratch/next" && find usr -type f -exec md5sum {} + | sort -k 2 >DEBIAN/md5sums)
dpkg-deb --root-owner-group -b "$scratch/next" "$scratch/reriduru_next.deb" >/dev/null

step "boot this machine's root, as an overlay, under systemd-nspawn"
mkdir -p "$scratch/up" "$scratch/work" "$root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/up,workdir=$scratch/work" "$root"
# Inside, services start as they do on a machine (an image built for containers may forbid it
# with a policy-rc.d), and cron mails through a sendmail that keeps each mail in a file.
rm -f "$root/usr/sbin/policy-rc.d"
mkdir -p "$root/usr/sbin"
cat >"$root/usr/sbin/sendmail" <<'EOF'
#!/bin/sh
cat >"/run/mail/$(date +%s%N).$$"
EOF
chmod 755 "$root/usr/sbin/sendmail"
# cron logs each job that fails (-L 4) as well as each start (1).
echo 'EXTRA_OPTS="-L 5"' >>"$root/etc/default/cron"
cp "$package" "$root/root/reriduru.deb"
cp "$scratch/reriduru_next.deb" "$root/root/reriduru_next.deb"
systemd-nspawn -D "$root" -b --register=no --keep-unit --private-network --console=passive \
  -M reriduru-check >"$scratch/console.log" 2>&1 </dev/null &
nspawn=$!
# The container's PID 1 is the child of systemd-nspawn once it runs systemd (before that, the
# child is still nspawn's own, setting the container up).
for _ in $(seq 600); do
  child=$(ps --ppid "$nspawn" -o pid=,comm= | awk '$2 == "systemd" { print $1 }' || true)
  [ -n "$child" ] && break
  kill -0 "$nspawn" 2>/dev/null || { cat "$scratch/console.log"; fail "systemd-nspawn ended"; }
  sleep 0.2
done
[ -n "$child" ] || { cat "$scratch/console.log"; fail "the container's systemd did not start"; }
pid1=$child
# Until its manager answers on its bus, and then until it has started up.
for _ in $(seq 120); do
  state=$(ct systemctl is-system-running 2>/dev/null || true)
  case $state in initializing|starting|running|degraded) break ;; esac
  sleep 1
done
show "timeout 90 systemctl is-system-running --wait"
contains "$out" '^\(running\|degraded\)$' ||
  { tail -n 40 "$scratch/console.log"; fail "the container's systemd is not up"; }
show "systemctl --failed --no-legend --plain"
failed_at_boot=$out

step "install $(basename "$package") ($version)"
show "dpkg -i /root/reriduru.deb"
check "dpkg installs the package" test "$status" -eq 0
show "systemctl show -p LoadState,NeedDaemonReload reriduru@north.service reriduru@north.timer"
check "the units are loaded, no reload needed" \
  test "$(grep -c '^NeedDaemonReload=no$' <<<"$out")" -eq 2

step "a league owned by an unprivileged user, /srv/reriduru/north (mode 0700)"
ct useradd --system --user-group --no-create-home --shell /usr/sbin/nologin pipdancer
# Puts the sample league, anew, in /srv/reriduru/NAME, owned by pipdancer.
make_league() {
  rm -rf "$root/srv/reriduru/$1"
  mkdir -p "$root/srv/reriduru"
  cp -r "$scratch/league" "$root/srv/reriduru/$1"
  ct chown -R pipdancer:pipdancer "/srv/reriduru/$1"
  ct chmod 0700 "/srv/reriduru/$1"
}
make_league north
show "ls -ln /srv/reriduru/north"

step "enable and start the timer"
show "systemctl enable --now reriduru@north.timer"
show "systemctl show -p ActiveState,Triggers reriduru@north.timer; systemctl list-timers --no-pager 'reriduru@*'"
check "the timer is active" contains "$out" '^ActiveState=active$'

step "the service as shipped (no User=): root, which becomes the owner of the league's files"
show "systemctl start reriduru@north.service"
show "systemctl show -p Result,ExecMainStatus reriduru@north.service"
check "the run succeeds" contains "$out" '^Result=success$'
# The transcript alone (standard output's stream), without the run's structured entries.
show "journalctl -u reriduru@north.service _TRANSPORT=stdout -o cat --no-pager | tail -n 4"
check "the transcript ends with the closing line" contains "$out" 'And thanks for choosing Zentrelle'
show "stat -c '%U:%G %a %n' /srv/reriduru/north/*"
check "every file of the league is still pipdancer's" lacks "$out" '^root'
check "the run removed games (the backups are there)" contains "$out" 'PLAYER.BKU'

step "that run's structured entries in the journal, against its transcript"
invocation=$(ct systemctl show -p InvocationID --value reriduru@north.service)
this_run="-u reriduru@north.service _SYSTEMD_INVOCATION_ID=$invocation"
# The transcript's lines without their CR and the blanks around them.
show "journalctl $this_run _TRANSPORT=stdout -o cat --no-pager | tr -d '\r' | sed 's/^ *//; s/ *\$//'"
transcript=$out
removed_completed=$(sed -n 's/^The KRV Maintenance Program has Deleted \([0-9]*\) Completed DRIM Games\.\.$/\1/p' <<<"$transcript")
removed_inactive=$(sed -n 's/^The KRV Maintenance Program has Deleted \([0-9]*\) Inactive DRIM Games\.\.$/\1/p' <<<"$transcript")
echo "    the transcript tells $removed_completed completed and $removed_inactive inactive games removed"
show "journalctl $this_run _TRANSPORT=journal -o json-pretty --no-pager"
show "journalctl -u reriduru@north.service RERIDURU_KIND=inactive -o json --no-pager"
check "the unit's journal holds an entry for each inactive game the run removed" \
  test "$(grep -c "\"_SYSTEMD_INVOCATION_ID\":\"$invocation\"" <<<"$out")" -eq "$removed_inactive"
check "each inactive entry has its MESSAGE_ID and names the player credited" \
  test "$(grep '"MESSAGE_ID":"bb8e03f33235447395f41f8da90caee9"' <<<"$out" |
            grep -c '"RERIDURU_CREDITED_PLAYER":"[^"]')" -eq "$removed_inactive"
show "journalctl $this_run RERIDURU_KIND=inactive -o cat --no-pager; journalctl $this_run RERIDURU_KIND=completed -o cat --no-pager"
messages=$out
check "an entry for each removed game" \
  test "$(grep -c . <<<"$messages")" -eq "$((removed_completed + removed_inactive))"
check "each removed game's MESSAGE is its line of the transcript" \
  eval '! grep -vxF -f <(echo "$transcript") <<<"$messages"'
show "journalctl $this_run RERIDURU_KIND=run -o json --no-pager"
check "one run entry: completed, with the transcript's counts" eval \
  'test "$(grep -c . <<<"$out")" -eq 1 && contains "$out" "\"RERIDURU_RESULT\":\"completed\"" &&
   contains "$out" "\"RERIDURU_COMPLETED\":\"$removed_completed\"" &&
   contains "$out" "\"RERIDURU_INACTIVE\":\"$removed_inactive\""'

step "the service with a User= drop-in, on a fresh league"
make_league north
show "mkdir -p /etc/systemd/system/reriduru@north.service.d && printf '[Service]\nUser=pipdancer\nGroup=pipdancer\n' >/etc/systemd/system/reriduru@north.service.d/user.conf && systemctl daemon-reload"
show "systemctl start reriduru@north.service; systemctl show -p Result,ExecMainStatus,User reriduru@north.service"
check "the run as pipdancer succeeds" contains "$out" '^Result=success$'
show "stat -c '%U:%G %a %n' /srv/reriduru/north/*"
check "every file of the league is pipdancer's" lacks "$out" '^root'
show "rm -r /etc/systemd/system/reriduru@north.service.d && systemctl daemon-reload"

step "leagues as game servers lay them out, each run by the service as shipped"
# gamesrv is the game's user; pipdancer, a sysop, and gamesrv are both in the group league.
ct groupadd --system league
ct useradd --system --user-group --no-create-home --shell /usr/sbin/nologin --groups league gamesrv
ct usermod -a -G league pipdancer
# Puts the sample league in /srv/reriduru/NAME: the directory OWNER:GROUP with BITS, the files
# FILES_OWNER:FILES_GROUP with FILE_BITS; ACL (a user) may write the directory by an access list.
lay_out() {
  local name=$1 owner=$2 bits=$3 files_owner=$4 file_bits=$5 acl=${6:-}
  rm -rf "$root/srv/reriduru/$name"
  cp -r "$scratch/league" "$root/srv/reriduru/$name"
  ct chown "$owner" "/srv/reriduru/$name"
  ct chmod "$bits" "/srv/reriduru/$name"
  ct chown "$files_owner" /srv/reriduru/$name/RERIDURU.CFG /srv/reriduru/$name/player.bgn \
    /srv/reriduru/$name/drim.idx
  ct chmod "$file_bits" /srv/reriduru/$name/RERIDURU.CFG /srv/reriduru/$name/player.bgn \
    /srv/reriduru/$name/drim.idx
  [ -z "$acl" ] || ct setfacl -m "u:$acl:rwx" "/srv/reriduru/$name"
}
# Runs the league's service as shipped and shows what it left.
run_layout() {
  show "ls -ln /srv/reriduru/$1; getfacl -cp /srv/reriduru/$1 2>/dev/null | grep '^user:[a-z]'"
  show "systemctl start reriduru@$1.service; systemctl show -p Result reriduru@$1.service"
  result=$out
  show "journalctl -u reriduru@$1.service -p err -o cat --no-pager"
  errors=$out
  show "stat -c '%U:%G %a %n' /srv/reriduru/$1/* | sed 's|/srv/reriduru/$1/||'"
  left=$out
}
lay_out own gamesrv:gamesrv 0755 gamesrv:gamesrv 0644
run_layout own
check "the owner's directory: the run succeeds" contains "$result" '^Result=success$'
check "the owner's directory: every league file stays gamesrv:gamesrv 644" \
  test "$(grep -v 'RERIDURU.LCK' <<<"$left" | grep -cv '^gamesrv:gamesrv 644 ')" -eq 0
check "the owner's directory: the lock file is gamesrv's" contains "$left" '^gamesrv:gamesrv 600 RERIDURU.LCK$'
lay_out acl root:root 0755 gamesrv:gamesrv 0644 gamesrv
run_layout acl
check "root's directory, an access list for gamesrv: the run succeeds" contains "$result" '^Result=success$'
check "root's directory, an access list for gamesrv: every league file stays gamesrv:gamesrv 644" \
  test "$(grep -v 'RERIDURU.LCK' <<<"$left" | grep -cv '^gamesrv:gamesrv 644 ')" -eq 0
check "root's directory, an access list for gamesrv: the new files are there" contains "$left" 'PLAYER.BKU'
lay_out group pipdancer:pipdancer 0750 gamesrv:league 0660 gamesrv
run_layout group
check "pipdancer's directory, files gamesrv:league 0660: the run succeeds" contains "$result" '^Result=success$'
check "pipdancer's directory, files gamesrv:league 0660: they stay so" \
  test "$(grep -v 'RERIDURU.LCK' <<<"$left" | grep -cv '^gamesrv:league 660 ')" -eq 0
lay_out owners root:root 0755 gamesrv:gamesrv 0644 gamesrv
ct setfacl -m u:pipdancer:rwx /srv/reriduru/owners
ct chown pipdancer:pipdancer /srv/reriduru/owners/drim.idx
run_layout owners
check "two files of different owners: the unit fails" contains "$result" '^Result=exit-code$'
check "two files of different owners: the line names the file, its owner and the run" \
  contains "$errors" '^reriduru: /srv/reriduru/owners/drim.idx: belongs to pipdancer, player.bgn to gamesrv: the run (root in groups root) cannot keep both owners$'
check "two files of different owners: nothing was made" lacks "$left" 'BKU\|LCK\|BBU\|IBU'
lay_out nocreate root:root 0755 gamesrv:gamesrv 0644
run_layout nocreate
check "an owner who may not create files there: the unit fails" contains "$result" '^Result=exit-code$'
check "an owner who may not create files there: the line names the file, its owner and the run" \
  contains "$errors" '^reriduru: /srv/reriduru/nocreate/player.bgn: belongs to gamesrv: the run (gamesrv in groups gamesrv, league) may not create files in this directory: Permission denied$'
check "an owner who may not create files there: nothing was made" lacks "$left" 'BKU\|LCK\|BBU\|IBU'
ct systemctl reset-failed reriduru@owners.service reriduru@nocreate.service 2>/dev/null || true

step "a league of 99 game slots under the service as shipped: no console, so no pause waits"
lay_out full gamesrv:gamesrv 0755 gamesrv:gamesrv 0644
ct_sh "{ head -n 1 /srv/reriduru/full/drim.idx
  for slot in \$(seq 2 99); do printf 'CAL OX, DEE FOX, W, %s\r\n' \$(date +%m-%d-%Y); done
} >/srv/reriduru/full/drim.new && mv /srv/reriduru/full/drim.new /srv/reriduru/full/drim.idx && chown gamesrv:gamesrv /srv/reriduru/full/drim.idx"
show "start=\$(date +%s%N); systemctl start reriduru@full.service; end=\$(date +%s%N); systemctl show -p Result reriduru@full.service; echo \"took \$(( (end - start) / 1000000 )) ms\""
check "the 99-slot run succeeds" contains "$out" '^Result=success$'
check "the 99-slot run takes less than the ten seconds of ten pauses" \
  test "$(sed -n 's/^took \([0-9]*\) ms$/\1/p' <<<"$out")" -lt 10000
show "journalctl -u reriduru@full.service -o cat --no-pager | grep 'Zentrelle\|Analyzing'"
check "its transcript has its closing line" contains "$out" 'And thanks for choosing Zentrelle'

step "a league kept under /home: its drop-in needs ProtectHome=no"
rm -rf "$root/home/leagues"
mkdir -p "$root/home/leagues"
cp -r "$scratch/league" "$root/home/leagues/west"
ct chown -R gamesrv:gamesrv /home/leagues/west
show "mkdir -p /etc/systemd/system/reriduru@west.service.d && printf '[Service]\nWorkingDirectory=/home/leagues/west\nReadWritePaths=\nReadWritePaths=/home/leagues/west\n' >/etc/systemd/system/reriduru@west.service.d/place.conf && systemctl daemon-reload"
show "systemctl start reriduru@west.service; systemctl show -p Result,ExecMainStatus reriduru@west.service"
check "without ProtectHome=no the run cannot enter it (200/CHDIR)" contains "$out" '^ExecMainStatus=200$'
show "printf '[Service]\nProtectHome=no\n' >/etc/systemd/system/reriduru@west.service.d/home.conf && systemctl daemon-reload && systemctl reset-failed reriduru@west.service && systemctl start reriduru@west.service; systemctl show -p Result reriduru@west.service"
check "with ProtectHome=no the run succeeds" contains "$out" '^Result=success$'
show "rm -r /etc/systemd/system/reriduru@west.service.d && systemctl daemon-reload"

step "a bad configuration (LF line ends) and an OnFailure= unit of the test's own"
ct_sh "printf '%s\n' '[Service]' 'Type=oneshot' 'ExecStart=/bin/sh -c \"echo %i >>/run/reriduru-failed\"' \
  >/etc/systemd/system/check-failure@.service"
show "mkdir -p /etc/systemd/system/reriduru@north.service.d && printf '[Unit]\nOnFailure=check-failure@%%n.service\n' >/etc/systemd/system/reriduru@north.service.d/on-failure.conf && systemctl daemon-reload"
ct runuser -u pipdancer -- sh -c "printf '7\n30\n' >/srv/reriduru/north/RERIDURU.CFG"
show "od -c /srv/reriduru/north/RERIDURU.CFG"
show "systemctl start reriduru@north.service"
show "systemctl show -p Result,ExecMainStatus reriduru@north.service"
check "the unit fails with its exit status" contains "$out" '^Result=exit-code$'
show "journalctl -u reriduru@north.service -p err -o cat --no-pager"
check "the error line is in the journal at priority err" \
  contains "$out" '^reriduru: /srv/reriduru/north/RERIDURU.CFG: .*Input past end of file'
show "journalctl -u reriduru@north.service RERIDURU_KIND=run RERIDURU_RESULT=error -o json --no-pager"
check "the failed run's entry tells the file, the reason and the error line, at priority err" eval \
  'contains "$out" "\"RERIDURU_FILE\":\"/srv/reriduru/north/RERIDURU.CFG\"" &&
   contains "$out" "\"RERIDURU_REASON\":\"[^\"]" && contains "$out" "\"PRIORITY\":\"3\"" &&
   contains "$out" "\"MESSAGE\":\"Input past end of file in module RERIDURU at address "'
show "for i in \$(seq 20); do [ -s /run/reriduru-failed ] && break; sleep 0.5; done; cat /run/reriduru-failed"
check "the OnFailure= unit ran" contains "$out" '^reriduru@north.service$'
ct runuser -u pipdancer -- sh -c "printf '7\r\n30\r\n' >/srv/reriduru/north/RERIDURU.CFG"
show "rm -r /etc/systemd/system/reriduru@north.service.d /etc/systemd/system/check-failure@.service && systemctl daemon-reload && systemctl start reriduru@north.service; systemctl show -p Result reriduru@north.service"
check "mended, the next run succeeds" contains "$out" '^Result=success$'

step "upgrade to $next_version (both units changed)"
show "dpkg -i /root/reriduru_next.deb"
check "dpkg upgrades the package" test "$status" -eq 0
show "systemctl show -p NeedDaemonReload,Description reriduru@north.service reriduru@north.timer"
check "no reload needed, for the service and the timer" \
  test "$(grep -c '^NeedDaemonReload=no$' <<<"$out")" -eq 2
check "the new units are in effect" test "$(grep -c '(upgraded)$' <<<"$out")" -eq 2
show "systemctl show -p ActiveState reriduru@north.timer"
check "the timer is still armed" contains "$out" '^ActiveState=active$'

step "the cron example, run by cron: a good league (north) and a bad one (south)"
make_league north
make_league south
ct runuser -u pipdancer -- sh -c "printf '7\n30\n' >/srv/reriduru/south/RERIDURU.CFG"
ct systemctl is-active cron >/dev/null || check "cron runs in the container" false
ct install -d -m 1777 /run/mail
# The example's lines, with the job at the next minute for both leagues; and a job that only
# writes to standard error and fails, to show that cron mails and logs a failed job here.
[ "$(date +%S)" -lt 50 ] || sleep 12
at=$(date -d '+1 min' '+%M %H')
ct_sh "example=/usr/share/doc/reriduru/examples/reriduru.cron
  { grep -v '^[0-9]' \$example
    grep '^[0-9]' \$example | sed 's/^[0-9]* *[0-9]* /$at /'
    grep '^[0-9]' \$example | sed 's/^[0-9]* *[0-9]* /$at /; s/north/south/g'
    echo '$at * * * pipdancer echo cron mails this >&2; exit 3'
  } >/etc/cron.d/reriduru"
show "grep -v '^#' /etc/cron.d/reriduru"
# What logger sent (the syslog transport), not the service's earlier transcripts (its stdout).
show "for i in \$(seq 110); do journalctl -t reriduru-north _TRANSPORT=syslog -o cat | grep -q 'And thanks' && break; sleep 1; done; journalctl -t reriduru-north _TRANSPORT=syslog -o cat --no-pager | tail -n 3"
check "north's transcript is in syslog, tagged reriduru-north, to its closing line" \
  contains "$out" 'And thanks for choosing Zentrelle\.\.$'
show "journalctl -t reriduru-south _TRANSPORT=syslog -o cat --no-pager | tail -n 3"
show "journalctl -t reriduru-south -p err _TRANSPORT=syslog -o short --no-pager"
check "south's error line is in syslog too, tagged reriduru-south, at priority err" \
  contains "$out" 'reriduru-south\[[0-9]*\]: reriduru: /srv/reriduru/south/RERIDURU.CFG: .*Input past end of file'
show "journalctl -t reriduru-north -p err _TRANSPORT=syslog -o cat --no-pager"
check "north's run by cron, which succeeded, left no err line" test -z "$out"
show "journalctl RERIDURU_DIRECTORY=/srv/reriduru/south -o cat --no-pager"
check "a run whose output is not the journal sends no entry of its own" test -z "$out"
show "sleep 2; journalctl -u cron -t CRON -t cron -o cat --no-pager | grep -v pam_unix"
check "cron logs a failed job" contains "$out" 'failed with exit status 3'
check "cron's log tells south's failed run, by its exit status" contains "$out" 'failed with exit status 1'
check "cron's log tells no other failed job (north's run succeeded)" \
  test "$(grep -c 'failed with exit status' <<<"$out")" -eq 2
show "grep -l 'cron mails this' /run/mail/* | xargs rm -v"
check "cron mails what a job writes to standard error" test "$status" -eq 0
show "for m in /run/mail/*; do [ -e \"\$m\" ] || continue; echo \"-- \$m\"; cat \"\$m\"; done"
check "cron mailed one mail more, south's" test "$(grep -c '^-- /run/mail/' <<<"$out")" -eq 1
check "the mail holds the error line and no transcript" \
  eval 'contains "$out" "^reriduru: /srv/reriduru/south/RERIDURU.CFG: .*Input past end of file" && lacks "$out" "Analyzing"'
ct rm -f /etc/cron.d/reriduru

step "remove the package"
show "dpkg -r reriduru"
check "dpkg removes the package" test "$status" -eq 0
# Until the purge, the enable link keeps the vanished timer known (not-found), never armed.
show "systemctl list-timers --no-legend --no-pager 'reriduru@*'"
check "no timer is armed" test -z "$out"
show "systemctl show -p ActiveState,LoadState reriduru@north.timer"
check "the league's timer is stopped" contains "$out" '^ActiveState=inactive$'
show "systemctl daemon-reload; systemctl --failed --no-legend --plain"
check "systemctl --failed lists nothing that was not failed at boot" test "$out" = "$failed_at_boot"
show "find /etc/systemd/system -name 'reriduru@*'"

step "purge the package"
show "dpkg --purge reriduru"
check "dpkg purges the package" test "$status" -eq 0
show "find /etc/systemd/system -name 'reriduru@*'"
check "no link is left" test -z "$out"
show "systemctl --failed --no-legend --plain"
check "systemctl --failed lists nothing new" test "$out" = "$failed_at_boot"

echo
if [ ${#failures[@]} -gt 0 ]; then
  echo "check_systemd: ${#failures[@]} checks failed:"
  printf '  %s\n' "${failures[@]}"
  exit 1
fi
echo "package tried under systemd: every check passed"
