#include "snapshot/snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <strings.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/dos_path.h"
#include "scenes/scene_catalogue.h"

namespace {

// A mark longer than this is no mark of KORVALD's.
constexpr std::size_t Longest_Run_Identity = 255;
// Foreign entries named in the line that refuses a run.
constexpr std::size_t Foreign_Names_Told = 3;

std::string Failed(const char* call, const std::string& path) {
  return std::string(call) + "(" + path + "): " + std::strerror(errno);
}

std::string Base_Name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name as one line can show it.
std::string Printable(const std::string& name) {
  std::string shown = name;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return shown;
}

const char* Kind_Of(mode_t mode) {
  if (S_ISREG(mode)) return "a file";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "a device";
}

// The names Snapshot_Root gives: a slot number as std::to_string writes it.
bool Is_Slot_Name(const char* name) {
  const std::size_t length = std::strlen(name);
  if (length == 0 || length > 9 || (name[0] == '0' && length > 1)) return false;
  return std::all_of(name, name + length, [](char c) { return c >= '0' && c <= '9'; });
}

bool Is_Variable_File(const char* name) {
  for (const char* variable : Variable_File_Names)
    if (strcasecmp(name, variable) == 0) return true;
  return false;
}

// The entries of a folder but "." and "..", in byte order.
bool Entries(const std::string& folder, std::vector<std::string>* names, std::string* error) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    *error = Failed("opendir", folder);
    return false;
  }
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names->push_back(entry->d_name);
    errno = 0;
  }
  const bool ok = errno == 0;
  if (!ok) *error = Failed("readdir", folder);
  closedir(dir);
  std::sort(names->begin(), names->end());
  return ok;
}

int Remove_Entry(const char* path, const struct stat*, int type, struct FTW*) {
  return (type == FTW_DP ? rmdir(path) : unlink(path)) == 0 || errno == ENOENT ? 0 : -1;
}

// Removes a tree; links are removed, never followed.
bool Remove_Tree(const std::string& path, std::string* error) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT || (*error = Failed("lstat", path), false);
  if (nftw(path.c_str(), Remove_Entry, 16, FTW_DEPTH | FTW_PHYS) != 0) {
    *error = Failed("remove", path);
    return false;
  }
  return true;
}

enum class Made_By { Nobody, Korvald, Someone_Else, Unknown };

// Whether `name` in the snapshots folder is a slot of KORVALD: a folder
// with a slot's name that carries the mark, or an empty one.
Made_By Who_Made(const std::string& snapshots, const std::string& name, std::string* error) {
  const std::string slot = snapshots + "/" + name;
  struct stat info;
  if (lstat(slot.c_str(), &info) != 0) {
    if (errno == ENOENT) return Made_By::Nobody;
    *error = Failed("lstat", slot);
    return Made_By::Unknown;
  }
  if (!S_ISDIR(info.st_mode) || !Is_Slot_Name(name.c_str())) return Made_By::Someone_Else;
  const std::string mark = slot + "/" + Snapshot_Mark_Name;
  if (lstat(mark.c_str(), &info) == 0) return S_ISREG(info.st_mode) ? Made_By::Korvald : Made_By::Someone_Else;
  if (errno != ENOENT) {
    *error = Failed("lstat", mark);
    return Made_By::Unknown;
  }
  std::vector<std::string> inside;
  if (!Entries(slot, &inside, error)) return Made_By::Unknown;
  return inside.empty() ? Made_By::Korvald : Made_By::Someone_Else;
}

// Removes a slot of KORVALD: everything but the mark, then the mark, then
// the folder, so that a removal cut short leaves a slot still known.
bool Remove_Slot(const std::string& slot, std::string* error) {
  std::vector<std::string> inside;
  if (!Entries(slot, &inside, error)) return false;
  for (const std::string& name : inside)
    if (name != Snapshot_Mark_Name && !Remove_Tree(slot + "/" + name, error)) return false;
  const std::string mark = slot + "/" + Snapshot_Mark_Name;
  if (unlink(mark.c_str()) != 0 && errno != ENOENT) {
    *error = Failed("unlink", mark);
    return false;
  }
  if (rmdir(slot.c_str()) != 0 && errno != ENOENT) {
    *error = Failed("rmdir", slot);
    return false;
  }
  return true;
}

// Removes slot `name` of the snapshots folder when KORVALD made it; one
// that is not KORVALD's is left alone and named in `error`.
bool Remove_Own_Slot(const std::string& snapshots, const std::string& name, std::string* error) {
  switch (Who_Made(snapshots, name, error)) {
    case Made_By::Nobody:
      return true;
    case Made_By::Korvald:
      return Remove_Slot(snapshots + "/" + name, error);
    case Made_By::Someone_Else:
      *error = snapshots + "/" + Printable(name) + " was not made by korvald; it is left alone";
      return false;
    case Made_By::Unknown:
      break;
  }
  return false;
}

bool Copy_File(const std::string& from, const std::string& to, std::string* error) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (in < 0) {
    *error = Failed("open", from);
    return false;
  }
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    *error = Failed("open", to);
    close(in);
    return false;
  }
  char buffer[16384];
  bool ok = true;
  for (;;) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = Failed("read", from);
      ok = false;
      break;
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t wrote = write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        if (wrote == 0) errno = EIO;
        *error = Failed("write", to);
        ok = false;
        break;
      }
      done += wrote;
    }
    if (!ok) break;
  }
  close(in);
  if (close(out) != 0 && ok) {
    *error = Failed("close", to);
    ok = false;
  }
  return ok;
}

bool Make_Folder(const std::string& path, std::string* error) {
  if (mkdir(path.c_str(), 0755) == 0) return true;
  *error = Failed("mkdir", path);
  return false;
}

// Fills the folder `into` with links to the entries of `from`, except those
// named in `skip` (taken care of by the caller). Variable files are copied
// instead when `copy_variable_files`.
bool Mirror_Folder(const std::string& from, const std::string& into,
                   const std::vector<std::string>& skip, bool copy_variable_files,
                   std::string* error) {
  DIR* folder = opendir(from.c_str());
  if (folder == nullptr) {
    *error = Failed("opendir", from);
    return false;
  }
  bool ok = true;
  while (const dirent* entry = readdir(folder)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
        std::find(skip.begin(), skip.end(), name) != skip.end())
      continue;
    const std::string source = from + "/" + name;
    const std::string target = into + "/" + name;
    if (copy_variable_files && Is_Variable_File(name)) {
      struct stat info;
      // Only an ordinary file is copied; anything else under a variable
      // file's name was refused by the writer and the frame never renders.
      if (lstat(source.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        if (!Copy_File(source, target, error)) {
          ok = false;
          break;
        }
        continue;
      }
    }
    if (symlink(source.c_str(), target.c_str()) != 0) {
      *error = Failed("symlink", target);
      ok = false;
      break;
    }
  }
  closedir(folder);
  return ok;
}

bool Write_All(int fd, const std::string& text, const std::string& path, std::string* error) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = EIO;
      *error = Failed("write", path);
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

std::string New_Run_Identity() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t random = 0;
  ssize_t got;
  do {
    got = getrandom(&random, sizeof random, 0);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof random)) {
    // Process and start time still tell runs apart; the clock's finer part
    // stands in for the random bits.
    timespec tick{};
    clock_gettime(CLOCK_MONOTONIC, &tick);
    random = static_cast<std::uint64_t>(tick.tv_sec) * 1000000007u + static_cast<std::uint64_t>(tick.tv_nsec);
  }
  char text[96];
  std::snprintf(text, sizeof text, "%ld-%lld.%09ld-%016llx", static_cast<long>(getpid()),
                static_cast<long long>(now.tv_sec), static_cast<long>(now.tv_nsec),
                static_cast<unsigned long long>(random));
  return text;
}

const std::string& Run_Identity() {
  static const std::string identity = New_Run_Identity();
  return identity;
}

bool Mark_Snapshot(const std::string& snapshot, const std::string& run, std::string* error) {
  const std::string mark = snapshot + "/" + Snapshot_Mark_Name;
  const int fd = open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = Failed("open", mark);
    return false;
  }
  bool ok = Write_All(fd, run + "\n", mark, error);
  if (close(fd) != 0 && ok) {
    *error = Failed("close", mark);
    ok = false;
  }
  return ok;
}

bool Read_Snapshot_Run(const std::string& snapshot, std::string* run, std::string* error) {
  const std::string mark = snapshot + "/" + Snapshot_Mark_Name;
  const int fd = open(mark.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = Failed("open", mark);
    return false;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = mark + ": not an ordinary file";
    close(fd);
    return false;
  }
  char text[Longest_Run_Identity + 2];
  std::size_t size = 0;
  while (size < sizeof text) {
    const ssize_t got = read(fd, text + size, sizeof text - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = Failed("read", mark);
      close(fd);
      return false;
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  close(fd);
  // A whole mark is one line; one cut short by a killed run names no run.
  const char* end = static_cast<const char*>(std::memchr(text, '\n', size));
  if (size < 2 || size > Longest_Run_Identity + 1 || end != text + size - 1) {
    *error = mark + ": no whole mark of a run";
    return false;
  }
  run->assign(text, size - 1);
  return true;
}

std::string Take_Snapshot(const std::string& root, int slot, const std::string& run,
                          std::string* error) {
  const std::string snapshots = Snapshot_Folder(root);
  const std::string snapshot = Snapshot_Root(root, slot);
  if (!Remove_Own_Slot(snapshots, Base_Name(snapshot), error)) return {};
  if (mkdir(snapshots.c_str(), 0755) != 0 && errno != EEXIST) {
    *error = Failed("mkdir", snapshots);
    return {};
  }
  // The project folder as the renderer would find it, spelled as it is.
  const auto project = MapDosPath(root, Project_Folder);
  const auto base = MapDosPath(root, "C:\\BASE");
  if (!project || !base) {
    *error = "no project folder under " + root;
    return {};
  }
  const std::string base_name = Base_Name(*base);
  const std::string project_name = Base_Name(*project);
  // The mark first: whatever a killed run leaves of this slot is known.
  if (!Make_Folder(snapshot, error) || !Mark_Snapshot(snapshot, run, error)) return {};
  if (!Mirror_Folder(root, snapshot, {base_name, Snapshot_Mark_Name}, false, error)) return {};
  // The snapshots folder itself is linked too: harmless, and skipping it
  // would need its spelling. Remove that link so nothing loops.
  unlink((snapshot + "/" + Snapshot_Folder_Name).c_str());
  const std::string base_copy = snapshot + "/" + base_name;
  if (!Make_Folder(base_copy, error) || !Mirror_Folder(*base, base_copy, {project_name}, false, error))
    return {};
  const std::string project_copy = base_copy + "/" + project_name;
  if (!Make_Folder(project_copy, error) || !Mirror_Folder(*project, project_copy, {}, true, error))
    return {};
  return snapshot;
}

bool Remove_Snapshot(const std::string& root, int slot, std::string* error) {
  return Remove_Own_Slot(Snapshot_Folder(root), std::to_string(slot), error);
}

bool Remove_All_Snapshots(const std::string& root, std::string* error) {
  const std::string snapshots = Snapshot_Folder(root);
  struct stat info;
  if (lstat(snapshots.c_str(), &info) != 0) return errno == ENOENT || (*error = Failed("lstat", snapshots), false);
  if (!S_ISDIR(info.st_mode)) {
    *error = snapshots + " is " + Kind_Of(info.st_mode) +
             ", not a folder: korvald keeps its snapshots there; move it elsewhere";
    return false;
  }
  std::vector<std::string> names, own, foreign;
  if (!Entries(snapshots, &names, error)) return false;
  for (const std::string& name : names) {
    switch (Who_Made(snapshots, name, error)) {
      case Made_By::Nobody:
        break;
      case Made_By::Korvald:
        own.push_back(name);
        break;
      case Made_By::Someone_Else:
        foreign.push_back(Printable(name));
        break;
      case Made_By::Unknown:
        return false;
    }
  }
  // Everything is looked at before anything goes: a folder that is not all
  // KORVALD's is left exactly as it is.
  if (foreign.size() == 1) {
    *error = snapshots + " holds " + foreign[0] +
             ", which korvald did not make: korvald keeps its snapshots there; move " + foreign[0] +
             " elsewhere";
    return false;
  }
  if (!foreign.empty()) {
    std::string listed;
    for (std::size_t index = 0; index < foreign.size() && index < Foreign_Names_Told; ++index)
      listed += (index == 0 ? "" : ", ") + foreign[index];
    if (foreign.size() > Foreign_Names_Told) listed += ", ...";
    *error = snapshots + " holds " + std::to_string(foreign.size()) +
             " entries korvald did not make (" + listed +
             "): korvald keeps its snapshots there; move them elsewhere";
    return false;
  }
  for (const std::string& name : own)
    if (!Remove_Slot(snapshots + "/" + name, error)) return false;
  return true;
}
