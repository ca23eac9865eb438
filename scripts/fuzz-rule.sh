#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzzes the rule language for SECONDS (default 20): the sample rules and the language's dictionary as
# seeds, the regression files of earlier findings first. Expects the `fuzz` preset built. A new finding
# is copied to tests/data/fuzz-rule/, where it stays as a regression file.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds=${1:-20}
fuzzer=build-fuzz/chromata-fuzz-rule
corpus=build-fuzz/rule-corpus
findings=tests/data/fuzz-rule
mkdir -p "$corpus" "$findings"
cp samples/rules/*.crule "$corpus/"

regressions=("$findings"/*)
if [ -e "${regressions[0]}" ]; then
    "$fuzzer" "${regressions[@]}" 2>&1 | tail -n 2
fi
# A rule text is at most 64 KiB; short inputs keep each generation quick under the sanitizers.
log=build-fuzz/fuzz-rule.log
status=0
"$fuzzer" -max_total_time="$seconds" -dict=fuzz/rule.dict -max_len=2048 -rss_limit_mb=1024 -timeout=10 \
    -artifact_prefix=build-fuzz/rule- -print_final_stats=1 "$corpus" >"$log" 2>&1 || status=$?
grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::(number_of_executed_units|peak_rss_mb|new_units_added)|^Done' "$log" || true
if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    for artifact in build-fuzz/rule-crash-* build-fuzz/rule-leak-* build-fuzz/rule-timeout-* build-fuzz/rule-oom-*; do
        [ -e "$artifact" ] || continue
        cp "$artifact" "$findings/" && echo "fuzz-rule: kept $findings/$(basename "$artifact")" >&2
    done
    echo "fuzz-rule: the fuzzer found a failure (exit $status); see $log" >&2
fi
exit "$status"
