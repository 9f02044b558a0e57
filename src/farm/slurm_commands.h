// The Slurm client commands, run as programs found on PATH (never through a
// shell), with their output captured. SLURM_CONF and the rest of the
// environment reach them unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "farm/cluster.h"

namespace korvald_farm {

struct CommandOutput {
  int exit_code = -1;  // -1 when it did not start or was killed
  std::string output;
  std::string error;   // its standard error, or why it did not run
  bool Succeeded() const { return exit_code == 0; }
};

// Runs argv[0] (looked up on PATH) with the given variables added to the
// environment, and waits for it.
CommandOutput RunCommand(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extra_environment = {});

// One line that says why a command failed: "sbatch: exit code 1: <its stderr>".
std::string CommandFailure(const std::string& name, const CommandOutput& output);

// Every job of that name still queued or running.
JobsResult QueuedJobsNamed(const std::string& job_name);

SubmitResult SubmitArray(const std::vector<std::string>& sbatch_arguments);

LimitsResult AskClusterLimits();

// Every node of every partition (sinfo).
NodesResult AskNodes();

// scancel of those jobs; only their pending tasks when `pending_only`.
std::string CancelJobs(const std::vector<std::int64_t>& jobs, bool pending_only);

}  // namespace korvald_farm
