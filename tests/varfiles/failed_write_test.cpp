// A variable file that takes only part of its head (a full disk, a file size
// limit): the frame is not rendered, the file is named, nothing is cut.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

TEST(FailedWrite, FileSizeLimitStopsBeforeTheRenderer) {
  TempFolder root;
  const std::string old_content = std::string(3000, '/') + "\r\n#declare Old = 1;\r\n";
  for (const char* name : {"nature.inc", "human.inc", "DAY1_.POV"})
    root.Write(std::string("BASE/QTX/") + name, old_content);
  root.MakeFolder("BASE0160/DAY1_");
  root.MakeFolder("ART/POV");
  std::filesystem::copy_file(FAKE_RENDERER_BINARY, root / "ART/POV/POVRAY.EXE");

  // 1024 bytes per file, and the signal of the limit ignored, so that the
  // write comes up short instead of killing the program.
  TempFolder logs;
  const auto run = test_support::Run(
      {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 2; exec \"$0\" \"$@\"", KORVALD_BINARY,
       "SDAY1_", "E0.1"},
      {{"KORVALD_ROOT", root.path()}, {"FAKE_RENDERER_LOG", root / "renderer.log"}},
      logs / "korvald");
  EXPECT_EQ(test_support::ExitStatus(run), 32);
  EXPECT_EQ(run.errors,
            "korvald: write(C:\\BASE\\QTX\\nature.inc): File too large\n"
            "korvald: write(C:\\BASE\\QTX\\day1_.pov): File too large\n");
  EXPECT_FALSE(std::filesystem::exists(root / "renderer.log"));
  const std::string after = root.Read("BASE/QTX/nature.inc");
  EXPECT_EQ(after.size(), old_content.size());
  EXPECT_EQ(after.substr(1024), old_content.substr(1024));
  EXPECT_EQ(after.substr(0, 2), "\r\n");  // the header's first bytes went in
}

}  // namespace
