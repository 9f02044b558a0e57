// Starts a built program of the project as a child, with an environment of
// the test's choosing and its output in files, and waits for it with a
// deadline.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// The environment of a child: the test's own, less the variables that steer
// the program and its renderer, with `set` added (a value of nullopt removes
// the variable).
using Environment = std::map<std::string, std::optional<std::string>>;

struct Finished {
  int status = 0;  // as from waitpid
  bool timed_out = false;  // killed by the test after too long a wait
  std::string output;
  std::string errors;
};

// Starts `argv` (argv[0] is the program's path) with standard input from
// `input` and its output in the files `logs`.out and `logs`.err, in a
// process group of its own whose ID is the returned process ID, so that a
// test can end the child with everything it started.
pid_t Start(const std::vector<std::string>& argv, const Environment& set,
            const std::string& logs, const std::string& input = "/dev/null");
// Waits for a process started by Start and reads its output. A process
// still running after `seconds` is killed, so that a fault that hangs it
// fails the test instead of hanging it.
Finished Wait(pid_t pid, const std::string& logs, double seconds = 60);
// Start and Wait.
Finished Run(const std::vector<std::string>& argv, const Environment& set,
             const std::string& logs, const std::string& input = "/dev/null");

// Waits up to `seconds` for the file to exist.
bool WaitForFile(const std::string& path, double seconds);

// The exit code of a child that exited, -1 for one ended by a signal.
int ExitStatus(const Finished& finished);

}  // namespace test_support
