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
# and make test replays it from then on; until then it waits in
# tests/fuzz/pending/<target>/, with a line in its README.md on what it
# waits for.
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
  # Fork mode with every kind of failure ignored: the run goes on past a
  # finding, so that one crash that is easy to reach does not hide the rest
  # of the time's findings.
  set +e
  "$program" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb="$rss" \
    -artifact_prefix="$findings/" "$corpus" "$seeds" >"$log" 2>&1
  status=$?
  set -e
  # The last progress line: "#runs: cov: N ft: N corp: N ... oom/timeout/crash: a/b/c ..."
  last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -n 1)
  runs=$(echo "$last" | sed -n 's/^#\([0-9]*\):.*/\1/p')
  coverage=$(echo "$last" | grep -o 'cov: [0-9]*')
  failures=$(echo "$last" | grep -o 'oom/timeout/crash: [0-9/]*')
  echo "   ${runs:-?} runs, ${coverage:-cov: ?}, corpus $(ls "$corpus" | wc -l) inputs, ${failures:-oom/timeout/crash: ?}"
  kept=$(find "$findings" -type f ! -name fuzz.log | sort)
  if [ -n "$kept" ] || [ "$status" -ne 0 ]; then
    # Each finding run once more alone, for the line that says what broke.
    for file in $kept; do
      echo "   finding: $file"
      timeout 120 "$program" -timeout="$timeout" -rss_limit_mb="$rss" "$file" 2>&1 |
        grep -m 1 -E '(SUMMARY: |fuzz target:|ERROR: libFuzzer)' | sed 's/^/     /' || true
    done
    [ -z "$kept" ] && echo "   (no input kept, exit $status; see $log)"
    found="$found $target"
  fi
done

if [ -n "$found" ]; then
  echo "fuzz: findings in:$found (inputs and logs in $build/fuzz-findings/)"
  exit 1
fi
echo "fuzz: no findings"
