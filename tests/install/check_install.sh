#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and checks what arrived there.
# Usage: check_install.sh BUILD_DIR VERSION
set -euo pipefail
build=${1:?usage: check_install.sh BUILD_DIR VERSION}
version=${2:?usage: check_install.sh BUILD_DIR VERSION}
prefix=$(mktemp -d "${TMPDIR:-/tmp}/reriduru-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() { echo "check_install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
expected="bin/reriduru
lib/systemd/system/reriduru@.service
lib/systemd/system/reriduru@.timer
share/doc/reriduru/README.md
share/doc/reriduru/changelog.gz
share/doc/reriduru/copyright
share/doc/reriduru/examples/reriduru.cron
share/man/man8/reriduru.8.gz"
actual=$(cd "$prefix" && find . -type f -printf '%P\n' | sort)
[ "$actual" = "$expected" ] || fail "unexpected files:"$'\n'"$(diff <(echo "$expected") <(echo "$actual"))"
[ -x "$prefix/bin/reriduru" ] || fail "the program is not executable"

# --version answers from an empty directory without creating anything there.
empty="$prefix/empty"
mkdir "$empty"
answer=$(cd "$empty" && "$prefix/bin/reriduru" --version </dev/null)
[ "$answer" = "reriduru $version" ] || fail "--version says '$answer', not 'reriduru $version'"
[ -z "$(ls -A "$empty")" ] || fail "--version left files behind"

page="$prefix/share/man/man8/reriduru.8.gz"
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man warns about the page:"$'\n'"$warnings"
text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
for heading in NAME SYNOPSIS DESCRIPTION FILES CONFIGURATION "EXIT STATUS"; do
  grep -qx "$heading" <<<"$text" || fail "the page has no section $heading"
done
grep -q "reriduru $version" <<<"$text" || fail "the page does not carry the version $version"
wide=$(awk 'length > 80' <<<"$text")
[ -z "$wide" ] || fail "lines wider than 80 columns:"$'\n'"$wide"
echo "installed and checked under a scratch prefix"
