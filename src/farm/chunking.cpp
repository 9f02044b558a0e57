#include "farm/chunking.h"

#include <algorithm>
#include <cmath>

namespace korvald_farm {

std::vector<int> TaskSizes(const ChunkInputs& in) {
  std::vector<int> sizes;
  if (in.frames <= 0) return sizes;
  const int most = std::max(1, in.max_chunk);
  // Every task the cluster runs at once gets one of this batch, rather
  // than a few long tasks running while the others stand idle.
  const int spread = in.task_slots > 0 ? (in.frames + in.task_slots - 1) / in.task_slots : most;

  std::vector<double> times;
  for (const double seconds : in.frame_seconds)
    if (seconds > 0 && std::isfinite(seconds)) times.push_back(seconds);
  if (times.empty()) {
    // Past this many tasks the growth has reached its end.
    const int grown = 2 * kUntimedChunk;
    for (int left = in.frames, task = std::clamp(in.untimed_tasks_before, 0, grown); left > 0;
         task = std::min(task + 1, grown)) {
      const int size = std::min({kUntimedChunk, 1 + task / 2, spread, most, left});
      sizes.push_back(size);
      left -= size;
    }
    return sizes;
  }
  // The median: one frame that waited on a busy node moves it little.
  std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
  const double frame = times[times.size() / 2];
  const double fitting = std::floor(kTaskGoalSeconds / frame);
  const int chunk = std::max(1, fitting < most ? static_cast<int>(fitting) : most);
  int tasks = (in.frames + chunk - 1) / chunk;
  if (in.task_slots > 0) tasks = std::max(tasks, std::min(in.frames, in.task_slots));
  // Tasks of equal length within one frame: no short task at the end.
  for (int task = 0; task < tasks; ++task)
    sizes.push_back(in.frames / tasks + (task < in.frames % tasks ? 1 : 0));
  return sizes;
}

}  // namespace korvald_farm
