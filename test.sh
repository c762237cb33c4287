#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds with AddressSanitizer, UndefinedBehaviorSanitizer and
# warnings as errors, and runs the whole test suite.
#   ./test.sh           the sanitised build in build/asan and every test
#   ./test.sh --bench   an optimised, unsanitised build in build/release and every benchmark
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"
corvix_install_packages

if [ "${1:-}" = "--bench" ]; then
  shift
  corvix_build "$CORVIX_ROOT/build/release" -DCMAKE_BUILD_TYPE=Release -DCORVIX_BUILD_TESTS=OFF \
    -DCORVIX_BUILD_BENCH=ON
  for b in "$CORVIX_ROOT"/build/release/bench/*_bench; do
    echo "== $(basename "$b")"
    "$b" "$@"
  done
  exit 0
fi

corvix_build "$CORVIX_ROOT/build/asan" -DCMAKE_BUILD_TYPE=Debug -DCORVIX_SANITIZE=ON -DCORVIX_WERROR=ON \
  -DCMAKE_CXX_FLAGS="-O1 -g1"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
cd "$CORVIX_ROOT/build/asan"
ctest --output-on-failure -j "$(nproc)" "$@"
