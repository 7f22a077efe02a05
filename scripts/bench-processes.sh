#!/bin/sh
# Whole processes: build/bin/tesserin against gdal_translate cutting the same
# window of the sample chart to a JPEG at quality 60 (averaged at zoom 50,
# replicated at zoom 200), one fresh output file per run. Uses hyperfine
# when installed (apt-get install hyperfine), else a timed loop.
# Target: tesserin is no slower than gdal_translate.
set -eu
cd "$(dirname "$0")/.."
build=${TESSERIN_BUILD_DIR:-build}
runs=${TESSERIN_BENCH_RUNS:-30}
chart="$PWD/samples/charts/puget-sound/puget-sound.tif"
if [ ! -f "$build/lib/libtesserin.so" ] || [ ! -x "$build/bin/tesserin" ]; then
  echo "bench-processes: $build/bin/tesserin and $build/lib/libtesserin.so are needed" >&2
  exit 1
fi
command -v gdal_translate >/dev/null 2>&1 || { echo "bench-processes: gdal_translate is needed (gdal-bin)" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
out="$tmp/out.jpg"

# The centre in chart pixels, from GDAL's own transformer.
centre=$(echo "-122.3321 47.6062" | gdaltransform -i -t_srs EPSG:4326 "$chart")
cx=${centre%% *}
rest=${centre#* }
cy=${rest%% *}

now_ns() { date +%s%N; }

# mean_ms COMMAND: mean wall-clock milliseconds of $runs runs after 3 warm-ups.
mean_ms() {
  i=0
  while [ $i -lt 3 ]; do rm -f "$out" "$out.aux.xml"; sh -c "$1" >/dev/null 2>&1; i=$((i + 1)); done
  total=0
  i=0
  while [ $i -lt "$runs" ]; do
    rm -f "$out" "$out.aux.xml"
    start=$(now_ns)
    sh -c "$1" >/dev/null 2>&1
    end=$(now_ns)
    total=$((total + end - start))
    i=$((i + 1))
  done
  awk -v t="$total" -v n="$runs" 'BEGIN { printf "%.2f", t / n / 1e6 }'
}

echo "| view | tesserin (ms) | gdal_translate (ms) | tesserin / gdal_translate | target: no slower |"
echo "|---|---:|---:|---:|---|"
for view in "250 100" "500 50" "500 200"; do
  size=${view% *}
  zoom=${view#* }
  render=$((size * 100 / zoom))
  x0=$(awk -v c="$cx" -v r="$render" 'BEGIN { printf "%d", c - int(r / 2) }')
  y0=$(awk -v c="$cy" -v r="$render" 'BEGIN { printf "%d", c - int(r / 2) }')
  resample=""
  [ "$zoom" = 50 ] && resample="-outsize $size $size -r average"
  [ "$zoom" = 200 ] && resample="-outsize $size $size -r nearest"
  tag="$build/bin/tesserin JPGPATH=$out DIR= DIRECTORY=$PWD/samples/charts/puget-sound/ \
FILENAME=puget-sound.tif LATITUDE=47.6062 LONGITUDE=-122.3321 ZOOM=$zoom WIDTH=$size HEIGHT=$size"
  translate="gdal_translate -q -srcwin $x0 $y0 $render $render $resample -of JPEG -co QUALITY=60 $chart $out"
  if command -v hyperfine >/dev/null 2>&1; then
    hyperfine -N --warmup 3 --runs "$runs" --prepare "rm -f $out $out.aux.xml" \
      --export-json "$tmp/times.json" "$tag" "$translate" >"$tmp/hyperfine.log" 2>&1 \
      || { cat "$tmp/hyperfine.log" >&2; exit 1; }
    times=$(awk -F: '/"mean"/ { gsub(/[ ,]/, "", $2); printf "%s ", $2 * 1000 }' "$tmp/times.json")
    tag_ms=$(echo "$times" | awk '{ printf "%.2f", $1 }')
    translate_ms=$(echo "$times" | awk '{ printf "%.2f", $2 }')
  else
    tag_ms=$(mean_ms "$tag")
    translate_ms=$(mean_ms "$translate")
  fi
  awk -v v="${size}x${size} zoom $zoom" -v a="$tag_ms" -v b="$translate_ms" \
    'BEGIN { r = a / b; printf "| %s | %.2f | %.2f | %.2f | %s |\n", v, a, b, r, (r <= 1.0 ? "met" : "missed") }'
done
