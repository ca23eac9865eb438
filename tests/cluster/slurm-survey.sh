#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A survey sharded the ways the README shows, on this machine: a single-node Slurm cluster of our own
# (munged, slurmctld and slurmd on localhost with a generated slurm.conf, stopped on every exit) runs
# scripts/slurm/survey.sbatch as a job array whose task 2 is killed, merge.sbatch after it (which must
# refuse, naming the shard and the sbatch line that computes it), that line, and merge.sbatch again, as
# the README's recipe goes; GNU parallel runs the same shards locally, one killed and rerun by
# --resume-failed. Each merged result must equal, byte for byte, the same survey run in one process.
#   slurm-survey.sh CHROMATA_RUN SOURCE_DIR
# Exit 77 (skipped) only where the daemons cannot run here: not root, or a program missing. Its own
# limits (20 + 4 x 30 + 2 x 20 s) keep it within CTest's 240 s, so the trap, not CTest, stops the daemons.
set -euo pipefail

run=$(realpath "$1")
source_dir=$(realpath "$2")
picture=$source_dir/samples/colour-wheel.bmp
shards=4
# 4 rules x 3 red x 2 blue = 24 runs in 4 shards of 6, of every class but black (still, cycle, open)
survey=("$picture" -n 150 --rules 0:3 --red 1,2,200 --green 2 --blue 1,200 --fit)

skip() { echo "SKIPPED: $*" >&2; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "the Slurm daemons of this test need root (they run as SlurmUser=root)"
for program in munged slurmctld slurmd sbatch sinfo scontrol scancel parallel python3; do
    command -v "$program" >/dev/null \
        || skip "$program is missing (Debian packages slurm-wlm, munge, parallel; ./dev.sh test installs them)"
done

tmp=$(mktemp -d /tmp/chromata-slurm.XXXXXX)
pids=()
stop_everything() {
    local status=$?
    # Jobs first (slurmstepd outlives slurmd), then the daemons, newest first; only what we started.
    [ -n "${SLURM_CONF:-}" ] && timeout 10 scancel --quiet --full --user=root 2>/dev/null || true
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
    done
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        wait "${pids[i]}" 2>/dev/null || true
    done
    if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
        for log in "$tmp"/log/*.log "$tmp"/work/*.out; do
            [ -s "$log" ] && { echo "--- $log"; tail -n 20 "$log"; }
        done >&2
    fi
    rm -rf "$tmp"
    exit "$status"
}
trap stop_everything EXIT
trap 'exit 143' TERM INT HUP

mkdir -p "$tmp"/{munge,state,spool,log,work}
chmod 755 "$tmp" "$tmp"/munge  # munged wants its socket reachable by every user

# --- munge: its own key and socket, so it neither needs nor disturbs the machine's
head -c 1024 /dev/urandom >"$tmp/munge/munge.key"
chmod 400 "$tmp/munge/munge.key"
socket=$tmp/munge/munge.socket
munged --foreground --force --socket="$socket" --key-file="$tmp/munge/munge.key" \
    --pid-file="$tmp/munge/munged.pid" --seed-file="$tmp/munge/munged.seed" \
    --log-file="$tmp/log/munged.log" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || fail "munged did not start"

# --- slurm.conf: this machine as the one node, on ports nobody listens on
read -r ctld_port slurmd_port < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*(x.getsockname()[1] for x in s))')
node=$(slurmd -C | sed -n 's/^NodeName=[^ ]* //p')  # CPUs=... RealMemory=..., as slurmd finds them
[ -n "$node" ] || fail "slurmd -C did not describe this machine"
export SLURM_CONF=$tmp/slurm.conf
cat >"$SLURM_CONF" <<CONF
ClusterName=chromata-test
SlurmctldHost=localhost
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MailProg=/bin/true
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/slurmctld.pid
SlurmdPidFile=$tmp/slurmd.pid
SlurmctldLogFile=$tmp/log/slurmctld.log
SlurmdLogFile=$tmp/log/slurmd.log
NodeName=chromata-node NodeAddr=127.0.0.1 $node State=UNKNOWN
PartitionName=survey Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF

slurmctld -D -i -f "$SLURM_CONF" >/dev/null 2>&1 &
pids+=($!)
slurmd -D -N chromata-node -f "$SLURM_CONF" >/dev/null 2>&1 &
pids+=($!)
state=
for _ in $(seq 100); do
    state=$(sinfo --noheader --node=chromata-node --format=%t 2>/dev/null || true)
    [ "$state" = idle ] && break
    sleep 0.2
done
[ "$state" = idle ] || fail "the Slurm node is not idle after 20 s (state: ${state:-none})"

# --- the survey in one process: what every sharding must reproduce
"$run" survey "${survey[@]}" -q -o "$tmp/one.csv" || fail "the one-process survey failed"

# A runner that dies, as a lost node would, for Slurm's task 2 and GNU parallel's job 3 while $tmp/kill is
# there: the failed task the README's recipe starts from.
cat >"$tmp/flaky-run" <<FLAKY
#!/bin/sh
if [ -e "$tmp/kill" ] && { [ "\${SLURM_ARRAY_TASK_ID:-}" = 2 ] || [ "\${PARALLEL_SEQ:-}" = 3 ]; }; then
    kill -9 \$\$
fi
exec "$run" "\$@"
FLAKY
chmod +x "$tmp/flaky-run"
touch "$tmp/kill"

# --- Slurm: the README's two sbatch lines, an array of $shards tasks and the merge after it (afterany:
# it runs after the failed task too), which merges nothing and says what is missing
cd "$tmp/work"
export CHROMATA_RUN=$tmp/flaky-run SURVEY_DIR=$tmp/work/slurm CHROMATA_SHARDS=$shards
job=$(sbatch --parsable --array=0-$((shards - 1)) "$source_dir/scripts/slurm/survey.sbatch" "${survey[@]}") \
    || fail "sbatch of survey.sbatch refused"
merge=$(timeout 30 sbatch --parsable --wait --dependency=afterany:"$job" "$source_dir/scripts/slurm/merge.sbatch") \
    && fail "merge.sbatch merged a survey with a task killed (job $job)"
log=chromata-survey-merge-${merge%%;*}.out
grep -qx "1 of the survey's $shards shards are missing or unfinished: 2" "$log" \
    || fail "merge.sbatch did not name the killed task's shard: $(cat "$log")"
[ ! -e "$SURVEY_DIR/survey.csv" ] || fail "merge.sbatch wrote a survey with a shard missing"

# The line the merge printed, as the README has it pasted (the script by its path here): only task 2 runs
# again, an array of one task from 2, and the merge after it gives the one-process survey.
rm "$tmp/kill"
again=$(sed -n 's/^  \(.*\)sbatch --array=\(.*\)$/\1sbatch --parsable --array=\2/p' "$log")
[ -n "$again" ] || fail "merge.sbatch printed no sbatch line: $(cat "$log")"
again=${again/scripts\/slurm\/survey.sbatch/$source_dir/scripts/slurm/survey.sbatch}
unset CHROMATA_SHARDS # the line sets it
job=$(eval "$again") || fail "the printed line was refused: $again"
timeout 30 sbatch --wait --dependency=afterany:"$job" "$source_dir/scripts/slurm/merge.sbatch" >/dev/null \
    || fail "the merge after the resubmission failed (job $job): $again"
cmp "$tmp/one.csv" "$SURVEY_DIR/survey.csv" || fail "the survey merged from Slurm's shards differs from one process"

# --- GNU parallel: the same shards, numbered by PARALLEL_SEQ, on this machine (:), with the README's
# transfers (which parallel skips for local jobs, saying so) and job log; job 3 is killed, and the same
# line with --resume-failed runs it alone again
mkdir -p "$tmp/work/parallel"
cd "$tmp/work/parallel"
touch "$tmp/kill"
shard_jobs() {
    seq 0 $((shards - 1)) | timeout 20 parallel --will-cite --joblog survey.log "$@" --sshlogin 2/: \
        --basefile "$picture" --return shard-{}.csv --return shard-{}.csv.json --cleanup \
        "$tmp/flaky-run" survey "${survey[@]}" --shard auto --shards "$shards" -j 1 -q -o shard-{}.csv
}
shard_jobs && fail "GNU parallel did not report the killed job"
check=$("$run" survey-merge --check shard-*.csv) && fail "survey-merge --check found no shard missing"
grep -qx "1 of the survey's $shards shards are missing or unfinished: 2" <<<"$check" \
    || fail "survey-merge --check did not name GNU parallel's killed shard: $check"
rm "$tmp/kill"
shard_jobs --resume-failed || fail "GNU parallel's --resume-failed did not finish the survey"
"$run" survey-merge -o survey.csv shard-*.csv || fail "the merge of GNU parallel's shards failed"
cmp "$tmp/one.csv" survey.csv || fail "the survey merged from GNU parallel's shards differs from one process"

echo "Slurm ($shards array tasks, one killed and resubmitted) and GNU parallel ($shards jobs, one killed and resumed) each give the one-process survey"
