// Starting a program and waiting for it: posix_spawn with an environment of
// its own and redirects, wait4 for its end and what it used. Never through a
// shell: the arguments reach the program as they are.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korvald_util {

// Where one of the child's standard streams goes.
struct Redirect {
  enum class To {
    Inherit,   // where ours goes
    File,      // into `path`, created or emptied (0644 before the umask)
    Capture,   // into Ending::output or Ending::errors
    Output,    // standard error only: wherever standard output goes (2>&1)
  };
  To to = To::Inherit;
  std::string path;

  static Redirect ToFile(std::string path) { return {To::File, std::move(path)}; }
  static Redirect Captured() { return {To::Capture, {}}; }
  static Redirect ToOutput() { return {To::Output, {}}; }
};

struct Command {
  std::string program;  // a path, or with `search_path` a name looked up on PATH
  bool search_path = false;
  std::vector<std::string> arguments;  // argument 0 included
  // "NAME=value" entries over our environment: an inherited entry of the
  // same name is left out. With none the child inherits ours as it is.
  std::vector<std::string> environment;
  bool input_from_null = false;  // standard input from /dev/null instead of ours
  Redirect output;
  Redirect errors;
};

struct Ending {
  enum class How {
    Exited,
    Signalled,
    NotRedirected,  // a redirect could not be made; nothing was started
    NotStarted,     // posix_spawn failed
    Lost,           // started, but wait4 failed: its end is unknown
  };
  How how = How::NotStarted;
  int code = 0;         // exit code, signal number, or the errno of the failure
  std::string failure;  // for the last three: "call(argument): reason"

  // From wait4 and the clock; zero when it did not run.
  double user_seconds = 0;
  double system_seconds = 0;
  double wall_seconds = 0;
  long max_rss_kib = 0;

  std::string output;  // what was captured
  std::string errors;

  bool Succeeded() const { return how == How::Exited && code == 0; }
  bool Ran() const { return how == How::Exited || how == How::Signalled; }
};

// A started child that has not been waited for.
struct Child {
  pid_t pid = 0;
  std::int64_t started_ns = 0;
  int output_pipe = -1;  // the reading ends of the captures
  int errors_pipe = -1;
};

// Starts the command without waiting. False when it could not be started;
// `not_started` then says why.
bool Start(const Command& command, Child* child, Ending* not_started);

// Waits for the child to end, reading what it writes into the captures
// meanwhile.
Ending Wait(Child* child);

// True, with `ended` filled, when the child has ended; never blocks. Only
// for children without captures (one could fill its pipe and never end).
bool Ended(Child* child, Ending* ended);

// Start and Wait.
Ending Run(const Command& command);

}  // namespace korvald_util
