#!/bin/sh
# The main job: one view of the sample chart. Arrives with the real chart
# library; until then it says what is still missing.
set -eu
cd "$(dirname "$0")/.."
missing=""
[ -f build/lib/libplanimo.so ] || missing="$missing the GDAL chart library (build/lib/libplanimo.so);"
[ -f build/lib/libjpeg5.so ] || missing="$missing the JPEG library (build/lib/libjpeg5.so);"
[ -x build/bin/tesserin ] || missing="$missing the command-line host (build/bin/tesserin);"
if [ -n "$missing" ]; then
  echo "make demo: the build is done, but the demo still needs:$missing"
  exit 0
fi
