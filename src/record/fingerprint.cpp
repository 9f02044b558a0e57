#include "record/fingerprint.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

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
    // The folder's own record of each entry's kind spares a stat of every
    // file; a file system that does not keep it is asked.
    unsigned char type = entry->d_type;
    struct stat link_info, info;
    if (type == DT_UNKNOWN) {
      if (lstat(path.c_str(), &link_info) != 0) continue;  // gone meanwhile
      type = S_ISDIR(link_info.st_mode) ? DT_DIR : S_ISREG(link_info.st_mode) ? DT_REG
             : S_ISLNK(link_info.st_mode)                                      ? DT_LNK
                                                                               : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      if (depth + 1 >= Max_Folder_Depth) {
        error = "opendir(" + path + "): folders nested deeper than " +
                std::to_string(Max_Folder_Depth);
      } else {
        error = List_Into(path, prefix + name + "/", depth + 1, names);
      }
      continue;
    }
    // A link to an ordinary file is read as the file, as the renderer does.
    if (type == DT_LNK && (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))) continue;
    if (type != DT_REG && type != DT_LNK) continue;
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
  Builder(const Fingerprint_Inputs& inputs, Project_View& view)
      : inputs_(inputs), view_(view), by_folded_(view.By_Folded_Name()) {
    shapes_.reserve(inputs.Head_Shapes.size() + inputs.Script_Output.size());
    for (const Named_Bytes& shape : inputs.Head_Shapes) shapes_.emplace_back(Folded(shape.Name), &shape.Bytes);
    // What the frame's own script wrote is the surest shape of its files:
    // it stands last, and the last of a name wins.
    for (const Named_Bytes& output : inputs.Script_Output) shapes_.emplace_back(Folded(output.Name), &output.Bytes);
  }

  Fingerprint_Result Run() {
    Fingerprint_Result result;
    const Folder_Listing& listing = view_.Listing();
    if (!listing.error.empty()) return Failed(listing.error);

    // (d) first: it may fail, and the rest is cheap.
    const auto scene = by_folded_.find(Folded(inputs_.Scene_File));
    if (scene == by_folded_.end())
      return Failed("open(" + view_.Folder() + "/" + inputs_.Scene_File +
                    "): no such file in the project folder");
    std::vector<File> pending;
    for (const std::string& name : scene->second) pending.push_back({&scene->first, &name});
    while (!pending.empty() && !every_file_) {
      const File file = pending.back();
      pending.pop_back();
      if (hashes_.count(file.name) != 0) continue;
      const Include_Scan* includes = nullptr;
      if (!Read_Project_File(file, &includes)) return Failed(error_);
      if (includes->Computed) every_file_ = true;
      for (const std::string& include : includes->Names) Resolve(include, &pending);
    }
    if (every_file_)
      for (const auto& [folded, names] : by_folded_)
        for (const std::string& name : names)
          if (hashes_.count(&name) == 0 && !Read_Project_File({&folded, &name}, nullptr)) return Failed(error_);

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
    hash.Add_Number(hashes_.size());
    // By upper-case name, then by name: the order of the folder's index.
    for (const auto& [folded, names] : by_folded_)
      for (const std::string& name : names) {
        const auto reached = hashes_.find(&name);
        if (reached == hashes_.end()) continue;
        hash.Add_Field(folded);
        hash.Add_Hash(reached->second);
        result.Files.push_back(name);
      }
    result.Fingerprint = hash.Digest();
    result.Every_File = every_file_;
    return result;
  }

 private:
  // A file of the folder's index: its upper-case name and its name.
  struct File {
    const std::string* folded;
    const std::string* name;
  };

  static Fingerprint_Result Failed(std::string error) {
    Fingerprint_Result result;
    result.error = std::move(error);
    return result;
  }

  // The project files an #include name can stand for. POV-Ray also tries
  // the name with ".inc" when it has no extension; both count when both
  // are there.
  void Resolve(const std::string& include, std::vector<File>* found) const {
    std::string name = Folded(include);
    while (name.substr(0, 2) == "./") name.erase(0, 2);
    const std::size_t slash = name.rfind('/');
    const bool bare = name.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos;
    for (int candidate = 0; candidate < (bare ? 2 : 1); ++candidate) {
      const auto entry = by_folded_.find(candidate == 0 ? name : name + ".INC");
      if (entry == by_folded_.end()) continue;
      for (const std::string& each : entry->second) found->push_back({&entry->first, &each});
    }
  }

  const std::string* Shape_Of(const std::string& folded) const {
    for (auto shape = shapes_.rbegin(); shape != shapes_.rend(); ++shape)
      if (shape->first == folded) return shape->second;
    return nullptr;
  }

  // Hashes one file of the folder into hashes_; with `includes`, points it
  // at the file's #include directives.
  bool Read_Project_File(const File& file, const Include_Scan** includes) {
    const std::string* shape = Shape_Of(*file.folded);
    // A variable file changes with every frame: only what lies behind its
    // head counts. Its head may include files too (STRUC's does): the
    // renderer reads them.
    const File_Includes_Result& read =
        shape != nullptr ? view_.Body(*file.name, *shape) : view_.Whole(*file.name, includes != nullptr);
    if (!read.error.empty()) {
      error_ = read.error;
      return false;
    }
    hashes_[file.name] = read.Hash;
    if (includes != nullptr) *includes = &read.Includes;
    return true;
  }

  const Fingerprint_Inputs& inputs_;
  Project_View& view_;
  std::vector<std::pair<std::string, const std::string*>> shapes_;  // by upper-case name
  const std::map<std::string, std::vector<std::string>>& by_folded_;
  // The files reached, by their name in the index (which stays put).
  std::map<const std::string*, Hash128> hashes_;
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

Project_View::Project_View(std::string folder, File_Hash_Cache& cache, bool kept)
    : folder_(std::move(folder)), cache_(cache), kept_(kept) {}

const Folder_Listing& Project_View::Listing() {
  if (!listed_) listing_ = List_Project_Files(folder_);
  listed_ = true;
  return listing_;
}

const std::map<std::string, std::vector<std::string>>& Project_View::By_Folded_Name() {
  if (!indexed_)
    for (const std::string& name : Listing().Names) by_folded_[Folded(name)].push_back(name);
  indexed_ = true;
  return by_folded_;
}

const File_Includes_Result& Project_View::Whole(const std::string& name, bool scan) {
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

const File_Includes_Result& Project_View::Body(const std::string& name, const std::string& shape) {
  const auto [found, fresh] = texts_.try_emplace(name);
  Text& text = found->second;
  if (fresh) {
    text.Read.error = Read_Whole(folder_ + "/" + name, &text.Bytes);
    if (text.Read.error.empty()) text.Read.Includes = Scan_Includes(text.Bytes);
  }
  if (!text.Read.error.empty()) return text.Read;
  std::size_t body_offset;
  if (kept_) {
    const auto [offset, unknown] = text.Offsets.try_emplace(Head_Shape_Key(shape));
    if (unknown) offset->second = Variable_File_Body_Offset(text.Bytes, shape);
    body_offset = offset->second;
  } else {
    body_offset = Variable_File_Body_Offset(text.Bytes, shape);
  }
  const auto [body, unseen] = text.Bodies.try_emplace(body_offset);
  if (unseen) {
    body->second.Hash = Hash_Bytes(std::string_view(text.Bytes).substr(body_offset));
    body->second.Includes = text.Read.Includes;
  }
  return body->second;
}

Fingerprint_Result Build_Fingerprint(const Fingerprint_Inputs& inputs, Project_View& view) {
  return Builder(inputs, view).Run();
}

Fingerprint_Result Build_Fingerprint(const Fingerprint_Inputs& inputs,
                                     const std::string& project_folder, File_Hash_Cache& cache) {
  Project_View view(project_folder, cache, false);
  return Build_Fingerprint(inputs, view);
}
