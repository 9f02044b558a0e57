#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_path.h"
#include "platform/linux_host.h"

int LinuxHost::OpenExisting(const char* dos_path) {
  const auto host_path = MapDosPath(root_, dos_path);
  if (!host_path) return -1;
  // No O_CREAT and no O_TRUNC: a missing file stays missing, and the bytes
  // behind the rewritten head stay.
  int fd;
  do {
    fd = open(host_path->c_str(), O_RDWR | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd == 0) {
    // Handle 0 means "no file open": move a descriptor that took the place of
    // a closed standard input.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
    close(fd);
    fd = moved;
  }
  return fd < 0 ? -1 : fd;
}

long LinuxHost::Write(int handle, const void* data, std::size_t count,
                      std::string* error) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t written = write(handle, bytes + done, count - done);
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
