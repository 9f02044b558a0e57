#include "platform/host.h"

#include <cstdlib>

namespace {
Host* current_host = nullptr;
}

Host& CurrentHost() {
  // A missing host is a wiring fault of the caller, not a run-time condition.
  if (current_host == nullptr) std::abort();
  return *current_host;
}

void SetCurrentHost(Host* host) { current_host = host; }
