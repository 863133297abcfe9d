#!/usr/bin/env bash
# scripts/bench binds the goals: a benchmark made to miss (VARNIK_BENCH_SLOWDOWN)
# fails the run, one made to meet passes it, and the summary alone fails on a
# missed goal, a failed run and a run without a goal line.
# Usage: bench_script_test.sh SOURCE_DIR BUILD_DIR
set -u
src=$1 build=$2
bench="$src/scripts/bench"
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/bench-script-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# A quick benchmark through the whole script, made to miss, then to meet.
VARNIK_BENCH_REPORT_ONLY=1 VARNIK_BENCH_SLOWDOWN=100 \
  "$bench" --no-build --build-dir "$build" --only bench_time_text >"$tmp/miss" 2>&1
status=$?
[ $status -ne 0 ] || fail "a missed goal left scripts/bench at 0: $(cat "$tmp/miss")"
grep -Eq '^bench_time_text +\| .*\| MISSED$' "$tmp/miss" || fail "no MISSED row: $(cat "$tmp/miss")"
VARNIK_BENCH_SLOWDOWN=0.001 "$bench" --no-build --build-dir "$build" --only bench_time_text >"$tmp/met" 2>&1 \
  || fail "a met goal failed scripts/bench: $(cat "$tmp/met")"
grep -Eq '^bench_time_text +\| .*\| met$' "$tmp/met" || fail "no met row: $(cat "$tmp/met")"
"$bench" --no-build --build-dir "$build" --only no_such_bench >"$tmp/none" 2>&1 \
  && fail "a run of nothing passed: $(cat "$tmp/none")"

# The summary on outputs of the cases it has to tell apart.
printf 'goal: a | ref | 0.5 | <= 1 | met\ngoal: b | ref | 2.0 | >= 1 | met\n' >"$tmp/ok"
printf '== skipped\tframe\t(no display)\n' >>"$tmp/ok"
"$bench" --summarize "$tmp/ok" >"$tmp/out" || fail "met goals and a skip failed: $(cat "$tmp/out")"
grep -Eq '^frame +\| - .*\| skipped \(no display\)$' "$tmp/out" || fail "no skipped row: $(cat "$tmp/out")"
for bad in 'goal: a | ref | 1.5 | <= 1 | MISSED' $'== failed\ta --x\texit 139' $'== failed\ta\tno goal line'; do
  { cat "$tmp/ok"; printf '%s\n' "$bad"; } >"$tmp/bad"
  "$bench" --summarize "$tmp/bad" >"$tmp/out" && fail "'$bad' passed: $(cat "$tmp/out")"
done
echo "scripts/bench: misses and failures fail the run, met goals pass it"
