#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace korvald_util {

Result<std::string> ReadFile(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return SystemError("open", path, errno);
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error_number = errno;
      close(fd);
      return SystemError("read", path, error_number);
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return content;
}

Result<void> WriteFile(const std::string& path, std::string_view bytes, Sync sync) {
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return SystemError("open", path, errno);
  Result<void> result;
  for (std::size_t done = 0; result.ok() && done < bytes.size();) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0)
      result = SystemError("write", path, wrote == 0 ? EIO : errno);
    else
      done += static_cast<std::size_t>(wrote);
  }
  if (result.ok() && sync == Sync::ToDisk && fsync(fd) != 0)
    result = SystemError("fsync", path, errno);
  // A file system may report a failed write only here (NFS does).
  if (close(fd) != 0 && result.ok() && errno != EINTR) result = SystemError("close", path, errno);
  return result;
}

namespace {

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes one folder; one that is there already is fine.
Result<void> MakeFolder(const std::string& folder) {
  if (mkdir(folder.c_str(), 0755) == 0) return {};
  const int error_number = errno;
  if (IsFolder(folder)) return {};
  return SystemError("mkdir", folder, error_number);
}

}  // namespace

Result<void> MakeFolders(const std::string& folder) {
  // Each folder on the way, from the top; a leading '/' is the root itself.
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    if (folder[slash - 1] == '/') continue;  // "a//b"
    if (Result<void> made = MakeFolder(folder.substr(0, slash)); !made.ok()) return made;
  }
  if (!folder.empty() && folder.back() == '/') return {};
  return MakeFolder(folder);
}

Result<void> MakeFoldersFor(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos || slash == 0) return {};
  return MakeFolders(file.substr(0, slash));
}

std::string FileIdentity(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return {};
  char text[128];
  std::snprintf(text, sizeof text, "%llu:%llu:%lld:%lld.%09ld",
                static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino),
                static_cast<long long>(info.st_size), static_cast<long long>(info.st_mtim.tv_sec),
                static_cast<long>(info.st_mtim.tv_nsec));
  return text;
}

}  // namespace korvald_util
