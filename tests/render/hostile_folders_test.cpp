// Folders laid out wrongly: the run goes on or ends as it should, with its
// messages, and creates nothing but pictures in the target folders.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

std::set<std::string> Tree(const TempFolder& root) {
  std::set<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path()))
    entries.insert(std::filesystem::relative(entry.path(), root.path()).string());
  return entries;
}

TEST(HostileFolders, WrongKindsOfEntries) {
  TempFolder root;
  root.Write("BASE/QTX/EARTH.POV", "");
  root.Write("BASE/QTX/DAY1_.POV", "");
  root.MakeFolder("BASE/QTX/nature.inc");                       // a folder
  ASSERT_EQ(symlink("gone.inc", (root / "BASE/QTX/human.inc").c_str()), 0);  // dangling
  root.MakeFolder("BASE/QTX/STRUC.POV");                        // a source that is a folder
  root.MakeFolder("BASE0160/EARTH/EARTH000.TGA");               // a picture that is a folder
  root.MakeFolder("BASE0160/DAY1_");
  root.MakeFolder("ART/POV");
  std::filesystem::copy_file(FAKE_RENDERER_BINARY, root / "ART/POV/POVRAY.EXE");
  const auto before = Tree(root);

  TempFolder logs;
  const auto run = test_support::Run(
      {KORVALD_BINARY, "E0.2"}, {{"KORVALD_ROOT", root.path()}, {"FAKE_RENDERER_SIZE", "57618"}},
      logs / "korvald");
  // A picture that is a folder can never be complete, whatever the renderer
  // says: the frame has failed and the run ends there.
  EXPECT_EQ(test_support::ExitStatus(run), 32) << run.errors;
  EXPECT_EQ(run.errors,
            "korvald: C:\\BASE0160\\EARTH\\EARTH000.TGA: the renderer succeeded but the picture is "
            "missing or of the wrong size\n");
  const std::string out = run.output.substr(run.output.find("\r\nfirst excersie"));
  EXPECT_EQ(out,
            "\r\nfirst excersie: earth is tunring...workeing on"
            "\r\nno file C:\\BASE0160\\EARTH\\EARTH000.TGA found"
            "\r\n******   KORVALD finished   ******");
  EXPECT_EQ(Tree(root), before);

  // Without that picture, variable files that are no ordinary files are
  // named, and the frame that needs them is not rendered: the run ends there.
  std::filesystem::remove(root / "BASE0160/EARTH/EARTH000.TGA");
  std::filesystem::remove(root / "BASE0160/EARTH");
  const auto second = test_support::Run(
      {KORVALD_BINARY, "E0.2", "SDAY1_"},
      {{"KORVALD_ROOT", root.path()}, {"FAKE_RENDERER_SIZE", "57618"}}, logs / "korvald");
  EXPECT_EQ(test_support::ExitStatus(second), 32) << second.errors;
  EXPECT_EQ(second.errors,
            "korvald: open(C:\\BASE\\QTX\\nature.inc): a folder, not an ordinary file\n"
            "korvald: open(C:\\BASE\\QTX\\human.inc): a symbolic link, not an ordinary file\n");
  EXPECT_EQ(second.output.substr(second.output.find("\r\nfirst day")),
            "\r\nfirst day in a QUIREN village   ...workeing on"
            "\r\nno file C:\\BASE0160\\DAY1_\\DAY1_000.TGA found"
            "\r\n******   KORVALD finished   ******");
}

// A root that is not there, or has no project folder, renders nothing as
// always; one line says why.
TEST(HostileFolders, ARootWithoutItsProjectFolderIsNamed) {
  TempFolder root;
  TempFolder logs;
  root.MakeFolder("BASE0160/EARTH");
  const std::string missing = root / "gone";
  const struct {
    std::string korvald_root;
    std::string error;
  } cases[] = {
      {missing, "korvald: the root " + missing + " (KORVALD_ROOT) is no folder; nothing is rendered\n"},
      {root.path(), "korvald: no project folder C:\\BASE\\QTX in the root " +
                        std::filesystem::canonical(root.path()).string() + "; nothing is rendered\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.korvald_root);
    const auto run = test_support::Run({KORVALD_BINARY, "SEARTH"}, {{"KORVALD_ROOT", c.korvald_root}},
                                       logs / "korvald");
    EXPECT_EQ(test_support::ExitStatus(run), 0);
    EXPECT_EQ(run.errors, c.error);
    EXPECT_EQ(run.output.substr(run.output.find("\r\nfirst excersie")),
              "\r\nfirst excersie: earth is tunring...No Source File found"
              "\r\n******   KORVALD finished   ******");
  }
}

}  // namespace
