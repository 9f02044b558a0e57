// Stands at C:\ART\POV\POVRAY.EXE in the tests. Its environment tells it what
// to do:
//   FAKE_RENDERER_LOG   append one line per call: the arguments and POVRAYOPT
//   FAKE_RENDERER_SIZE  write the "+O" picture with this many bytes (default:
//                       none written)
//   FAKE_RENDERER_EXIT  exit with this code (default 0)
//   FAKE_RENDERER_COPY  copy these variable files (comma separated, names in
//                       C:\BASE\QTX\) into the log after the arguments
//   FAKE_RENDERER_SAY   print this line on standard output
//   FAKE_RENDERER_SLEEP_MS  take this long, half before and half while
//                       writing the picture (in small pieces, so that a kill
//                       can leave a partial one)
// The picture's bytes repeat the clock argument, so that a picture can be
// told from one of another frame.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <chrono>

#include "platform/dos_path.h"

namespace {

std::string Read_File(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string root = KorvaldRoot();
  std::string picture;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "+O", 2) == 0) picture = argv[i] + 2;

  if (const char* log_path = std::getenv("FAKE_RENDERER_LOG")) {
    std::ofstream log(log_path, std::ios::binary | std::ios::app);
    log << "argv0=[" << (argc > 0 ? argv[0] : "") << "]";
    for (int i = 1; i < argc; ++i) log << " " << argv[i];
    const char* options = std::getenv("POVRAYOPT");
    log << " POVRAYOPT=[" << (options ? options : "(unset)") << "]\n";
    if (const char* copies = std::getenv("FAKE_RENDERER_COPY")) {
      std::stringstream names(copies);
      std::string name;
      while (std::getline(names, name, ',')) {
        const auto path = MapDosPath(root, "C:\\BASE\\QTX\\" + name);
        log << "--- " << name << "\n" << (path ? Read_File(*path) : "") << "\n";
      }
    }
  }

  if (const char* line = std::getenv("FAKE_RENDERER_SAY")) std::printf("%s\n", line);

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

  const char* exit_text = std::getenv("FAKE_RENDERER_EXIT");
  return exit_text ? std::atoi(exit_text) : 0;
}
