#!/bin/sh
# Makes the charts that the chart library must refuse on Windows as on Linux,
# with a plain chart to show that the rest of each is sound:
#   sh make_refused_charts.sh OUT_DIR MARK_BMP GARBAGE_PROJ_DIR
# Each is 64 x 64 pixels of 0.001 degrees from 10 E 50 N, and
#  - fifo-side-file.tif has a FIFO for its .aux.xml;
#  - oversized-side-file.tif a sparse .aux.xml of 17 MiB, over the 16 MiB a
#    side file may hold;
#  - oversized-block.tif is instead one row of 22369622 RGB pixels in one
#    strip, a pixel over the 64 MiB a block may take (the file holds its
#    header only);
#  - geocentric.tif is on EPSG:4978, WGS 84's geocentric system, and
#    named-geocentric.tif on latitude and longitude that name themselves by
#    that code in their .aux.xml, which ends a process that asks PROJ 9.1 to
#    convert them (gdalinfo's, for one).
# GARBAGE_PROJ_DIR gets a proj.db that is no database, for a server whose
# PROJ_DATA points at it.
set -eu
out=$1
mark=$2
garbage_proj=$3
rm -rf "$out" "$garbage_proj"
mkdir -p "$out" "$garbage_proj"
cd "$out"
cp "$mark" mark.bmp

plain() {
  gdal_create -q -of GTiff -outsize 64 64 -bands 3 -burn 90 -burn 140 -burn 200 \
    -a_srs EPSG:4326 -a_ullr 10 50 10.064 49.936 "$1"
}
plain plain.tif
plain fifo-side-file.tif
mkfifo fifo-side-file.tif.aux.xml
plain oversized-side-file.tif
truncate -s 17M oversized-side-file.tif.aux.xml
gdal_create -q -of GTiff -outsize 22369622 1 -bands 3 -co SPARSE_OK=TRUE -co BLOCKYSIZE=1 \
  -a_srs EPSG:4326 -a_ullr 10 50 12.2369622 49.9999999 oversized-block.tif
gdal_translate -q -a_srs EPSG:4978 plain.tif geocentric.tif
rm -f geocentric.tif.aux.xml
gdal_create -q -of GTiff -outsize 64 64 -bands 3 -burn 90 -burn 140 -burn 200 \
  -a_ullr 10 50 10.064 49.936 named-geocentric.tif
cat > named-geocentric.tif.aux.xml <<'AUX'
<PAMDataset>
  <SRS>GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433],AUTHORITY["EPSG","4978"]]</SRS>
</PAMDataset>
AUX

echo "not a PROJ database" > "$garbage_proj/proj.db"
