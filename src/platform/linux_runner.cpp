#include "platform/linux_runner.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/dos_path.h"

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
  while (free_index < Max_Commands && children_[free_index].child.pid != 0) ++free_index;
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
  korvald_util::Command command;
  command.program = *program;
  for (const char* const* argument = request.argv; *argument != nullptr; ++argument)
    command.arguments.emplace_back(*argument);
  if (!request.root.empty()) command.environment = {"KORVALD_ROOT=" + request.root};
  if (!request.log_path.empty()) {
    command.output = korvald_util::Redirect::ToFile(request.log_path);
    command.errors = korvald_util::Redirect::ToOutput();
  }
  korvald_util::Ending not_started;
  if (!korvald_util::Start(command, &children_[free_index].child, &not_started)) {
    end->code = not_started.code;
    return false;
  }
  children_[free_index].token = token;
  ++running_;
  return true;
}

bool LinuxRunner::Reap(int index, bool block, Command_End* end) {
  Child& child = children_[index];
  korvald_util::Ending ending;
  if (block)
    ending = korvald_util::Wait(&child.child);
  else if (!korvald_util::Ended(&child.child, &ending))
    return false;
  // One reaped elsewhere (Lost): nothing is known of its end, so it did not
  // succeed.
  Command_End::How how = Command_End::How::Not_Started;
  if (ending.how == korvald_util::Ending::How::Exited) how = Command_End::How::Exited;
  if (ending.how == korvald_util::Ending::How::Signalled) how = Command_End::How::Signalled;
  *end = Command_End{child.token, how, ending.code, ending.wall_seconds,
                     ending.user_seconds + ending.system_seconds};
  child = Child{};
  --running_;
  return true;
}

bool LinuxRunner::WaitForCommand(Command_End* end, int timeout_ms) {
  if (running_ == 0) return false;
  if (running_ == 1 && timeout_ms < 0) {
    // One frame at a time: a plain blocking wait, as it always was.
    for (int index = 0; index < Max_Commands; ++index)
      if (children_[index].child.pid != 0) return Reap(index, true, end);
  }
  const long deadline = Now_Milliseconds() + timeout_ms;
  for (;;) {
    for (int index = 0; index < Max_Commands; ++index)
      if (children_[index].child.pid != 0 && Reap(index, false, end)) return true;
    if (timeout_ms >= 0 && Now_Milliseconds() >= deadline) return false;
    // Renderers take a good part of a second each; a few milliseconds of
    // delay in noticing their end costs nothing.
    usleep(5000);
  }
}

void LinuxRunner::CancelAll() {
  for (const Child& child : children_)
    if (child.child.pid != 0) kill(child.child.pid, SIGTERM);
}
