// Stands in front of the real renderer: runs the program named by
// KORVALD_TIMED_RENDERER with the same arguments and appends its wall time in
// seconds to the file KORVALD_RENDER_TIMES.
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

extern char** environ;

int main(int argc, char** argv) {
  (void)argc;
  const char* renderer = std::getenv("KORVALD_TIMED_RENDERER");
  const char* times = std::getenv("KORVALD_RENDER_TIMES");
  if (renderer == nullptr || times == nullptr) return 1;
  const auto start = std::chrono::steady_clock::now();
  pid_t child;
  if (posix_spawn(&child, renderer, nullptr, nullptr, argv, environ) != 0) return 1;
  int status = 0;
  waitpid(child, &status, 0);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (FILE* log = std::fopen(times, "a")) {
    std::fprintf(log, "%.6f\n", took.count());
    std::fclose(log);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
