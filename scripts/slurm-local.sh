#!/usr/bin/env bash
# A private Slurm cluster on this machine for trying `--farm=slurm` and for
# the tests: munged, slurmctld and one slurmd per node, with every file they
# write under one folder of their own.
#
#   scripts/slurm-local.sh start [--nodes=N]
#                        installs what is missing (as root), starts the
#                        daemons, waits for every node to be idle and prints
#                        the SLURM_CONF line to export; N nodes, n1 ... nN
#                        (default 1, or as many as the running cluster has).
#                        Starting a running cluster starts only what is not
#                        running.
#   scripts/slurm-local.sh stop
#                        cancels its jobs and ends the daemons it started, by
#                        their pid files, and every job process of its nodes
#   scripts/slurm-local.sh status
#                        what runs; exit status 0 when all of it does
#   scripts/slurm-local.sh lose NODE [--steps-go-on]
#                        the loss of a node: kills its slurmd and every job
#                        process of that node (with --steps-go-on only its
#                        slurmd, so that its tasks run on unseen)
#   scripts/slurm-local.sh revive NODE
#                        once the controller has taken the node for lost,
#                        starts its slurmd again and waits until the
#                        controller takes the node back
#
# The folder is /tmp/korvald-slurm, or $KORVALD_SLURM_DIR. The controller
# listens on port 6817 and node nI on 6817 + I; $KORVALD_SLURM_PORT moves
# them all, for a machine that runs a Slurm of its own.
#
# Every node is a slurmd of its own on this machine (Debian's Slurm is built
# with MULTIPLE_SLURMD), with its own name, port, spool, log and pid file,
# each in a UTS namespace of its own whose host name is the node's, so that
# `hostname` in a task names its node. All nodes share the file system, as
# a cluster's shared root does.
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/scripts/lib/packages.sh"

dir=${KORVALD_SLURM_DIR:-/tmp/korvald-slurm}
case $dir in /*) ;; *) dir=$PWD/$dir ;; esac
conf=$dir/slurm.conf
nodes_file=$dir/nodes
munge_dir=$dir/munge
munge_socket=$munge_dir/munge.socket.2
munge_key=$munge_dir/munge.key
log_dir=$dir/log
run_dir=$dir/run
controller_port=${KORVALD_SLURM_PORT:-6817}
partition=korvald
ready_timeout=${KORVALD_SLURM_TIMEOUT:-60}
# slurmctld runs under this machine's name, which it must find in the
# configuration.
head_host=$(hostname -s 2>/dev/null || echo localhost)
head_host=${head_host:-localhost}
most_nodes=16

export SLURM_CONF=$conf

die() {
  echo "slurm-local: $*" >&2
  exit 1
}

case $controller_port in
  '' | *[!0-9]*) die "KORVALD_SLURM_PORT must be a port number, not '$controller_port'" ;;
esac
[ "$controller_port" -ge 1024 ] && [ "$controller_port" -le $((65535 - most_nodes)) ] ||
  die "KORVALD_SLURM_PORT must be from 1024 to $((65535 - most_nodes))"

# The nodes of the cluster as written by the last start: n1 ... nN.
node_count() {
  local count
  count=$(tr -dc '0-9' <"$nodes_file" 2>/dev/null)
  echo "${count:-1}"
}

node_names() {
  local index count
  count=$(node_count)
  for ((index = 1; index <= count; index++)); do echo "n$index"; done
}

# A node name given on the command line, checked against the cluster's.
known_node() {
  local name=$1 node
  for node in $(node_names); do
    [ "$node" = "$name" ] && return 0
  done
  die "no node '$name' in the cluster of $dir (its nodes: $(node_names | tr '\n' ' '))"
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
slurmd_pid() { pid_of slurmd "$run_dir/slurmd.$1.pid"; }

# The slurmstepd processes of a node: they hold the node's slurmd log open.
node_step_daemons() {
  local node=$1 stepd pid
  stepd=$(readlink -f /usr/sbin/slurmstepd)
  for pid in $(find /proc/[0-9]*/exe -maxdepth 0 -printf '%h %l\n' 2>/dev/null |
    awk -v exe="$stepd" '$2 == exe { split($1, parts, "/"); print parts[3] }'); do
    find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 -printf '%l\n' 2>/dev/null |
      grep -qxF -- "$log_dir/slurmd.$node.log" && echo "$pid"
  done
}

# The UTS namespaces our slurmd of a node ran in that are still ours: one of
# our slurmd or slurmstepd of the node is in it. A namespace whose processes
# have all ended may be made again under the same number for someone else;
# never this script's own or the first process's, which every other program
# shares.
node_namespaces() {
  local node=$1 own init line pid ours=()
  own=$(readlink /proc/$$/ns/uts 2>/dev/null)
  init=$(readlink /proc/1/ns/uts 2>/dev/null)
  [ -s "$run_dir/uts.$node" ] || return 0
  pid=$(slurmd_pid "$node") && ours+=("$(readlink "/proc/$pid/ns/uts" 2>/dev/null)")
  for pid in $(node_step_daemons "$node"); do ours+=("$(readlink "/proc/$pid/ns/uts" 2>/dev/null)"); done
  [ "${#ours[@]}" -eq 0 ] && return 0
  while read -r line; do
    case $line in
      uts:\[[0-9]*\]) ;;
      *) continue ;;
    esac
    [ "$line" = "$own" ] || [ "$line" = "$init" ] && continue
    printf '%s\n' "${ours[@]}" | grep -qxF -- "$line" && echo "$line"
  done <"$run_dir/uts.$node"
}

# Every job process of a node: its slurmstepd processes, everything below
# them, and everything else in the node's UTS namespaces (`$2`, one a line),
# which a process cannot leave. Job steps outlive slurmd by design, so this
# is what a cancel through the controller would have ended.
node_job_processes() {
  local node=$1 namespaces=${2:-} roots
  roots=$(node_step_daemons "$node" | tr '\n' ' ')
  {
    # The namespace's own slurmd is no job process.
    [ -n "$namespaces" ] &&
      find /proc/[0-9]*/ns/uts -maxdepth 0 -printf '%l %h\n' 2>/dev/null |
      awk -v namespaces="$namespaces" '
        BEGIN { n = split(namespaces, list, "\n"); for (i = 1; i <= n; i++) ours[list[i]] = 1 }
        ($1 in ours) { split($2, parts, "/"); print parts[3] }' |
        while read -r pid; do
          [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = slurmd ] || echo "$pid"
        done
    [ -n "$roots" ] &&
      ps -e -o pid= -o ppid= | awk -v roots="$roots" '
        { parent[$1] = $2 }
        END {
          n = split(roots, list, " ")
          for (i = 1; i <= n; i++) keep[list[i]] = 1
          for (pid in parent) {
            for (p = pid; p != "" && p > 1; p = parent[p]) if (p in keep) { print pid; break }
          }
        }'
  } | sort -un
}

# Kills them outright until none is left: a process may fork while the
# others die. The namespaces (`$2`, or else found now) are taken while the
# node's daemons in them show them to be ours. Returns 1 when some would not
# go.
kill_job_processes() {
  local node=$1 round found namespaces
  if [ $# -ge 2 ]; then namespaces=$2; else namespaces=$(node_namespaces "$node"); fi
  for ((round = 0; round < 50; round++)); do
    found=$(node_job_processes "$node" "$namespaces")
    [ -z "$found" ] && return 0
    # shellcheck disable=SC2086
    kill -KILL $found 2>/dev/null
    sleep 0.1
  done
  echo "slurm-local: job processes of $node would not end: $(echo $found)" >&2
  return 1
}

node_state() {
  sinfo --noheader --format=%T --nodes="$1" 2>/dev/null | head -n 1
}

write_config() {
  local count=$1 cpus memory index
  cpus=$(nproc)
  memory=$(free -m | awk '/^Mem:/ { print $2 }')
  mkdir -p "$dir/state" "$log_dir" "$run_dir"
  for ((index = 1; index <= count; index++)); do mkdir -p "$dir/spool/n$index"; done
  {
    cat <<EOF
# Written by scripts/slurm-local.sh; rewritten on every start.
ClusterName=korvald
SlurmctldHost=$head_host(127.0.0.1)
SlurmctldPort=$controller_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
# A task requeued off a lost node may start again only when the credentials
# of its first start have expired (120 s by default).
AuthInfo=socket=$munge_socket,cred_expire=10
StateSaveLocation=$dir/state
# Each node's own files: %n is the node's name.
SlurmdSpoolDir=$dir/spool/%n
SlurmctldPidFile=$run_dir/slurmctld.pid
SlurmdPidFile=$run_dir/slurmd.%n.pid
SlurmctldLogFile=$log_dir/slurmctld.log
SlurmdLogFile=$log_dir/slurmd.%n.log
# A node that stops answering is down after about 20 s, and its tasks are
# requeued.
SlurmdTimeout=10
MessageTimeout=5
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
# with these). A task requeued off a lost node waits for the next pass of
# the scheduler: every 5 s, not 60.
SchedulerParameters=sched_min_interval=0,batch_sched_delay=0,sched_interval=5,bf_interval=5
# A node that was down because it did not answer (lost, or stopped with the
# cluster) comes back when its slurmd starts again.
ReturnToService=1
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
EOF
    for ((index = 1; index <= count; index++)); do
      echo "NodeName=n$index NodeAddr=127.0.0.1 NodeHostname=n$index Port=$((controller_port + index))" \
        "CPUs=$cpus RealMemory=$memory State=UNKNOWN"
    done
    echo "# Each CPU takes up to eight tasks at once, so short frames queue less; the"
    echo "# least loaded node takes the next task, so that tasks spread over the nodes."
    echo "PartitionName=$partition Nodes=n[1-$count] Default=YES MaxTime=INFINITE State=UP" \
      "OverSubscribe=FORCE:8 LLN=YES"
  } >"$conf"
  echo "$count" >"$nodes_file"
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
  local pid_file=$1 log=$2 pid_function=$3
  shift 3
  local waited=0
  rm -f "$pid_file"
  if ! "$@" >>"$log" 2>&1; then
    echo "slurm-local: $(basename "$pid_file" .pid) failed to start; its log is $log:" >&2
    tail -n 15 "$log" >&2
    return 1
  fi
  until $pid_function >/dev/null; do
    if [ "$waited" -ge 100 ]; then
      echo "slurm-local: $(basename "$pid_file" .pid) did not come up within 10 s; its log is $log:" >&2
      tail -n 15 "$log" >&2
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

# Whether this machine lets us give a process a UTS namespace of its own (a
# container may not).
namespaces_work() {
  unshare --uts true 2>/dev/null
}

# slurmd of one node, in a UTS namespace of its own named after the node when
# the machine allows it. The namespace is noted, so that stop and lose find
# every process of the node even when its slurmd is gone.
start_node() {
  local node=$1 pid
  mkdir -p "$dir/spool/$node"
  if namespaces_work; then
    start_daemon "$run_dir/slurmd.$node.pid" "$log_dir/slurmd.$node.log" "slurmd_pid $node" \
      unshare --uts /bin/sh -c 'hostname "$1" && exec /usr/sbin/slurmd -f "$2" -N "$1"' \
      slurmd "$node" "$conf" || return 1
    pid=$(slurmd_pid "$node") || return 1
    readlink "/proc/$pid/ns/uts" >>"$run_dir/uts.$node"
  else
    start_daemon "$run_dir/slurmd.$node.pid" "$log_dir/slurmd.$node.log" "slurmd_pid $node" \
      /usr/sbin/slurmd -f "$conf" -N "$node" || return 1
  fi
}

# A machine comes back after the controller took it for lost: a slurmd
# started before would find the controller still counting on the tasks it
# had, which are gone. Waits while the controller has the node of a dead
# slurmd in service.
wait_until_taken_for_lost() {
  local node=$1 deadline=$((SECONDS + ready_timeout)) state told=0
  while :; do
    state=$(node_state "$node")
    case $state in
      '' | *\* | down* | unknown* | future*) return 0 ;;
    esac
    if [ "$told" -eq 0 ]; then
      echo "waiting for the controller to take $node for lost (about 20 s) ..." >&2
      told=1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "slurm-local: the controller still has $node '$state' after ${ready_timeout} s" >&2
      return 1
    fi
    sleep 0.5
  done
}

# Waits until the controller has every node of `$@` in service.
wait_for_nodes() {
  local deadline=$((SECONDS + ready_timeout)) node state waiting
  while :; do
    waiting=
    for node in "$@"; do
      state=$(node_state "$node")
      case $state in
        idle | mixed | allocated | completing) ;;
        drained | draining | drain*)
          # Left drained by an earlier session: a fresh start takes it back.
          scontrol update NodeName="$node" State=RESUME >/dev/null 2>&1
          waiting="$waiting $node:$state"
          ;;
        *) waiting="$waiting $node:${state:-unknown}" ;;
      esac
      slurmd_pid "$node" >/dev/null || { echo "slurm-local: slurmd of $node ended; its log is $log_dir/slurmd.$node.log" >&2; return 1; }
    done
    [ -z "$waiting" ] && return 0
    # A daemon that died after forking shows only here.
    slurmctld_pid >/dev/null || { echo "slurm-local: slurmctld ended; its log is $log_dir/slurmctld.log" >&2; return 1; }
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "slurm-local: not in service after ${ready_timeout} s:$waiting;" \
        "see $log_dir/slurmctld.log and $log_dir/slurmd.<node>.log" >&2
      sinfo --Node --long >&2 2>&1
      return 1
    fi
    sleep 0.2
  done
}

print_export() {
  echo "export SLURM_CONF=$conf"
}

all_running() {
  local node
  munged_pid >/dev/null && slurmctld_pid >/dev/null || return 1
  for node in $(node_names); do slurmd_pid "$node" >/dev/null || return 1; done
}

any_slurm_daemon() {
  local node
  slurmctld_pid >/dev/null && return 0
  [ -s "$nodes_file" ] || return 1
  for node in $(node_names); do slurmd_pid "$node" >/dev/null && return 0; done
  return 1
}

start() {
  local count='' argument
  for argument in "$@"; do
    case $argument in
      --nodes=*)
        count=${argument#--nodes=}
        case $count in '' | *[!0-9]*) die "--nodes takes a number of nodes, 1 to $most_nodes" ;; esac
        [ "$count" -ge 1 ] && [ "$count" -le "$most_nodes" ] || die "--nodes takes a number of nodes, 1 to $most_nodes"
        ;;
      *) die "start takes --nodes=N, not '$argument'" ;;
    esac
  done
  [ "$(id -u)" -eq 0 ] || die "start needs root (the daemons run as root): sudo $0 start"
  ensure_packages slurmctld slurmd slurm-client munge || exit 1

  # The configuration changes only while no daemon reads it.
  if any_slurm_daemon; then
    count=${count:-$(node_count)}
    [ "$(node_count)" -eq "$count" ] ||
      die "the cluster in $dir runs with $(node_count) node(s); stop it first to start it with $count"
    if all_running; then
      echo "The private Slurm cluster in $dir is running already." >&2
      print_export
      return 0
    fi
  else
    write_config "${count:-1}"
  fi
  prepare_munge

  if ! munged_pid >/dev/null; then
    start_daemon "$run_dir/munged.pid" "$log_dir/munged.log" munged_pid \
      /usr/sbin/munged --socket="$munge_socket" --key-file="$munge_key" \
      --pid-file="$run_dir/munged.pid" --log-file="$log_dir/munged.log" \
      --seed-file="$munge_dir/munged.seed" || fail_start
  fi
  if ! slurmctld_pid >/dev/null; then
    start_daemon "$run_dir/slurmctld.pid" "$log_dir/slurmctld.log" slurmctld_pid \
      /usr/sbin/slurmctld -f "$conf" || fail_start
  fi
  namespaces_work || echo "slurm-local: this machine gives no UTS namespace (unshare --uts);" \
    "the nodes share its host name" >&2
  local node
  for node in $(node_names); do
    slurmd_pid "$node" >/dev/null && continue
    wait_until_taken_for_lost "$node" && start_node "$node" || fail_start
  done
  # shellcheck disable=SC2046
  wait_for_nodes $(node_names) || fail_start
  echo "Private Slurm cluster up in $dir: nodes $(node_names | tr '\n' ' ')partition $partition." >&2
  print_export
}

# Leaves nothing of a half-made start running.
fail_start() {
  echo "slurm-local: stopping what did start" >&2
  stop_daemons >&2
  exit 1
}

# Sends TERM to every one of the processes at once, and KILL to those that
# still run 10 s later.
end_processes() {
  local name=$1 waited=0 pid running
  shift
  for pid in "$@"; do kill -TERM "$pid" 2>/dev/null; done
  while :; do
    running=()
    for pid in "$@"; do
      [ -d "/proc/$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$name" ] && running+=("$pid")
    done
    [ "${#running[@]}" -eq 0 ] && break
    if [ "$waited" -eq 100 ]; then
      echo "slurm-local: $name (${running[*]}) ignored TERM; killing it" >&2
      kill -KILL "${running[@]}" 2>/dev/null
    fi
    [ "$waited" -ge 150 ] && { echo "slurm-local: $name (${running[*]}) would not end" >&2; return 1; }
    sleep 0.1
    waited=$((waited + 1))
  done
  echo "stopped $name ($*)"
}

stop_daemons() {
  local pid status=0 waited=0 node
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
  local slurmd_pids=()
  # The namespaces are taken while the node's slurmd shows them to be ours.
  local namespaces=()
  for node in $(node_names); do
    namespaces+=("$(node_namespaces "$node")")
    if pid=$(slurmd_pid "$node"); then slurmd_pids+=("$pid"); fi
  done
  if [ "${#slurmd_pids[@]}" -gt 0 ]; then end_processes slurmd "${slurmd_pids[@]}" || status=1; fi
  # Left when the controller was gone or a node was lost with its steps
  # going on: slurmstepd ignores TERM, so the steps and their jobs are
  # killed outright.
  local index=0 leftovers
  for node in $(node_names); do
    leftovers=$(node_job_processes "$node" "${namespaces[$index]}")
    if [ -n "$leftovers" ]; then
      echo "killing job processes left behind on $node: $(echo $leftovers)"
      kill_job_processes "$node" "${namespaces[$index]}" || status=1
    fi
    index=$((index + 1))
  done
  if pid=$(slurmctld_pid); then end_processes slurmctld "$pid" || status=1; fi
  if pid=$(munged_pid); then end_processes munged "$pid" || status=1; fi
  for node in $(node_names); do
    rm -f "$run_dir/slurmd.$node.pid" "$run_dir/uts.$node"
  done
  rm -f "$run_dir/slurmctld.pid" "$run_dir/munged.pid"
  return "$status"
}

stop() {
  [ $# -eq 0 ] || die "stop takes no options"
  [ -d "$dir" ] || { echo "Nothing to stop: $dir does not exist."; return 0; }
  stop_daemons
}

status() {
  [ $# -eq 0 ] || die "status takes no options"
  local pid all=0 node
  for name in munged slurmctld; do
    if pid=$("${name}_pid"); then
      echo "$name: running ($pid)"
    else
      echo "$name: not running"
      all=3
    fi
  done
  for node in $(node_names); do
    if pid=$(slurmd_pid "$node"); then
      echo "slurmd $node: running ($pid)"
    else
      echo "slurmd $node: not running"
      all=3
    fi
  done
  if slurmctld_pid >/dev/null; then
    sinfo --Node --format='%N %P %T %c %m'
  fi
  [ "$all" -eq 0 ] && print_export
  return "$all"
}

lose() {
  local node=${1:-} steps_go_on=0 pid
  [ -n "$node" ] || die "lose needs a node: $0 lose n2"
  shift
  for argument in "$@"; do
    case $argument in
      --steps-go-on) steps_go_on=1 ;;
      *) die "lose takes --steps-go-on, not '$argument'" ;;
    esac
  done
  [ -s "$nodes_file" ] || die "no cluster in $dir"
  known_node "$node"
  pid=$(slurmd_pid "$node") || die "slurmd of $node is not running"
  # A machine that fails ends every process at once, with no word to the
  # controller.
  if [ "$steps_go_on" -eq 1 ]; then
    kill -KILL "$pid"
  else
    kill -STOP "$pid" 2>/dev/null
    kill_job_processes "$node" || { kill -KILL "$pid"; exit 1; }
    kill -KILL "$pid"
  fi
  while [ -d "/proc/$pid" ]; do sleep 0.05; done
  rm -f "$run_dir/slurmd.$node.pid"
  if [ "$steps_go_on" -eq 1 ]; then
    echo "lost node $node: its slurmd is killed, its job steps go on"
  else
    echo "lost node $node: its slurmd and every job process are killed"
  fi
}

revive() {
  local node=${1:-}
  [ -n "$node" ] || die "revive needs a node: $0 revive n2"
  [ $# -eq 1 ] || die "revive takes one node"
  [ -s "$nodes_file" ] || die "no cluster in $dir"
  known_node "$node"
  slurmctld_pid >/dev/null || die "slurmctld is not running; start the cluster"
  if ! slurmd_pid "$node" >/dev/null; then
    wait_until_taken_for_lost "$node" || exit 1
    start_node "$node" || exit 1
  fi
  wait_for_nodes "$node" || exit 1
  echo "node $node is back: $(node_state "$node")"
}

verb=${1:-}
[ $# -gt 0 ] && shift
case $verb in
  start) start "$@" ;;
  stop) stop "$@" ;;
  status) status "$@" ;;
  lose) lose "$@" ;;
  revive) revive "$@" ;;
  *)
    echo "usage: $0 start [--nodes=N] | stop | status | lose NODE [--steps-go-on] | revive NODE" >&2
    exit 2
    ;;
esac
