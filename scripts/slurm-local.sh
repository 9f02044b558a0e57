#!/usr/bin/env bash
# A private single-node Slurm cluster for trying `--farm=slurm` and for the
# tests: munged, slurmctld and slurmd on this machine, with every file they
# write under one folder of their own.
#
#   scripts/slurm-local.sh start    installs what is missing (as root), starts
#                                   the daemons, waits for the node to be idle
#                                   and prints the SLURM_CONF line to export
#   scripts/slurm-local.sh stop     cancels its jobs and ends the daemons it
#                                   started, by their pid files
#   scripts/slurm-local.sh status   what runs; exit status 0 when all of it does
#
# The folder is /tmp/korvald-slurm, or $KORVALD_SLURM_DIR. The controller
# listens on port 6817 and slurmd on the next one; $KORVALD_SLURM_PORT moves
# both, for a machine that runs a Slurm of its own.
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/scripts/lib/packages.sh"

dir=${KORVALD_SLURM_DIR:-/tmp/korvald-slurm}
case $dir in /*) ;; *) dir=$PWD/$dir ;; esac
conf=$dir/slurm.conf
munge_dir=$dir/munge
munge_socket=$munge_dir/munge.socket.2
munge_key=$munge_dir/munge.key
log_dir=$dir/log
run_dir=$dir/run
controller_port=${KORVALD_SLURM_PORT:-6817}
node_port=$((controller_port + 1))
partition=korvald
# slurmd must find itself under the node's name; -N names it outright, so a
# long or odd host name never stands in the way.
node=$(hostname -s 2>/dev/null || echo localhost)
node=${node:-localhost}
ready_timeout=${KORVALD_SLURM_TIMEOUT:-60}

export SLURM_CONF=$conf

die() {
  echo "slurm-local: $*" >&2
  exit 1
}

# The daemon behind a pid file, only if it is the program we started with
# this folder in its command line: a pid file left by a crash may name a pid
# that now belongs to someone else.
pid_of() {
  local name=$1 pid_file=$2 pid
  [ -s "$pid_file" ] || return 1
  pid=$(tr -dc '0-9' <"$pid_file")
  [ -n "$pid" ] && [ -d "/proc/$pid" ] || return 1
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$name" ] || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$dir/" || return 1
  echo "$pid"
}

munged_pid() { pid_of munged "$run_dir/munged.pid"; }
slurmctld_pid() { pid_of slurmctld "$run_dir/slurmctld.pid"; }
slurmd_pid() { pid_of slurmd "$run_dir/slurmd.pid"; }

# Job steps outlive slurmd by design. Ours are the slurmstepd processes that
# hold this folder's slurmd log open; with them go the job processes below
# them, which a cancel through the controller would have ended.
our_step_trees() {
  local proc stepd
  stepd=$(readlink -f /usr/sbin/slurmstepd)
  local roots=()
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/exe" 2>/dev/null)" = "$stepd" ] || continue
    if ls -l "$proc/fd" 2>/dev/null | grep -qF -- "$log_dir/"; then
      roots+=("${proc#/proc/}")
    fi
  done
  [ "${#roots[@]}" -eq 0 ] && return 0
  ps -e -o pid= -o ppid= | awk -v roots="${roots[*]}" '
    { parent[$1] = $2 }
    END {
      n = split(roots, list, " ")
      for (i = 1; i <= n; i++) keep[list[i]] = 1
      for (pid in parent) {
        for (p = pid; p != "" && p > 1; p = parent[p]) if (p in keep) { print pid; break }
      }
    }'
}

node_state() {
  sinfo --noheader --format=%T --nodes="$node" 2>/dev/null | head -n 1
}

write_config() {
  local cpus memory
  cpus=$(nproc)
  memory=$(free -m | awk '/^Mem:/ { print $2 }')
  mkdir -p "$dir/state" "$dir/spool" "$log_dir" "$run_dir"
  cat >"$conf" <<EOF
# Written by scripts/slurm-local.sh; rewritten on every start.
ClusterName=korvald
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$munge_socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$run_dir/slurmctld.pid
SlurmdPidFile=$run_dir/slurmd.pid
SlurmctldLogFile=$log_dir/slurmctld.log
SlurmdLogFile=$log_dir/slurmd.log
# No cgroups in a container: these are the plugins that run everywhere.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
# Start the next task as soon as one ends: by default a freed slot waits for
# a later scheduling pass, which for frames of under a second costs more
# than the frame (measured: 70 array tasks of 0.67 s took 10.8 s, and 5.1 s
# with these).
SchedulerParameters=sched_min_interval=0,batch_sched_delay=0
# A node that went down with the last stop comes back on its own.
ReturnToService=2
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
NodeName=$node NodeAddr=127.0.0.1 NodeHostname=$node CPUs=$cpus RealMemory=$memory State=UNKNOWN
# Each CPU takes up to eight tasks at once, so short frames queue less.
PartitionName=$partition Nodes=$node Default=YES MaxTime=INFINITE State=UP OverSubscribe=FORCE:8
EOF
}

# munged wants its key private and its socket folder open to everyone, but
# writable by root alone.
prepare_munge() {
  mkdir -p "$munge_dir" "$run_dir" "$log_dir"
  chmod 755 "$munge_dir"
  if [ ! -s "$munge_key" ]; then
    (umask 077 && dd if=/dev/urandom of="$munge_key" bs=1024 count=1 status=none) ||
      die "cannot write the munge key $munge_key"
  fi
  chmod 600 "$munge_key"
}

# Runs a daemon that forks itself away and waits until its pid file names a
# live process of ours. On failure, names the log and shows its end.
start_daemon() {
  local name=$1 log=$2 pid_function=$3
  shift 3
  local waited=0
  rm -f "$run_dir/$name.pid"
  if ! "$@" >>"$log" 2>&1; then
    echo "slurm-local: $name failed to start; its log is $log:" >&2
    tail -n 15 "$log" >&2
    return 1
  fi
  until "$pid_function" >/dev/null; do
    if [ "$waited" -ge 100 ]; then
      echo "slurm-local: $name did not come up within 10 s; its log is $log:" >&2
      tail -n 15 "$log" >&2
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

print_export() {
  echo "export SLURM_CONF=$conf"
}

start() {
  [ "$(id -u)" -eq 0 ] || die "start needs root (the daemons run as root): sudo $0 start"
  ensure_packages slurmctld slurmd slurm-client munge || exit 1

  if munged_pid >/dev/null && slurmctld_pid >/dev/null && slurmd_pid >/dev/null; then
    echo "The private Slurm cluster in $dir is running already." >&2
    print_export
    return 0
  fi

  # The configuration changes only while no daemon reads it.
  if ! slurmctld_pid >/dev/null && ! slurmd_pid >/dev/null; then
    write_config
  fi
  prepare_munge

  if ! munged_pid >/dev/null; then
    start_daemon munged "$log_dir/munged.log" munged_pid \
      /usr/sbin/munged --socket="$munge_socket" --key-file="$munge_key" \
      --pid-file="$run_dir/munged.pid" --log-file="$log_dir/munged.log" \
      --seed-file="$munge_dir/munged.seed" || fail_start
  fi
  if ! slurmctld_pid >/dev/null; then
    start_daemon slurmctld "$log_dir/slurmctld.log" slurmctld_pid \
      /usr/sbin/slurmctld -f "$conf" || fail_start
  fi
  if ! slurmd_pid >/dev/null; then
    start_daemon slurmd "$log_dir/slurmd.log" slurmd_pid \
      /usr/sbin/slurmd -f "$conf" -N "$node" || fail_start
  fi

  local deadline=$((SECONDS + ready_timeout)) state
  while :; do
    state=$(node_state)
    case $state in
      idle | mixed | allocated) break ;;
    esac
    # A daemon that died after forking shows only here.
    slurmctld_pid >/dev/null || { echo "slurm-local: slurmctld ended; its log is $log_dir/slurmctld.log" >&2; fail_start; }
    slurmd_pid >/dev/null || { echo "slurm-local: slurmd ended; its log is $log_dir/slurmd.log" >&2; fail_start; }
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "slurm-local: node $node is '${state:-unknown}' after ${ready_timeout} s, not idle;" \
        "see $log_dir/slurmctld.log and $log_dir/slurmd.log" >&2
      sinfo --Node --long >&2 2>&1
      fail_start
    fi
    sleep 0.2
  done
  echo "Private Slurm cluster up in $dir: node $node, partition $partition ($state)." >&2
  print_export
}

# Leaves nothing of a half-made start running.
fail_start() {
  echo "slurm-local: stopping what did start" >&2
  stop_daemons >&2
  exit 1
}

# Sends TERM, and KILL to what still runs after 10 s.
end_process() {
  local name=$1 pid=$2 waited=0
  kill -TERM "$pid" 2>/dev/null || return 0
  while [ -d "/proc/$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$name" ]; do
    if [ "$waited" -eq 100 ]; then
      echo "slurm-local: $name ($pid) ignored TERM; killing it" >&2
      kill -KILL "$pid" 2>/dev/null
    fi
    [ "$waited" -ge 150 ] && { echo "slurm-local: $name ($pid) would not end" >&2; return 1; }
    sleep 0.1
    waited=$((waited + 1))
  done
  echo "stopped $name ($pid)"
}

stop_daemons() {
  local pid status=0 waited=0
  # Jobs are cancelled while the controller can still tell slurmd to end them.
  if slurmctld_pid >/dev/null && [ -s "$conf" ]; then
    local jobs
    jobs=$(squeue --noheader --format=%A 2>/dev/null | sort -u)
    if [ -n "$jobs" ]; then
      # shellcheck disable=SC2086
      scancel $jobs 2>/dev/null
      while [ -n "$(squeue --noheader --format=%A 2>/dev/null)" ] && [ "$waited" -lt 100 ]; do
        sleep 0.1
        waited=$((waited + 1))
      done
    fi
  fi
  if pid=$(slurmd_pid); then end_process slurmd "$pid" || status=1; fi
  # Left only when the controller was gone: slurmstepd ignores TERM, so the
  # steps and their jobs are killed outright.
  local leftovers
  leftovers=$(our_step_trees)
  if [ -n "$leftovers" ]; then
    echo "killing job steps left behind: $(echo $leftovers)"
    # shellcheck disable=SC2086
    kill -KILL $leftovers 2>/dev/null
  fi
  if pid=$(slurmctld_pid); then end_process slurmctld "$pid" || status=1; fi
  if pid=$(munged_pid); then end_process munged "$pid" || status=1; fi
  rm -f "$run_dir/slurmd.pid" "$run_dir/slurmctld.pid" "$run_dir/munged.pid"
  return "$status"
}

stop() {
  [ -d "$dir" ] || { echo "Nothing to stop: $dir does not exist."; return 0; }
  stop_daemons
}

status() {
  local name pid all=0
  for name in munged slurmctld slurmd; do
    if pid=$("${name}_pid"); then
      echo "$name: running ($pid)"
    else
      echo "$name: not running"
      all=3
    fi
  done
  if [ "$all" -eq 0 ]; then
    sinfo --Node --format='%N %P %T %c %m'
    print_export
  fi
  return "$all"
}

case ${1:-} in
  start) start ;;
  stop) stop ;;
  status) status ;;
  *)
    echo "usage: $0 start|stop|status" >&2
    exit 2
    ;;
esac
