#include "farm/farm_task.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "farm/farm_files.h"
#include "render/frame_dispatcher.h"
#include "snapshot/snapshot.h"

extern char** environ;

namespace {

using korvald_farm::FrameEnd;
using korvald_farm::ManifestFrame;

void Say(const std::string& line) { std::fprintf(stderr, "korvald task: %s\n", line.c_str()); }

// A requeued task finds the pictures its first run finished: they are not
// rendered again.
bool Complete_Already(const ManifestFrame& frame) {
  struct stat info;
  return frame.expected_size > 0 && stat(frame.picture_file.c_str(), &info) == 0 &&
         S_ISREG(info.st_mode) && info.st_size == frame.expected_size;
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
  FrameEnd end{frame.frame, "not-started", 0};
  // As a local run starts it: drive C: is the frame's snapshot, POVRAYOPT
  // is the run's, everything else is the task's environment.
  std::vector<std::string> own = {"KORVALD_ROOT=" + frame.snapshot, "POVRAYOPT=" + frame.options};
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::strncmp(*entry, "KORVALD_ROOT=", 13) != 0 && std::strncmp(*entry, "POVRAYOPT=", 10) != 0)
      environment.push_back(*entry);
  for (std::string& entry : own) environment.push_back(entry.data());
  environment.push_back(nullptr);
  std::vector<char*> arguments;
  for (const std::string& argument : frame.arguments) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);

  Make_Folders_For(frame.log);
  const int log = open(frame.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log < 0) {
    end.code = errno;
    Say("open(" + frame.log + "): " + std::strerror(errno));
    return end;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, log, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);
  pid_t child = 0;
  const int error = posix_spawn(&child, frame.program.c_str(), &actions, nullptr, arguments.data(),
                                environment.data());
  posix_spawn_file_actions_destroy(&actions);
  close(log);
  if (error != 0) {
    end.code = error;
    Say(frame.picture + ": posix_spawn(" + frame.program + "): " + std::strerror(error));
    return end;
  }
  int status = 0;
  pid_t got;
  do {
    got = waitpid(child, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got != child) {
    end.code = errno;
    return end;
  }
  if (WIFEXITED(status)) {
    end.how = "exited";
    end.code = WEXITSTATUS(status);
  } else {
    end.how = "signalled";
    end.code = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return end;
}

// Written under another name and renamed: korvald never reads half a status.
bool Write_Status(const std::string& path, const std::string& text) {
  const std::string partial = path + ".part";
  const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    Say("open(" + partial + "): " + std::strerror(errno));
    return false;
  }
  bool ok = true;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      Say("write(" + partial + "): " + std::strerror(wrote == 0 ? EIO : errno));
      ok = false;
    } else {
      done += static_cast<std::size_t>(wrote);
    }
  }
  // On a shared file system the rename must not overtake the data.
  if (ok && fsync(fd) != 0) {
    Say("fsync(" + partial + "): " + std::strerror(errno));
    ok = false;
  }
  close(fd);
  if (ok && rename(partial.c_str(), path.c_str()) != 0) {
    Say("rename(" + partial + ", " + path + "): " + std::strerror(errno));
    ok = false;
  }
  return ok;
}

bool Read_Number(const char* name, long long* value) {
  const char* text = std::getenv(name);
  if (text == nullptr || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtoll(text, &end, 10);
  return errno == 0 && *end == '\0';
}

}  // namespace

int Farm_Task_Main(std::string_view manifest_path) {
  const std::string path(manifest_path);
  long long job = 0, task = 0;
  if (!Read_Number("SLURM_ARRAY_JOB_ID", &job) || !Read_Number("SLURM_ARRAY_TASK_ID", &task) ||
      task > 1000000000) {
    Say("SLURM_ARRAY_JOB_ID and SLURM_ARRAY_TASK_ID must name an array task");
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Say("open(" + path + "): " + std::strerror(errno));
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const korvald_farm::ManifestResult read = korvald_farm::ParseManifest(text.str());
  if (!read.error.empty()) {
    Say(path + ": " + read.error);
    return 2;
  }
  std::vector<FrameEnd> ends;
  bool all_ok = true;
  for (const ManifestFrame& frame : read.manifest.frames) {
    if (frame.task != task) continue;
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
                                                           job, static_cast<int>(task));
  if (!Write_Status(status, korvald_farm::FormatStatus(ends))) return 1;
  return all_ok ? 0 : 1;
}
