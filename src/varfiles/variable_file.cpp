#include "varfiles/variable_file.h"

#include "varfiles/write_switch.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "layout/root_layout.h"
#include "records/records.h"

namespace {


// The first line of every frame header: a file that starts with it holds a
// head written before, and its head may be written over whole.
const char Written_Head_Mark[] =
    "\r\n// ************************************************************\r\n";

// How far into a file its lines are checked. A frame writes at most a header
// and two blocks to one file (under 3840 bytes); the rest is room to grow.
constexpr long Head_Capacity = 8192;

// The most a frame may write to one file. A longer region is refused whole:
// it is no head a scene script writes.
constexpr long Region_Capacity = 2 * Head_Capacity;

// Where the heads are captured; nullptr when they are not.
std::vector<Written_Head>* Captured = nullptr;

// The path of the file behind PM.Handle, for the failure message.
char Path[96];

// The open file as it was when opened for this frame.
char Head[Head_Capacity];
long Head_len = 0;
bool Head_Guarded = false;  // no head written before: only some lines may go

// What the frame writes to the open file, gathered until the file closes and
// then checked and written as one region at its start: a head that may not
// go in whole leaves the file as it was.
char Region[Region_Capacity];
long Asked_len = 0;         // all the frame asked for; held when it fits Region
bool Region_Spoiled = false;  // a block failed and was told: the file stays as it was
long Lost_Line_Number = 0;  // 0: the region reaches past the checked bytes
char Lost_Line[64];

// Every failure is told at once, one line each; the first is kept so that
// the frame is not rendered.
void Record_Failure(const char* call, const std::string& reason) {
  char line[sizeof PM.Write_Failure];
  std::snprintf(line, sizeof line, "%s(%s): %s", call, Path, reason.c_str());
  CurrentHost().PrintError(line);
  if (PM.Write_Failure[0] == '\0') std::snprintf(PM.Write_Failure, sizeof PM.Write_Failure, "%s", line);
}

enum class Line_Kind { May_Go, Must_Stay, Unknown };

// Whether `text` stands at `at` in the head; Unknown when the checked bytes
// end first but the file goes on.
Line_Kind Head_Has(long at, const char* text) {
  const long length = static_cast<long>(std::strlen(text));
  const long have = Head_len - at < length ? Head_len - at : length;
  if (std::memcmp(Head + at, text, static_cast<std::size_t>(have)) != 0) return Line_Kind::Must_Stay;
  if (have == length) return Line_Kind::May_Go;
  return Head_len < Head_Capacity ? Line_Kind::Must_Stay : Line_Kind::Unknown;
}

// Comment lines, blank lines and "#declare" lines hold nothing that the
// scene needs beyond what the frame writes; any other line is scene code.
Line_Kind Classify_Line(long start) {
  const bool file_ends_in_head = Head_len < Head_Capacity;
  long at = start;
  while (at < Head_len && (Head[at] == ' ' || Head[at] == '\t')) ++at;
  if (at == Head_len) return file_ends_in_head ? Line_Kind::May_Go : Line_Kind::Unknown;
  if (Head[at] == '\n') return Line_Kind::May_Go;
  if (Head[at] == '\r') {
    if (at + 1 == Head_len) return file_ends_in_head ? Line_Kind::May_Go : Line_Kind::Unknown;
    if (Head[at + 1] == '\n') return Line_Kind::May_Go;
  }
  const Line_Kind comment = Head_Has(at, "//");
  if (comment != Line_Kind::Must_Stay) return comment;
  return Head_Has(at, "#declare");
}

void Keep_Lost_Line(long start) {
  Lost_Line_Number = 1;
  for (long at = 0; at < start; ++at)
    if (Head[at] == '\n') ++Lost_Line_Number;
  // Enough of the line to find it; control bytes would break the message line.
  const std::size_t room = sizeof Lost_Line - 4;
  std::size_t length = 0;
  long at = start;
  for (; at < Head_len && Head[at] != '\r' && Head[at] != '\n' && length < room; ++at) {
    const unsigned char c = static_cast<unsigned char>(Head[at]);
    Lost_Line[length++] = (c < 0x20 && c != '\t') || c == 0x7F ? '?' : static_cast<char>(c);
  }
  const bool cut = at < Head_len && Head[at] != '\r' && Head[at] != '\n';
  if (cut) {
    std::memcpy(Lost_Line + length, "...", 3);
    length += 3;
  }
  Lost_Line[length] = '\0';
}

// Whether the region of `end` bytes may be written: every line of the file
// as it was opened that it falls on may go. Bytes past the file's end cover
// nothing; bytes past the checked ones of a longer file cannot be vouched for.
bool Region_May_Be_Written(long end) {
  const long covered_end = end < Head_len ? end : Head_len;
  long start = 0;
  while (start < covered_end) {
    const Line_Kind kind = Classify_Line(start);
    if (kind != Line_Kind::May_Go) {
      if (kind == Line_Kind::Unknown)
        Lost_Line_Number = 0;
      else
        Keep_Lost_Line(start);
      return false;
    }
    while (start < Head_len && Head[start] != '\n') ++start;
    ++start;
  }
  const bool file_ends_in_head = Head_len < Head_Capacity;
  if (!file_ends_in_head && end > Head_len) {
    Lost_Line_Number = 0;
    return false;
  }
  return true;
}

void Collect(const char* data, long count) {
  if (PM.Handle <= 0 || count <= 0) return;  // a file that did not open
  if (Asked_len <= Region_Capacity - count)
    std::memcpy(Region + Asked_len, data, static_cast<std::size_t>(count));
  Asked_len += count;
}

void Report_Guard_Stop() {
  char reason[sizeof PM.Write_Failure];
  if (Lost_Line_Number > 0)
    std::snprintf(reason, sizeof reason,
                  "not written, the head would overwrite line %ld \"%s\"; the file needs "
                  "%ld bytes of comment lines at its start",
                  Lost_Line_Number, Lost_Line, Asked_len);
  else
    std::snprintf(reason, sizeof reason,
                  "not written, the head of %ld bytes reaches past the first %ld bytes, "
                  "the most whose lines are checked",
                  Asked_len, Head_Capacity);
  Record_Failure("write", reason);
}

// Checks the frame's whole region against the file as it was opened and
// writes it at the start in one go, or not at all.
void Write_Region() {
  if (Region_Spoiled || Asked_len == 0) return;
  if (Asked_len > Region_Capacity) {
    char reason[sizeof PM.Write_Failure];
    std::snprintf(reason, sizeof reason,
                  "not written, the head of %ld bytes is more than the %ld bytes a frame "
                  "may write to one file",
                  Asked_len, Region_Capacity);
    Record_Failure("write", reason);
    return;
  }
  if (Head_Guarded && !Region_May_Be_Written(Asked_len)) {
    Report_Guard_Stop();
    return;
  }
  std::string error;
  const long written = CurrentHost().WriteAt(PM.Handle, 0, Region,
                                             static_cast<std::size_t>(Asked_len), &error);
  if (written == Asked_len) return;
  if (error.empty())
    error = "short write, " + std::to_string(written < 0 ? 0 : written) + " of " +
            std::to_string(Asked_len) + " bytes";
  Record_Failure("write", error);
}

}  // namespace

void Close_Variable_File() {
  if (PM.Handle > 0) {
    Write_Region();
    CurrentHost().Close(PM.Handle);
  }
  PM.Handle = 0;
  Asked_len = 0;
  Region_Spoiled = false;
}

void Capture_Variable_File_Heads(std::vector<Written_Head>* into) {
  Captured = into;
  if (Captured != nullptr) Captured->clear();
}

void Start_with_File(const char* Name) {
  Close_Variable_File();
  PM.Handle = -1;
  if (Captured != nullptr)
    Captured->push_back({Name, std::string(PM.Header, static_cast<std::size_t>(PM.Header_len < 0 ? 0 : PM.Header_len))});
  if (!Variable_File_Writes_On()) return;
  // A name too long for Path would name another file: it is not opened.
  if (Format_Project_File(Path, sizeof Path, Name) <= 0) return;

  std::string refusal;
  int handle = CurrentHost().OpenExisting(Path, &refusal);
  if (handle > INT16_MAX) {
    CurrentHost().Close(handle);
    refusal = "handle " + std::to_string(handle) + " does not fit the program's 16 bits";
    handle = -1;
  }
  if (handle <= 0) {
    // A missing file is no fault: a scene may go without it.
    if (!refusal.empty()) Record_Failure("open", refusal);
    return;
  }

  std::string error;
  const long read = CurrentHost().ReadHead(handle, Head, sizeof Head, &error);
  if (read < 0) {
    CurrentHost().Close(handle);
    Record_Failure("read", error);
    return;
  }
  Head_len = read;
  Head_Guarded = !(Head_len >= static_cast<long>(sizeof Written_Head_Mark - 1) &&
                   std::memcmp(Head, Written_Head_Mark, sizeof Written_Head_Mark - 1) == 0);
  Asked_len = 0;
  Region_Spoiled = false;
  PM.Handle = static_cast<std::int16_t>(handle);
  Collect(PM.Header, PM.Header_len);
}

void Write_Block(const char* format, ...) {
  // A complete frame's script runs only for the light it carries on: its
  // blocks go nowhere, and formatting them would be most of its cost.
  if (!Variable_File_Writes_On() && Captured == nullptr) return;
  std::va_list values;
  va_start(values, format);
  const int length = std::vsnprintf(PM.Buffer, sizeof PM.Buffer, format, values);
  va_end(values);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof PM.Buffer) {
    // Values far outside their fields: the block cannot be written whole.
    PM.Buffer_len = 0;
    if (PM.Handle > 0) {
      Record_Failure("write", "block does not fit its buffer");
      Region_Spoiled = true;
    }
    return;
  }
  PM.Buffer_len = static_cast<std::int16_t>(length);
  if (Captured != nullptr && !Captured->empty())
    Captured->back().Bytes.append(PM.Buffer, static_cast<std::size_t>(length));
  if (!Variable_File_Writes_On()) return;
  Collect(PM.Buffer, PM.Buffer_len);
}
