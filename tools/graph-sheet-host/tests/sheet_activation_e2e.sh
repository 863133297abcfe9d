#!/bin/sh
# With a window manager (openbox) in the virtual display: the sheet opens at
# the mouse, and activating the graph's window hides it without applying
# (1026 with wParam 1, no 1025). Skipped (77) where openbox is not installed.
set -eu
command -v openbox >/dev/null || { echo "openbox is not installed" >&2; exit 77; }
command -v xdotool >/dev/null || { echo "xdotool is not installed" >&2; exit 77; }
host="$VARNIK_TESTS/graph-sheet-host"
out=$(mktemp)
trap 'rm -f "$out"; [ -n "${ob:-}" ] && kill "$ob" 2>/dev/null || true' EXIT
openbox --sm-disable >/dev/null 2>&1 &
ob=$!
sleep 1
xdotool mousemove 300 200
"$host" --seconds 4 >"$out" 2>/dev/null &
pid=$!
sleep 2
xdotool search --name '^graph$' windowactivate --sync 2>/dev/null || xdotool search --name '^graph$' windowactivate
wait "$pid"
cat "$out"
grep -qx 'mouse 300 200 at 300 200' "$out"
grep -qx 'message 1026 1' "$out"
if grep -q '^message 1025' "$out"; then
    echo "the sheet applied on losing activation" >&2
    exit 1
fi
