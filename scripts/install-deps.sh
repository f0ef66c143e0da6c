#!/usr/bin/env bash
# Installs the Debian packages that a role needs, when they are missing:
#   install-deps.sh program   what building the program needs (the default)
#   install-deps.sh test      that, and what the tests, the manual page and the package check need
# As root it installs them; otherwise it prints the apt-get line to run.
set -euo pipefail
role=${1:-program}

# Building the program.
# dpkg-dev: dpkg-buildflags, for the flags that the Debian package's program is built with.
# libsystemd-dev: sd_journal_send, for the structured entries a run sends to the journal.
program_packages=(cmake make g++ pkg-config libtermkey-dev libunibilium-dev libxxhash-dev dpkg-dev
                  libsystemd-dev)
# Building and running the tests, the manual page and the package check.
# clang 16: the first clang whose library support covers std::source_location.
# systemd-container and cron: the package tried under a real systemd booted in a container
# (systemd-nspawn), with the timer and the cron example run there.
# acl: setfacl, for the leagues whose directory lets the game's user in by an access list.
test_packages=(clang-16 libclang-rt-16-dev libgtest-dev libgmock-dev libvterm-dev faketime strace
               e2fsprogs scdoc man-db groff-base file lintian systemd-container cron acl)

case $role in
  program) packages=("${program_packages[@]}") ;;
  test) packages=("${program_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: install-deps.sh [program|test]" >&2; exit 2 ;;
esac
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages; install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if ! apt-get install -y --no-install-recommends "${missing[@]}" </dev/null; then
  apt-get update </dev/null
  apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
fi
