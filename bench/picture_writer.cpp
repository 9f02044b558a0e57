// A renderer that does nothing but write its picture: the "+O" path gets
// width x height x 3 + 18 bytes, the size taken from POVRAYOPT's +W and +H.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_path.h"

namespace {

long Option_Value(const char* options, const char* name) {
  const char* found = options ? std::strstr(options, name) : nullptr;
  return found ? std::atol(found + std::strlen(name)) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* options = std::getenv("POVRAYOPT");
  const long size = Option_Value(options, "+W") * Option_Value(options, "+H") * 3 + 18;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "+O", 2) != 0) continue;
    const auto path = MapDosPath(KorvaldRoot(), argv[i] + 2);
    if (!path) return 1;
    const int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 1;
    const std::vector<char> bytes(static_cast<std::size_t>(size), 0);
    const bool whole = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    return whole ? 0 : 1;
  }
  return 1;
}
