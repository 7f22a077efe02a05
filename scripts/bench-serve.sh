#!/bin/sh
# make bench: tesserin-serve under load against MapServer, on loopback only.
# The same 999 random windows of the sample chart (random centres, zooms 50,
# 100 and 200 in turn, 250 x 250 pictures) go to
#   tesserin-serve   GET /api/view (the tag writes the JPEG, the answer is
#                    its JSON), one view worker a core
#   MapServer        WMS GetMap as JPEG at quality 60, mapserv as resident
#                    FastCGI processes behind lighttpd, one a core
# with wrk at 1, 4, 16 and 64 connections, each run bounded by time
# (BENCH_SERVE_SECONDS, default 10) and by answers per wrk thread
# (BENCH_SERVE_REQUESTS, default 50000). Installs wrk, cgi-mapserver and
# lighttpd where missing. Prints views per second and p50/p99 latency of
# both, and the ratio of views per second.
#
# Then the host's own overhead: tesserin-serve with 4 view workers pinned to
# cores 0-3 and wrk pinned to the others, asking the sample chart's 250 x 250
# zoom-100 view at its centre over 4 and 16 connections, against the tag's
# own views per second on 4 threads inside one process pinned to the same
# cores (server_bench steady). Target: the host keeps 0.85 of them. Needs 8
# cores or more. Last, on the same pinned server, slow_clients_bench: the
# time another client's views and pictures take while one address holds
# 300 sockets open, silent or trickling a header (goal: under 100 ms).
#
# The hosts keep no picture past its answer (--picture-seconds 0): wrk
# fetches none, and one client asking this fast would soon hold its share
# of the picture folder. Their picture folders are on /dev/shm where it can
# be written, as a folder of pictures kept for a minute belongs in memory:
# on a journalled disk each view's new file and the removal of an old one
# cost more than the view's other work together once many run at once.
set -eu
cd "$(dirname "$0")/.."
build=${TESSERIN_BUILD_DIR:-build}
seconds=${BENCH_SERVE_SECONDS:-10}
limit=${BENCH_SERVE_REQUESTS:-50000}
root=$PWD
chart=$root/samples/charts/puget-sound/puget-sound.tif
cores=$(nproc)

if [ ! -x "$build/bin/tesserin-serve" ]; then
  echo "skipped: $build/bin/tesserin-serve is not built"
  exit 0
fi
sh scripts/install-deps.sh bench wrk cgi-mapserver lighttpd >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/tesserin-bench-serve-XXXXXX")
serve_pid=""
lighttpd_pid=""
cleanup() {
  if [ -n "$serve_pid" ]; then kill -TERM "$serve_pid" 2>/dev/null; wait "$serve_pid" 2>/dev/null || true; fi
  if [ -n "$lighttpd_pid" ]; then
    # lighttpd leaves the FastCGI processes it started running: they are
    # ended by their ids, taken while they are still its children.
    backends=$(pgrep -P "$lighttpd_pid" 2>/dev/null || true)
    kill -TERM "$lighttpd_pid" 2>/dev/null
    wait "$lighttpd_pid" 2>/dev/null || true
    [ -n "$backends" ] && kill -TERM $backends 2>/dev/null
  fi
  rm -rf "$work"
  if [ -n "${views_out:-}" ]; then rm -rf "$views_out"; fi
  if [ -n "${pinned_out:-}" ]; then rm -rf "$pinned_out"; fi
}
trap cleanup EXIT
trap "exit 1" INT TERM

# The windows: chart pixel centres kept a half window inside the chart.
awk 'BEGIN {
  srand(20261224);
  for (i = 0; i < 999; i++) {
    zoom = i % 3 == 0 ? 50 : (i % 3 == 1 ? 100 : 200);
    half = 125 * 100 / zoom;
    printf "%.3f %.3f %d\n", half + rand() * (2400 - 2 * half), half + rand() * (3550 - 2 * half), zoom;
  }
}' > "$work/windows.txt"
# Their centres in latitude and longitude, by GDAL, for the tag.
cut -d' ' -f1,2 "$work/windows.txt" | gdaltransform -t_srs EPSG:4326 "$chart" > "$work/centres.txt"
paste -d' ' "$work/centres.txt" "$work/windows.txt" | awk '{
  printf "/api/view?chart=puget-sound&lat=%.8f&lon=%.8f&zoom=%d&width=250&height=250\n", $2, $1, $6 }' \
  > "$work/tesserin.paths"
# The same windows as bounding boxes in the chart's own metres, for WMS.
awk -v left=-13714561.265731 -v top=6108401.715871 -v right=-13580977.876779 '{
  metres = (right - left) / 2400; half = 125 * 100 / $3;
  printf "/mapserv?map=PUGET&SERVICE=WMS&VERSION=1.1.1&REQUEST=GetMap&LAYERS=chart&STYLES=&SRS=EPSG:3395&BBOX=%.3f,%.3f,%.3f,%.3f&WIDTH=250&HEIGHT=250&FORMAT=image/jpeg\n",
    left + ($1 - half) * metres, top - ($2 + half) * metres, left + ($1 + half) * metres, top - ($2 - half) * metres }' \
  "$work/windows.txt" > "$work/mapserver.paths"

free_port() {
  port=$1
  while ss -ltn 2>/dev/null | awk '{print $4}' | grep -q ":$port\$"; do port=$((port + 1)); done
  echo "$port"
}

# Starts tesserin-serve on a port it picks, its stderr in LOG, with the
# command before it (a taskset or nothing) and the options after it; sets
# serve_pid and serve_url once it listens.
#   start_serve LOG [COMMAND...] -- OPTION...
start_serve() {
  log=$1
  shift
  prefix=""
  while [ "$1" != "--" ]; do prefix="$prefix $1"; shift; done
  shift
  $prefix "$build/bin/tesserin-serve" --charts samples/charts --listen 127.0.0.1:0 --picture-seconds 0 \
    "$@" 2> "$log" &
  serve_pid=$!
  for i in $(seq 1 100); do
    grep -q 'listening on' "$log" 2>/dev/null && break
    sleep 0.1
  done
  serve_url=$(sed -n 's/.*listening on \(http:[^ ]*\)\/$/\1/p' "$log")
  [ -n "$serve_url" ] || { echo "tesserin-serve did not start:"; cat "$log"; exit 1; }
}

shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm=$work
views_out=$(mktemp -d "$shm/tesserin-bench-views-XXXXXX")
start_serve "$work/serve.log" -- --threads "$cores" --out "$views_out"

# MapServer behind lighttpd.
lighttpd_port=$(free_port 18431)
sed "s|@CHART@|$chart|" bench/serve/mapserver.map.in > "$work/puget.map"
sed "s|@MAPFILE@|$work/puget.map|" bench/serve/mapserver.conf.in > "$work/mapserver.conf"
sed -e "s|@WORK@|$work|g" -e "s|@PORT@|$lighttpd_port|" -e "s|@PROCS@|$cores|" \
  bench/serve/lighttpd.conf.in > "$work/lighttpd.conf"
lighttpd -D -f "$work/lighttpd.conf" > "$work/lighttpd.out" 2>&1 &
lighttpd_pid=$!
mapserver_url="http://127.0.0.1:$lighttpd_port"
for i in $(seq 1 100); do
  curl -s -o "$work/probe.jpg" "$mapserver_url$(head -1 "$work/mapserver.paths")" 2>/dev/null && break
  sleep 0.1
done
if ! file "$work/probe.jpg" 2>/dev/null | grep -q JPEG; then
  echo "MapServer answers no JPEG:"; head -c 600 "$work/probe.jpg" 2>/dev/null; cat "$work/lighttpd-error.log" 2>/dev/null
  exit 1
fi

# wrk counts any 2xx as a view, and WMS reports its errors as XML under 200:
# the first windows must give pictures on both sides.
head -20 "$work/mapserver.paths" | while read -r path; do
  type=$(curl -s -o /dev/null -w '%{content_type}' "$mapserver_url$path")
  [ "$type" = "image/jpeg" ] || { echo "MapServer answered $type for $path"; exit 1; }
done
head -20 "$work/tesserin.paths" | while read -r path; do
  curl -s "$serve_url$path" | grep -q '"picture":{"height":250,"url":"../views/' ||
    { echo "tesserin-serve gave no picture for $path"; exit 1; }
done

# One wrk run: prints "views/s p50 p99 failures".
run() {
  url=$1 paths=$2 connections=$3 duration=$4
  threads=$connections
  [ "$threads" -gt "$cores" ] && threads=$cores
  wrk -t "$threads" -c "$connections" -d "${duration}s" --timeout 10s -s bench/serve/random_views.lua \
    "$url" -- "$paths" "$limit" | awk '/^RESULT/ { print $4, $5, $6, $3 }'
}

# Warm both: charts opened, caches filled, FastCGI processes started.
run "$serve_url" "$work/tesserin.paths" 4 2 > /dev/null
run "$mapserver_url" "$work/mapserver.paths" 4 2 > /dev/null

echo "Views of 250 x 250 over the sample chart, random centres, zoom 50/100/200; $cores cores, ${seconds} s a run"
echo "(wrk on the same machine; latency in ms)"
echo
printf '| connections | tesserin-serve views/s | p50 | p99 | MapServer views/s | p50 | p99 | ratio | target |\n'
printf '|---:|---:|---:|---:|---:|---:|---:|---:|---|\n'
for connections in 1 4 16 64; do
  set -- $(run "$serve_url" "$work/tesserin.paths" "$connections" "$seconds")
  t_rate=$1 t_p50=$2 t_p99=$3 t_failed=$4
  set -- $(run "$mapserver_url" "$work/mapserver.paths" "$connections" "$seconds")
  m_rate=$1 m_p50=$2 m_p99=$3 m_failed=$4
  ratio=$(awk -v a="$t_rate" -v b="$m_rate" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  verdict=$(awk -v r="$ratio" 'BEGIN { print (r >= 2 ? "met (>= 2)" : "missed (>= 2)") }')
  printf '| %d | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$connections" "$t_rate" "$t_p50" "$t_p99" \
    "$m_rate" "$m_p50" "$m_p99" "$ratio" "$verdict"
  if [ "$t_failed" != 0 ] || [ "$m_failed" != 0 ]; then
    echo "  (failed answers: tesserin-serve $t_failed, MapServer $m_failed)"
  fi
done

# --- the host's own overhead ------------------------------------------------
echo
if [ "$cores" -lt 8 ] || ! command -v taskset >/dev/null 2>&1 || [ ! -x "$build/bin/server_bench" ]; then
  echo "host overhead: skipped (needs 8 cores, taskset and $build/bin/server_bench; $cores cores here)"
  exit 0
fi
kill -TERM "$serve_pid" 2>/dev/null; wait "$serve_pid" 2>/dev/null || true
serve_pid=""
# Pictures in memory on both sides, as server_bench writes its own.
pinned_out=$(mktemp -d "$shm/tesserin-bench-overhead-XXXXXX")
start_serve "$work/pinned.log" taskset -c 0-3 -- --threads 4 --out "$pinned_out" --client-connections 512
pinned_url=$serve_url
echo "/api/view?chart=puget-sound&lat=47.6062&lon=-122.3321&zoom=100&width=250&height=250" > "$work/fixed.paths"
# One pinned wrk run: prints "views/s p50 p99 failures".
pinned_run() {
  connections=$1 duration=$2
  threads=$connections
  [ "$threads" -gt $((cores - 4)) ] && threads=$((cores - 4))
  taskset -c 4-$((cores - 1)) wrk -t "$threads" -c "$connections" -d "${duration}s" --timeout 10s \
    -s bench/serve/random_views.lua "$pinned_url" -- "$work/fixed.paths" "$limit" |
    awk '/^RESULT/ { print $4, $5, $6, $3 }'
}
pinned_run 4 2 > /dev/null
inprocess=$(taskset -c 0-3 "$build/bin/server_bench" steady 4 "$seconds")
echo "Host overhead: the sample chart's 250 x 250 zoom-100 view; 4 view workers on cores 0-3, wrk on 4-$((cores - 1))"
echo "the tag inside one process, 4 threads on cores 0-3: $inprocess views/s"
echo
printf '| connections | tesserin-serve views/s | p50 | p99 | of the tag in-process | target |\n'
printf '|---:|---:|---:|---:|---:|---|\n'
for connections in 4 16; do
  set -- $(pinned_run "$connections" "$seconds")
  rate=$1 p50=$2 p99=$3 failed=$4
  share=$(awk -v a="$rate" -v b="$inprocess" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  verdict=$(awk -v s="$share" 'BEGIN { print (s >= 0.85 ? "met (>= 0.85)" : "missed (>= 0.85)") }')
  printf '| %d | %s | %s | %s | %s | %s |\n' "$connections" "$rate" "$p50" "$p99" "$share" "$verdict"
  if [ "$failed" != 0 ]; then echo "  (failed answers: $failed)"; fi
done
if [ -x "$build/bin/slow_clients_bench" ]; then
  echo
  taskset -c 4-$((cores - 1)) "$build/bin/slow_clients_bench" "${pinned_url##*:}" || true
fi
rm -rf "$pinned_out"
