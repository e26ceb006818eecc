#!/usr/bin/env bash
# The table of scripts/fuzz over fabricated run logs: one line per target
# whatever its log holds, slow units named as such, runs that failed or left
# nothing behind counted as failed.
set -uo pipefail
script=${1:?usage: fuzz_table_test.sh SCRIPTS_FUZZ}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
logs=$work/logs
mkdir -p "$logs"
problems=0
fail() { echo "FAIL: $*"; problems=$((problems + 1)); }

# name status log-text ("-" status: the run left no status file)
run() {
  printf '%b' "$3" >"$logs/$1.log"
  [ "$2" = - ] || echo "$2" >"$logs/$1.status"
}
stats='#4096\tpulse  cov: 120 ft: 300 corp: 8/1Kb\n#9000\tDONE   cov: 150 ft: 400 corp: 9/2Kb\nstat::average_exec_per_sec:     1500\n'
run a_clean 0 "$stats"
run b_slow 0 "Slowest unit: 12 s:\nartifact_prefix='$work/art/b_slow/'; Test unit written to $work/art/b_slow/slow-unit-abc123\n$stats"
run c_crash 1 "#200\tNEW    cov: 90 ft: 95 corp: 3/40b\n==7==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x1\nartifact_prefix='$work/art/c_crash/'; Test unit written to $work/art/c_crash/crash-def456\n"
run d_leak 1 "artifact_prefix='$work/art/d_leak/'; Test unit written to $work/art/d_leak/leak-0a1b\n"
run e_empty 0 ""
run f_killed - "#10\tINITED cov: 5 ft: 5 corp: 1/1b\n"
run g_timeout 1 "ALARM: working on the last Unit for 26 seconds\nartifact_prefix='x'; Test unit written to $work/art/g/timeout-77\n"
run h_exit 134 "INFO: Seed: 1\n"

out=$(FUZZ_BUILD=$work bash "$script" table)
status=$?
echo "$out"

[ "$status" = 1 ] || fail "exit status $status, not 1 (failed runs in the table)"
[ "$(wc -l <<<"$out")" = 9 ] || fail "not one header and eight target lines"
line() { grep -E "^$1 " <<<"$out"; }
expect() {  # target, extended regex its line must match
  local l
  l=$(line "$1") || { fail "no line for $1"; return; }
  grep -qE "$2" <<<"$l" || fail "$1: '$l' does not match '$2'"
}
expect a_clean '^a_clean +1500 +150 +400  none$'
expect b_slow " slow-unit \\($work/art/b_slow/slow-unit-abc123\\)$"
expect c_crash 'ERROR: AddressSanitizer: heap-buffer-overflow \(.*/crash-def456\)$'
expect d_leak ' leak \(.*/leak-0a1b\)$'
expect e_empty '^e_empty +\? +\? +\?  none$'
expect f_killed '^f_killed +\? +5 +5  exit \?$'
expect g_timeout 'ALARM: working on the last Unit \(.*/timeout-77\)$'
expect h_exit ' exit 134$'

# Named targets: one without any log still gets its line.
rm "$logs/h_exit.log"
out=$(FUZZ_BUILD=$work bash "$script" table b_slow h_exit a_clean)
status=$?
echo "$out"
[ "$status" = 1 ] || fail "exit status $status with a target that left no log"
[ "$(wc -l <<<"$out")" = 4 ] || fail "not one header and three target lines"
expect h_exit '^h_exit +\? +\? +\?  no log \(exit 134\)$'
expect b_slow ' slow-unit '
out=$(FUZZ_BUILD=$work bash "$script" table a_clean) || fail "a table of clean runs fails"

[ "$problems" = 0 ] || { echo "$problems problem(s)"; exit 1; }
echo "all lines as expected"
