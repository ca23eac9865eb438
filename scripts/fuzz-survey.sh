#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzzes the readers of the survey's files for SECONDS (default 10): the description line, the rows, the
# resume file and the sidecar, with files a survey wrote as seeds and the formats' dictionary, the
# regression files of earlier findings first. Expects the `fuzz` preset built. A new finding is copied to
# tests/data/fuzz-survey/, where it stays as a regression file.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds=${1:-10}
fuzzer=build-fuzz/chromata-fuzz-survey
corpus=build-fuzz/survey-corpus
findings=tests/data/fuzz-survey
mkdir -p "$corpus" "$findings"
cp fuzz/survey-seeds/* "$corpus/"

regressions=("$findings"/*)
if [ -e "${regressions[0]}" ]; then
    "$fuzzer" "${regressions[@]}" 2>&1 | tail -n 2
fi
# A sidecar is at most 64 KiB; short inputs reach the same checks and keep each run quick.
log=build-fuzz/fuzz-survey.log
status=0
"$fuzzer" -max_total_time="$seconds" -dict=fuzz/survey.dict -max_len=4096 -rss_limit_mb=1024 -timeout=10 \
    -artifact_prefix=build-fuzz/survey- -print_final_stats=1 "$corpus" >"$log" 2>&1 || status=$?
grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::(number_of_executed_units|peak_rss_mb|new_units_added)|^Done' "$log" || true
if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    for artifact in build-fuzz/survey-crash-* build-fuzz/survey-leak-* build-fuzz/survey-timeout-* build-fuzz/survey-oom-*; do
        [ -e "$artifact" ] || continue
        cp "$artifact" "$findings/" && echo "fuzz-survey: kept $findings/$(basename "$artifact")" >&2
    done
    echo "fuzz-survey: the fuzzer found a failure (exit $status); see $log" >&2
fi
exit "$status"
