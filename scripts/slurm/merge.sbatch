#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The survey's shards merged into one file, as a job that waits for the array:
#   sbatch --dependency=afterok:$JOB --kill-on-invalid-dep=yes scripts/slurm/merge.sbatch
# CHROMATA_RUN and SURVEY_DIR as for survey.sbatch; SURVEY_OUT is the merged file (default:
# SURVEY_DIR/survey.csv). The merge refuses shards of another survey and missing or doubled runs.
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
exec "$run" survey-merge -o "${SURVEY_OUT:-$dir/survey.csv}" "${shards[@]}"
