#include "varfiles/variable_file.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "run/records.h"

namespace {

const char Project_Folder[] = "C:\\BASE\\QTX\\";

// The path of the file behind PM.Handle, for the failure message.
char Path[96];

// Every failure is told at once, one line each; the first is kept so that
// the frame is not rendered.
void Record_Failure(const std::string& reason) {
  char line[sizeof PM.Write_Failure];
  std::snprintf(line, sizeof line, "write(%s): %s", Path, reason.c_str());
  CurrentHost().PrintError(line);
  if (PM.Write_Failure[0] == '\0') std::snprintf(PM.Write_Failure, sizeof PM.Write_Failure, "%s", line);
}

void Write_To_Handle(const char* data, long count) {
  if (PM.Handle <= 0 || count <= 0) return;  // a file that did not open
  std::string error;
  const long written = CurrentHost().Write(PM.Handle, data,
                                           static_cast<std::size_t>(count), &error);
  if (written == count) return;
  if (error.empty())
    error = "short write, " + std::to_string(written < 0 ? 0 : written) +
            " of " + std::to_string(count) + " bytes";
  Record_Failure(error);
  // Nothing more goes to a file that took a write short.
  CurrentHost().Close(PM.Handle);
  PM.Handle = -1;
}

}  // namespace

void Close_Variable_File() {
  if (PM.Handle > 0) CurrentHost().Close(PM.Handle);
  PM.Handle = 0;
}

void Start_with_File(const char* Name) {
  if (PM.Handle > 0) CurrentHost().Close(PM.Handle);
  const int length = std::snprintf(Path, sizeof Path, "%s%s", Project_Folder, Name);
  int handle = -1;
  // A name too long for Path would name another file: it is not opened.
  if (length > 0 && static_cast<std::size_t>(length) < sizeof Path)
    handle = CurrentHost().OpenExisting(Path);
  if (handle > INT16_MAX) {
    CurrentHost().Close(handle);
    handle = -1;
  }
  PM.Handle = static_cast<std::int16_t>(handle > 0 ? handle : -1);
  Write_To_Handle(PM.Header, PM.Header_len);
}

void Write_Block(const char* format, ...) {
  std::va_list values;
  va_start(values, format);
  const int length = std::vsnprintf(PM.Buffer, sizeof PM.Buffer, format, values);
  va_end(values);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof PM.Buffer) {
    // Values far outside their fields: the block cannot be written whole.
    PM.Buffer_len = 0;
    if (PM.Handle > 0) Record_Failure("block does not fit its buffer");
    return;
  }
  PM.Buffer_len = static_cast<std::int16_t>(length);
  Write_To_Handle(PM.Buffer, PM.Buffer_len);
}
