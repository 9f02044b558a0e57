// POV-Ray's output of one picture: the log file it goes to, and the few lines
// of it that say why a render failed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "layout/root_layout.h"

namespace korvald_povray {

// The folder under the root that holds the logs of every picture, laid out as
// the pictures are, so that rendering frames never adds files to the folders
// the program counts its pictures in.
inline constexpr std::string_view kPovrayLogSuffix = Povray_Log_Suffix;

// The log of a picture, relative to the root: "BASE0160/EARTH/EARTH000.TGA"
// gives "LOG/BASE0160/EARTH/EARTH000.povray.log". `suffix` replaces the
// picture's extension; the program's own frame log (".log") goes beside
// POV-Ray's. Either separator is read; the result uses '/'.
std::string PictureLogPath(std::string_view picture_in_root,
                           std::string_view suffix = kPovrayLogSuffix);

// The messages of POV-Ray 3.7's console output that say what went wrong (the
// parse error with its file and line, the fatal error, a failed option or
// output file), each joined from the lines POV-Ray wrapped it into; the last
// few only, in order. None for output without an error.
std::vector<std::string> ErrorLines(std::string_view output);

// What to add to the reason of a failed render when POV-Ray could not open an
// include file and the standard include folder is missing: which package
// brings it. Empty otherwise. `output` is POV-Ray's output, or nothing when
// it went to the console unread.
std::string IncludePackageHint(std::string_view output, bool output_was_read,
                               bool standard_includes_present);

}  // namespace korvald_povray
