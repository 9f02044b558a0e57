// How a frame's end is told: the picture decides, a full disk is named, and
// a log folder that cannot be one is named before anything starts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "render/frame_dispatcher.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

TEST(FrameEnd, AFullDiskIsNamed) {
  const struct {
    long long free_bytes;
    long needed;
    std::string note;
  } cases[] = {
      {0, 57618, "; no space left on the picture's device (0 bytes free, the picture needs 57618)"},
      {57617, 57618,
       "; no space left on the picture's device (57617 bytes free, the picture needs 57618)"},
      {57618, 57618, ""},
      {-1, 57618, ""},  // unknown
  };
  for (const auto& c : cases) EXPECT_EQ(No_Space_Note(c.free_bytes, c.needed), c.note) << c.free_bytes;
}

TEST(FrameEnd, ALogFolderThatIsAFileIsNamedBeforeAnythingStarts) {
  TempFolder root;
  TempFolder logs;
  root.Write("BASE/QTX/EARTH.POV", "// the globe\r\n");
  root.MakeFolder("BASE0160/EARTH");
  root.MakeFolder("ART/POV");
  std::filesystem::copy_file(FAKE_RENDERER_BINARY, root / "ART/POV/POVRAY.EXE");
  root.Write("LOG", "notes\n");
  const auto run = test_support::Run({KORVALD_BINARY, "SEARTH", "--jobs=4"},
                                     {{"KORVALD_ROOT", root.path()}, {"FAKE_RENDERER_SIZE", "57618"}},
                                     logs / "korvald");
  EXPECT_EQ(test_support::ExitStatus(run), 32);
  EXPECT_EQ(run.errors, "korvald: " + std::filesystem::canonical(root.path()).string() +
                            "/LOG: not a folder; the frames' logs go there, so move it away\n");
  EXPECT_EQ(run.output.find("no file"), std::string::npos);
  EXPECT_EQ(root.Read("LOG"), "notes\n");
  EXPECT_FALSE(std::filesystem::exists(root / "BASE0160/EARTH/EARTH000.TGA"));
}

}  // namespace
