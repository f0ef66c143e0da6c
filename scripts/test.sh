#!/usr/bin/env bash
# Builds everything and runs every test: the unit and program tests, the install check, the
# Debian package and its check, the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, each fuzz target for a short while, and the package tried under
# a real systemd in a container. Each build is one workflow of CMakePresets.json; what a
# workflow cannot do (building the benchmark's tools, checking the package, running the fuzzers,
# the container) follows it here.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
# The workflows build and test in parallel on every processor.
CMAKE_BUILD_PARALLEL_LEVEL=$(nproc 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL
export CTEST_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL

cmake --workflow --preset default

# The benchmark's tools are built, not run (bench/run.sh takes the figures), so that a change to
# a seam cannot leave them behind.
cmake --preset bench >/dev/null
cmake --build --preset bench

# The Debian package, made from the program alone for the prefix /usr, checked unpacked.
rm -f build-program/reriduru_*.deb
cmake --workflow --preset program
bash tests/install/check_package.sh build-program/reriduru_*.deb build/reriduru

cmake --workflow --preset sanitize

cmake --workflow --preset fuzz
mkdir -p build-fuzz/corpus
for fuzzer in build-fuzz/*_fuzz; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  mkdir -p "build-fuzz/corpus/$name"
  echo "fuzzing $name for 20 s"
  "$fuzzer" -max_total_time=20 -max_len=4096 -print_final_stats=0 "build-fuzz/corpus/$name" \
    2>"build-fuzz/$name.log" || { tail -n 40 "build-fuzz/$name.log"; exit 1; }
done
# Last, the package under a real systemd, in a container booted from an overlay of this
# machine's root (as root): about three minutes.
bash tests/install/check_systemd.sh build-program/reriduru_*.deb
echo "all tests passed"
