// The sbatch command line of one array of frame tasks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "farm/tasks.h"

namespace korvald_farm {

struct SbatchRequest {
  std::string root;      // the root's host path; the logs go to <root>/LOG/farm
  std::string job_name;  // from JobNameForRoot
  int task_count = 0;    // tasks in this array
  std::optional<int> throttle;
  std::vector<std::string> user_arguments;  // KORVALD_SBATCH_ARGS, split
  std::vector<std::string> command;         // program path, then its arguments
};

// Checks the words a user gives sbatch (KORVALD_SBATCH_ARGS) against the
// options that choose where and how tasks run. "" when all are taken;
// otherwise one line that names the first refused word.
std::string CheckUserSbatchArguments(const std::vector<std::string>& words);

// The partitions that the checked words send tasks to (sbatch takes the
// last --partition or -p, a list separated by commas); empty when they name
// none, so that the cluster's default one takes them.
std::vector<std::string> PartitionsNamed(const std::vector<std::string>& words);

struct ArgumentsResult {
  std::vector<std::string> arguments;  // sbatch's, without "sbatch" itself
  std::string error;
};

// The arguments of one sbatch call, to be run without a shell. The task
// command goes in --wrap, quoted word by word: sbatch takes only a script
// that starts with "#!", never a program.
ArgumentsResult SbatchArguments(const SbatchRequest& request);

}  // namespace korvald_farm
