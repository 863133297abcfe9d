#!/bin/sh
# The sheet in its test host: "Применить" on the grid tab posts 1025 and the
# host reads values of tabs never visited, then the close gives 1026 0 and one
# 1027; a right click on window 3 (index 2) opens the additional-windows tab;
# every tab is saved as a PNG under the artifact folder given as $1.
set -eu
host="$VARNIK_TESTS/graph-sheet-host"
out=$("$host" --apply 1 2>/dev/null)
echo "$out"
printf '%s\n' "$out" | grep -qx 'pages 6 active 0'
printf '%s\n' "$out" | grep -qx 'message 1025 0'
printf '%s\n' "$out" | grep -qx 'fonts 10 10'
printf '%s\n' "$out" | grep -qx 'window 0'
test "$(printf '%s\n' "$out" | grep -c '^message 1027 0$')" = 1
test "$(printf '%s\n' "$out" | grep -c '^message 1026 0$')" = 1
"$host" --scale 0 --start 4 --window 2 --seconds 1 2>/dev/null | grep -qx 'pages 5 active 4'
mkdir -p "$1"
"$host" --screenshots "$1" 2>/dev/null >/dev/null
for i in 0 1 2 3 4 5; do
    test -s "$1/page-$i.png" || { echo "no screenshot of tab $i" >&2; exit 1; }
done
