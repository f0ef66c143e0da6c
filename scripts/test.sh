#!/usr/bin/env bash
# Builds everything and runs every test: the unit and program tests, the install check, the
# Debian package and its check, the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and each fuzz target for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
jobs=$(nproc 2>/dev/null || echo 2)

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

# The Debian package, made from the program alone for the prefix /usr, checked unpacked.
cmake --preset program >/dev/null
cmake --build --preset program -j "$jobs"
rm -f build-program/reriduru_*.deb
(cd build-program && cpack -G DEB >/dev/null)
bash tests/install/check_package.sh build-program/reriduru_*.deb build/reriduru

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs" --target unit_tests
ctest --preset sanitize -j "$jobs"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
mkdir -p build-fuzz/corpus
for fuzzer in build-fuzz/*_fuzz; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  mkdir -p "build-fuzz/corpus/$name"
  echo "fuzzing $name for 20 s"
  "$fuzzer" -max_total_time=20 -max_len=4096 -print_final_stats=0 "build-fuzz/corpus/$name" \
    2>"build-fuzz/$name.log" || { tail -n 40 "build-fuzz/$name.log"; exit 1; }
done
echo "all tests passed"
