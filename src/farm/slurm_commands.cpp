#include "farm/slurm_commands.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace korvald_farm {
namespace {

void Close(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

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
  int out_pipe[2], error_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    result.error = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  if (pipe2(error_pipe, O_CLOEXEC) != 0) {
    result.error = std::string("pipe: ") + std::strerror(errno);
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  std::vector<char*> arguments;
  for (const std::string& word : argv) arguments.push_back(const_cast<char*>(word.c_str()));
  arguments.push_back(nullptr);
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool replaced = false;
    for (const std::string& extra : extra_environment) {
      const std::size_t equals = extra.find('=');
      if (std::strncmp(*entry, extra.c_str(), equals + 1) == 0) replaced = true;
    }
    if (!replaced) environment.push_back(*entry);
  }
  for (const std::string& extra : extra_environment) environment.push_back(const_cast<char*>(extra.c_str()));
  environment.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, error_pipe[1], STDERR_FILENO);
  pid_t child = 0;
  const int spawn_error = posix_spawnp(&child, argv[0].c_str(), &actions, nullptr,
                                       arguments.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  Close(out_pipe[1]);
  Close(error_pipe[1]);
  if (spawn_error != 0) {
    Close(out_pipe[0]);
    Close(error_pipe[0]);
    result.error = "cannot start " + argv[0] + ": " + std::strerror(spawn_error);
    return result;
  }
  // Both pipes are read together: a command that fills one while the other
  // is read would wait for ever.
  int fds[2] = {out_pipe[0], error_pipe[0]};
  std::string* into[2] = {&result.output, &result.error};
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd polled[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    if (poll(polled, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int index = 0; index < 2; ++index) {
      if (fds[index] < 0 || polled[index].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[index], buffer, sizeof buffer);
      if (got > 0)
        into[index]->append(buffer, static_cast<std::size_t>(got));
      else if (got == 0 || errno != EINTR)
        Close(fds[index]);
    }
  }
  Close(fds[0]);
  Close(fds[1]);
  int status = 0;
  pid_t got;
  do {
    got = waitpid(child, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got == child && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  else if (got == child && WIFSIGNALED(status))
    result.error += "killed by signal " + std::to_string(WTERMSIG(status));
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
  const std::string id = text.substr(0, text.find(';'));
  char* end = nullptr;
  errno = 0;
  const long long job = id.empty() ? 0 : std::strtoll(id.c_str(), &end, 10);
  if (id.empty() || errno != 0 || *end != '\0' || job <= 0)
    return {0, "sbatch: no job id in its output \"" + text + "\""};
  return {static_cast<std::int64_t>(job), {}};
}

LimitsResult AskClusterLimits() {
  const CommandOutput output = RunCommand({"scontrol", "show", "config"});
  if (!output.Succeeded()) return {{}, CommandFailure("scontrol show config", output)};
  return ParseClusterLimits(output.output);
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
