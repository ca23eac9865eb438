#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzzes one reader: fuzz-target.sh NAME SECONDS MAX_LEN SEED... runs build-fuzz/chromata-fuzz-NAME for
# SECONDS with fuzz/NAME.dict and the SEED files, the regression files of earlier findings first
# (tests/data/fuzz-NAME/, where a new finding is copied and stays). Expects the `fuzz` preset built.
# MAX_LEN bounds an input: short ones reach the same checks and keep each run quick under the sanitizers.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
name=$1 seconds=$2 max_len=$3
shift 3
fuzzer=build-fuzz/chromata-fuzz-$name
corpus=build-fuzz/$name-corpus
findings=tests/data/fuzz-$name
mkdir -p "$corpus" "$findings"
cp "$@" "$corpus/"

# Every earlier finding must still pass: libFuzzer runs named files once each.
regressions=("$findings"/*)
if [ -e "${regressions[0]}" ]; then
    "$fuzzer" "${regressions[@]}" 2>&1 | tail -n 2
fi
log=build-fuzz/fuzz-$name.log
status=0
"$fuzzer" -max_total_time="$seconds" -dict="fuzz/$name.dict" -max_len="$max_len" -rss_limit_mb=1024 -timeout=10 \
    -artifact_prefix="build-fuzz/$name-" -print_final_stats=1 "$corpus" >"$log" 2>&1 || status=$?
grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::(number_of_executed_units|peak_rss_mb|new_units_added)|^Done' "$log" || true
if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    for artifact in build-fuzz/"$name"-crash-* build-fuzz/"$name"-leak-* build-fuzz/"$name"-timeout-* build-fuzz/"$name"-oom-*; do
        [ -e "$artifact" ] || continue
        cp "$artifact" "$findings/" && echo "fuzz-$name: kept $findings/$(basename "$artifact")" >&2
    done
    echo "fuzz-$name: the fuzzer found a failure (exit $status); see $log" >&2
fi
exit "$status"
