#include "povray/test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "povray/render_run.h"

extern char** environ;

namespace povray_test {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const std::string& name) {
  std::string pattern = (fs::temp_directory_path() / (name + " XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp(" + pattern + "): " + std::strerror(errno));
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("write(" + path + ") failed");
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void MakeFolders(const std::string& path) { fs::create_directories(path); }

std::vector<std::string> FolderEntries(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string TgaBytes(int width, int height, const TgaShape& shape, long pixel_bytes, int seed) {
  std::string bytes(18, '\0');
  bytes[0] = static_cast<char>(shape.id_length);
  bytes[1] = static_cast<char>(shape.colour_map);
  bytes[2] = static_cast<char>(shape.image_type);
  bytes[12] = static_cast<char>(width & 0xFF);
  bytes[13] = static_cast<char>(width >> 8);
  bytes[14] = static_cast<char>(height & 0xFF);
  bytes[15] = static_cast<char>(height >> 8);
  bytes[16] = static_cast<char>(shape.bits);
  bytes[17] = static_cast<char>(shape.descriptor);
  for (long i = 0; i < pixel_bytes; ++i)
    bytes.push_back(static_cast<char>((i * 7 + seed * 13) & 0xFF));
  return bytes;
}

std::string PlainTga(int width, int height, int seed) {
  return TgaBytes(width, height, TgaShape{}, 3L * width * height, seed);
}

std::string ExtendedTga(int width, int height, int seed) {
  std::string bytes = PlainTga(width, height, seed);
  const std::size_t extension_offset = bytes.size();
  std::string extension(495, '\0');
  extension[0] = static_cast<char>(0xEF);
  extension[1] = 0x01;
  bytes += extension;
  std::string footer(8, '\0');
  for (int i = 0; i < 4; ++i) footer[i] = static_cast<char>((extension_offset >> (8 * i)) & 0xFF);
  footer += "TRUEVISION-XFILE.";
  footer.push_back('\0');
  return bytes + footer;
}

namespace {

const char* const kSteeringVariables[] = {"KORVALD_ROOT", "KORVALD_POVRAY", "POVRAYOPT",
                                          "POVINI"};

std::vector<std::string> ChildEnvironment(const Environment& set) {
  std::map<std::string, std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    entries[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const char* name : kSteeringVariables) entries.erase(name);
  for (const auto& [name, value] : set) {
    if (value)
      entries[name] = *value;
    else
      entries.erase(name);
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : entries) result.push_back(name + "=" + value);
  return result;
}

}  // namespace

pid_t Start(const std::vector<std::string>& argv, const Environment& set,
            const std::string& logs, const std::string& input) {
  const std::vector<std::string> environment = ChildEnvironment(set);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  const std::string out = logs + ".out";
  const std::string err = logs + ".err";
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int result = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0)
    throw std::runtime_error("posix_spawn(" + argv[0] + "): " + std::strerror(result));
  return pid;
}

Finished Wait(pid_t pid, const std::string& logs, double seconds) {
  Finished finished;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    const pid_t ended = waitpid(pid, &finished.status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR)
      throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    if (!finished.timed_out && std::chrono::steady_clock::now() > deadline) {
      finished.timed_out = true;
      kill(pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  finished.output = ReadFile(logs + ".out").value_or("");
  finished.errors = ReadFile(logs + ".err").value_or("");
  return finished;
}

Finished Run(const std::vector<std::string>& argv, const Environment& set,
             const std::string& logs, const std::string& input) {
  return Wait(Start(argv, set, logs, input), logs);
}

bool WaitForFile(const std::string& path, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (access(path.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return access(path.c_str(), F_OK) == 0;
}

std::string RealPovray() {
  std::string error;
  return korvald_povray::FindRenderer(nullptr, std::getenv("PATH"), &error);
}

}  // namespace povray_test
