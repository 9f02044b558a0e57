#include <cstdlib>
#include <string>

#include "platform/linux_host.h"

void LinuxHost::PutEnv(const char* entry) {
  const std::string text(entry);
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) return;
  setenv(text.substr(0, equals).c_str(), text.c_str() + equals + 1, 1);
}
