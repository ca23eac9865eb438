#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The survey's shards merged into one file, as a job that runs once the array is over, failed tasks and
# all (afterany: an afterok merge is cancelled by the first failure):
#   sbatch --dependency=afterany:$JOB scripts/slurm/merge.sbatch
# CHROMATA_RUN and SURVEY_DIR as for survey.sbatch; SURVEY_OUT is the merged file (default:
# SURVEY_DIR/survey.csv). When a shard is missing or unfinished it merges nothing: its log lists them
# and the sbatch line that computes them; submit that, then this again with afterany on it.
#SBATCH --job-name=chromata-survey-merge
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --output=chromata-survey-merge-%j.out
set -euo pipefail

run=${CHROMATA_RUN:-chromata-run}
dir=${SURVEY_DIR:-survey}
shopt -s nullglob
shards=("$dir"/shard-*.csv)
[ ${#shards[@]} -gt 0 ] || { echo "merge.sbatch: no shards in $dir" >&2; exit 1; }
"$run" survey-merge --check "${shards[@]}" || exit 1
exec "$run" survey-merge -o "${SURVEY_OUT:-$dir/survey.csv}" "${shards[@]}"
