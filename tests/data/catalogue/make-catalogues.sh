#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Compiles the test catalogues with GNU msgfmt (run once; the .mo files are committed so that
# the tests do not need gettext).  The big-endian copy of the German catalogue checks that the
# reader accepts either byte order.
set -eu
cd "$(dirname "$0")"
for lang in en de fr; do
  mkdir -p "locale/$lang/LC_MESSAGES"
  msgfmt --check -o "locale/$lang/LC_MESSAGES/default.mo" "$lang.po"
done
msgfmt --check --endianness=big -o de-big-endian.mo de.po
