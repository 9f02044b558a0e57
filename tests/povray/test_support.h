// Helpers of the adapter's tests: scratch folders, files, TGA bytes and
// child processes with an environment of the test's choosing.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace povray_test {

// A fresh folder under the system's temporary folder, removed with all its
// contents at the end of the scope. Its name may hold blanks.
using ScratchFolder = ::TempFolder;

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

using test_support::Environment;
using test_support::Finished;
using test_support::Run;
using test_support::Start;
using test_support::Wait;
using test_support::WaitForFile;

// "povray" on PATH, or empty.
std::string RealPovray();

}  // namespace povray_test
