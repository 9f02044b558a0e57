#!/usr/bin/env bash
# Builds KORVALD twice, plainly and with AddressSanitizer + UndefinedBehaviorSanitizer,
# and runs the whole test suite in both builds. As root on Debian it first
# installs what the tests need; otherwise it names the missing packages.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/packages.sh
ensure_packages cmake g++ make libgtest-dev libsqlite3-dev libxxhash-dev sqlite3 povray povray-includes python3
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVALD_WERROR=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -DKORVALD_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DKORVALD_WERROR=ON
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"
