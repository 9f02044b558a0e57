// Helpers of the adapter's tests: scratch folders, files, TGA bytes and
// child processes with an environment of the test's choosing.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace povray_test {

// A fresh folder under the system's temporary folder, removed with all its
// contents at the end of the scope. `name` may hold blanks.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name = "korvald-povray");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
// The file's bytes, or nothing when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);
void MakeFolders(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> FolderEntries(const std::string& path);

struct TgaShape {
  int image_type = 2;
  int bits = 24;
  int descriptor = 0x20;
  int id_length = 0;
  int colour_map = 0;
};

// A TGA header of the given shape followed by `pixel_bytes` bytes (3 per
// pixel for 24-bit) of a pattern seeded by `seed`.
std::string TgaBytes(int width, int height, const TgaShape& shape, long pixel_bytes, int seed = 1);
// A plain 24-bit TGA of width x height.
std::string PlainTga(int width, int height, int seed = 1);
// What POV-Ray 3.7 writes: the plain TGA, a 495-byte extension area and the
// TGA 2.0 footer.
std::string ExtendedTga(int width, int height, int seed = 1);

// The environment of a child: the test's own, less the variables that steer
// the program and its renderer, with `set` added (a value of nullopt removes
// the variable).
using Environment = std::map<std::string, std::optional<std::string>>;

struct Finished {
  int status = 0;  // as from waitpid
  bool timed_out = false;  // killed by the test after too long a wait
  std::string output;
  std::string errors;
};

// Starts `argv` (argv[0] is the program's path) with standard input from
// `input` and its output in the files `logs`.out and `logs`.err; returns
// the process ID.
pid_t Start(const std::vector<std::string>& argv, const Environment& set,
            const std::string& logs, const std::string& input = "/dev/null");
// Waits for a process started by Start and reads its output. A process
// still running after `seconds` is killed, so that a fault that hangs it
// fails the test instead of hanging it.
Finished Wait(pid_t pid, const std::string& logs, double seconds = 60);
// Start and Wait.
Finished Run(const std::vector<std::string>& argv, const Environment& set,
             const std::string& logs, const std::string& input = "/dev/null");

// Waits up to `seconds` for the file to exist.
bool WaitForFile(const std::string& path, double seconds);

// "povray" on PATH, or empty.
std::string RealPovray();

}  // namespace povray_test
