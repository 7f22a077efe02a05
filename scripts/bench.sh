#!/bin/sh
# make bench: every speed and accuracy report that the build has, in one run.
#   request_bench          one request inside the process against its floor
#   server_bench           the tag in a busy server: sizes, a large chart,
#                          bursts of threads, scaling and memory, each goal's
#                          figure beside its target
#   image_pipeline_bench   the image steps against the TurboJPEG encode alone
#   georef_accuracy        how well the exported quadratics fit a Mercator chart
#   bench-processes.sh     whole processes: tesserin against gdal_translate
#   bench-serve.sh         tesserin-serve under wrk against MapServer (WMS, FastCGI)
#   soak_run               30 threads of mixed requests for SOAK_SECONDS (default
#                          120) while charts, side files and mark.bmp are
#                          replaced; fails the run when a check does not hold
# A report whose program was not built is skipped with a note.
set -eu
cd "$(dirname "$0")/.."
build=${TESSERIN_BUILD_DIR:-build}
export TESSERIN_BUILD_DIR="$build"

run_report() {
  name=$1
  shift
  if [ -x "$build/bin/$name" ]; then
    echo "== $name"
    "$build/bin/$name" "$@"
    echo
  else
    echo "== $name: not built ($build/bin/$name), skipped"
    echo
  fi
}

run_report request_bench
run_report server_bench
run_report image_pipeline_bench
run_report georef_accuracy

echo "== whole processes"
if [ -f "$build/lib/libtesserin.so" ] && [ -x "$build/bin/tesserin" ]; then
  sh scripts/bench-processes.sh
else
  echo "skipped: $build/lib/libtesserin.so or $build/bin/tesserin is missing"
fi

echo
echo "== tesserin-serve under load, against MapServer"
sh scripts/bench-serve.sh
# Last, since it judges rather than measures: its failure is the run's.
echo
run_report soak_run
