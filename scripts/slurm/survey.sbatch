#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One shard of a survey per array task; every task runs `chromata-run survey ... --shard auto`, which
# reads its shard from SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT.
#   JOB=$(sbatch --parsable scripts/slurm/survey.sbatch PICTURE -n 1000 [survey options...])
#   sbatch --dependency=afterok:$JOB --kill-on-invalid-dep=yes scripts/slurm/merge.sbatch
# The script gives --shard auto, -j (the task's CPUs), -q and -o itself. --array on the sbatch line
# overrides the 100 tasks below (any range: the first task is shard 0).
# The environment (sbatch passes it on) may set:
#   CHROMATA_RUN  the runner (default: chromata-run on PATH)
#   SURVEY_DIR    where the shards go, shard-I.csv (default: survey, beside the submission)
# A requeued or restarted task goes on from its shard's .part file.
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
exec "$run" survey "$@" --shard auto -j "${SLURM_CPUS_PER_TASK:-1}" -q -o "$dir/shard-$SLURM_ARRAY_TASK_ID.csv"
