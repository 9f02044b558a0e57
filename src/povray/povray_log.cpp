#include "povray/povray_log.h"

#include <cctype>

#include "layout/root_layout.h"
#include "povray/options.h"

namespace korvald_povray {

namespace {

// POV-Ray 3.7 breaks its console lines at 80 columns: at a blank, whose
// continuation then starts with that blank, or inside a word too long for a
// line, such as a deep scene path.
constexpr std::size_t kConsoleWidth = 80;
// A parse error comes with a few messages before it; more would bury the
// reason on the console.
constexpr std::size_t kMostErrorLines = 6;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// How POV-Ray's own messages start. A full line followed by one of these
// ended where its message did; followed by anything else, it was a word
// broken at the edge.
constexpr std::string_view kMessageStarts[] = {
    "File '",  "Parse ",  "Possible ", "Fatal ", "Render ", "Cannot ",
    "Problem ", "Failed ", "Warning",  "POV-Ray ", "----",   "====",
};

bool StartsMessage(std::string_view line) {
  for (const std::string_view start : kMessageStarts)
    if (StartsWith(line, start)) return true;
  return false;
}

// POV-Ray's messages, each joined from its wrapped lines. Progress counts
// end in '\r' and stand alone.
std::vector<std::string> Messages(std::string_view output) {
  std::vector<std::string> messages;
  bool previous_line_was_full = false;
  bool previous_line_was_blank = true;
  std::size_t at = 0;
  while (at < output.size()) {
    std::size_t end = output.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = output.substr(at, end - at);
    at = end + 1;

    const bool continues =
        !previous_line_was_blank &&
        (StartsWith(line, " ") || (previous_line_was_full && !StartsMessage(line)));
    if (continues)
      messages.back() += line;
    else
      messages.emplace_back(line);
    previous_line_was_full = line.size() == kConsoleWidth;
    previous_line_was_blank = line.empty();
  }
  return messages;
}

bool SaysWhatWentWrong(const std::string& message) {
  // "Possible Parse Error:" without a file and line is advice about the
  // whole scene (a missing assumed_gamma), printed after a good parse too.
  if (StartsWith(message, "Possible Parse Error:")) return false;
  std::string lower = message;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("error:") != std::string::npos || StartsWith(message, "Fatal error") ||
         StartsWith(message, "Cannot ") || StartsWith(message, "Problem with") ||
         StartsWith(message, "Failed to");
}

}  // namespace

std::string PictureLogPath(std::string_view picture_in_root, std::string_view suffix) {
  return Picture_Log_In_Root(picture_in_root, suffix);
}

std::vector<std::string> ErrorLines(std::string_view output) {
  std::vector<std::string> lines;
  for (std::string& message : Messages(output)) {
    // POV-Ray says some things twice ("Cannot create render state output
    // file.").
    if (!SaysWhatWentWrong(message) || (!lines.empty() && lines.back() == message)) continue;
    lines.push_back(std::move(message));
  }
  if (lines.size() > kMostErrorLines)
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kMostErrorLines));
  return lines;
}

std::string IncludePackageHint(std::string_view output, bool output_was_read,
                               bool standard_includes_present) {
  if (standard_includes_present) return {};
  // Unread output may hold the include error; the missing folder is reason
  // enough to say where it comes from.
  if (output_was_read && output.find("Cannot open include file") == std::string_view::npos)
    return {};
  return "the standard include folder " + std::string(kStandardIncludePath) +
         " is missing: Debian package povray-includes provides it";
}

}  // namespace korvald_povray
