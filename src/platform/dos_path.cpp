#include "platform/dos_path.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace {

long directory_scans = 0;

bool EntryExists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The first name in `folder`, in byte order, that equals `name` without regard
// to case; empty when there is none.
std::string FindCaseVariant(const std::string& folder, const std::string& name) {
  ++directory_scans;
  std::string best;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return best;
  while (const dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name.c_str()) != 0) continue;
    if (best.empty() || best.compare(entry->d_name) > 0) best = entry->d_name;
  }
  closedir(dir);
  return best;
}

}  // namespace

std::string KorvaldRoot() {
  const char* root = std::getenv("KORVALD_ROOT");
  if (root != nullptr && root[0] != '\0') return root;
  return ".";
}

std::optional<std::string> MapDosPath(std::string_view root,
                                      std::string_view dos_path) {
  if (dos_path.size() < 2 || dos_path[1] != ':' ||
      (dos_path[0] != 'C' && dos_path[0] != 'c'))
    return std::nullopt;

  std::string host(root.empty() ? "." : root);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  // Once a component is missing, nothing below it can exist: stop looking.
  bool folder_exists = true;

  std::string_view rest = dos_path.substr(2);
  while (!rest.empty()) {
    const std::size_t cut = rest.find_first_of("\\/");
    const std::string component(rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (component.empty() || component == ".") continue;
    if (component == ".." || component.find('\0') != std::string::npos)
      return std::nullopt;

    std::string candidate = host + "/" + component;
    if (folder_exists && !EntryExists(candidate)) {
      const std::string variant = FindCaseVariant(host, component);
      if (variant.empty())
        folder_exists = false;
      else
        candidate = host + "/" + variant;
    }
    host = std::move(candidate);
  }
  return host;
}

std::vector<std::string> CaseVariants(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : host_path.substr(0, slash == 0 ? 1 : slash);
  const std::string name = host_path.substr(slash == std::string::npos ? 0 : slash + 1);
  std::vector<std::string> variants;
  ++directory_scans;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return variants;
  while (const dirent* entry = readdir(dir))
    if (strcasecmp(entry->d_name, name.c_str()) == 0) variants.emplace_back(entry->d_name);
  closedir(dir);
  std::sort(variants.begin(), variants.end());
  return variants;
}

long DirectoryScanCount() { return directory_scans; }
