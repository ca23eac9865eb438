#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One shard of a survey per array task: task I runs shard I of K, K the survey's number of shards
# (CHROMATA_SHARDS, default 100, the array below). The task's id is its shard whatever array it is in,
# so a resubmission of some ids (--array=17,42) computes exactly those shards of the survey.
#   JOB=$(sbatch --parsable scripts/slurm/survey.sbatch PICTURE -n 1000 [survey options...])
#   sbatch --dependency=afterany:$JOB scripts/slurm/merge.sbatch
# The script gives --shard auto, --shards, -j (the task's CPUs), -q and -o itself. For another K give
# both: CHROMATA_SHARDS=24 sbatch --array=0-23 ...; an id at or above K is refused.
# The environment (sbatch passes it on) may set:
#   CHROMATA_RUN     the runner (default: chromata-run on PATH)
#   CHROMATA_SHARDS  the survey's number of shards, K (default: 100)
#   SURVEY_DIR       where the shards go, shard-I.csv (default: survey, beside the submission)
# A requeued or restarted task goes on from its shard's .part file. After a failure,
# `chromata-run survey-merge --check SURVEY_DIR/shard-*.csv` (or merge.sbatch's log) prints the sbatch
# line that computes the shards still missing.
#SBATCH --job-name=chromata-survey
#SBATCH --array=0-99
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --requeue
#SBATCH --open-mode=append
#SBATCH --output=chromata-survey-%A_%a.out
set -euo pipefail

[ $# -ge 1 ] || { echo "survey.sbatch: give the picture and the survey's options (-n N ...)" >&2; exit 2; }
: "${SLURM_ARRAY_TASK_ID:?survey.sbatch runs as a Slurm job array (sbatch --array)}"
run=${CHROMATA_RUN:-chromata-run}
dir=${SURVEY_DIR:-survey}
mkdir -p "$dir"
exec "$run" survey "$@" --shard auto --shards "${CHROMATA_SHARDS:-100}" -j "${SLURM_CPUS_PER_TASK:-1}" -q \
    -o "$dir/shard-$SLURM_ARRAY_TASK_ID.csv"
