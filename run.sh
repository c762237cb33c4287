#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds an optimised tree in build/release and starts the program.
# Arguments pass through to the program.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"
corvix_install_packages
corvix_build "$CORVIX_ROOT/build/release" -DCMAKE_BUILD_TYPE=Release -DCORVIX_BUILD_TESTS=OFF \
  -DCORVIX_BUILD_BENCH=OFF
exec "$CORVIX_ROOT/build/release/corvix-demo" "$@"
