#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>

#include "platform/dos_path.h"
#include "platform/linux_host.h"

extern char** environ;

int LinuxHost::SpawnWait(const char* dos_program, const char* const argv[]) {
  // The renderer writes to the same console: what was printed before it
  // starts must be out first, also into a pipe or a file.
  std::fflush(stdout);
  const auto program = MapDosPath(root_, dos_program);
  if (!program) return -1;
  pid_t child;
  if (posix_spawn(&child, program->c_str(), nullptr, nullptr,
                  const_cast<char* const*>(argv), environ) != 0)
    return -1;
  int status;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
