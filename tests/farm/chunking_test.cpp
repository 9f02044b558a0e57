// KORVALD_FARM_CHUNK=auto: the tasks' sizes from the frames' times and the
// tasks the cluster runs at once.
#include <gtest/gtest.h>

#include <vector>

#include "farm/chunking.h"

namespace {

using korvald_farm::ChunkInputs;
using korvald_farm::TaskSizes;

TEST(FarmAutoChunk, TaskSizes) {
  struct Case {
    const char* what;
    ChunkInputs inputs;
    std::vector<int> sizes;
  } cases[] = {
      {"no times: one frame each at first, then one more every second task, up to four",
       {{}, 20, 0, 0}, {1, 1, 2, 2, 3, 3, 4, 4}},
      {"no times, tasks cut before: the growth goes on", {{}, 9, 5, 0}, {3, 4, 2}},
      {"no times, few frames for many tasks at once: single frames", {{}, 6, 6, 16}, {1, 1, 1, 1, 1, 1}},
      {"10 s frames: three to a task of about 30 s", {{10, 9, 11}, 10, 0, 0}, {3, 3, 2, 2}},
      {"0.7 s frames: 42 to a task", {{0.7}, 100, 0, 0}, {34, 33, 33}},
      {"0.7 s frames and 16 tasks at once: spread over all of them",
       {{0.7, 0.7, 0.8}, 100, 0, 16}, {7, 7, 7, 7, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6}},
      {"frames longer than the goal: one each", {{95}, 3, 0, 0}, {1, 1, 1}},
      {"the median: one frame that waited long moves it little", {{1, 1, 60}, 60, 0, 0}, {30, 30}},
      {"times that say nothing count as none", {{0, -1}, 3, 0, 0}, {1, 1, 1}},
      {"the largest chunk holds", {{0.01}, 10, 0, 0, 4}, {4, 3, 3}},
      {"nothing to cut", {{1}, 0, 0, 0}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(TaskSizes(c.inputs), c.sizes) << c.what;
}

}  // namespace
