#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzzes the rule language for SECONDS (default 20), the sample rules as seeds: a rule text is at most
# 64 KiB, and inputs of 2 KiB keep each generation quick under the sanitizers. Findings stay in
# tests/data/fuzz-rule/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
exec scripts/fuzz-target.sh rule "${1:-20}" 2048 samples/rules/*.crule
