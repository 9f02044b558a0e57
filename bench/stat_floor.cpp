// The floor of a resume check: stat every picture named on standard input
// (one host path per line) and compare its size, nothing else.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  const long expected = argc > 1 ? std::atol(argv[1]) : 0;
  std::string path;
  long complete = 0;
  long total = 0;
  while (std::getline(std::cin, path)) {
    struct stat info;
    ++total;
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == expected)
      ++complete;
  }
  std::printf("%ld of %ld complete\n", complete, total);
  return 0;
}
