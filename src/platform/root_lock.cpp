#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "layout/root_layout.h"
#include "platform/dos_path.h"
#include "platform/linux_host.h"

namespace {

constexpr int Lock_Grace_Milliseconds = 1000;

// The process that holds a lock on the file, from the kernel's lock table;
// 0 when it cannot be told (another namespace, say).
long Lock_Holder(const struct stat& locked) {
  std::ifstream locks("/proc/locks");
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%lu", major(locked.st_dev),
                minor(locked.st_dev), static_cast<unsigned long>(locked.st_ino));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, file;
    long pid = 0;
    if (fields >> number >> kind >> mode >> access >> pid >> file && kind == "FLOCK" &&
        file == wanted)
      return pid;
  }
  return 0;
}

}  // namespace

bool LinuxHost::LockRoot(std::string* why) {
  // The project folder is what two runs would fight over; a root without
  // one is locked as a whole.
  std::string folder = MapDosPath(root_, Project_Folder).value_or(root_);
  struct stat info;
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) folder = root_;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Nothing can be rendered without the folder; the run says so itself.
  if (fd < 0) return true;
  // A run that was just killed may still be going away: a renderer it was
  // starting holds the lock until its exec. Such a holder is given a moment.
  for (int waited = 0; waited < Lock_Grace_Milliseconds; waited += 50) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;  // held until the process ends
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    usleep(50000);
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  const int error = errno;
  if (error != EWOULDBLOCK) {
    close(fd);
    return true;  // a file system without locks: nothing to keep runs apart
  }
  fstat(fd, &info);
  close(fd);
  const long holder = Lock_Holder(info);
  *why = "root " + RootFolder() + " is in use by another run" +
         (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string()) +
         "; wait for it to end or stop it";
  return false;
}

std::string LinuxHost::RootFolder() {
  char resolved[PATH_MAX];
  if (realpath(root_.c_str(), resolved) == nullptr) return {};
  return resolved;
}

bool LinuxHost::ErrorsOnTerminal() { return isatty(STDERR_FILENO); }
