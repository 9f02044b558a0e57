// What the cluster says: its limits from scontrol, its queue from squeue,
// and the job name that marks one root's arrays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvald_farm {

struct ClusterLimits {
  long max_array_size = 0;
  long min_job_age_seconds = 0;  // how long a finished job stays in squeue
};

struct LimitsResult {
  ClusterLimits limits;
  std::string error;
};

// Reads MaxArraySize and MinJobAge from the output of `scontrol show config`
// ("MaxArraySize            = 1001", "MinJobAge               = 300 sec").
LimitsResult ParseClusterLimits(std::string_view scontrol_output);

// The job name of every array submitted for one root: the same for the same
// root, so that a later run finds the arrays of a killed one with squeue.
// `real_root` is the root's real path (symbolic links resolved), so two
// spellings of one folder share the name.
std::string JobNameForRoot(std::string_view real_root);

// The --format to give `squeue --name=<job name> --noheader`, matching
// ParseQueue: the task, its state and the node it runs on. Run squeue with
// SLURM_BITSTR_LEN=0 in its environment, or it cuts long lists of pending
// tasks.
inline constexpr std::string_view kQueueFormat = "%i|%T|%N";

// Tasks first, first + step, ... up to last ("1-47:2" in squeue).
struct TaskRange {
  int first = 0;
  int last = 0;
  int step = 1;
  bool operator==(const TaskRange&) const = default;
};

// One line of squeue: an array's pending tasks ("123_[4-9,12,20-30:5%2]"), one of its
// tasks ("123_7"), or a job that is no array ("124", no tasks).
struct QueuedJob {
  std::int64_t job_id = 0;
  std::vector<TaskRange> tasks;
  std::optional<int> throttle;
  std::string state;  // PENDING, RUNNING, COMPLETING, ...
  std::string node;   // where it runs; "" while it waits
  bool operator==(const QueuedJob&) const = default;
};

struct QueueResult {
  std::vector<QueuedJob> jobs;
  std::string error;
};

// Reads squeue output in kQueueFormat (or without its node); blank lines
// are skipped.
QueueResult ParseQueue(std::string_view squeue_output);

// One node of one partition, as sinfo tells it.
struct NodeState {
  std::string node;
  std::string partition;
  bool default_partition = false;  // the partition of a job that names none
  std::string state;  // as sinfo says it: "idle", "mixed", "down*", "drained", ...
  bool operator==(const NodeState&) const = default;
};

// The --format to give `sinfo --Node --noheader`, matching ParseNodes.
inline constexpr std::string_view kNodesFormat = "%N|%P|%T";

struct NodesResult {
  std::vector<NodeState> nodes;
  std::string error;
};

// Reads sinfo output in kNodesFormat; blank lines are skipped.
NodesResult ParseNodes(std::string_view sinfo_output);

// What a node's state means for the tasks waiting for it.
enum class NodeUse {
  Up,       // takes tasks (idle, mixed, allocated, ...; powered down to save energy too)
  Down,     // down, failed or not responding ("*")
  Drained,  // drained or draining: takes no new task
};
NodeUse UseOfNode(std::string_view state);

}  // namespace korvald_farm
