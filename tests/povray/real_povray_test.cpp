// The program with the adapter and the real POV-Ray 3.7, in a root whose
// path holds a blank. Each frame costs POV-Ray's start-up of about 0.65 s,
// so the runs stay at the first second of a scene (option E1: five frames).
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "povray/test_support.h"
#include "povray/tga.h"

namespace {

using povray_test::Environment;
using povray_test::FolderEntries;
using povray_test::ReadFile;

// The globe turns by the clock (the program passes -72 degrees a second).
// Its texture comes from an include file in C:\BASE\QTX, found through the
// program's "+L" folder; "colors.inc" from the standard include folder.
constexpr char kEarthScene[] = R"(#version 3.7;
global_settings { assumed_gamma 1.0 }
#include "colors.inc"
#include "globe.inc"
camera { location <0, 0, -3> look_at 0 }
light_source { <5, 5, -5> color White }
sphere { 0, 1 texture { Globe_Texture } rotate y * clock }
)";
constexpr char kGlobeInclude[] =
    "#declare Globe_Texture = texture { pigment { checker color Blue color Green scale 0.25 } }\n";

// The head of a file that the program rewrites for every frame: comment
// lines, longer than what it writes there. Its declarations end without a
// semicolon, which POV-Ray 3.7 reads at language version 3.1 only.
std::string ReservedHead() {
  std::string head = "// reserved for the frame header and declarations of KORVALD\n";
  for (int line = 0; line < 50; ++line) head += "// " + std::string(60, '.') + "\n";
  return head + "// end of the reserved head\n";
}

// The program writes the sun's angles and colours into nature.inc and a
// header into the scene's own head: the frame renders only when POV-Ray
// reads both as they were written for it.
std::string DayScene() {
  return ReservedHead() + R"(#version 3.7;
global_settings { assumed_gamma 1.0 }
#include "colors.inc"
#version 3.1;
#include "nature.inc"
#version 3.7;
camera { location <0, 0.5, -3> look_at 0 }
light_source { <0, 0, -100> color Nature_c_Sun_direct
               rotate x * Nature_xr_Sun_Vertical rotate y * Nature_yr_Sun_Horizontal }
sphere { 0, 1 pigment { checker color White color Blue scale 0.25 } rotate y * clock * 30 }
)";
}

// Slow enough at 1600 x 1200 to be stopped while it renders.
constexpr char kSlowScene[] = R"(#version 3.7;
global_settings { assumed_gamma 1.0 }
camera { location <0, 0, -3> look_at 0 }
light_source { <5, 5, -5> color rgb 1 }
#declare I = 0;
#while (I < 2000)
  sphere { <mod(I, 40) / 10 - 2, div(I, 40) / 20 - 1, I / 100>, 0.05
           pigment { color rgb <1, 0.5, 0.2> } finish { reflection 0.9 } }
  #declare I = I + 1;
#end
)";

class PovrayReal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (povray_test::RealPovray().empty()) GTEST_SKIP() << "povray is not on PATH";
    povray_test::MakeFolders(root() + "/BASE/QTX");
    povray_test::MakeFolders(root() + "/ART/POV");
    UseAdapter();
  }

  const std::string& root() const { return root_.path(); }
  void UseAdapter() const {
    const std::string renderer = root() + "/ART/POV/POVRAY.EXE";
    unlink(renderer.c_str());
    ASSERT_EQ(symlink(KORVALD_POVRAY_BINARY, renderer.c_str()), 0);
  }
  povray_test::Finished Korvald(const std::vector<std::string>& options) const {
    std::vector<std::string> argv = {KORVALD_BINARY};
    argv.insert(argv.end(), options.begin(), options.end());
    return povray_test::Run(argv, {{"KORVALD_ROOT", root()}}, logs_.path() + "/korvald");
  }
  static int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++count;
    return count;
  }

  povray_test::ScratchFolder root_{"korvald root"};
  povray_test::ScratchFolder logs_{"korvald logs"};
};

TEST_F(PovrayReal, RendersFramesResumesAndRendersWrongLengthsAgain) {
  povray_test::WriteFile(root() + "/BASE/QTX/DAY1_.POV", DayScene());
  povray_test::WriteFile(root() + "/BASE/QTX/nature.inc", ReservedHead());
  const std::string folder = root() + "/BASE0160/DAY1_";
  povray_test::MakeFolders(folder);
  const std::vector<std::string> names = {"DAY1_000.TGA", "DAY1_001.TGA", "DAY1_002.TGA",
                                          "DAY1_003.TGA", "DAY1_004.TGA"};

  auto first = Korvald({"R0", "SDAY1_", "E1"});
  ASSERT_TRUE(WIFEXITED(first.status) && WEXITSTATUS(first.status) == 0)
      << first.output << first.errors;
  ASSERT_EQ(FolderEntries(folder), names);
  EXPECT_EQ(FolderEntries(root() + "/LOG/BASE0160/DAY1_"),
            (std::vector<std::string>{"DAY1_000.povray.log", "DAY1_001.povray.log",
                                      "DAY1_002.povray.log", "DAY1_003.povray.log",
                                      "DAY1_004.povray.log"}));
  std::vector<std::string> pictures;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    EXPECT_EQ(korvald_povray::CheckTgaFile(path, 160, 120), "") << name;
    pictures.push_back(ReadFile(path).value_or(""));
    EXPECT_EQ(pictures.back().size(), 57618u) << name;
  }
  // Every frame has a clock of its own.
  for (std::size_t i = 0; i < pictures.size(); ++i)
    for (std::size_t j = i + 1; j < pictures.size(); ++j)
      EXPECT_NE(pictures[i], pictures[j]) << names[i] << " and " << names[j];

  // Resumed: no renderer may start.
  const std::string started = logs_.path() + "/renderer started";
  const std::string renderer = root() + "/ART/POV/POVRAY.EXE";
  unlink(renderer.c_str());
  povray_test::WriteFile(renderer, "#!/bin/sh\n: > \"" + started + "\"\nexit 1\n");
  chmod(renderer.c_str(), 0755);
  auto second = Korvald({"R0", "SDAY1_", "E1"});
  EXPECT_TRUE(WIFEXITED(second.status) && WEXITSTATUS(second.status) == 0) << second.output;
  EXPECT_EQ(Count(second.output, "is Okay as TGA file"), 5) << second.output;
  EXPECT_FALSE(ReadFile(started)) << "a renderer was started";

  // Pictures of the wrong length are rendered again, to the same bytes.
  UseAdapter();
  std::filesystem::resize_file(folder + "/DAY1_002.TGA", 1000);
  std::filesystem::resize_file(folder + "/DAY1_004.TGA", 57619);
  auto third = Korvald({"R0", "SDAY1_", "E1"});
  ASSERT_TRUE(WIFEXITED(third.status) && WEXITSTATUS(third.status) == 0)
      << third.output << third.errors;
  EXPECT_EQ(Count(third.output, "is Okay as TGA file"), 3) << third.output;
  EXPECT_EQ(Count(third.output, "wrong length"), 2) << third.output;
  EXPECT_EQ(FolderEntries(folder), names);
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(ReadFile(folder + "/" + names[i]), pictures[i]) << names[i];
}

// The adapter alone, with the option text of the 240 x 180 preset: the size
// asked for is the size rendered, and POV-Ray's output goes to the log only.
TEST_F(PovrayReal, RendersThePresetsSize) {
  povray_test::WriteFile(root() + "/BASE/QTX/EARTH.POV", kEarthScene);
  povray_test::WriteFile(root() + "/BASE/QTX/globe.inc", kGlobeInclude);
  const std::string folder = root() + "/BASE0240/EARTH";
  povray_test::MakeFolders(folder);

  auto run = povray_test::Run(
      {root() + "/ART/POV/POVRAY.EXE", "-k-0100.800", "+IC:\\BASE\\QTX\\EARTH.POV",
       "+OC:\\BASE0240\\EARTH\\EARTH021.TGA"},
      {{"KORVALD_ROOT", root()},
       {"POVRAYOPT",
        "+c +v1 +ft +x -mb -b16 -q9 +lLc:\\art\\pov\\include\\ +Lc:\\base\\qtx\\ "
        "+A0.45 +H180 +W240 +R2"}},
      logs_.path() + "/adapter");
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.errors;
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "");
  const std::string log = ReadFile(root() + "/LOG/BASE0240/EARTH/EARTH021.povray.log").value_or("");
  EXPECT_NE(log.find("Image resolution.....240 by 180"), std::string::npos) << log;
  EXPECT_NE(log.find("POV-Ray finished"), std::string::npos) << log;
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"EARTH021.TGA"});
  EXPECT_EQ(korvald_povray::CheckTgaFile(folder + "/EARTH021.TGA", 240, 180), "");
  EXPECT_EQ(ReadFile(folder + "/EARTH021.TGA").value_or("").size(), 129618u);
}

TEST_F(PovrayReal, ASceneThatCannotParseStopsTheRunAndLeavesNothing) {
  povray_test::WriteFile(root() + "/BASE/QTX/ZASYM.POV", "#version 3.7;\nsphere { 0, 1\n");
  const std::string folder = root() + "/BASE0160/ZASYM";
  povray_test::MakeFolders(folder);

  auto run = Korvald({"R0", "SZASYM", "E1"});
  ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
  EXPECT_EQ(WEXITSTATUS(run.status), 32) << run.output << run.errors;
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{});
  EXPECT_NE(run.errors.find("korvald-povray: " + folder + "/ZASYM000.TGA: "), std::string::npos)
      << run.errors;
}

// The adapter alone on a scene that does not parse: its reason, POV-Ray's
// error lines joined from their wrapping, and the log's path.
TEST_F(PovrayReal, AParseErrorIsShownWithTheLogsPath) {
  povray_test::WriteFile(root() + "/BASE/QTX/ZASYM.POV", "#version 3.7;\nsphere { 0, 1\n");
  const std::string folder = root() + "/BASE0160/ZASYM";
  povray_test::MakeFolders(folder);

  auto run = povray_test::Run({root() + "/ART/POV/POVRAY.EXE", "-k00000.000",
                               "+IC:\\BASE\\QTX\\ZASYM.POV",
                               "+OC:\\BASE0160\\ZASYM\\ZASYM000.TGA"},
                              {{"KORVALD_ROOT", root()},
                               {"KORVALD_POVRAY_VERBOSE", std::nullopt},
                               {"POVRAYOPT", "+c +v1 +ft +x -mb -b16 -q9 +H120 +W160"}},
                              logs_.path() + "/adapter");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors,
            "korvald-povray: " + folder + "/ZASYM000.TGA: " + povray_test::RealPovray() +
                " exited with code 1\n"
                "  File '" + root() + "/BASE/QTX/ZASYM.POV' line 2: Parse Error: No matching } "
                "in 'sphere', End of File found instead\n"
                "  Fatal error in parser: Cannot parse input.\n"
                "  POV-Ray's log: " + root() + "/LOG/BASE0160/ZASYM/ZASYM000.povray.log\n");
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{});
}

// Side by side, the adapter sees the root through a snapshot that is gone
// once the frame has ended: every file a message names is still there.
TEST_F(PovrayReal, EveryLogAFailedFrameNamesIsThereAfterTheRun) {
  UseAdapter();
  povray_test::WriteFile(root() + "/BASE/QTX/ZASYM.POV", "#version 3.7;\nsphere { 0, 1\n");
  povray_test::MakeFolders(root() + "/BASE0160/ZASYM");
  const auto run = Korvald({"SZASYM", "E0.2", "--jobs=2"});
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 32);
  int named = 0;
  for (const std::string marker : {"log: ", "POV-Ray's log: "}) {
    for (std::size_t at = run.errors.find(marker); at != std::string::npos;
         at = run.errors.find(marker, at + 1)) {
      const std::size_t start = at + marker.size();
      const std::string path = run.errors.substr(start, run.errors.find('\n', start) - start);
      EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path << "\n" << run.errors;
      EXPECT_EQ(path.find("SNAPSHOTS"), std::string::npos) << path;
      ++named;
    }
  }
  EXPECT_GE(named, 2) << run.errors;
}

// The program is killed outright in the middle of a render: POV-Ray is
// stopped and no work file stays.
TEST_F(PovrayReal, KillingTheProgramCancelsTheRender) {
  povray_test::WriteFile(root() + "/BASE/QTX/TEST_.POV", kSlowScene);
  const std::string folder = root() + "/BASE1600/TEST_";
  povray_test::MakeFolders(folder);
  // Orphans come to this process, so that every one of them can be awaited.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

  const std::string logs = logs_.path() + "/korvald";
  const pid_t korvald = povray_test::Start({KORVALD_BINARY, "R3", "STEST_", "E1"},
                                           {{"KORVALD_ROOT", root()}}, logs);
  // POV-Ray keeps its state file while it renders.
  const std::string state = folder + "/TEST_000.TGA.part.pov-state";
  bool rendering = false;
  bool korvald_ended = false;
  for (int wait = 0; wait < 2000 && !rendering && !korvald_ended; ++wait) {
    int status;
    korvald_ended = waitpid(korvald, &status, WNOHANG) == korvald;
    rendering = access(state.c_str(), F_OK) == 0;
    if (!rendering) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!korvald_ended) kill(korvald, SIGKILL);

  // The adapter and POV-Ray end within the adapter's grace time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  bool all_ended = false;
  while (!all_ended && std::chrono::steady_clock::now() < deadline) {
    int status;
    const pid_t ended = waitpid(-1, &status, WNOHANG);
    if (ended < 0 && errno == ECHILD) all_ended = true;
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);

  EXPECT_TRUE(rendering) << "POV-Ray never wrote its state file: "
                         << ReadFile(logs + ".err").value_or("");
  EXPECT_TRUE(all_ended) << "a process of the render outlived the program";
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{});
}

}  // namespace
