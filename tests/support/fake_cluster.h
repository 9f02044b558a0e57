// A cluster in the test's hands: it keeps the arrays submitted to it and
// runs, loses or requeues their tasks when the test says, writing pictures
// and status files as the task mode would. With TestClock, the farm's rules
// run in milliseconds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "farm/cluster.h"
#include "farm/farm_files.h"

class TestCluster : public korvald_farm::Cluster {
 public:
  enum class State { Pending, Running, Gone };
  struct Array {
    std::int64_t job = 0;
    std::string name;
    std::optional<int> throttle;
    std::string manifest_path;
    korvald_farm::Manifest manifest;
    std::vector<std::string> arguments;  // sbatch's
    std::vector<State> tasks;
    std::vector<std::string> nodes;  // where each running task runs
  };

  korvald_farm::LimitsResult Limits() override;
  korvald_farm::SubmitResult Submit(const std::vector<std::string>& sbatch_arguments) override;
  korvald_farm::JobsResult Queue(const std::string& job_name) override;
  korvald_farm::NodesResult Nodes() override;
  std::string Cancel(const std::vector<std::int64_t>& jobs, bool pending_only) override;

  // An array already queued (a killed run's), with `tasks` pending tasks.
  std::int64_t Add_Foreign_Array(const std::string& name, int tasks);
  Array* Find(std::int64_t job);
  void Start(std::int64_t job, int task, const std::string& node = "n1");
  // The task renders each of its frames (a picture of the size it expects)
  // and writes its status; `exit_code` is what every renderer said. Frame
  // n took (n + 1) / 10 s, half of it CPU, on node "node-<task>", and ended
  // at 1797155097 + n.
  void Finish(std::int64_t job, int task, int exit_code = 0, bool write_pictures = true);
  // Only the pictures of its frames, as a task that is then cut off.
  void Write_Pictures(std::int64_t job, int task);
  // Gone from the queue without a status (its node failed, say).
  void Lose(std::int64_t job, int task);
  // Back to pending under the same job, as Slurm requeues a task.
  void Requeue(std::int64_t job, int task);
  // Finishes every task that is pending or running, array by array.
  void Finish_All();
  // The node stops answering (sinfo: "down*"). Its running tasks go back to
  // pending under their job, as Slurm requeues them, or with `requeue`
  // false leave the queue without a status.
  void Fail_Node(const std::string& node, bool requeue = true);
  void Set_Node_State(const std::string& node, const std::string& state);

  long max_array_size = 1001;
  // How long each frame of a finished task took, as its status tells; -1:
  // no time, as for a picture that was complete already.
  long frame_milliseconds = -1;
  std::string limits_error;
  std::string submit_error;
  int submits_tried = 0;
  std::vector<Array> arrays;
  struct Cancel_Call {
    std::vector<std::int64_t> jobs;
    bool pending_only;
  };
  std::vector<Cancel_Call> cancels;
  // Three idle nodes in the default partition "main".
  std::vector<korvald_farm::NodeState> nodes = {{"n1", "main", true, "idle"},
                                                {"n2", "main", true, "idle"},
                                                {"n3", "main", true, "idle"}};
  std::string nodes_error;
  int node_looks = 0;

 private:
  std::int64_t next_job_ = 100;
};

class TestClock : public korvald_farm::Clock {
 public:
  double Now() override { return now; }
  // A farm that waits for what never comes fails the test instead of
  // hanging it.
  void Sleep(double seconds) override {
    now += seconds;
    if (++sleeps > Most_Sleeps) throw std::runtime_error("the farm waited for an hour of its clock");
    if (on_sleep) on_sleep();
  }
  static constexpr int Most_Sleeps = 36000;
  double now = 1000;
  int sleeps = 0;
  // What the cluster does while the farm waits.
  std::function<void()> on_sleep;
};
