#include "farm/farm_task.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "farm/farm_files.h"
#include "snapshot/snapshot.h"
#include "util/files.h"
#include "util/numbers.h"
#include "util/spawn.h"

namespace {

using korvald_farm::FrameEnd;
using korvald_farm::ManifestFrame;

void Say(const std::string& line) { std::fprintf(stderr, "korvald task: %s\n", line.c_str()); }

// A requeued task finds the pictures its first run finished: they are not
// rendered again. A picture the frame is to replace is not one of them.
bool Complete_Already(const ManifestFrame& frame) {
  struct stat info;
  return frame.expected_size > 0 && stat(frame.picture_file.c_str(), &info) == 0 &&
         S_ISREG(info.st_mode) && info.st_size == frame.expected_size &&
         (frame.replaces.empty() || korvald_util::FileIdentity(frame.picture_file) != frame.replaces);
}

std::string Host_Name() {
  char name[korvald_farm::kMaxHostName + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "?";
  return name;
}

// Bounded, so that no figure overflows (a NaN gives 0).
std::int64_t Microseconds(double seconds) {
  return seconds > 0 ? static_cast<std::int64_t>((seconds < 1e9 ? seconds : 1e9) * 1e6 + 0.5) : 0;
}

// A frame renders only on a snapshot of the run that submitted its task. An
// array left over from an earlier run may start long after that run ended,
// when the same slot holds another frame's snapshot of a later run: its
// pictures would be made from another frame's variable files. Empty when
// the snapshot is the run's; otherwise why the frame is not rendered.
std::string Foreign_Snapshot(const ManifestFrame& frame, const std::string& run) {
  std::string marked, error;
  if (!Read_Snapshot_Run(frame.snapshot, &marked, &error))
    return "not rendered: " + error + "; this task renders only on snapshots of run " + run;
  if (marked == run) return {};
  return "not rendered: snapshot " + frame.snapshot + " is of run " + marked + ", not of run " + run +
         " that submitted this task";
}

FrameEnd Render(const ManifestFrame& frame) {
  // As a local run starts it: drive C: is the frame's snapshot, POVRAYOPT
  // is the run's, everything else is the task's environment.
  korvald_util::Command command;
  command.program = frame.program;
  command.arguments = frame.arguments;
  command.environment = {"KORVALD_ROOT=" + frame.snapshot, "POVRAYOPT=" + frame.options};
  command.input_from_null = true;
  command.output = korvald_util::Redirect::ToFile(frame.log);
  command.errors = korvald_util::Redirect::ToOutput();
  // A folder that cannot be made shows in the failed open of the log.
  (void)korvald_util::MakeFoldersFor(frame.log);
  const korvald_util::Ending ending = korvald_util::Run(command);
  // What the renderer used goes back to korvald, which records it.
  FrameEnd end{frame.frame, "exited", ending.code, Host_Name(), Microseconds(ending.wall_seconds),
               Microseconds(ending.user_seconds + ending.system_seconds),
               static_cast<std::int64_t>(std::time(nullptr))};
  switch (ending.how) {
    case korvald_util::Ending::How::Exited:
      return end;
    case korvald_util::Ending::How::Signalled:
      end.how = "signalled";
      return end;
    case korvald_util::Ending::How::NotRedirected:
      Say(ending.failure);
      break;
    case korvald_util::Ending::How::NotStarted:
      Say(frame.picture + ": " + ending.failure);
      break;
    case korvald_util::Ending::How::Lost:
      break;
  }
  return {frame.frame, "not-started", ending.code};
}

// The node this task runs on: Slurm's name for it, or else the host's.
std::string This_Node() {
  if (const char* named = std::getenv("SLURMD_NODENAME"); named != nullptr && korvald_farm::IsNodeName(named))
    return named;
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return {};
  std::string name(host);
  name = name.substr(0, name.find('.'));
  return korvald_farm::IsNodeName(name) ? name : std::string();
}

// Written under another name and renamed: korvald never reads half a status.
// The name is this task's own (node and process), since a task that a lost
// node still runs may write its status while its requeued self does too.
bool Write_Status(const std::string& path, const std::string& text, const std::string& node) {
  const std::string partial = path + ".part-" + node + "-" + std::to_string(getpid());
  // On a shared file system the rename must not overtake the data.
  if (const auto written = korvald_util::WriteFile(partial, text, korvald_util::Sync::ToDisk);
      !written.ok()) {
    Say(written.error);
    return false;
  }
  if (rename(partial.c_str(), path.c_str()) != 0) {
    Say("rename(" + partial + ", " + path + "): " + std::strerror(errno));
    return false;
  }
  return true;
}

std::optional<long long> Read_Number(const char* name, long long high) {
  const char* text = std::getenv(name);
  if (text == nullptr) return std::nullopt;
  return korvald_util::ParseInteger<long long>(text, 0, high);
}

}  // namespace

int Farm_Task_Main(std::string_view manifest_path) {
  const std::string path(manifest_path);
  const auto job = Read_Number("SLURM_ARRAY_JOB_ID", std::numeric_limits<long long>::max());
  const auto task = Read_Number("SLURM_ARRAY_TASK_ID", 1000000000);
  if (!job || !task) {
    Say("SLURM_ARRAY_JOB_ID and SLURM_ARRAY_TASK_ID must name an array task");
    return 2;
  }
  const korvald_util::Result<std::string> text = korvald_util::ReadFile(path);
  if (!text.ok()) {
    Say(text.error);
    return 2;
  }
  const korvald_farm::ManifestResult read = korvald_farm::ParseManifest(*text.value);
  if (!read.error.empty()) {
    Say(path + ": " + read.error);
    return 2;
  }
  std::vector<FrameEnd> ends;
  bool all_ok = true;
  for (const ManifestFrame& frame : read.manifest.frames) {
    if (frame.task != *task) continue;
    const std::string foreign = Foreign_Snapshot(frame, read.manifest.run);
    if (!foreign.empty()) Say(frame.picture + ": " + foreign);
    const FrameEnd end = !foreign.empty()         ? FrameEnd{frame.frame, "not-started", ESTALE}
                         : Complete_Already(frame) ? FrameEnd{frame.frame, "exited", 0}
                                                   : Render(frame);
    Say(frame.picture + ": " + end.how + " " + std::to_string(end.code) + ", log " + frame.log);
    all_ok = all_ok && end.how == "exited" && end.code == 0;
    ends.push_back(end);
  }
  const std::string status = korvald_farm::TaskStatusPath(read.manifest.root, read.manifest.job_name,
                                                           *job, static_cast<int>(*task));
  const std::string node = This_Node();
  if (!Write_Status(status, korvald_farm::FormatStatus(ends, node), node)) return 1;
  return all_ok ? 0 : 1;
}
