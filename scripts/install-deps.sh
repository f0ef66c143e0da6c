#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, when they are missing.
# As root it installs them; otherwise it prints the apt-get line to run.
set -euo pipefail

# clang 16: the first clang whose library support covers std::source_location.
packages=(cmake g++ clang-16 libclang-rt-16-dev pkg-config libgtest-dev libgmock-dev libtermkey-dev libunibilium-dev libvterm-dev faketime strace e2fsprogs)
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
