// Frames into array tasks, and tasks into arrays the cluster accepts.
#include <algorithm>
#include <string>
#include <vector>

#include "farm/tasks.h"

namespace korvald_farm {

namespace {

// "" when every frame is a frame that one task may render.
std::string Check_Frames(const std::vector<int>& frames) {
  std::vector<int> sorted = frames;
  std::sort(sorted.begin(), sorted.end());
  if (!sorted.empty() && sorted.front() < 0) return "frame " + std::to_string(sorted.front()) + " is negative";
  const auto repeated = std::adjacent_find(sorted.begin(), sorted.end());
  if (repeated != sorted.end()) return "frame " + std::to_string(*repeated) + " is listed twice";
  return {};
}

}  // namespace

ChunksResult CutFrames(const std::vector<int>& frames, const std::vector<int>& sizes) {
  if (std::string error = Check_Frames(frames); !error.empty()) return {{}, error};
  ChunksResult result;
  std::size_t first = 0;
  for (const int size : sizes) {
    if (size < 1 || static_cast<std::size_t>(size) > frames.size() - first)
      return {{}, "a task of " + std::to_string(size) + " frames does not fit the " +
                      std::to_string(frames.size()) + " frames"};
    result.tasks.emplace_back(frames.begin() + static_cast<std::ptrdiff_t>(first),
                              frames.begin() + static_cast<std::ptrdiff_t>(first + static_cast<std::size_t>(size)));
    first += static_cast<std::size_t>(size);
  }
  if (first != frames.size())
    return {{}, "the tasks hold " + std::to_string(first) + " of " + std::to_string(frames.size()) + " frames"};
  return result;
}

ChunksResult ChunkFrames(const std::vector<int>& frames, int chunk_size) {
  if (chunk_size < 1) return {{}, "chunk size " + std::to_string(chunk_size) + " is below 1"};
  if (std::string error = Check_Frames(frames); !error.empty()) return {{}, error};
  ChunksResult result;
  const auto size = static_cast<std::size_t>(chunk_size);
  for (std::size_t first = 0; first < frames.size(); first += size) {
    const std::size_t count = std::min(size, frames.size() - first);
    result.tasks.emplace_back(frames.begin() + static_cast<std::ptrdiff_t>(first),
                              frames.begin() + static_cast<std::ptrdiff_t>(first + count));
  }
  return result;
}

ArraysResult SplitIntoArrays(int task_count, long max_array_size) {
  if (task_count < 0) return {{}, "task count " + std::to_string(task_count) + " is negative"};
  if (max_array_size < 1)
    return {{}, "the cluster takes no job arrays (MaxArraySize=" +
                    std::to_string(max_array_size) + ")"};
  ArraysResult result;
  for (int first = 0; first < task_count;) {
    // Compared in long: MaxArraySize may exceed what an int holds.
    const int count = static_cast<int>(std::min<long>(task_count - first, max_array_size));
    result.arrays.push_back({first, count});
    first += count;
  }
  return result;
}

TextResult ArrayIndexText(int task_count, std::optional<int> throttle) {
  if (task_count < 1) return {{}, "an array needs at least one task, not " + std::to_string(task_count)};
  if (throttle && *throttle < 1)
    return {{}, "throttle " + std::to_string(*throttle) + " is below 1"};
  std::string text = task_count == 1 ? "0" : "0-" + std::to_string(task_count - 1);
  if (throttle) text += "%" + std::to_string(*throttle);
  return {text, {}};
}

}  // namespace korvald_farm
