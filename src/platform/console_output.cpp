#include <cstdio>

#include "platform/linux_host.h"

void LinuxHost::Print(const char* text, std::size_t length) {
  std::fwrite(text, 1, length, stdout);
}

void LinuxHost::PrintError(const std::string& line) {
  std::fflush(stdout);
  std::fprintf(stderr, "korvald: %s\n", line.c_str());
}
