#include "farm/slurm_commands.h"

#include <time.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "util/numbers.h"
#include "util/spawn.h"

namespace korvald_farm {
namespace {

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

}  // namespace

CommandOutput RunCommand(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extra_environment) {
  CommandOutput result;
  if (argv.empty()) {
    result.error = "no command";
    return result;
  }
  korvald_util::Command command;
  command.program = argv[0];
  command.search_path = true;
  command.arguments = argv;
  command.environment = extra_environment;
  command.input_from_null = true;
  command.output = korvald_util::Redirect::Captured();
  command.errors = korvald_util::Redirect::Captured();
  korvald_util::Ending ending = korvald_util::Run(command);
  result.output = std::move(ending.output);
  result.error = std::move(ending.errors);
  using How = korvald_util::Ending::How;
  if (ending.how == How::Exited) result.exit_code = ending.code;
  if (ending.how == How::Signalled)
    result.error += "killed by signal " + std::to_string(ending.code);
  if (ending.how == How::NotRedirected)
    result.error = "pipe: " + std::string(std::strerror(ending.code));
  if (ending.how == How::NotStarted)
    result.error = "cannot start " + argv[0] + ": " + std::strerror(ending.code);
  return result;
}

std::string CommandFailure(const std::string& name, const CommandOutput& output) {
  std::string line = name;
  if (output.exit_code > 0) line += ": exit code " + std::to_string(output.exit_code);
  const std::string said = Trimmed(output.error);
  if (!said.empty()) line += ": " + said;
  return line;
}

JobsResult QueuedJobsNamed(const std::string& job_name) {
  // Long lists of pending tasks are cut short unless SLURM_BITSTR_LEN is 0.
  const CommandOutput output =
      RunCommand({"squeue", "--noheader", "--name=" + job_name, "--format=" + std::string(kQueueFormat)},
                 {"SLURM_BITSTR_LEN=0"});
  if (!output.Succeeded()) return {{}, CommandFailure("squeue", output)};
  QueueResult queue = ParseQueue(output.output);
  if (!queue.error.empty()) return {{}, "squeue: " + queue.error};
  return {std::move(queue.jobs), {}};
}

SubmitResult SubmitArray(const std::vector<std::string>& sbatch_arguments) {
  std::vector<std::string> argv = {"sbatch"};
  argv.insert(argv.end(), sbatch_arguments.begin(), sbatch_arguments.end());
  const CommandOutput output = RunCommand(argv);
  if (!output.Succeeded()) return {0, CommandFailure("sbatch", output)};
  // --parsable prints "<job id>" or "<job id>;<cluster>".
  const std::string text = Trimmed(output.output);
  const auto job = korvald_util::ParseInteger<std::int64_t>(
      text.substr(0, text.find(';')), 1, std::numeric_limits<std::int64_t>::max());
  if (!job) return {0, "sbatch: no job id in its output \"" + text + "\""};
  return {*job, {}};
}

LimitsResult AskClusterLimits() {
  const CommandOutput output = RunCommand({"scontrol", "show", "config"});
  if (!output.Succeeded()) return {{}, CommandFailure("scontrol show config", output)};
  return ParseClusterLimits(output.output);
}

NodesResult AskNodes() {
  const CommandOutput output =
      RunCommand({"sinfo", "--noheader", "--Node", "--format=" + std::string(kNodesFormat)});
  if (!output.Succeeded()) return {{}, CommandFailure("sinfo", output)};
  NodesResult nodes = ParseNodes(output.output);
  if (!nodes.error.empty()) nodes.error = "sinfo: " + nodes.error;
  return nodes;
}

std::string CancelJobs(const std::vector<std::int64_t>& jobs, bool pending_only) {
  if (jobs.empty()) return {};
  std::vector<std::string> argv = {"scancel"};
  if (pending_only) argv.push_back("--state=PENDING");
  for (const std::int64_t job : jobs) argv.push_back(std::to_string(job));
  const CommandOutput output = RunCommand(argv);
  return output.Succeeded() ? std::string() : CommandFailure("scancel", output);
}

namespace {

class Slurm_Commands final : public Cluster {
 public:
  LimitsResult Limits() override { return AskClusterLimits(); }
  SubmitResult Submit(const std::vector<std::string>& sbatch_arguments) override {
    return SubmitArray(sbatch_arguments);
  }
  JobsResult Queue(const std::string& job_name) override { return QueuedJobsNamed(job_name); }
  NodesResult Nodes() override { return AskNodes(); }
  std::string Cancel(const std::vector<std::int64_t>& jobs, bool pending_only) override {
    return CancelJobs(jobs, pending_only);
  }
};

class Monotonic_Clock final : public Clock {
 public:
  double Now() override {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  }
  void Sleep(double seconds) override {
    if (seconds <= 0) return;
    timespec wait;
    wait.tv_sec = static_cast<time_t>(seconds);
    wait.tv_nsec = static_cast<long>((seconds - static_cast<double>(wait.tv_sec)) * 1e9);
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
  }
};

}  // namespace

Cluster& Slurm_Cluster() {
  static Slurm_Commands cluster;
  return cluster;
}

Clock& System_Clock() {
  static Monotonic_Clock clock;
  return clock;
}

}  // namespace korvald_farm
