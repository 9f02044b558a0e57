// The seam between the farm and a cluster: what the farm asks of one, and
// the clock it waits by. The real ones run the Slurm client commands and
// sleep; the tests give a fake cluster and a clock they move themselves, so
// that the farm's rules run in milliseconds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "farm/cluster_text.h"

namespace korvald_farm {

struct JobsResult {
  std::vector<QueuedJob> jobs;
  std::string error;
};

struct SubmitResult {
  std::int64_t job = 0;
  std::string error;
};

class Cluster {
 public:
  virtual ~Cluster() = default;
  // MaxArraySize and MinJobAge.
  virtual LimitsResult Limits() = 0;
  // Submits one array; `sbatch_arguments` as SbatchArguments made them.
  virtual SubmitResult Submit(const std::vector<std::string>& sbatch_arguments) = 0;
  // Every job of that name still queued or running.
  virtual JobsResult Queue(const std::string& job_name) = 0;
  // Every node of every partition and its state.
  virtual NodesResult Nodes() = 0;
  // Cancels those jobs; only their pending tasks when `pending_only`.
  // Returns "" or why it failed.
  virtual std::string Cancel(const std::vector<std::int64_t>& jobs, bool pending_only) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds on a clock that never goes back.
  virtual double Now() = 0;
  virtual void Sleep(double seconds) = 0;
};

// sbatch, squeue, scancel, scontrol and sinfo, found on PATH.
Cluster& Slurm_Cluster();
Clock& System_Clock();

}  // namespace korvald_farm
