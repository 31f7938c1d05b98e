#!/usr/bin/env bash
# Validates the composer's desktop files as a desktop would read them.
#   check-desktop-files.sh ENTRY.desktop METAINFO.xml ICON_FOLDER SIZE...
set -euo pipefail
entry=$1 metainfo=$2 icons=$3
shift 3
desktop-file-validate "$entry"
appstreamcli validate --no-net --pedantic "$metainfo"
# The entry opens pictures from a file manager with the program.
grep -q '^Exec=zampora-composer %f$' "$entry"
grep -q '^MimeType=.*image/png;' "$entry"
grep -q '^MimeType=.*image/jpeg;' "$entry"
for size in "$@"; do
  file="$icons/${size}x${size}.png"
  actual=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$file")
  if [ "$actual" != "${size}x${size}" ]; then
    echo "$file is $actual, not ${size}x${size}" >&2
    exit 1
  fi
done
echo "desktop entry, AppStream file and ${#} icons valid"
