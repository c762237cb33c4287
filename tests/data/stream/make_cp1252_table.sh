#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes cp1252.txt: for each byte 00..FF, the code point that glibc's iconv decodes it to from
# CP1252, or "-" where iconv refuses the byte.  Run once from this folder; the tests only read
# the table.
set -eu
out=cp1252.txt
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
{
  echo "# byte code-point (iconv -f CP1252 -t UTF-32BE); - marks a byte iconv rejects"
  i=0
  while [ $i -lt 256 ]; do
    hex=$(printf '%02X' $i)
    if printf "\\$(printf '%03o' $i)" | iconv -f CP1252 -t UTF-32BE > "$tmp" 2>/dev/null; then
      cp=$(od -An -tx1 "$tmp" | tr -d ' \n')
      echo "$hex $(printf '%04X' $((0x$cp)))"
    else
      echo "$hex -"
    fi
    i=$((i + 1))
  done
} > "$out"
