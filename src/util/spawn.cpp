#include "util/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "util/result.h"

extern char** environ;

namespace korvald_util {
namespace {

std::int64_t MonotonicNanoseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double Seconds(const struct timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

void Close(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

std::string_view NameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// Our environment without the entries that `own` replaces, then `own`. The
// pointers stay valid while `own` and the environment are left alone.
std::vector<char*> ChildEnvironment(const std::vector<std::string>& own) {
  std::vector<char*> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    bool replaced = false;
    for (const std::string& mine : own)
      if (NameOf(*entry) == NameOf(mine)) replaced = true;
    if (!replaced) environment.push_back(*entry);
  }
  for (const std::string& mine : own) environment.push_back(const_cast<char*>(mine.c_str()));
  environment.push_back(nullptr);
  return environment;
}

// The descriptors that the redirects need, open until the child has them.
struct Redirects {
  int output = -1;        // given to the child as its standard output
  int errors = -1;        // ... and error
  int output_pipe = -1;   // the reading ends, kept for the captures
  int errors_pipe = -1;

  ~Redirects() {
    CloseChildEnds();
    Close(&output_pipe);
    Close(&errors_pipe);
  }
  void CloseChildEnds() {
    if (errors == output) errors = -1;
    Close(&output);
    Close(&errors);
  }
};

// Opens the file or the pipe of a redirect to a file or a capture.
bool Open(const Redirect& redirect, int* child_end, int* capture_end, Ending* failed) {
  const char* call = "open";
  std::string argument = redirect.path;
  if (redirect.to == Redirect::To::File) {
    *child_end = open(redirect.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (*child_end >= 0) return true;
  } else if (redirect.to == Redirect::To::Capture) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) {
      *capture_end = ends[0];
      *child_end = ends[1];
      return true;
    }
    call = "pipe2";
    argument.clear();
  } else {
    return true;
  }
  failed->how = Ending::How::NotRedirected;
  failed->code = errno;
  failed->failure = SystemError(call, argument, failed->code).message;
  return false;
}

// Reads both captures together: a child that fills one pipe while the
// other is read would wait for ever.
void Drain(Child* child, Ending* ending) {
  int* fds[2] = {&child->output_pipe, &child->errors_pipe};
  std::string* into[2] = {&ending->output, &ending->errors};
  while (*fds[0] >= 0 || *fds[1] >= 0) {
    pollfd polled[2] = {{*fds[0], POLLIN, 0}, {*fds[1], POLLIN, 0}};
    if (poll(polled, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int index = 0; index < 2; ++index) {
      if (*fds[index] < 0 || polled[index].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(*fds[index], buffer, sizeof buffer);
      if (got > 0)
        into[index]->append(buffer, static_cast<std::size_t>(got));
      else if (got == 0 || errno != EINTR)
        Close(fds[index]);
    }
  }
  Close(fds[0]);
  Close(fds[1]);
}

// Reaps the child if it has ended (always when `block`).
bool Reap(Child* child, bool block, Ending* ending) {
  if (child->pid <= 0) {
    // Waited for already: wait4 would take any child of ours instead.
    ending->how = Ending::How::Lost;
    ending->code = ECHILD;
    ending->failure = SystemError("wait4", "", ECHILD).message;
    return true;
  }
  int status = 0;
  struct rusage usage;
  std::memset(&usage, 0, sizeof usage);
  pid_t got;
  do {
    got = wait4(child->pid, &status, block ? 0 : WNOHANG, &usage);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return false;
  ending->wall_seconds = static_cast<double>(MonotonicNanoseconds() - child->started_ns) / 1e9;
  if (got < 0) {
    ending->how = Ending::How::Lost;
    ending->code = errno;
    ending->failure = SystemError("wait4", std::to_string(child->pid), ending->code).message;
  } else {
    if (WIFEXITED(status)) {
      ending->how = Ending::How::Exited;
      ending->code = WEXITSTATUS(status);
    } else {
      ending->how = Ending::How::Signalled;
      ending->code = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    ending->user_seconds = Seconds(usage.ru_utime);
    ending->system_seconds = Seconds(usage.ru_stime);
    ending->max_rss_kib = usage.ru_maxrss;
  }
  child->pid = 0;
  return true;
}

}  // namespace

bool Start(const Command& command, Child* child, Ending* not_started) {
  *child = Child{};
  *not_started = Ending{};
  Redirects redirects;
  if (!Open(command.output, &redirects.output, &redirects.output_pipe, not_started)) return false;
  const bool same_file = command.errors.to == Redirect::To::File &&
                         command.output.to == Redirect::To::File &&
                         command.errors.path == command.output.path;
  if (same_file)
    redirects.errors = redirects.output;  // one file, one offset: as ">file 2>&1"
  else if (!Open(command.errors, &redirects.errors, &redirects.errors_pipe, not_started))
    return false;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (command.input_from_null)
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (redirects.output >= 0)
    posix_spawn_file_actions_adddup2(&actions, redirects.output, STDOUT_FILENO);
  if (command.errors.to == Redirect::To::Output)
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  else if (redirects.errors >= 0)
    posix_spawn_file_actions_adddup2(&actions, redirects.errors, STDERR_FILENO);

  std::vector<char*> arguments;
  for (const std::string& argument : command.arguments)
    arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  const std::vector<char*> environment =
      command.environment.empty() ? std::vector<char*>() : ChildEnvironment(command.environment);
  char* const* envp = command.environment.empty() ? environ : environment.data();

  pid_t pid = 0;
  const std::int64_t started = MonotonicNanoseconds();
  const auto spawn = command.search_path ? posix_spawnp : posix_spawn;
  const int error = spawn(&pid, command.program.c_str(), &actions, nullptr, arguments.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies; ours would keep its pipes from ending.
  redirects.CloseChildEnds();
  if (error != 0) {
    not_started->how = Ending::How::NotStarted;
    not_started->code = error;
    const char* call = command.search_path ? "posix_spawnp" : "posix_spawn";
    not_started->failure = SystemError(call, command.program, error).message;
    return false;
  }
  *child = Child{pid, started, redirects.output_pipe, redirects.errors_pipe};
  redirects.output_pipe = redirects.errors_pipe = -1;
  return true;
}

Ending Wait(Child* child) {
  Ending ending;
  Drain(child, &ending);
  Reap(child, true, &ending);
  return ending;
}

bool Ended(Child* child, Ending* ended) {
  *ended = Ending{};
  return Reap(child, false, ended);
}

Ending Run(const Command& command) {
  Child child;
  Ending ending;
  if (!Start(command, &child, &ending)) return ending;
  return Wait(&child);
}

}  // namespace korvald_util
