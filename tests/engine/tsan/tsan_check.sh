#!/usr/bin/env bash
# Runs PROGRAM CASE under ThreadSanitizer with the project's suppressions and checks the
# outcome: "race" expects the checker's exit code (66) and a data-race report that
# mentions PATTERN (our source file); "clean" expects exit code 0 and no report.
#   tsan_check.sh SUPPRESSIONS PROGRAM CASE race|clean [PATTERN]
set -uo pipefail
supp=$1 program=$2 case=$3 expect=$4 pattern=${5:-}
out=$(TSAN_OPTIONS="suppressions=$supp:halt_on_error=0:exitcode=66" "$program" "$case" 2>&1)
rc=$?
fail() { echo "tsan_check: $case: $*"; echo "$out"; exit 1; }
case "$expect" in
  race)
    [ "$rc" -eq 66 ] || fail "expected exit code 66, got $rc"
    grep -q "WARNING: ThreadSanitizer: data race" <<<"$out" || fail "no data-race report"
    [ -z "$pattern" ] || grep -q "$pattern" <<<"$out" || fail "the report does not mention $pattern"
    ;;
  clean)
    [ "$rc" -eq 0 ] || fail "expected exit code 0, got $rc"
    grep -q "WARNING: ThreadSanitizer" <<<"$out" && fail "unexpected report"
    ;;
  *) fail "unknown expectation $expect" ;;
esac
echo "tsan_check: $case: as expected ($expect)"
