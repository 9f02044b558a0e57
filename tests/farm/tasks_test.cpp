// Frames into array tasks, and tasks into arrays within MaxArraySize.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "farm/tasks.h"

namespace {

using korvald_farm::ArrayIndexText;
using korvald_farm::ArrayPart;
using korvald_farm::ChunkFrames;
using korvald_farm::SplitIntoArrays;
using Tasks = std::vector<std::vector<int>>;

TEST(FarmChunks, KeepsTheRenderOrderAndCutsTheLastTaskShort) {
  struct Case {
    std::vector<int> frames;
    int chunk_size;
    Tasks tasks;
  };
  const std::vector<Case> cases = {
      // Whole seconds first, as the scheduler orders them.
      {{0, 5, 10, 1, 2, 3, 4, 6}, 3, {{0, 5, 10}, {1, 2, 3}, {4, 6}}},
      {{7, 3}, 1, {{7}, {3}}},
      {{2, 0, 1}, 3, {{2, 0, 1}}},
      {{2, 0, 1}, 1000, {{2, 0, 1}}},
      {{}, 4, {}},
  };
  for (const Case& c : cases) {
    const auto result = ChunkFrames(c.frames, c.chunk_size);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.tasks, c.tasks) << "chunk size " << c.chunk_size;
  }
}

TEST(FarmChunks, RejectsWhatWouldRenderAPictureTwiceOrNothing) {
  const std::vector<std::tuple<std::vector<int>, int, std::string>> cases = {
      {{1, 2, 3}, 0, "chunk size 0 is below 1"},
      {{1, 2, 3}, -4, "chunk size -4 is below 1"},
      {{4, 1, 2, 1}, 2, "frame 1 is listed twice"},
      {{3, -1, 0}, 2, "frame -1 is negative"},
  };
  for (const auto& [frames, chunk_size, message] : cases) {
    const auto result = ChunkFrames(frames, chunk_size);
    EXPECT_EQ(result.error, message);
    EXPECT_EQ(result.tasks, Tasks{});
  }
}

TEST(FarmArrays, NoArrayIndexReachesMaxArraySize) {
  struct Case {
    int task_count;
    long max_array_size;
    std::vector<ArrayPart> arrays;
  };
  const std::vector<Case> cases = {
      {0, 1001, {}},
      {1, 1001, {{0, 1}}},
      {1001, 1001, {{0, 1001}}},
      {1002, 1001, {{0, 1001}, {1001, 1}}},
      {2500, 1000, {{0, 1000}, {1000, 1000}, {2000, 500}}},
      {3, 1, {{0, 1}, {1, 1}, {2, 1}}},
      {5, 4000001, {{0, 5}}},
      {7, 5000000000L, {{0, 7}}},
  };
  for (const Case& c : cases) {
    const auto result = SplitIntoArrays(c.task_count, c.max_array_size);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.arrays, c.arrays) << c.task_count << " tasks, MaxArraySize " << c.max_array_size;
  }
}

TEST(FarmArrays, ClusterWithoutArraysOrANegativeCountIsAnError) {
  EXPECT_EQ(SplitIntoArrays(10, 0).error, "the cluster takes no job arrays (MaxArraySize=0)");
  EXPECT_EQ(SplitIntoArrays(10, -1).error, "the cluster takes no job arrays (MaxArraySize=-1)");
  EXPECT_EQ(SplitIntoArrays(-1, 1001).error, "task count -1 is negative");
}

TEST(FarmArrays, IndexTextWithOptionalThrottle) {
  const std::vector<std::tuple<int, std::optional<int>, std::string, std::string>> cases = {
      {1, std::nullopt, "0", ""},
      {2, std::nullopt, "0-1", ""},
      {40, std::nullopt, "0-39", ""},
      {40, 4, "0-39%4", ""},
      {1, 2, "0%2", ""},
      {1001, 1, "0-1000%1", ""},
      {0, std::nullopt, "", "an array needs at least one task, not 0"},
      {40, 0, "", "throttle 0 is below 1"},
      {40, -3, "", "throttle -3 is below 1"},
  };
  for (const auto& [task_count, throttle, text, error] : cases) {
    const auto result = ArrayIndexText(task_count, throttle);
    EXPECT_EQ(result.text, text);
    EXPECT_EQ(result.error, error);
  }
}

}  // namespace
