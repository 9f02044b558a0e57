// Groundwork for rendering on a Slurm cluster: the frames are cut into array
// tasks, the arrays are sized to what the cluster allows, and sbatch gets a
// plain argument vector. Everything here is pure: the caller runs the
// commands and hands their output in, and every error comes back as a value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvald_farm {

// --- KORVALD_SBATCH_ARGS -------------------------------------------------

struct WordsResult {
  std::vector<std::string> words;
  std::string error;  // empty on success
};

// Splits the text into words as a POSIX shell does: blanks separate words;
// single quotes keep everything; double quotes keep everything but a
// backslash before $ ` " \ or a newline; an unquoted backslash keeps the next
// character. Nothing is expanded, and nothing is ever run. An unterminated
// quote, or an unquoted operator character (| & ; < > ( )) that a shell would
// have read as something else, is an error.
WordsResult SplitShellWords(std::string_view text);

// One word quoted so that a POSIX shell reads it back unchanged.
std::string QuoteForShell(std::string_view word);

// --- Frames into array tasks ---------------------------------------------

struct ChunksResult {
  std::vector<std::vector<int>> tasks;  // task i renders tasks[i], in order
  std::string error;
};

// Cuts the frames, in the order they should be rendered, into tasks of
// `chunk_size` consecutive frames; the last may be shorter. A frame listed
// twice would be rendered by two tasks into the same picture at once, so it
// is an error, as is a negative frame or a chunk size below 1.
ChunksResult ChunkFrames(const std::vector<int>& frames, int chunk_size);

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

// --- What the cluster says -------------------------------------------------

struct ClusterLimits {
  long max_array_size = 0;
  long min_job_age_seconds = 0;  // how long a finished job stays in squeue
};

struct LimitsResult {
  ClusterLimits limits;
  std::string error;
};

// Reads MaxArraySize and MinJobAge from the output of `scontrol show config`
// ("MaxArraySize            = 1001", "MinJobAge               = 300 sec").
LimitsResult ParseClusterLimits(std::string_view scontrol_output);

// The job name of every array submitted for one root: the same for the same
// root, so that a later run finds the arrays of a killed one with squeue.
// `real_root` is the root's real path (symbolic links resolved), so two
// spellings of one folder share the name.
std::string JobNameForRoot(std::string_view real_root);

// The --format to give `squeue --name=<job name> --noheader`, matching
// ParseQueue. Run squeue with SLURM_BITSTR_LEN=0 in its environment, or it
// cuts long lists of pending tasks.
inline constexpr std::string_view kQueueFormat = "%i|%T";

// Tasks first, first + step, ... up to last ("1-47:2" in squeue).
struct TaskRange {
  int first = 0;
  int last = 0;
  int step = 1;
  bool operator==(const TaskRange&) const = default;
};

// One line of squeue: an array's pending tasks ("123_[4-9,12,20-30:5%2]"), one of its
// tasks ("123_7"), or a job that is no array ("124", no tasks).
struct QueuedJob {
  std::int64_t job_id = 0;
  std::vector<TaskRange> tasks;
  std::optional<int> throttle;
  std::string state;  // PENDING, RUNNING, COMPLETING, ...
  bool operator==(const QueuedJob&) const = default;
};

struct QueueResult {
  std::vector<QueuedJob> jobs;
  std::string error;
};

// Reads squeue output in kQueueFormat; blank lines are skipped.
QueueResult ParseQueue(std::string_view squeue_output);

// --- The sbatch command line -----------------------------------------------

struct SbatchRequest {
  std::string root;      // the root's host path; the logs go to <root>/LOG/farm
  std::string job_name;  // from JobNameForRoot
  int task_count = 0;    // tasks in this array
  std::optional<int> throttle;
  std::vector<std::string> user_arguments;  // KORVALD_SBATCH_ARGS, split
  std::vector<std::string> command;         // program path, then its arguments
};

// Where the task logs go: <root>/LOG/farm. Slurm does not make the folder;
// the caller does, before submitting.
std::string FarmLogFolder(std::string_view root);

struct ArgumentsResult {
  std::vector<std::string> arguments;  // sbatch's, without "sbatch" itself
  std::string error;
};

// The arguments of one sbatch call, to be run without a shell. The task
// command goes in --wrap, quoted word by word: sbatch takes only a script
// that starts with "#!", never a program.
ArgumentsResult SbatchArguments(const SbatchRequest& request);

}  // namespace korvald_farm
