// The marks of snapshots: a snapshot names the run that took it, a mark cut
// short names none, and a slot without KORVALD's mark is never removed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "snapshot/snapshot.h"
#include "support/temp_folder.h"

namespace {

std::string Root_Of(const TempFolder& folder) { return std::filesystem::canonical(folder.path()).string(); }

TEST(Snapshot, NamesTheRunThatTookIt) {
  TempFolder folder;
  folder.Write("BASE/QTX/EARTH.POV", "// the globe\n");
  const std::string root = Root_Of(folder);
  const std::string run = New_Run_Identity();
  EXPECT_NE(run, New_Run_Identity());
  std::string error, marked;
  const std::string snapshot = Take_Snapshot(root, 2, run, &error);
  ASSERT_EQ(snapshot, root + "/SNAPSHOTS/2") << error;
  ASSERT_TRUE(Read_Snapshot_Run(snapshot, &marked, &error)) << error;
  EXPECT_EQ(marked, run);
  // Taken again for the next frame in that slot, by another run.
  const std::string next = New_Run_Identity();
  ASSERT_EQ(Take_Snapshot(root, 2, next, &error), snapshot) << error;
  ASSERT_TRUE(Read_Snapshot_Run(snapshot, &marked, &error)) << error;
  EXPECT_EQ(marked, next);
  EXPECT_TRUE(Remove_Snapshot(root, 2, &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(snapshot));
  EXPECT_EQ(folder.Read("BASE/QTX/EARTH.POV"), "// the globe\n");
}

TEST(Snapshot, AMarkThatIsNotWholeNamesNoRun) {
  struct Case {
    const char* what;
    void (*lay_out)(const TempFolder&);
    std::string error;  // with "@" for the mark's path
  } cases[] = {
      {"no mark", [](const TempFolder&) {}, "open(@): No such file or directory"},
      {"cut short by a kill", [](const TempFolder& f) { f.Write("S/.korvald-snapshot", "4711-17180"); },
       "@: no whole mark of a run"},
      {"empty", [](const TempFolder& f) { f.Write("S/.korvald-snapshot", ""); }, "@: no whole mark of a run"},
      {"two lines", [](const TempFolder& f) { f.Write("S/.korvald-snapshot", "a\nb\n"); },
       "@: no whole mark of a run"},
      {"too long", [](const TempFolder& f) { f.Write("S/.korvald-snapshot", std::string(300, 'a') + "\n"); },
       "@: no whole mark of a run"},
      {"a link to a mark",
       [](const TempFolder& f) {
         f.Write("elsewhere", "4711-1718000000.000000001-00000000000000aa\n");
         if (symlink((f / "elsewhere").c_str(), (f / "S/.korvald-snapshot").c_str()) != 0) std::abort();
       },
       "open(@): Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    folder.MakeFolder("S");
    c.lay_out(folder);
    std::string run = "untouched", error;
    EXPECT_FALSE(Read_Snapshot_Run(folder / "S", &run, &error));
    EXPECT_EQ(run, "untouched");
    std::string expected = c.error;
    expected.replace(expected.find('@'), 1, folder / "S/.korvald-snapshot");
    EXPECT_EQ(error, expected);
  }
}

TEST(Snapshot, ASlotKorvaldDidNotMakeIsLeftAlone) {
  TempFolder folder;
  folder.Write("SNAPSHOTS/3/mine.pov", "mine");
  const std::string root = Root_Of(folder);
  std::string error;
  EXPECT_FALSE(Remove_Snapshot(root, 3, &error));
  EXPECT_EQ(error, root + "/SNAPSHOTS/3 was not made by korvald; it is left alone");
  EXPECT_EQ(Take_Snapshot(root, 3, New_Run_Identity(), &error), "");
  EXPECT_EQ(error, root + "/SNAPSHOTS/3 was not made by korvald; it is left alone");
  EXPECT_EQ(folder.Read("SNAPSHOTS/3/mine.pov"), "mine");
}

}  // namespace
