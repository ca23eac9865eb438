#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A survey sharded the ways the README shows, on this machine: a single-node Slurm cluster of our own
# (munged, slurmctld and slurmd on localhost with a generated slurm.conf, stopped on every exit) runs
# scripts/slurm/survey.sbatch as a job array and merge.sbatch after it; GNU parallel runs the same shards
# locally. Each merged result must equal, byte for byte, the same survey run in one process.
#   slurm-survey.sh CHROMATA_RUN SOURCE_DIR
# Exit 77 (skipped) only where the daemons cannot run here: not root, or a program missing. Its own
# limits (20 + 45 + 30 s) keep it within CTest's 120 s, so the trap, not CTest, stops the daemons.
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

# --- Slurm: the README's two sbatch lines, an array of $shards tasks and the merge after it; the array
# starts at 10, so each shard is its task's id less the first (SLURM_ARRAY_TASK_MIN)
cd "$tmp/work"
export CHROMATA_RUN=$run SURVEY_DIR=$tmp/work/slurm
job=$(sbatch --parsable --array=10-$((10 + shards - 1)) "$source_dir/scripts/slurm/survey.sbatch" "${survey[@]}") \
    || fail "sbatch of survey.sbatch refused"
timeout 45 sbatch --wait --dependency=afterok:"$job" --kill-on-invalid-dep=yes \
    "$source_dir/scripts/slurm/merge.sbatch" >/dev/null || fail "the Slurm survey or its merge failed (job $job)"
cmp "$tmp/one.csv" "$SURVEY_DIR/survey.csv" || fail "the survey merged from Slurm's shards differs from one process"

# --- GNU parallel: the same shards, numbered by PARALLEL_SEQ, on this machine (:), with the README's
# transfers (which parallel skips for local jobs, saying so)
mkdir -p "$tmp/work/parallel"
cd "$tmp/work/parallel"
seq 0 $((shards - 1)) | timeout 30 parallel --will-cite --sshlogin 2/: --basefile "$picture" \
    --return shard-{}.csv --return shard-{}.csv.json --cleanup \
    "$run" survey "${survey[@]}" --shard auto --shards "$shards" -j 1 -q -o shard-{}.csv \
    || fail "a GNU parallel shard failed"
"$run" survey-merge -o survey.csv shard-*.csv || fail "the merge of GNU parallel's shards failed"
cmp "$tmp/one.csv" survey.csv || fail "the survey merged from GNU parallel's shards differs from one process"

echo "Slurm ($shards array tasks) and GNU parallel ($shards jobs) each give the one-process survey"
