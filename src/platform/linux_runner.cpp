#include "platform/linux_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/dos_path.h"

extern char** environ;

namespace {

Command_Runner* current_runner = nullptr;

long Now_Milliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

Command_Runner& CurrentRunner() {
  if (current_runner == nullptr) std::abort();
  return *current_runner;
}

void SetCurrentRunner(Command_Runner* runner) { current_runner = runner; }

LinuxRunner::LinuxRunner(std::string root) : root_(std::move(root)) {}

void LinuxRunner::SetParallelism(int commands) {
  parallelism_ = commands < 1 ? 1 : commands > Max_Commands ? Max_Commands : commands;
}

bool LinuxRunner::CanRunMore() const { return running_ < parallelism_; }

int LinuxRunner::Running() const { return running_; }

std::string LinuxRunner::HostPath(const char* dos_path) {
  const auto path = MapDosPath(root_, dos_path);
  return path ? *path : std::string();
}

bool LinuxRunner::StartCommand(int token, const Command_Request& request, Command_End* end) {
  *end = Command_End{token, Command_End::How::Not_Started, 0};
  int free_index = 0;
  while (free_index < Max_Commands && children_[free_index].pid != 0) ++free_index;
  if (free_index == Max_Commands) {
    end->code = EAGAIN;
    return false;
  }
  // The renderer may write to the same console: what was printed before it
  // starts must be out first, also into a pipe or a file.
  std::fflush(stdout);
  const auto program = MapDosPath(root_, request.dos_program);
  if (!program) {
    end->code = ENOENT;
    return false;
  }

  std::vector<std::string> entries;
  std::vector<char*> environment;
  char** child_environment = environ;
  if (!request.root.empty()) {
    for (char** entry = environ; *entry != nullptr; ++entry)
      if (std::strncmp(*entry, "KORVALD_ROOT=", 13) != 0) environment.push_back(*entry);
    entries.push_back("KORVALD_ROOT=" + request.root);
    environment.push_back(entries.back().data());
    environment.push_back(nullptr);
    child_environment = environment.data();
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int log_fd = -1;
  if (!request.log_path.empty()) {
    log_fd = open(request.log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log_fd < 0) {
      end->code = errno;
      posix_spawn_file_actions_destroy(&actions);
      return false;
    }
    posix_spawn_file_actions_adddup2(&actions, log_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, log_fd, STDERR_FILENO);
  }
  pid_t child = 0;
  const int error = posix_spawn(&child, program->c_str(), &actions, nullptr,
                                const_cast<char* const*>(request.argv), child_environment);
  posix_spawn_file_actions_destroy(&actions);
  if (log_fd >= 0) close(log_fd);
  if (error != 0) {
    end->code = error;
    return false;
  }
  children_[free_index] = {child, token};
  ++running_;
  return true;
}

bool LinuxRunner::Reap(int index, bool block, Command_End* end) {
  Child& child = children_[index];
  int status = 0;
  pid_t got;
  do {
    got = waitpid(child.pid, &status, block ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return false;
  *end = Command_End{child.token, Command_End::How::Exited, 0};
  if (got < 0) {
    // Reaped elsewhere: nothing is known of its end, so it did not succeed.
    end->how = Command_End::How::Not_Started;
    end->code = errno;
  } else if (WIFEXITED(status)) {
    end->code = WEXITSTATUS(status);
  } else {
    end->how = Command_End::How::Signalled;
    end->code = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  child = Child{};
  --running_;
  return true;
}

bool LinuxRunner::WaitForCommand(Command_End* end, int timeout_ms) {
  if (running_ == 0) return false;
  if (running_ == 1 && timeout_ms < 0) {
    // One frame at a time: a plain blocking wait, as it always was.
    for (int index = 0; index < Max_Commands; ++index)
      if (children_[index].pid != 0) return Reap(index, true, end);
  }
  const long deadline = Now_Milliseconds() + timeout_ms;
  for (;;) {
    for (int index = 0; index < Max_Commands; ++index)
      if (children_[index].pid != 0 && Reap(index, false, end)) return true;
    if (timeout_ms >= 0 && Now_Milliseconds() >= deadline) return false;
    // Renderers take a good part of a second each; a few milliseconds of
    // delay in noticing their end costs nothing.
    usleep(5000);
  }
}

void LinuxRunner::CancelAll() {
  for (const Child& child : children_)
    if (child.pid != 0) kill(child.pid, SIGTERM);
}
