#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzzes the readers of the survey's files for SECONDS (default 10): the description line, the rows, the
# resume file and the sidecar, with files a survey wrote as seeds. A sidecar is at most 64 KiB; inputs of
# 4 KiB reach the same checks. Findings stay in tests/data/fuzz-survey/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
exec scripts/fuzz-target.sh survey "${1:-10}" 4096 fuzz/survey-seeds/*
