// Stands at C:\ART\POV\POVRAY.EXE in the tests. Its environment tells it what
// to do:
//   FAKE_RENDERER_LOG   append one line per call: the arguments and POVRAYOPT
//   FAKE_RENDERER_SIZE  write the "+O" picture with this many bytes (default:
//                       none written)
//   FAKE_RENDERER_EXIT  exit with this code (default 0)
//   FAKE_RENDERER_COPY  copy these variable files (comma separated, names in
//                       C:\BASE\QTX\) into the log after the arguments
//   FAKE_RENDERER_SAY   print this line on standard output
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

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

  if (const char* size_text = std::getenv("FAKE_RENDERER_SIZE")) {
    const auto path = MapDosPath(root, picture);
    if (path) {
      std::ofstream out(*path, std::ios::binary | std::ios::trunc);
      const std::string bytes(std::strtoul(size_text, nullptr, 10), 'x');
      out << bytes;
    }
  }

  const char* exit_text = std::getenv("FAKE_RENDERER_EXIT");
  return exit_text ? std::atoi(exit_text) : 0;
}
