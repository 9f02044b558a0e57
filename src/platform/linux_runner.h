// The real command runner: util's Start and its waits, with the child's stop
// and parent-death rules left to the child (the renderer adapter follows
// korvald's death on its own).
#pragma once

#include <string>

#include "platform/command_runner.h"
#include "util/spawn.h"

class LinuxRunner : public Command_Runner {
 public:
  // The most commands that can run at once.
  static constexpr int Max_Commands = 256;

  explicit LinuxRunner(std::string root);

  void SetParallelism(int commands) override;
  bool CanRunMore() const override;
  int Running() const override;
  bool StartCommand(int token, const Command_Request& request, Command_End* end) override;
  bool WaitForCommand(Command_End* end, int timeout_ms) override;
  void CancelAll() override;
  std::string HostPath(const char* dos_path) override;

 private:
  struct Child {
    korvald_util::Child child;  // pid 0: a free place
    int token = -1;
  };
  // Reaps the child in `index` if it has ended; blocks when `block`.
  bool Reap(int index, bool block, Command_End* end);

  std::string root_;
  int parallelism_ = 1;
  int running_ = 0;
  Child children_[Max_Commands];
};
