#!/bin/sh
# The main job: one 250 x 250 view of the sample chart at zoom 100, centred on
# the Seattle waterfront, rendered by the real tag through the command-line
# host. Prints the page variables and the path of the new picture. The tag
# never replaces a file, so every run writes a fresh name under demo-out/.
# Until the tag library is built it says what is missing and exits 0.
set -eu
cd "$(dirname "$0")/.."
build=${TESSERIN_BUILD_DIR:-build}
missing=""
[ -f "$build/lib/libplanimo.so" ] || missing="$missing the GDAL chart library ($build/lib/libplanimo.so);"
[ -f "$build/lib/libjpeg5.so" ] || missing="$missing the JPEG library ($build/lib/libjpeg5.so);"
[ -f "$build/lib/libtesserin.so" ] || missing="$missing the tag library ($build/lib/libtesserin.so);"
[ -x "$build/bin/tesserin" ] || missing="$missing the command-line host ($build/bin/tesserin);"
if [ -n "$missing" ]; then
  echo "make demo: the build is done, but the demo still needs:$missing"
  exit 0
fi

mkdir -p demo-out
stamp=$(date +%Y%m%d)
n=1
while [ -e "demo-out/seattle-$stamp-$n.jpg" ]; do n=$((n + 1)); done
picture="demo-out/seattle-$stamp-$n.jpg"

echo "CFX_TESSERIN: Seattle waterfront, 250 x 250 at zoom 100, sample chart of Puget Sound"
"$build/bin/tesserin" \
  JPGPATH="$PWD/$picture" DIR= \
  DIRECTORY="$PWD/samples/charts/puget-sound/" FILENAME=puget-sound.tif \
  LATITUDE=47.6062 LONGITUDE=-122.3321 ZOOM=100 WIDTH=250 HEIGHT=250
if [ ! -s "$picture" ]; then
  echo "make demo: the tag returned, but wrote no picture at $picture" >&2
  exit 1
fi
echo "picture: $picture"
