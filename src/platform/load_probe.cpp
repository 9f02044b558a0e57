#include "platform/load_probe.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <string>

#include "util/numbers.h"

namespace korvald_platform {
namespace {

// Both files are read often, so they are read with one read() into a
// buffer of our own; their first lines fit well within it.
std::string ReadHead(const char* path) {
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return {};
  std::array<char, 4096> buffer;
  const ssize_t length = read(file, buffer.data(), buffer.size());
  close(file);
  return length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length)) : std::string();
}

class LinuxLoadProbe final : public LoadProbe {
 public:
  double Now() override {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
  }
  int Cores() override {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return cores < 1 ? 1 : cores > 4096 ? 4096 : static_cast<int>(cores);
  }
  std::optional<CpuTimes> Cpu() override { return ParseProcStat(ReadHead("/proc/stat")); }
  long MemoryAvailableKib() override { return ParseMemAvailableKib(ReadHead("/proc/meminfo")); }
};

// The next blank-separated word of `text` from `at`.
std::string_view NextWord(std::string_view text, std::size_t* at) {
  while (*at < text.size() && (text[*at] == ' ' || text[*at] == '\t')) ++*at;
  const std::size_t start = *at;
  while (*at < text.size() && text[*at] != ' ' && text[*at] != '\t' && text[*at] != '\n') ++*at;
  return text.substr(start, *at - start);
}

}  // namespace

LoadProbe& SystemLoadProbe() {
  static LinuxLoadProbe probe;
  return probe;
}

std::optional<CpuTimes> ParseProcStat(std::string_view text) {
  std::size_t at = 0;
  if (NextWord(text, &at) != "cpu") return std::nullopt;
  // user nice system idle iowait irq softirq steal: the first four are
  // there on every kernel; those a kernel does not have count as zero.
  std::uint64_t fields[8] = {};
  int read = 0;
  for (; read < 8; ++read) {
    const std::string_view word = NextWord(text, &at);
    if (word.empty()) break;
    const auto value = korvald_util::ParseInteger<std::uint64_t>(word, 0, UINT64_MAX / 16);
    if (!value) return std::nullopt;
    fields[read] = *value;
  }
  if (read < 4) return std::nullopt;
  CpuTimes times;
  for (const std::uint64_t field : fields) times.total += field;
  times.idle = fields[3] + fields[4];
  return times;
}

long ParseMemAvailableKib(std::string_view text) {
  constexpr std::string_view kName = "MemAvailable:";
  for (std::size_t line = 0; line < text.size();) {
    const std::size_t end = std::min(text.find('\n', line), text.size());
    if (text.substr(line, end - line).starts_with(kName)) {
      std::size_t at = line + kName.size();
      const auto value = korvald_util::ParseInteger<long>(NextWord(text, &at), 0, LONG_MAX / 2);
      return value ? *value : -1;
    }
    line = end + 1;
  }
  return -1;
}

}  // namespace korvald_platform
