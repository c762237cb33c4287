#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Shared set-up for run.sh and test.sh: installs the Debian packages the build needs when
# they are missing, then configures and builds one build tree.  Sourced, not executed.

CORVIX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Every Debian package the build and the tests need.  Keep this list complete: a fresh
# Debian 12 machine gets exactly these.
CORVIX_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  gettext zlib1g-dev libpng-dev libjpeg-dev
  qt6-base-dev qt6-svg-dev fonts-dejavu-core nlohmann-json3-dev
)

corvix_missing_packages() {
  local missing=() p
  for p in "${CORVIX_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  echo "${missing[@]}"
}

corvix_install_packages() {
  local missing
  missing="$(corvix_missing_packages)"
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing missing packages: $missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q && apt-get install -y -q $missing
  else
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get install -y $missing" >&2
    return 1
  fi
}

# corvix_build DIR [cmake options...]: configures DIR (Ninja) when needed and builds it.
corvix_build() {
  local dir="$1"; shift
  cmake -S "$CORVIX_ROOT" -B "$dir" -G Ninja "$@" >/dev/null || return 1
  cmake --build "$dir" -j "$(nproc)"
}
