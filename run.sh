#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing and builds an optimised tree in build/release.  Without arguments it
# simulates the example drawing RapidStart.cvx with corvix-cli and writes its table and chart
# into build/release/rapidstart-out; arguments pass through to the demonstration program.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"
corvix_install_packages
corvix_build "$CORVIX_ROOT/build/release" -DCMAKE_BUILD_TYPE=Release -DCORVIX_BUILD_TESTS=OFF \
  -DCORVIX_BUILD_BENCH=OFF
if [ "$#" -gt 0 ]; then
  exec "$CORVIX_ROOT/build/release/corvix-demo" "$@"
fi
out="$CORVIX_ROOT/build/release/rapidstart-out"
status=0
"$CORVIX_ROOT/build/release/apps/corvix-cli/corvix-cli" simulate \
  "$CORVIX_ROOT/build/release/examples/RapidStart.cvx" --out "$out" --png || status=$?
echo "Results of RapidStart.cvx are in $out"
exit "$status"
