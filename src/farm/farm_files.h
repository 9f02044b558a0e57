// The files between korvald and its array tasks on the cluster: the
// manifest korvald writes before submitting an array (which frames each task
// renders, and exactly how), and the status file a task writes at its end
// (how each of its frames ended). Both are read on another machine, so every
// field is written with its length: no path or option can break a record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvald_farm {

// One frame as its task renders it.
struct ManifestFrame {
  int task = 0;        // array index of the task that renders it
  int frame = 0;       // number of the frame in the submitting run
  std::string picture;        // DOS path, for messages
  std::string picture_file;   // host path in the real root
  long expected_size = -1;    // a picture of this size counts complete; -1: unknown
  std::string snapshot;       // drive C: of the renderer
  std::string log;            // host file for the renderer's output
  std::string program;        // host path of the renderer
  std::string options;        // POVRAYOPT
  std::vector<std::string> arguments;  // argument 0 included
  // The picture complete before that this frame renders again (its
  // Picture_Identity); "" for a missing one. A requeued task skips only a
  // complete picture that is not this one.
  std::string replaces;
  bool operator==(const ManifestFrame&) const = default;
};

struct Manifest {
  std::string root;
  std::string job_name;
  std::vector<ManifestFrame> frames;
  // The identity of the run that wrote it: its tasks render only on
  // snapshots marked with it (snapshot/snapshot.h).
  std::string run;
  bool operator==(const Manifest&) const = default;
};

std::string FormatManifest(const Manifest& manifest);

struct ManifestResult {
  Manifest manifest;
  std::string error;
};
ManifestResult ParseManifest(std::string_view text);

// How one frame of a task ended: "exited" with the code, "signalled" with
// the signal, "not-started" with the errno; and, for a frame the task
// rendered, what its renderer used, where and when (which also sizes the
// next tasks).
struct FrameEnd {
  FrameEnd() = default;
  FrameEnd(int frame_, std::string how_, int code_, std::string host_ = {},
           std::int64_t wall_microseconds_ = 0, std::int64_t cpu_microseconds_ = 0,
           std::int64_t ended_at_ = 0)
      : frame(frame_), how(std::move(how_)), code(code_), host(std::move(host_)),
        wall_microseconds(wall_microseconds_), cpu_microseconds(cpu_microseconds_),
        ended_at(ended_at_) {}
  int frame = 0;
  std::string how;
  int code = 0;
  // Empty when the task did not run the renderer (a requeued task found the
  // picture) or the status file is of the first version, without times.
  std::string host;
  std::int64_t wall_microseconds = 0;
  std::int64_t cpu_microseconds = 0;  // user and system, the renderer's children included
  std::int64_t ended_at = 0;          // seconds since the epoch
  bool operator==(const FrameEnd&) const = default;
};

// The longest host name a status may give (a DNS name has at most 253).
inline constexpr std::size_t kMaxHostName = 255;

// Writes the second version; ParseStatus reads the first (without host and
// times) too. `node`: the node the task ran on, a node name or "".
std::string FormatStatus(const std::vector<FrameEnd>& ends, std::string_view node = {});

struct StatusResult {
  std::vector<FrameEnd> ends;
  std::string node;  // the node the task ran on; "" when it did not say
  std::string error;
};
StatusResult ParseStatus(std::string_view text);

// A node's name as it may stand in a file name: 1 to 64 letters, digits,
// '.', '_' and '-', not starting with '.' or '-'.
bool IsNodeName(std::string_view name);

// The status file of array task `task` of job `job`: next to its log.
std::string TaskStatusPath(std::string_view root, std::string_view job_name, std::int64_t job,
                           int task);
// The task's own log on `node`, as sbatch's --output names it: a task
// requeued onto another node writes a log of its own there.
std::string TaskLogPath(std::string_view root, std::string_view job_name, std::int64_t job,
                        int task, std::string_view node);

// Frames per array task from KORVALD_FARM_CHUNK: a number from 1 to
// kMaxChunk, or kAutoChunk for "auto", the default (null or empty); -1 for
// anything else.
inline constexpr int kAutoChunk = 0;
inline constexpr int kMaxChunk = 1000;
int ChunkFromEnvironment(const char* text);

}  // namespace korvald_farm
