// Stands at C:\ART\POV\POVRAY.EXE in the tests. Its environment tells it what
// to do:
//   FAKE_RENDERER_LOG   append one line per call: the arguments and POVRAYOPT
//   FAKE_RENDERER_HASH  (with the log) add to that line the name and an
//                       FNV-1a hash of every entry of C:\BASE\QTX as this call
//                       reads it, links followed, in name order
//   FAKE_RENDERER_SIZE  write the "+O" picture with this many bytes (default:
//                       none written)
//   FAKE_RENDERER_EXIT  exit with this code (default 0)
//   FAKE_RENDERER_FAIL_PICTURE  only the pictures of these names (comma
//                       separated, e.g. EARTH005.TGA) fail: they print a few
//                       lines on standard error and exit at once with
//                       FAKE_RENDERER_EXIT (default 1), writing nothing;
//                       every other call exits with 0
//   FAKE_RENDERER_GATE  wait until this file exists before writing the
//                       picture, so that a test decides when frames end
//   FAKE_RENDERER_COPY  copy these variable files (comma separated, names in
//                       C:\BASE\QTX\) into the log after the arguments
//   FAKE_RENDERER_SAY   print this line on standard output
//   FAKE_RENDERER_SLEEP_MS  take this long, half before and half while
//                       writing the picture (in small pieces, so that a kill
//                       can leave a partial one)
// The picture's bytes repeat the clock argument, so that a picture can be
// told from one of another frame.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_path.h"

namespace {

std::string Read_File(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Fnv1a_Hex(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// What this call can read of the project folder, as one log field.
std::string Project_Hashes(const std::string& root) {
  const auto project = MapDosPath(root, "C:\\BASE\\QTX");
  std::vector<std::string> names;
  std::error_code error;
  if (project)
    for (const auto& entry : std::filesystem::directory_iterator(*project, error))
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string field = " files=[";
  for (const std::string& name : names) {
    const std::string path = *project + "/" + name;
    field += name + ":" +
             (std::filesystem::is_regular_file(path, error) ? Fnv1a_Hex(Read_File(path)) : "not-a-file") +
             " ";
  }
  return field + "]";
}

bool Listed(const char* list, const std::string& name) {
  std::stringstream names(list);
  for (std::string listed; std::getline(names, listed, ',');)
    if (listed == name) return true;
  return false;
}

// Renderers of several frames append to one log at once: each call's record
// goes out in one write so that records never interleave.
void Append(const char* path, const std::string& record) {
  const int log = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) return;
  if (write(log, record.data(), record.size()) != static_cast<ssize_t>(record.size()))
    std::fprintf(stderr, "fake renderer: short write to %s\n", path);
  close(log);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string root = KorvaldRoot();
  std::string picture;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "+O", 2) == 0) picture = argv[i] + 2;

  if (const char* log_path = std::getenv("FAKE_RENDERER_LOG")) {
    std::ostringstream log;
    log << "argv0=[" << (argc > 0 ? argv[0] : "") << "]";
    for (int i = 1; i < argc; ++i) log << " " << argv[i];
    const char* options = std::getenv("POVRAYOPT");
    log << " POVRAYOPT=[" << (options ? options : "(unset)") << "]";
    if (std::getenv("FAKE_RENDERER_HASH") != nullptr) log << Project_Hashes(root);
    log << "\n";
    if (const char* copies = std::getenv("FAKE_RENDERER_COPY")) {
      std::stringstream names(copies);
      std::string name;
      while (std::getline(names, name, ',')) {
        const auto path = MapDosPath(root, "C:\\BASE\\QTX\\" + name);
        log << "--- " << name << "\n" << (path ? Read_File(*path) : "") << "\n";
      }
    }
    Append(log_path, log.str());
  }

  if (const char* line = std::getenv("FAKE_RENDERER_SAY")) std::printf("%s\n", line);

  const char* exit_text = std::getenv("FAKE_RENDERER_EXIT");
  const char* failing = std::getenv("FAKE_RENDERER_FAIL_PICTURE");
  if (failing != nullptr) {
    const std::string name = picture.substr(picture.rfind('\\') + 1);
    if (Listed(failing, name)) {
      std::fprintf(stderr, "Parsing %s\nFatal error in %s\nRender failed\n",
                   argc > 2 ? argv[2] : "", name.c_str());
      return exit_text ? std::atoi(exit_text) : 1;
    }
    exit_text = nullptr;
  }

  if (const char* gate = std::getenv("FAKE_RENDERER_GATE")) {
    // A test that never opens the gate must not leave this behind for good.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (access(gate, F_OK) != 0) {
      if (std::chrono::steady_clock::now() > give_up) return 99;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  const char* sleep_text = std::getenv("FAKE_RENDERER_SLEEP_MS");
  const long sleep_ms = sleep_text ? std::atol(sleep_text) : 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms / 2));

  if (const char* size_text = std::getenv("FAKE_RENDERER_SIZE")) {
    const auto path = MapDosPath(root, picture);
    const std::string clock = argc > 1 ? argv[1] : "-k";
    if (path) {
      const std::size_t size = std::strtoul(size_text, nullptr, 10);
      std::string bytes;
      while (bytes.size() < size) bytes += clock;
      bytes.resize(size);
      std::ofstream out(*path, std::ios::binary | std::ios::trunc);
      const std::size_t pieces = 8;
      for (std::size_t piece = 0; piece < pieces; ++piece) {
        const std::size_t from = size * piece / pieces, to = size * (piece + 1) / pieces;
        out.write(bytes.data() + from, static_cast<std::streamsize>(to - from));
        out.flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms / 2 / pieces));
      }
    }
  }

  return exit_text ? std::atoi(exit_text) : 0;
}
