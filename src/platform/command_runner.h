// Starting renderers and waiting for them, apart from the rest of the host:
// one frame at a time is "start, then wait"; several frames in flight are
// several starts before the first wait. The tests run a fake in which they
// decide when and in what order frames finish.
#pragma once

#include <string>

// How one command ended.
struct Command_End {
  enum class How { Exited, Signalled, Not_Started };
  Command_End() = default;
  Command_End(int token_, How how_, int code_, double wall_seconds_ = 0, double cpu_seconds_ = 0)
      : token(token_), how(how_), code(code_), wall_seconds(wall_seconds_), cpu_seconds(cpu_seconds_) {}
  int token = -1;  // the caller's tag, given at the start
  How how = How::Exited;
  int code = 0;  // exit code, signal number, or errno of the failed start
  // What the command used, from wait4 and the clock; 0 when it did not run.
  double wall_seconds = 0;
  double cpu_seconds = 0;  // user and system, its children's included
  long max_rss_kib = 0;
  bool Succeeded() const { return how == How::Exited && code == 0; }
};

// What to start. With `root` and `log_path` empty the child inherits drive C:
// (KORVALD_ROOT), the console and the whole environment; otherwise it sees
// `root` as drive C: and writes its standard output and error to the host
// file `log_path`.
struct Command_Request {
  const char* dos_program = nullptr;
  const char* const* argv = nullptr;  // NULL-terminated, argument 0 included
  std::string root;
  std::string log_path;
};

class Command_Runner {
 public:
  virtual ~Command_Runner() = default;

  virtual void SetParallelism(int commands) = 0;
  // True while fewer commands run than the parallelism allows.
  virtual bool CanRunMore() const = 0;
  virtual int Running() const = 0;

  // Starts without waiting. Returns false when the program could not be
  // started; `end` then tells why (How::Not_Started with the errno).
  virtual bool StartCommand(int token, const Command_Request& request, Command_End* end) = 0;

  // Waits for any started command to end, at most `timeout_ms` (negative: as
  // long as it takes). Returns false when none ended in that time or none
  // runs.
  virtual bool WaitForCommand(Command_End* end, int timeout_ms) = 0;

  // Asks every running command to stop; each must still be waited for.
  virtual void CancelAll() = 0;

  // The host file that a DOS program path stands for, for messages.
  virtual std::string HostPath(const char* dos_path) = 0;
};

Command_Runner& CurrentRunner();
void SetCurrentRunner(Command_Runner* runner);
