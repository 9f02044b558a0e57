// How many frames go into each array task when KORVALD_FARM_CHUNK is auto.
// A task costs the cluster a few tenths of a second to start and end, so
// tasks aim at a few tens of seconds of frames; but a batch is spread over
// every task the cluster runs at once, and a scene whose frames have no
// time yet starts with tasks of one frame, which start fast and tell it.
// Pure functions; the farm dispatcher feeds them.
#pragma once

#include <vector>

#include "farm/farm_files.h"

namespace korvald_farm {

// The length of task aimed at, in seconds of its frames' renders.
inline constexpr double kTaskGoalSeconds = 30;
// Without times, tasks grow from one frame to this many, one more every
// second task.
inline constexpr int kUntimedChunk = 4;

struct ChunkInputs {
  // Wall seconds of finished frames of the scene at the run's size: this
  // run's, or the render record's where this run has none.
  std::vector<double> frame_seconds;
  int frames = 0;                // frames of the scene to cut into tasks now
  int untimed_tasks_before = 0;  // tasks of the scene cut before it had a time
  // Tasks the cluster runs at once: the throttle, else the most seen
  // running; 0: not known.
  int task_slots = 0;
  int max_chunk = kMaxChunk;
};

// The tasks' sizes in order; they add up to `frames`.
std::vector<int> TaskSizes(const ChunkInputs& inputs);

}  // namespace korvald_farm
