#!/bin/sh
# What the viewer page's browser tests need, for make test: Debian's chromium
# (and node and npm where the machine has none), through install-deps.sh, and
# playwright-core from the committed package-lock.json, installed with npm ci
# into the build tree ($TESSERIN_BUILD_DIR, default build/, in
# serve-browser/node_modules). No browser is downloaded: the tests drive the
# system's chromium, and npm runs no install scripts.
set -eu
cd "$(dirname "$0")/.."
build=${TESSERIN_BUILD_DIR:-build}
extra="chromium"
command -v node >/dev/null 2>&1 || extra="$extra nodejs"
command -v npm >/dev/null 2>&1 || extra="$extra npm"
sh scripts/install-deps.sh test $extra

folder="$build/serve-browser"
mkdir -p "$folder"
# npm ci starts from nothing each time; it is skipped while the installed
# lock matches the committed one.
if ! cmp -s tests/serve/browser/package-lock.json "$folder/node_modules/.package-lock.copy" 2>/dev/null; then
  cp tests/serve/browser/package.json tests/serve/browser/package-lock.json "$folder/"
  (cd "$folder" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund)
  cp tests/serve/browser/package-lock.json "$folder/node_modules/.package-lock.copy"
fi
