#!/bin/sh
# Runs a Windows program under wine, headless, in the wine prefix given:
#   sh scripts/run-under-wine.sh PREFIX program.exe [args...]
#   sh scripts/run-under-wine.sh PREFIX --init    sets the prefix up
#   sh scripts/run-under-wine.sh PREFIX --stop    ends its wineserver
# WINEDEBUG=-all keeps wine's own chatter out of the tests' output; a DLL
# that cannot be found then shows only as exit code 53, and
# WINEDEBUG=-all,err+module names it.
set -eu
WINEPREFIX=$1
shift
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
# No window and no downloads: no display, and neither the .NET nor the HTML
# engine that a new prefix would offer to install.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
case "$1" in
  --init)
    mkdir -p "$WINEPREFIX"
    exec wineboot --init ;;
  --stop)
    # Fails only when no wineserver of the prefix was running.
    wineserver -k 2>/dev/null || true
    exit 0 ;;
esac
exec wine "$@"
