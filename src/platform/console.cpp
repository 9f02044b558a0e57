#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/host.h"

void Console_Printf(const char* format, ...) {
  char fixed[512];
  std::va_list values;
  va_start(values, format);
  std::va_list again;
  va_copy(again, values);
  const int length = std::vsnprintf(fixed, sizeof fixed, format, values);
  va_end(values);
  if (length < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(length) < sizeof fixed) {
    CurrentHost().Print(fixed, static_cast<std::size_t>(length));
  } else {
    // An echoed argument may be of any length.
    std::vector<char> large(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), format, again);
    CurrentHost().Print(large.data(), static_cast<std::size_t>(length));
  }
  va_end(again);
}
