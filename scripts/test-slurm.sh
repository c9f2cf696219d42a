#!/usr/bin/env bash
# Runs a parameter search spread over a real Slurm job array on a one-node
# cluster started here, and checks that the merged shares equal one whole
# run byte for byte. munged, slurmctld and slurmd run as root on loopback
# ports with their key, sockets, state and logs in a temporary folder, and
# are stopped at the end, also on failure. The jobs are the scripts users
# submit: scripts/slurm/tune-array.sh and scripts/slurm/tune-merge.sh.
# Usage: scripts/test-slurm.sh [BUILD_DIR]   (default: build)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
tune=$build/tools/hwtracker-tune
replay=$build/tools/hwtracker-replay
shares=3

fail() {
  echo "test-slurm.sh: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "slurmd runs jobs as root here: run as root"
for program in munged slurmctld slurmd sbatch scontrol; do
  command -v "$program" >/dev/null ||
    fail "$program is missing (scripts/install-deps.sh installs munge and slurm-wlm)"
done
[ -x "$tune" ] && [ -x "$replay" ] || fail "no tools in $build (build first)"
# The page that shows the job scripts shows them as they are.
for script in tune-array.sh tune-merge.sh; do
  python3 - "$root/scripts/slurm/$script" "$root/docs/scoring-and-tuning.md" <<'PY' ||
import sys
script, page = (open(path).read() for path in sys.argv[1:])
sys.exit(0 if "```sh\n" + script + "```\n" in page else 1)
PY
    fail "docs/scoring-and-tuning.md does not show scripts/slurm/$script as it is"
done

work=$(mktemp -d /tmp/hwtracker-slurm.XXXXXX)
chmod 700 "$work"
pids=()
stop_all() {
  local status=$?
  # The daemons this script started, newest first, by their process ids.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  done
  if [ "$status" -ne 0 ]; then
    for log in "$work"/*.log; do
      [ -s "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
    done
  fi
  rm -rf "$work"
  exit "$status"
}
trap stop_all EXIT
trap 'exit 1' INT TERM

# Ports no one listens on, on loopback.
read -r ctld_port slurmd_port < <(python3 -c '
import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in sockets])')
node=$(hostname -s)
cpus=$(nproc)

# munged with a key of its own and its socket here.
dd if=/dev/urandom of="$work/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge.key"
mkdir -m 700 "$work/munge"
munged --foreground --force --socket="$work/munge/socket" \
  --key-file="$work/munge.key" --pid-file="$work/munge/munged.pid" \
  --seed-file="$work/munge/seed" --log-file="$work/munged.log" \
  >>"$work/munged.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  [ -S "$work/munge/socket" ] && break
  sleep 0.1
done
[ -S "$work/munge/socket" ] || fail "munged did not start (no socket)"

mkdir -p "$work/state" "$work/spool" "$work/out"
export SLURM_CONF=$work/slurm.conf
cat >"$SLURM_CONF" <<CONF
ClusterName=hwtracker-test
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
SchedulerType=sched/builtin
# Jobs start as soon as they may: a test of seconds, not a busy cluster.
SchedulerParameters=batch_sched_delay=0,sched_interval=1,kill_invalid_depend
MailProg=/bin/true
SlurmctldTimeout=10
SlurmdTimeout=10
MinJobAge=600
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=10 State=UP
CONF

slurmctld -D -i -f "$SLURM_CONF" >"$work/slurmctld.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  scontrol ping 2>/dev/null | grep -q "is UP" && break
  kill -0 "${pids[-1]}" 2>/dev/null || fail "slurmctld did not start (it exited)"
  sleep 0.1
done
scontrol ping 2>/dev/null | grep -q "is UP" ||
  fail "slurmctld did not start (no answer on port $ctld_port)"

slurmd -D -f "$SLURM_CONF" -N "$node" >"$work/slurmd.out" 2>&1 &
pids+=($!)
state=
for _ in $(seq 150); do
  state=$(scontrol show node "$node" 2>/dev/null |
    sed -n 's/.*State=\([A-Z+_]*\).*/\1/p')
  [ "$state" = IDLE ] && break
  kill -0 "${pids[-1]}" 2>/dev/null || fail "slurmd did not start (it exited)"
  sleep 0.1
done
[ "$state" = IDLE ] || fail "slurmd did not start (node $node is ${state:-unknown})"

# The search: two generated scenes, a grid and the statuses.
data=$work/data
mkdir -p "$data"
for seed in 2 3; do
  "$replay" --generate "$data/scene$seed.csv" --seed=$seed --frames=120 \
    --write-truth "$data/scene$seed.gt.txt" >/dev/null
done
search=(-p hold-count=0:6:2 -p delay-count=0,2 -p link-tolerance.ratio-max=1.2:1.8:0.3
  -p "mot-statuses=consist;consist,lost_hw,lost_sw"
  "$data/scene2.csv" "$data/scene2.gt.txt"
  "$data/scene3.csv" "$data/scene3.gt.txt")
"$tune" --no-progress --points="$data/whole.csv" "${search[@]}" \
  >"$data/whole.txt"

export HWTRACKER_TUNE=$tune
array=$(sbatch --parsable --array=1-$shares --output="$work/task-%a.log" \
  "$root/scripts/slurm/tune-array.sh" "$work/out" "${search[@]}") ||
  fail "the job array was not accepted"
array=${array%%;*}
merge=$(sbatch --parsable --dependency=afterok:"$array" \
  --output="$work/merge.log" "$root/scripts/slurm/tune-merge.sh" \
  "$work/out" "$shares") || fail "the merge job was not accepted"
# The jobs' states, polled (sbatch --wait polls every few seconds): "3
# JobState=COMPLETED" when a job's tasks all ended well.
job_states() {
  scontrol show job "$1" 2>/dev/null | grep -o 'JobState=[A-Z_]*' |
    sort | uniq -c | xargs
}
wait_job() {
  local states=
  for _ in $(seq 600); do
    states=$(job_states "$1")
    case "$states" in
    *PENDING* | *RUNNING* | *CONFIGURING* | *COMPLETING* | "") sleep 0.1 ;;
    *) break ;;
    esac
  done
  echo "${states:-no state}"
}
states=$(wait_job "$array")
[ "$states" = "$shares JobState=COMPLETED" ] ||
  fail "the array's tasks did not all end well ($states; their output:" \
    "$(cat "$work"/task-*.log 2>/dev/null | head -c 2000))"
states=$(wait_job "$merge")
[ "$states" = "1 JobState=COMPLETED" ] ||
  fail "the merge job did not end well ($states: $(head -c 2000 \
    "$work/merge.log" 2>/dev/null))"

cmp "$work/out/points.csv" "$data/whole.csv" ||
  fail "the merged points differ from one whole run"
cmp "$work/out/ranking.txt" "$data/whole.txt" ||
  fail "the merged ranking differs from one whole run"
echo "test-slurm.sh: $shares array tasks on node $node merged equal one" \
  "whole run ($(grep -c '^[0-9]' "$data/whole.csv") points)"
