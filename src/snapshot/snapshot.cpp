#include "snapshot/snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_path.h"
#include "scenes/scene_catalogue.h"

namespace {

std::string Failed(const char* call, const std::string& path) {
  return std::string(call) + "(" + path + "): " + std::strerror(errno);
}

std::string Base_Name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Is_Variable_File(const char* name) {
  for (const char* variable : Variable_File_Names)
    if (strcasecmp(name, variable) == 0) return true;
  return false;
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

// Fills `into` with links to the entries of `from`, except `skip` (a name of
// `from`, taken care of by the caller). Variable files are copied instead
// when `copy_variable_files`.
bool Mirror_Folder(const std::string& from, const std::string& into, const std::string& skip,
                   bool copy_variable_files, std::string* error) {
  if (mkdir(into.c_str(), 0755) != 0) {
    *error = Failed("mkdir", into);
    return false;
  }
  DIR* folder = opendir(from.c_str());
  if (folder == nullptr) {
    *error = Failed("opendir", from);
    return false;
  }
  bool ok = true;
  while (const dirent* entry = readdir(folder)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || skip == name) continue;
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


}  // namespace

std::string Take_Snapshot(const std::string& root, int slot, std::string* error) {
  const std::string snapshots = Snapshot_Folder(root);
  const std::string snapshot = Snapshot_Root(root, slot);
  if (!Remove_Tree(snapshot, error)) return {};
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
  if (!Mirror_Folder(root, snapshot, base_name, false, error)) return {};
  // The snapshots folder itself is linked too: harmless, and skipping it
  // would need its spelling. Remove that link so nothing loops.
  unlink((snapshot + "/" + Snapshot_Folder_Name).c_str());
  if (!Mirror_Folder(*base, snapshot + "/" + base_name, project_name, false, error)) return {};
  if (!Mirror_Folder(*project, snapshot + "/" + base_name + "/" + project_name, "", true, error))
    return {};
  return snapshot;
}

bool Remove_Snapshot(const std::string& root, int slot, std::string* error) {
  return Remove_Tree(Snapshot_Root(root, slot), error);
}

bool Remove_All_Snapshots(const std::string& root, std::string* error) {
  return Remove_Tree(Snapshot_Folder(root), error);
}
