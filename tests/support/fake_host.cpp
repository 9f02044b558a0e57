#include "support/fake_host.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

std::string Key(const std::string& dos_path) {
  std::string key;
  for (char c : dos_path) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  while (key.size() > 3 && key.back() == '\\') key.pop_back();
  return key;
}

}  // namespace

std::string Picture_Path(int width, const std::string& scene, int frame) {
  char path[64];
  std::snprintf(path, sizeof path, "C:\\BASE%04d\\%s\\%s%03d.TGA", width, scene.c_str(),
                scene.c_str(), frame);
  return path;
}

FakeHost::FakeHost() {
  SetCurrentHost(this);
  SetCurrentRunner(this);
}
FakeHost::~FakeHost() {
  SetCurrentHost(nullptr);
  SetCurrentRunner(nullptr);
}

void FakeHost::AddFolder(const std::string& dos_path) { folders_.insert(Key(dos_path)); }

void FakeHost::AddFile(const std::string& dos_path, const std::string& content) {
  files_[Key(dos_path)] = content;
}

bool FakeHost::Exists(const std::string& dos_path) const {
  return files_.count(Key(dos_path)) != 0 || folders_.count(Key(dos_path)) != 0 ||
         refusals_.count(Key(dos_path)) != 0;
}

void FakeHost::AddOddEntry(const std::string& dos_path, Odd_Kind kind) {
  const char* what = kind == Odd_Kind::Fifo            ? "a FIFO"
                     : kind == Odd_Kind::Device        ? "a device"
                     : kind == Odd_Kind::Socket        ? "a socket"
                                                       : "a symbolic link";
  refusals_[Key(dos_path)] = std::string(what) + ", not an ordinary file";
}

void FakeHost::MakeReadOnly(const std::string& dos_path) {
  refusals_[Key(dos_path)] = "Permission denied";
}

void FakeHost::AddCaseTwins(const std::string& folder, const std::vector<std::string>& names) {
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  std::string reason = std::to_string(sorted.size()) + " files in the folder differ only in letter case:";
  for (std::size_t i = 0; i < sorted.size(); ++i) reason += (i == 0 ? " " : ", ") + sorted[i];
  const std::string path = folder + "\\" + names.at(0);
  if (files_.count(Key(path)) == 0) AddFile(path, "");
  refusals_[Key(path)] = reason;
}

std::string FakeHost::Content(const std::string& dos_path) const {
  const auto found = files_.find(Key(dos_path));
  return found == files_.end() ? std::string() : found->second;
}

void FakeHost::AddProject(const std::vector<std::string>& sources) {
  AddFolder("C:\\BASE\\QTX");
  AddFile("C:\\ART\\POV\\POVRAY.EXE", "renderer");
  for (const auto& scene : sources) AddFile("C:\\BASE\\QTX\\" + scene + ".POV", "");
}

void FakeHost::AddTargets(int width, const std::vector<std::string>& scenes) {
  char folder[32];
  std::snprintf(folder, sizeof folder, "C:\\BASE%04d", width);
  AddFolder(folder);
  for (const auto& scene : scenes) AddFolder(std::string(folder) + "\\" + scene);
}

int FakeHost::FindFirst(const char* dos_path, ffblk* block, int attrib) {
  const std::string key = Key(dos_path);
  std::memset(block, 0, sizeof *block);
  if (const auto file = files_.find(key); file != files_.end()) {
    block->ff_fsize = static_cast<long>(file->second.size());
    return 0;
  }
  if ((attrib & FA_DIREC) && folders_.count(key)) {
    block->ff_attrib = FA_DIREC;
    return 0;
  }
  return -1;
}

int FakeHost::OpenExisting(const char* dos_path, std::string* refusal) {
  opened.push_back(dos_path);
  const std::string key = Key(dos_path);
  std::string why_not;
  if (const auto refused = refusals_.find(key); refused != refusals_.end())
    why_not = refused->second;
  else if (folders_.count(key) != 0)
    why_not = "a folder, not an ordinary file";
  if (refusal != nullptr) *refusal = why_not;
  if (!why_not.empty() || files_.count(key) == 0) return -1;
  handles_[next_handle_] = {key};
  ++open_files;
  if (open_files > max_open_files) max_open_files = open_files;
  return next_handle_++;
}

long FakeHost::WriteAt(int handle, long offset, const void* data, std::size_t count,
                       std::string* error) {
  const auto open = handles_.find(handle);
  if (open == handles_.end() || offset < 0) {
    if (error) *error = open == handles_.end() ? "Bad file descriptor" : "Invalid argument";
    return -1;
  }
  ++writes;
  std::string& file = files_[open->second.key];
  std::size_t allowed = count;
  const bool limited = !short_write_file.empty() && open->second.key == Key(short_write_file);
  if (limited) {
    const long room = short_write_limit - offset;
    allowed = room <= 0 ? 0 : std::min(count, static_cast<std::size_t>(room));
  }
  const std::size_t at = static_cast<std::size_t>(offset);
  if (file.size() < at + allowed) file.resize(at + allowed);
  file.replace(at, allowed, static_cast<const char*>(data), allowed);
  if (allowed < count && error) *error = "File too large";
  return static_cast<long>(allowed);
}

long FakeHost::ReadHead(int handle, void* out, std::size_t capacity, std::string* error) {
  const auto open = handles_.find(handle);
  if (open == handles_.end()) {
    if (error) *error = "Bad file descriptor";
    return -1;
  }
  const std::string& file = files_[open->second.key];
  const std::size_t count = std::min(capacity, file.size());
  std::memcpy(out, file.data(), count);
  return static_cast<long>(count);
}

void FakeHost::Close(int handle) {
  if (handles_.erase(handle)) --open_files;
}

void FakeHost::PutEnv(const char* entry) { environment = entry; }

bool FakeHost::StartCommand(int token, const Command_Request& request, Command_End* end) {
  Spawn spawn{request.dos_program, {}, environment};
  for (int i = 0; request.argv[i] != nullptr; ++i) spawn.arguments.push_back(request.argv[i]);
  spawns.push_back(spawn);
  if (!Exists(request.dos_program)) {
    *end = Command_End{token, Command_End::How::Not_Started, 2};
    return false;
  }
  if (on_spawn) on_spawn(spawn);
  running.push_back({token, spawns.size() - 1});
  return true;
}

// The picture appears when the render ends, as a real one's does.
bool FakeHost::WaitForCommand(Command_End* end, int) {
  if (running.empty()) return false;
  const std::size_t index = finish_next ? finish_next(running) : 0;
  const Running_Render render = running[index];
  running.erase(running.begin() + static_cast<long>(index));
  const Spawn& spawn = spawns[render.spawn];
  *end = Command_End{render.token, Command_End::How::Exited, renderer_exit};
  if (cancelled) {
    end->how = Command_End::How::Signalled;
    end->code = 15;
    return true;
  }
  for (const auto& argument : spawn.arguments)
    if (argument.rfind("+O", 0) == 0 && picture_size >= 0)
      AddFile(argument.substr(2), std::string(static_cast<std::size_t>(picture_size), 'p'));
  return true;
}

void FakeHost::CancelAll() { cancelled = true; }

bool FakeHost::KeyWaiting() {
  const std::size_t poll = static_cast<std::size_t>(key_polls++);
  return poll < keys.size() && keys[poll];
}

void FakeHost::Print(const char* text, std::size_t length) { console.append(text, length); }

void FakeHost::PrintError(const std::string& line) { errors.push_back(line); }
