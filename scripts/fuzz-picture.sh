#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzzes the picture path for SECONDS (default 60): seeds of our own making in every format the loader
# reads (and a few damaged ones), the formats' dictionary, and the regression files of earlier findings
# first. Expects the `fuzz` preset built. A new finding is copied to tests/data/fuzz/, where it stays as a
# regression file (tst_pictures opens each of them too).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds=${1:-60}
fuzzer=build-fuzz/chromata-fuzz-picture
seeds=build-fuzz/seeds
corpus=build-fuzz/corpus
findings=tests/data/fuzz
mkdir -p "$seeds" "$corpus" "$findings"

build-fuzz/chromata-fuzz-seeds "$seeds"
# Every earlier finding must still pass: libFuzzer runs named files once each.
regressions=("$findings"/*)
if [ -e "${regressions[0]}" ]; then
    "$fuzzer" "${regressions[@]}" 2>&1 | tail -n 2
fi
# -rss_limit_mb keeps a hostile header from hiding a huge allocation.
log=build-fuzz/fuzz.log
status=0
"$fuzzer" -max_total_time="$seconds" -dict=fuzz/picture.dict -max_len=262144 -rss_limit_mb=1024 \
    -artifact_prefix=build-fuzz/ -print_final_stats=1 "$corpus" "$seeds" >"$log" 2>&1 || status=$?
grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::(number_of_executed_units|peak_rss_mb|new_units_added)|^Done' "$log" || true
if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    for artifact in build-fuzz/crash-* build-fuzz/leak-* build-fuzz/timeout-* build-fuzz/oom-*; do
        [ -e "$artifact" ] || continue
        cp "$artifact" "$findings/" && echo "fuzz-picture: kept $findings/$(basename "$artifact")" >&2
    done
    echo "fuzz-picture: the fuzzer found a failure (exit $status); see $log" >&2
fi
exit "$status"
