// How busy this machine is, as --jobs=auto reads it: the time every CPU
// spent idle (/proc/stat), the memory that could still be given to new
// processes (/proc/meminfo) and a clock. Behind an interface so that the
// tests can play a machine of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvald_platform {

// Clock ticks of all CPUs together since boot.
struct CpuTimes {
  std::uint64_t total = 0;
  std::uint64_t idle = 0;  // idle and waiting for I/O: time a renderer could have had
  bool operator==(const CpuTimes&) const = default;
};

class LoadProbe {
 public:
  virtual ~LoadProbe() = default;
  // Seconds on a clock that never goes back.
  virtual double Now() = 0;
  virtual int Cores() = 0;
  // Nothing when they cannot be read.
  virtual std::optional<CpuTimes> Cpu() = 0;
  // MemAvailable in KiB; negative when it cannot be read.
  virtual long MemoryAvailableKib() = 0;
};

// The machine korvald runs on.
LoadProbe& SystemLoadProbe();

// The first line of /proc/stat ("cpu  user nice system idle iowait irq
// softirq steal ..."); guest time is already inside user and nice.
std::optional<CpuTimes> ParseProcStat(std::string_view text);
// MemAvailable of /proc/meminfo in KiB, or -1.
long ParseMemAvailableKib(std::string_view text);

}  // namespace korvald_platform
