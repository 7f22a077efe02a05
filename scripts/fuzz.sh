#!/bin/sh
# make fuzz: runs each fuzz target of build-fuzz/ (the fuzz preset) for
# FUZZ_SECONDS seconds (default 30), one after another, starting from its
# seed corpus in tests/fuzz/corpus/<target>/. FUZZ_TARGETS picks some of them.
#
# The inputs a run finds worth keeping go to build-fuzz/fuzz-corpus/<target>/,
# kept between runs, never into the tree. What breaks a target (a crash, a
# sanitizer report, a leak, a timeout of FUZZ_TIMEOUT seconds, default 10,
# or memory past FUZZ_RSS_MB, default 2048) is written to
# build-fuzz/fuzz-findings/<target>/ and listed at the end; the run then
# fails. A finding becomes a corpus file once its cause is mended:
#   cp build-fuzz/fuzz-findings/<target>/crash-... tests/fuzz/corpus/<target>/<what-it-holds>.bin
# and make test replays it from then on.
set -eu
cd "$(dirname "$0")/.."
build=build-fuzz
seconds=${FUZZ_SECONDS:-30}
timeout=${FUZZ_TIMEOUT:-10}
rss=${FUZZ_RSS_MB:-2048}
targets=${FUZZ_TARGETS:-watermark attribute_readers cli_arguments viewport_mosaic gdal_planimo}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

found=""
for target in $targets; do
  program=$build/bin/fuzz_$target
  seeds=tests/fuzz/corpus/$target
  if [ ! -x "$program" ]; then
    echo "fuzz: $program is not built (cmake --build --preset fuzz)" >&2
    exit 2
  fi
  corpus=$build/fuzz-corpus/$target
  findings=$build/fuzz-findings/$target
  mkdir -p "$corpus"
  rm -rf "$findings"
  mkdir -p "$findings"
  log=$findings/fuzz.log
  echo "== $target: $seconds s"
  # The chart library prints a line on stderr for every chart it refuses;
  # libFuzzer keeps its own report on a stream of its own (close_fd_mask).
  quiet=""
  [ "$target" = gdal_planimo ] && quiet="-close_fd_mask=2"
  set +e
  "$program" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb="$rss" \
    -print_final_stats=1 -artifact_prefix="$findings/" $quiet "$corpus" "$seeds" >"$log" 2>&1
  status=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
  echo "   ${runs:-?} runs, ${coverage:-cov: ?}, corpus $(ls "$corpus" | wc -l) inputs, exit $status"
  kept=$(find "$findings" -type f ! -name fuzz.log | sort)
  if [ -n "$kept" ] || [ "$status" -ne 0 ]; then
    grep -E '^(==[0-9]+==ERROR|SUMMARY|fuzz target:|.*runtime error)' "$log" | head -n 5 | sed 's/^/   /'
    for file in $kept; do echo "   finding: $file"; done
    [ -z "$kept" ] && echo "   (no input kept; see $log)"
    found="$found $target"
  fi
done

if [ -n "$found" ]; then
  echo "fuzz: findings in:$found (inputs and logs in $build/fuzz-findings/)"
  exit 1
fi
echo "fuzz: no findings"
