#include "povray/test_support.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "povray/render_run.h"

namespace povray_test {

namespace fs = std::filesystem;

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

std::string RealPovray() {
  std::string error;
  return korvald_povray::FindRenderer(nullptr, std::getenv("PATH"), &error);
}

}  // namespace povray_test
