#!/usr/bin/env bash
# The README's Slurm job array, submitted for real to a single-node Slurm
# started here: munged, slurmctld and slurmd run as this (root) user from one
# short-lived directory, on 127.0.0.1 only, without accounting. The job runs
# twice in one directory of frames; every output must equal a single
# process's, and the timing lines must count each input once per run.
# Usage: slurm_array_test.sh README GAUSSBLUR   (exit 77: cannot run here)
set -euo pipefail
readme=$(realpath "$1") gaussblur=$(realpath "$2")
frame_count=21 # more than the 16 tasks, so some tasks take two files

skip() { echo "$*: the Slurm job array was not run"; exit 77; }
for program in munged mungekey munge unmunge slurmctld slurmd sbatch scancel scontrol sinfo squeue; do
    command -v "$program" >/dev/null 2>&1 || PATH="$PATH:/usr/sbin" command -v "$program" >/dev/null 2>&1 ||
        skip "$program not found (Debian: apt-get install slurmctld slurmd slurm-client munge)"
done
export PATH="$PATH:/usr/sbin"
[ "$(id -u)" = 0 ] || skip "slurmd must start jobs as root here, and this is not root"
node=$(hostname -s)
[[ "$(getent hosts "$node" || true)" == 127.* ]] ||
    skip "the host name $node does not resolve to 127.0.0.1"

# Unix socket paths are limited to 107 bytes, so the directory stays short.
dir=$(mktemp -d /tmp/gbslurm.XXXXXX)
pids=()
stop_daemons() {
    local pid
    # Newest first: slurmd, slurmctld, then munged, which the others need.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid=${pids[i]}
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    pids=()
}
job=
cleanup() {
    local status=$?
    # A task still running when a check failed must not outlive the test.
    if [ -n "$job" ]; then scancel "$job" 2>/dev/null || true; fi
    stop_daemons
    if [ "$status" != 0 ] && [ "$status" != 77 ]; then
        for log in "$dir"/log/*; do echo "== $log"; tail -n 20 "$log"; done
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
chmod 0711 "$dir" # munged refuses a socket directory others cannot enter
mkdir -m 0711 "$dir/munge"
mkdir "$dir/etc" "$dir/log" "$dir/run" "$dir/state" "$dir/spool" "$dir/job" "$dir/bin"

# Ports: two free ones from a range the usual services leave alone.
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
pick_port() {
    local port
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        port=$((20000 + RANDOM % 20000))
        if port_free "$port" && [ "$port" != "${1:-}" ]; then echo "$port"; return; fi
    done
    skip "no free port found"
}
ctld_port=$(pick_port)
slurmd_port=$(pick_port "$ctld_port")

socket="$dir/munge/munge.socket.2"
mungekey --create --bits=1024 --keyfile="$dir/munge/munge.key"
chmod 0600 "$dir/munge/munge.key"
read -r hardware < <(slurmd -C | head -n 1)
hardware=${hardware#NodeName="$node" }
cat > "$dir/etc/slurm.conf" <<CONF
ClusterName=gaussblurtest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
CommunicationParameters=NoInAddrAny,NoCtldInAddrAny
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/run/slurmctld.pid
SlurmdPidFile=$dir/run/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
PlugStackConfig=$dir/etc/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerParameters=batch_sched_delay=0
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MailProg=/bin/true
NodeName=$node NodeAddr=127.0.0.1 $hardware
PartitionName=local Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
: > "$dir/etc/plugstack.conf"
export SLURM_CONF="$dir/etc/slurm.conf"

# Each daemon in the foreground of its own background job, so that $! is
# the daemon itself and it can be stopped by that id alone.
munged -F --socket="$socket" --key-file="$dir/munge/munge.key" --pid-file="$dir/run/munged.pid" \
    --seed-file="$dir/munge/munge.seed" --origin=127.0.0.1 > "$dir/log/munged.log" 2>&1 &
pids+=($!)
wait_for() { # WHAT COMMAND...
    local what=$1
    shift
    for _ in $(seq 300); do
        if "$@" >/dev/null 2>&1; then return; fi
        sleep 0.1
    done
    echo "$what did not come up"
    exit 1
}
wait_for munged sh -c "munge -n -S '$socket' | unmunge -S '$socket'"
slurmctld -D -f "$SLURM_CONF" > "$dir/log/slurmctld.out" 2>&1 &
pids+=($!)
wait_for slurmctld scontrol ping
slurmd -D -f "$SLURM_CONF" -N "$node" > "$dir/log/slurmd.out" 2>&1 &
pids+=($!)
wait_for "the node" sh -c "[ \"\$(sinfo -h -n '$node' -o %t)\" = idle ]"

# The job runs where a user would submit it: the directory holding frames/,
# with gaussblur installed on the PATH it passes on to the tasks.
ln -s "$gaussblur" "$dir/bin/gaussblur"
export PATH="$dir/bin:$PATH"
awk '$0 == "<!-- recipe: job array -->" { on = 1; next }
     on && /^    / { print substr($0, 5); seen = 1; next }
     on && seen && !/^$/ { exit }' "$readme" > "$dir/job/blur_frames.sh"
grep -q '^#SBATCH --array=' "$dir/job/blur_frames.sh" || { echo "README.md has no job array"; exit 1; }
mkdir "$dir/job/frames" "$dir/reference"
for ((i = 1; i <= frame_count; i++)); do
    head -c $((1920 * 1080)) /dev/urandom > "$dir/job/frames/frame$i.gray"
done
cp "$dir/job/frames/"*.gray "$dir/reference/"
(cd "$dir/reference" && "$gaussblur" 1920 1080 3 ./*.gray >/dev/null)

for round in 1 2; do
    job=$(cd "$dir/job" && sbatch --parsable blur_frames.sh)
    # Polling the queue is quicker than sbatch --wait, which checks every 32 s.
    for _ in $(seq 1200); do
        [ -z "$(squeue -h -j "$job" -o %i 2>/dev/null)" ] && break
        sleep 0.1
    done
    states=$(scontrol -o show job "$job" | grep -o 'JobState=[A-Z_]* .*ExitCode=[0-9:]*' |
        sed 's/JobState=\([A-Z_]*\) .*ExitCode=\([0-9:]*\)/\1 \2/' | sort | uniq -c)
    [ "$(echo "$states" | awk '{ print $1, $2, $3 }')" = "16 COMPLETED 0:0" ] ||
        { echo "run $round: job $job ended as: $states"; exit 1; }
    outputs=$(find "$dir/job/frames" -name '*.out.gray' | wc -l)
    [ "$outputs" = "$frame_count" ] || { echo "run $round: $outputs outputs for $frame_count inputs"; exit 1; }
    for ((i = 1; i <= frame_count; i++)); do
        cmp "$dir/reference/frame$i.gray.out.gray" "$dir/job/frames/frame$i.gray.out.gray"
    done
    counted=$(cat "$dir/job/"timing.*.txt | awk '/^time:/ { n += $4 } END { print n + 0 }')
    [ "$counted" = "$frame_count" ] || { echo "run $round: the tasks counted $counted images"; exit 1; }
    echo "run $round: job $job, 16 tasks, $frame_count outputs equal to a single run"
    job=
done
stop_daemons
echo "Slurm job array recipe works twice over"
