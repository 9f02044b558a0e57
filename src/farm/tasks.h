// Frames cut into array tasks, and the tasks into arrays that the cluster
// takes. Pure functions; every error comes back as a value.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvald_farm {

struct ChunksResult {
  std::vector<std::vector<int>> tasks;  // task i renders tasks[i], in order
  std::string error;
};

// Cuts the frames, in the order they should be rendered, into tasks of
// `chunk_size` consecutive frames; the last may be shorter. A frame listed
// twice would be rendered by two tasks into the same picture at once, so it
// is an error, as is a negative frame or a chunk size below 1.
ChunksResult ChunkFrames(const std::vector<int>& frames, int chunk_size);

// The same with a size for each task, in order; the sizes must add up to
// the frames.
ChunksResult CutFrames(const std::vector<int>& frames, const std::vector<int>& sizes);

// Slurm's MaxArraySize when the cluster cannot be asked.
inline constexpr long kDefaultMaxArraySize = 1001;

// A run of consecutive tasks submitted as one array: array index i is task
// first_task + i.
struct ArrayPart {
  int first_task = 0;
  int task_count = 0;
  bool operator==(const ArrayPart&) const = default;
};

struct ArraysResult {
  std::vector<ArrayPart> arrays;
  std::string error;
};

// Array indices must stay below MaxArraySize, so no array may hold more
// than that many tasks. MaxArraySize 0 means the cluster takes no arrays.
ArraysResult SplitIntoArrays(int task_count, long max_array_size);

struct TextResult {
  std::string text;
  std::string error;
};

// The value of sbatch's --array for `task_count` tasks: "0-K", or "0-K%T"
// with at most `throttle` tasks running at once.
TextResult ArrayIndexText(int task_count, std::optional<int> throttle);

}  // namespace korvald_farm
