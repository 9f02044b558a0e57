// The floor of the per-frame cost: start a renderer N times with posix_spawn
// and wait for each, with the same arguments KORVALD would pass.
//   bench_spawn_floor <renderer> <width> <scene> <frames>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const int width = std::atoi(argv[2]);
  const int frames = std::atoi(argv[4]);
  for (int frame = 0; frame < frames; ++frame) {
    char clock[32], input[64], output[64];
    std::snprintf(clock, sizeof clock, "-k%09.3lf", frame / 15.0);
    std::snprintf(input, sizeof input, "+IC:\\BASE\\QTX\\%s.POV", argv[3]);
    std::snprintf(output, sizeof output, "+OC:\\BASE%04d\\%s\\%s%03d.TGA", width, argv[3],
                  argv[3], frame);
    char* arguments[] = {const_cast<char*>(" "), clock, input, output, nullptr};
    pid_t child;
    if (posix_spawn(&child, argv[1], nullptr, nullptr, arguments, environ) != 0) return 1;
    int status;
    if (waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  }
  return 0;
}
