#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/dos_path.h"
#include "platform/linux_host.h"

namespace {

// The last path component, cut to the 8.3 name field.
void Fill_Name(ffblk* block, const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  const char* name = host_path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  std::snprintf(block->ff_name, sizeof block->ff_name, "%s", name);
}

void Fill_Time(ffblk* block, time_t modified) {
  struct tm local;
  if (localtime_r(&modified, &local) == nullptr) return;
  const int year = local.tm_year + 1900 < 1980 ? 0 : local.tm_year + 1900 - 1980;
  block->ff_ftime = static_cast<unsigned short>(
      (local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  block->ff_fdate = static_cast<unsigned short>(
      ((year & 0x7F) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
}

}  // namespace

int LinuxHost::FindFirst(const char* dos_path, ffblk* block, int attrib) {
  const auto host_path = MapDosPath(root_, dos_path);
  struct stat info;
  if (!host_path || stat(host_path->c_str(), &info) != 0) return -1;
  const bool is_folder = S_ISDIR(info.st_mode);
  if (!S_ISREG(info.st_mode) && !(is_folder && (attrib & FA_DIREC))) return -1;

  std::memset(block, 0, sizeof *block);
  block->ff_attrib = static_cast<char>(is_folder ? FA_DIREC : 0x20);
  block->ff_fsize = is_folder ? 0 : static_cast<long>(info.st_size);
  Fill_Time(block, info.st_mtime);
  Fill_Name(block, *host_path);
  return 0;
}
