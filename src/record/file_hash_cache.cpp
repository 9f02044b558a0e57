#include "record/file_hash_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

std::string Failure(const char* call, const std::string& path, int error) {
  return std::string(call) + "(" + path + "): " + std::strerror(error);
}

File_Identity Identity_Of(const struct stat& info) {
  File_Identity id;
  id.Device = static_cast<std::uint64_t>(info.st_dev);
  id.Inode = static_cast<std::uint64_t>(info.st_ino);
  id.Size = static_cast<std::uint64_t>(info.st_size);
  id.Mtime_Ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  return id;
}

std::int64_t Now_Ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

File_Hash_Result File_Hash_Cache::Hash(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return {{}, Failure("stat", path, errno)};
  const auto found = entries_.find(path);
  if (found != entries_.end() && found->second.Id == Identity_Of(info))
    return {found->second.Hash, ""};
  File_Includes_Result read = Read(path, false);
  return {read.Hash, std::move(read.error)};
}

File_Includes_Result File_Hash_Cache::Hash_And_Includes(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return {{}, {}, Failure("stat", path, errno)};
  const auto found = entries_.find(path);
  if (found != entries_.end() && found->second.Scanned &&
      found->second.Id == Identity_Of(info))
    return {found->second.Hash, found->second.Includes, ""};
  return Read(path, true);
}

File_Includes_Result File_Hash_Cache::Read(const std::string& path, bool scan) {
  File_Includes_Result result;
  const std::int64_t started = Now_Ns();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.error = Failure("open", path, errno);
    return result;
  }
  struct stat before, after;
  if (fstat(fd, &before) != 0) {
    result.error = Failure("fstat", path, errno);
    close(fd);
    return result;
  }
  if (!S_ISREG(before.st_mode)) {
    result.error = "open(" + path + "): not an ordinary file";
    close(fd);
    return result;
  }
  ++reads_;
  Hash_Stream hash;
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      result.error = Failure("read", path, errno);
      close(fd);
      return result;
    }
    if (got == 0) break;
    const std::string_view piece(buffer, static_cast<std::size_t>(got));
    hash.Add(piece);
    if (scan) text.append(piece);
  }
  const bool stable = fstat(fd, &after) == 0 &&
                      Identity_Of(before) == Identity_Of(after);
  close(fd);
  result.Hash = hash.Digest();
  if (scan) result.Includes = Scan_Includes(text);

  // Only a file that stood still while it was read, and had done so for a
  // while before, is known by its stat alone next time.
  const File_Identity id = Identity_Of(before);
  if (stable && id.Mtime_Ns < started - Racy_Margin_Ns)
    entries_[path] = Entry{id, result.Hash, scan, result.Includes};
  else
    entries_.erase(path);
  return result;
}
