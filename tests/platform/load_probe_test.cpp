// The readers of /proc behind --jobs=auto, on texts as the kernel writes them.
#include <gtest/gtest.h>

#include "platform/load_probe.h"

namespace {

using korvald_platform::CpuTimes;
using korvald_platform::ParseMemAvailableKib;
using korvald_platform::ParseProcStat;

TEST(LoadProbe, ProcStatFirstLine) {
  struct Case {
    const char* text;
    std::optional<CpuTimes> times;
  } cases[] = {
      // user nice system idle iowait irq softirq steal guest guest_nice
      {"cpu  296504 126936 44874 82777 878 0 322 607 0 0\ncpu0 149505 62480 21193 42694 206 0 54 307 0 0\n",
       CpuTimes{296504 + 126936 + 44874 + 82777 + 878 + 0 + 322 + 607, 82777 + 878}},
      // An old kernel's four fields.
      {"cpu 10 20 30 40\n", CpuTimes{100, 40}},
      {"cpu0 1 2 3 4 5 6 7 8\n", std::nullopt},
      {"cpu 1 2 3\n", std::nullopt},
      {"cpu 1 2 x 4 5\n", std::nullopt},
      {"cpu 1 2 -3 4\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseProcStat(c.text), c.times) << c.text;
}

TEST(LoadProbe, MemAvailable) {
  EXPECT_EQ(ParseMemAvailableKib("MemTotal:       24684236 kB\nMemFree:        21762816 kB\n"
                                 "MemAvailable:   24160980 kB\nBuffers:          123 kB\n"),
            24160980);
  EXPECT_EQ(ParseMemAvailableKib("MemTotal:       24684236 kB\nMemFree:        21762816 kB\n"), -1);
  EXPECT_EQ(ParseMemAvailableKib("MemAvailable:   lots kB\n"), -1);
  EXPECT_EQ(ParseMemAvailableKib("XMemAvailable: 5 kB\nMemAvailable: 7 kB"), 7);
}

}  // namespace
