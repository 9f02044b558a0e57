#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos_path.h"
#include "platform/linux_host.h"

namespace {

// What an entry is when it is not an ordinary file.
const char* Kind_Of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder, not an ordinary file";
  if (S_ISFIFO(mode)) return "a FIFO, not an ordinary file";
  if (S_ISLNK(mode)) return "a symbolic link, not an ordinary file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not an ordinary file";
  if (S_ISSOCK(mode)) return "a socket, not an ordinary file";
  return "not an ordinary file";
}

// Why open failed on an entry; empty when there is none.
std::string Open_Refusal(int open_errno, const std::string& host_path) {
  if (open_errno == ENOENT || open_errno == ENOTDIR) return "";
  if (open_errno == ELOOP || open_errno == EISDIR || open_errno == ENXIO ||
      open_errno == ENODEV || open_errno == EOPNOTSUPP) {
    // Only the message is taken from this look; the open has already failed.
    struct stat info;
    if (lstat(host_path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return Kind_Of(info.st_mode);
  }
  return std::strerror(open_errno);
}

}  // namespace

int LinuxHost::OpenExisting(const char* dos_path, std::string* refusal) {
  if (refusal != nullptr) refusal->clear();
  const auto host_path = MapDosPath(root_, dos_path);
  if (!host_path) return -1;
  // No O_CREAT and no O_TRUNC: a missing file stays missing, and the bytes
  // behind the rewritten head stay. O_NOFOLLOW keeps the head out of a file
  // that a link points to, O_NONBLOCK keeps a FIFO from holding the run, and
  // O_NOCTTY keeps a terminal device from becoming ours.
  int fd;
  do {
    fd = open(host_path->c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (refusal != nullptr) *refusal = Open_Refusal(errno, *host_path);
    return -1;
  }
  // The kind of what was opened, not of what the name pointed to a moment
  // earlier.
  struct stat info;
  std::string why_not;
  if (fstat(fd, &info) != 0)
    why_not = std::strerror(errno);
  else if (!S_ISREG(info.st_mode))
    why_not = Kind_Of(info.st_mode);
  else if (info.st_nlink > 1)
    // A head written here would change the file under its other names too,
    // wherever they stand.
    why_not = "a file with " + std::to_string(info.st_nlink) +
              " hard links, not one; writing it would change its other names too";
  else if (const auto variants = CaseVariants(*host_path); variants.size() > 1) {
    why_not = std::to_string(variants.size()) + " files in the folder differ only in letter case:";
    for (std::size_t i = 0; i < variants.size(); ++i)
      why_not += (i == 0 ? " " : ", ") + variants[i];
  }
  if (!why_not.empty()) {
    close(fd);
    if (refusal != nullptr) *refusal = why_not;
    return -1;
  }
  if (fd == 0) {
    // Handle 0 means "no file open": move a descriptor that took the place of
    // a closed standard input.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
    if (moved < 0 && refusal != nullptr) *refusal = std::strerror(errno);
    close(fd);
    fd = moved;
  }
  return fd < 0 ? -1 : fd;
}

long LinuxHost::ReadHead(int handle, void* out, std::size_t capacity, std::string* error) {
  char* bytes = static_cast<char*>(out);
  std::size_t done = 0;
  // pread leaves the position alone: the writes go on from where they were.
  while (done < capacity) {
    const ssize_t got = pread(handle, bytes + done, capacity - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (error != nullptr) *error = std::strerror(errno);
      return -1;
    }
    if (got == 0) break;  // the end of the file
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

long LinuxHost::WriteAt(int handle, long offset, const void* data, std::size_t count,
                        std::string* error) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t written = pwrite(handle, bytes + done, count - done,
                                   static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (error != nullptr) *error = written < 0 ? std::strerror(errno) : "no progress";
      break;
    }
    done += static_cast<std::size_t>(written);
  }
  return static_cast<long>(done);
}

void LinuxHost::Close(int handle) { close(handle); }
