#include "layout/root_layout.h"

#include <cstdint>
#include <cstdio>

namespace {

int Checked(int length, std::size_t size) {
  return length < 0 || static_cast<std::size_t>(length) >= size ? -1 : length;
}

std::string Joined(std::string_view root, std::string_view name) {
  std::string path(root);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path != "/") path += '/';
  return path + std::string(name);
}

// "C:\BASE0160\EARTH\EARTH000.TGA" and "BASE0160/EARTH/EARTH000.TGA" both
// give "BASE0160/EARTH/EARTH000", the picture's place under a log folder.
std::string Relative_Without_Extension(std::string_view picture) {
  if (picture.size() >= 2 && picture[1] == ':') picture.remove_prefix(2);
  std::string relative;
  std::size_t at = 0;
  while (at < picture.size()) {
    std::size_t end = picture.find_first_of("/\\", at);
    if (end == std::string_view::npos) end = picture.size();
    const std::string_view part = picture.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (!relative.empty()) relative += '/';
    relative += part;
  }
  const std::size_t name_at = relative.rfind('/') == std::string::npos ? 0 : relative.rfind('/') + 1;
  const std::size_t dot = relative.rfind('.');
  // A name that starts with its only dot has no extension.
  if (dot != std::string::npos && dot > name_at) relative.erase(dot);
  return relative;
}

}  // namespace

int Format_Source_Path(char* out, std::size_t size, const char* scene) {
  return Checked(std::snprintf(out, size, "%s%s.POV", "C:\\BASE\\QTX\\", scene), size);
}

int Format_Target_Folder(char* out, std::size_t size, int width, const char* scene) {
  return Checked(std::snprintf(out, size, "%s%04i\\%s", "C:\\BASE", width, scene), size);
}

int Format_Picture_Path(char* out, std::size_t size, int width, const char* scene, int frame) {
  return Checked(std::snprintf(out, size, "%s%04i\\%s\\%s%03i.TGA", "C:\\BASE", width, scene,
                               scene, frame),
                 size);
}

int Format_Project_File(char* out, std::size_t size, const char* name) {
  return Checked(std::snprintf(out, size, "%s\\%s", Project_Folder, name), size);
}

long Complete_Picture_Size(int width, int height) {
  // 64 bits, so that no width and height the options can give overflows.
  return static_cast<long>(static_cast<std::int64_t>(width) * height * 3 + 18);
}

std::string Log_Folder(std::string_view root) { return Joined(root, Log_Folder_Name); }

std::string Picture_Log_In_Root(std::string_view picture, std::string_view suffix) {
  const std::string relative = Relative_Without_Extension(picture);
  return std::string(Log_Folder_Name) + (relative.empty() ? "" : "/") + relative +
         std::string(suffix);
}

std::string Picture_Log_Path(std::string_view root, std::string_view picture,
                             std::string_view suffix) {
  return Joined(root, Picture_Log_In_Root(picture, suffix));
}

std::string Farm_Log_Folder(std::string_view root) { return Log_Folder(root) + "/farm"; }

std::string Farm_Frame_Log_Path(std::string_view root, std::string_view picture) {
  return Farm_Log_Folder(root) + "/" + Relative_Without_Extension(picture) + Frame_Log_Suffix;
}

std::string Record_Path(std::string_view root) {
  return Log_Folder(root) + "/" + Record_File_Name;
}

std::string Snapshot_Folder(std::string_view root) { return Joined(root, Snapshot_Folder_Name); }

std::string Snapshot_Root(std::string_view root, int slot) {
  return Snapshot_Folder(root) + "/" + std::to_string(slot);
}
