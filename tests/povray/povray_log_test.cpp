// The log path of a picture and what of POV-Ray 3.7's output reaches the
// console when a render fails.
#include <gtest/gtest.h>

#include "povray/povray_log.h"

namespace {

using korvald_povray::ErrorLines;
using korvald_povray::IncludePackageHint;
using korvald_povray::PictureLogPath;
using Lines = std::vector<std::string>;

TEST(PovrayLog, APicturesLogMirrorsItsPathUnderTheLogFolder) {
  const struct {
    const char* picture;
    const char* suffix;
    const char* expected;
  } cases[] = {
      {"BASE0160/EARTH/EARTH000.TGA", ".povray.log", "LOG/BASE0160/EARTH/EARTH000.povray.log"},
      // The program's own frame log beside it.
      {"BASE0160/EARTH/EARTH000.TGA", ".log", "LOG/BASE0160/EARTH/EARTH000.log"},
      {"BASE0160\\EARTH\\EARTH000.TGA", ".povray.log", "LOG/BASE0160/EARTH/EARTH000.povray.log"},
      {"/BASE0160//EARTH/./EARTH000.TGA", ".povray.log",
       "LOG/BASE0160/EARTH/EARTH000.povray.log"},
      {"BASE.OLD/EARTH000", ".povray.log", "LOG/BASE.OLD/EARTH000.povray.log"},
      {"BASE/EARTH000.TGA.part", ".povray.log", "LOG/BASE/EARTH000.TGA.povray.log"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PictureLogPath(c.picture, c.suffix), c.expected) << c.picture << " " << c.suffix;
}

constexpr char kConfigurationNotice[] =
    "povray: cannot open the user configuration file /root/.povray/3.7/povray.conf: No such "
    "file or directory\n";

// Each case is POV-Ray 3.7's output from its parse on, as it wraps it.
TEST(PovrayLog, ErrorLinesAreThoseThatSayWhatWentWrong) {
  const struct {
    const char* name;
    std::string output;
    Lines expected;
  } cases[] = {
      {"parse error",
       "==== [Parsing...] ==========================================================\n"
       "File 'parse.pov' line 2: Parse Error: No matching } in 'sphere', End of File\n"
       " found instead\n"
       "Fatal error in parser: Cannot parse input.\n"
       "Render failed\n",
       {"File 'parse.pov' line 2: Parse Error: No matching } in 'sphere', End of File found "
        "instead",
        "Fatal error in parser: Cannot parse input."}},
      // The first line is full and ends where its message does.
      {"missing include",
       "File '/tmp/pvx/korvald root/BASE/QTX/INC.POV' line 3: Possible Parse Error:\n"
       " Cannot find file 'nosuch.inc', even after trying to append file type extension.\n"
       "File '/tmp/pvx/korvald root/BASE/QTX/INC.POV' line 3: Parse Error: Cannot open\n"
       " include file nosuch.inc.\n"
       "Fatal error in parser: Cannot parse input.\n"
       "Render failed\n",
       {"File '/tmp/pvx/korvald root/BASE/QTX/INC.POV' line 3: Possible Parse Error: Cannot "
        "find file 'nosuch.inc', even after trying to append file type extension.",
        "File '/tmp/pvx/korvald root/BASE/QTX/INC.POV' line 3: Parse Error: Cannot open "
        "include file nosuch.inc.",
        "Fatal error in parser: Cannot parse input."}},
      // A path longer than a line is broken inside.
      {"long scene path",
       "File '/tmp/pvx/xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n"
       "xxxxxxxx/Z.POV' line 2: Parse Error: No matching } in 'sphere',\n"
       " End of File found instead\n"
       "Fatal error in parser: Cannot parse input.\n",
       {"File '/tmp/pvx/xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
        "xxxxxxxx/Z.POV' line 2: Parse Error: No matching } in 'sphere', End of File found "
        "instead",
        "Fatal error in parser: Cannot parse input."}},
      {"missing image",
       "File 'img.pov' line 3: Possible Parse Error: Cannot find file 'nosuch.png', even\n"
       " after trying to append file type extension.\n"
       "File 'img.pov' line 3: Possible Parse Error: Cannot find image file.\n"
       "Fatal error in parser: Cannot open file.\n"
       "Render failed\n",
       {"File 'img.pov' line 3: Possible Parse Error: Cannot find file 'nosuch.png', even after "
        "trying to append file type extension.",
        "File 'img.pov' line 3: Possible Parse Error: Cannot find image file.",
        "Fatal error in parser: Cannot open file."}},
      {"bad option",
       std::string(kConfigurationNotice) +
           "\nProblem with option setting\npovray +Iok.pov +Zzz\n"
           "Failed to parse command-line option\n",
       {"Problem with option setting", "Failed to parse command-line option"}},
      // The scene parsed: its advice on assumed_gamma is no reason.
      {"output file",
       "Possible Parse Error: assumed_gamma not specified in this POV-Ray 3.7 or later\n"
       " scene. Future versions of POV-Ray may consider this a fatal error. To avoid\n"
       " this warning, explicitly specify 'assumed_gamma 1.0' in the global_settings\n"
       " section. See the documentation for more details.\n"
       "Cannot create render state output file.\n"
       "Cannot create render state output file.\n"
       "Render failed\n",
       {"Cannot create render state output file."}},
      {"rendered",
       std::string(kConfigurationNotice) +
           "File 'div.pov' line 2: Parse Warning: Divide by zero.\n"
           "==== [Rendering...] ========================================================\n"
           "Rendered 1024 of 1920000 pixels (0%)\rRendered 2048 of 1920000 pixels (0%)\r"
           "\nPOV-Ray finished\n",
       {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorLines(c.output), c.expected) << c.name;
}

TEST(PovrayLog, ErrorLinesKeepTheLastFew) {
  std::string output;
  for (int line = 1; line <= 9; ++line)
    output += "File 'a.pov' line " + std::to_string(line) + ": Parse Error: x\n";
  const Lines lines = ErrorLines(output);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines.front(), "File 'a.pov' line 4: Parse Error: x");
  EXPECT_EQ(lines.back(), "File 'a.pov' line 9: Parse Error: x");
}

TEST(PovrayLog, TheIncludePackageIsNamedOnlyWhenItsFolderIsMissing) {
  const std::string hint =
      "the standard include folder /usr/share/povray-3.7/include is missing: Debian package "
      "povray-includes provides it";
  const std::string include_error =
      "File 'a.pov' line 2: Parse Error: Cannot open include file colors.inc.\n";
  const struct {
    std::string output;
    bool read;
    bool present;
    std::string expected;
  } cases[] = {
      {include_error, true, false, hint},
      {include_error, true, true, ""},
      {"File 'a.pov' line 2: Parse Error: No matching }\n", true, false, ""},
      // Output that went to the console is not read.
      {"", false, false, hint},
      {"", false, true, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IncludePackageHint(c.output, c.read, c.present), c.expected)
        << c.output << c.read << c.present;
}

}  // namespace
