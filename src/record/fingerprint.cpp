#include "record/fingerprint.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "record/head_region.h"
#include "record/include_scanner.h"

namespace {

// Deep enough for any project; a loop of bind mounts stops here.
constexpr int Max_Folder_Depth = 16;
constexpr std::size_t Max_Project_Files = 100000;

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '\\') c = '/';
  }
  return folded;
}

std::string Failure(const char* call, const std::string& path, int error) {
  return std::string(call) + "(" + path + "): " + std::strerror(error);
}

std::string List_Into(const std::string& folder, const std::string& prefix, int depth,
                      std::vector<std::string>* names) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return Failure("opendir", folder, errno);
  std::string error;
  while (error.empty()) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) error = Failure("readdir", folder, errno);
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat link_info, info;
    if (lstat(path.c_str(), &link_info) != 0) continue;  // gone meanwhile
    if (S_ISDIR(link_info.st_mode)) {
      if (depth + 1 >= Max_Folder_Depth) {
        error = "opendir(" + path + "): folders nested deeper than " +
                std::to_string(Max_Folder_Depth);
      } else {
        error = List_Into(path, prefix + name + "/", depth + 1, names);
      }
      continue;
    }
    // A link to an ordinary file is read as the file, as the renderer does.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (names->size() >= Max_Project_Files)
      error = "readdir(" + folder + "): more than " + std::to_string(Max_Project_Files) + " files";
    else
      names->push_back(prefix + name);
  }
  closedir(dir);
  return error;
}

std::string Read_Whole(const std::string& path, std::string* text) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failure("open", path, errno);
  text->clear();
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      return Failure("read", path, error);
    }
    if (got == 0) break;
    text->append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return "";
}

class Builder {
 public:
  Builder(const Fingerprint_Inputs& inputs, Project_View& view) : inputs_(inputs), view_(view) {
    for (const Named_Bytes& shape : inputs.Head_Shapes) shapes_[Folded(shape.Name)] = &shape.Bytes;
    // What the frame's own script wrote is the surest shape of its files.
    for (const Named_Bytes& output : inputs.Script_Output) shapes_[Folded(output.Name)] = &output.Bytes;
  }

  Fingerprint_Result Run() {
    Fingerprint_Result result;
    const Folder_Listing& listing = view_.Listing();
    if (!listing.error.empty()) return Failed(listing.error);
    for (const std::string& name : listing.Names) by_folded_[Folded(name)].push_back(name);

    // (d) first: it may fail, and the rest is cheap.
    const auto scene = by_folded_.find(Folded(inputs_.Scene_File));
    if (scene == by_folded_.end())
      return Failed("open(" + view_.Folder() + "/" + inputs_.Scene_File +
                    "): no such file in the project folder");
    std::vector<std::string> pending(scene->second.begin(), scene->second.end());
    while (!pending.empty() && !every_file_) {
      const std::string name = pending.back();
      pending.pop_back();
      if (!reached_.insert(name).second) continue;
      Include_Scan includes;
      if (!Read_Project_File(name, &includes)) return Failed(error_);
      if (includes.Computed) every_file_ = true;
      for (const std::string& include : includes.Names)
        for (const std::string& found : Resolve(include)) pending.push_back(found);
    }
    if (every_file_)
      for (const std::string& name : listing.Names)
        if (!reached_.count(name) && !Read_Project_File(name, nullptr)) return Failed(error_);

    std::vector<std::string> files(reached_.begin(), reached_.end());
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
      const std::string fa = Folded(a), fb = Folded(b);
      return fa != fb ? fa < fb : a < b;
    });

    Hash_Stream hash;
    hash.Add_Field("KORVALD frame fingerprint 1");
    hash.Add_Number(inputs_.Script_Output.size());
    for (const Named_Bytes& output : inputs_.Script_Output) {
      hash.Add_Field(output.Name);
      hash.Add_Field(output.Bytes);
    }
    hash.Add_Number(inputs_.Arguments.size());
    for (const std::string& argument : inputs_.Arguments) hash.Add_Field(argument);
    hash.Add_Field(inputs_.Options);
    hash.Add_Hash(inputs_.Renderer);
    hash.Add_Number(every_file_ ? 1 : 0);
    hash.Add_Number(files.size());
    for (const std::string& name : files) {
      hash.Add_Field(Folded(name));
      hash.Add_Hash(hashes_[name]);
    }
    result.Fingerprint = hash.Digest();
    result.Files = std::move(files);
    result.Every_File = every_file_;
    return result;
  }

 private:
  static Fingerprint_Result Failed(std::string error) {
    Fingerprint_Result result;
    result.error = std::move(error);
    return result;
  }

  // The project files an #include name can stand for. POV-Ray also tries
  // the name with ".inc" when it has no extension; both count when both
  // are there.
  std::vector<std::string> Resolve(const std::string& include) const {
    std::string name = Folded(include);
    while (name.substr(0, 2) == "./") name.erase(0, 2);
    std::vector<std::string> found;
    std::vector<std::string> candidates = {name};
    const std::size_t slash = name.rfind('/');
    if (name.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos)
      candidates.push_back(name + ".INC");
    for (const std::string& candidate : candidates) {
      const auto entry = by_folded_.find(candidate);
      if (entry != by_folded_.end()) found.insert(found.end(), entry->second.begin(), entry->second.end());
    }
    return found;
  }

  // Hashes one file of the folder into hashes_; with `includes`, scans it.
  bool Read_Project_File(const std::string& name, Include_Scan* includes) {
    reached_.insert(name);
    const auto shape = shapes_.find(Folded(name));
    // A variable file changes with every frame: only what lies behind its
    // head counts. Its head may include files too (STRUC's does): the
    // renderer reads them.
    File_Includes_Result read = shape != shapes_.end() ? view_.Body(name, *shape->second)
                                                       : view_.Whole(name, includes != nullptr);
    if (!read.error.empty()) {
      error_ = std::move(read.error);
      return false;
    }
    hashes_[name] = read.Hash;
    if (includes != nullptr) *includes = std::move(read.Includes);
    return true;
  }

  const Fingerprint_Inputs& inputs_;
  Project_View& view_;
  std::map<std::string, const std::string*> shapes_;
  std::map<std::string, std::vector<std::string>> by_folded_;
  std::set<std::string> reached_;
  std::map<std::string, Hash128> hashes_;
  bool every_file_ = false;
  std::string error_;
};

}  // namespace

Folder_Listing List_Project_Files(const std::string& folder) {
  Folder_Listing listing;
  listing.error = List_Into(folder, "", 0, &listing.Names);
  std::sort(listing.Names.begin(), listing.Names.end());
  return listing;
}

Project_View::Project_View(std::string folder, File_Hash_Cache& cache)
    : folder_(std::move(folder)), cache_(cache) {}

const Folder_Listing& Project_View::Listing() {
  if (!listed_) listing_ = List_Project_Files(folder_);
  listed_ = true;
  return listing_;
}

File_Includes_Result Project_View::Whole(const std::string& name, bool scan) {
  Whole_File& file = wholes_[name];
  if (file.Known && (file.Scanned || !scan)) return file.Read;
  const std::string path = folder_ + "/" + name;
  if (scan) {
    file.Read = cache_.Hash_And_Includes(path);
  } else {
    File_Hash_Result hashed = cache_.Hash(path);
    file.Read = {hashed.Hash, {}, std::move(hashed.error)};
  }
  file.Known = true;
  file.Scanned = scan;
  return file.Read;
}

File_Includes_Result Project_View::Body(const std::string& name, const std::string& shape) {
  const auto [found, fresh] = texts_.try_emplace(name);
  Text& text = found->second;
  if (fresh) {
    text.error = Read_Whole(folder_ + "/" + name, &text.Bytes);
    if (text.error.empty()) text.Includes = Scan_Includes(text.Bytes);
  }
  File_Includes_Result result;
  result.error = text.error;
  if (!result.error.empty()) return result;
  result.Includes = text.Includes;
  const std::size_t body = Variable_File_Body_Offset(text.Bytes, shape);
  const auto [hash, unseen] = text.Bodies.try_emplace(body);
  if (unseen) hash->second = Hash_Bytes(std::string_view(text.Bytes).substr(body));
  result.Hash = hash->second;
  return result;
}

Fingerprint_Result Build_Fingerprint(const Fingerprint_Inputs& inputs, Project_View& view) {
  return Builder(inputs, view).Run();
}

Fingerprint_Result Build_Fingerprint(const Fingerprint_Inputs& inputs,
                                     const std::string& project_folder, File_Hash_Cache& cache) {
  Project_View view(project_folder, cache);
  return Build_Fingerprint(inputs, view);
}
