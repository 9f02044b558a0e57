// Which frames a scene makes, in which order, at which seconds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/render.h"
#include "records/records.h"
#include "support/run_korvald.h"

namespace {

std::vector<std::string> Pictures(int width, const std::string& scene,
                                  const std::vector<int>& frames) {
  std::vector<std::string> paths;
  for (int frame : frames) paths.push_back(Picture_Path(width, scene, frame));
  return paths;
}

std::vector<int> Range(int first, int last, bool skip_whole_seconds = true, int fps = 5) {
  std::vector<int> frames;
  for (int frame = first; frame <= last; ++frame)
    if (!skip_whole_seconds || frame % fps != 0) frames.push_back(frame);
  return frames;
}

std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class FrameScheduler : public ::testing::Test {
 protected:
  FrameScheduler() {
    host.AddProject({"EARTH", "DAY1_"});
    host.AddTargets(160, {"EARTH", "DAY1_"});
    host.AddTargets(1600, {"EARTH", "DAY1_"});
  }
  FakeHost host;
};

TEST_F(FrameScheduler, WholeSecondsFirstThenTheFramesBetween) {
  EXPECT_EQ(Run_Korvald({"korvald", "R0", "SEARTH"}), 0);
  EXPECT_EQ(Rendered_Pictures(host),
            Pictures(160, "EARTH", Join({0, 5, 10, 15, 20}, Range(1, 24))));
  // The clock is the scene's, -72 per second; the seconds of pass 2 are
  // summed 0.2 steps.
  const auto clocks = Clock_Arguments(host);
  EXPECT_EQ(clocks[0], "-k-0000.000");
  EXPECT_EQ(clocks[1], "-k-0072.000");
  EXPECT_EQ(clocks[5], "-k-0014.400");
  EXPECT_EQ(clocks.back(), "-k-0345.600");
  EXPECT_EQ(host.spawns[0].program, "C:\\ART\\POV\\POVRAY.EXE");
  EXPECT_EQ(host.spawns[0].arguments,
            (std::vector<std::string>{" ", "-k-0000.000", "+IC:\\BASE\\QTX\\EARTH.POV",
                                      "+OC:\\BASE0160\\EARTH\\EARTH000.TGA"}));
}

TEST_F(FrameScheduler, SpansNarrowedByTheOptions) {
  struct Case {
    std::vector<std::string> arguments;
    std::string scene;
    std::vector<int> frames;
  } cases[] = {
      // 2.5 x 5 = 12.5 starts at frame 12; 15 and 20 fall between the passes,
      // 12, 17 and 22 are complete when pass 2 comes by.
      {{"B2.5", "SEARTH"}, "EARTH", Join({12, 17, 22}, {13, 14, 16, 18, 19, 21, 23, 24})},
      {{"N", "SEARTH"}, "EARTH", Range(1, 24)},
      {{"B10", "SEARTH"}, "EARTH", {}},
      {{"E10", "SDAY1_"}, "DAY1_", Join({0, 5, 10, 15, 20, 25, 30, 35, 40, 45}, Range(1, 49))},
      // B5 E3: the first scene starts at 5, not below 3, so E is dropped for
      // the whole run and DAY1_ renders from 5 to its end.
      {{"B5", "E3"}, "DAY1_",
       Join({25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95}, Range(26, 99))},
  };
  for (const auto& c : cases) {
    FakeHost fresh;
    fresh.AddProject({"EARTH", "DAY1_"});
    fresh.AddTargets(160, {"EARTH", "DAY1_"});
    std::vector<std::string> arguments{"korvald", "R0"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(Run_Korvald(arguments), 0) << arguments.back();
    EXPECT_EQ(Rendered_Pictures(fresh), Pictures(160, c.scene, c.frames)) << arguments.back();
  }
}

TEST_F(FrameScheduler, OnePerSecondPresetHasNoSecondPass) {
  host.picture_size = 1600 * 1200 * 3 + 18;
  EXPECT_EQ(Run_Korvald({"korvald", "R3", "SEARTH"}), 0);
  EXPECT_EQ(Rendered_Pictures(host), Pictures(1600, "EARTH", {0, 1, 2, 3, 4}));

  host.spawns.clear();
  host.console.clear();
  EXPECT_EQ(Run_Korvald({"korvald", "R3", "SDAY1_", "N"}), 0);
  EXPECT_TRUE(host.spawns.empty());
  EXPECT_NE(host.console.find("\r\nfirst day in a QUIREN village   ...workeing on\r\n"
                              "******   KORVALD finished   ******"),
            std::string::npos);
}

TEST_F(FrameScheduler, HeaderShowsTheNarrowedSpan) {
  std::string header;
  host.on_spawn = [&](const FakeHost::Spawn&) {
    if (header.empty()) header.assign(PM.Header, static_cast<std::size_t>(PM.Header_len));
  };
  EXPECT_EQ(Run_Korvald({"korvald", "B2.5", "E4", "SEARTH"}), 0);
  EXPECT_NE(header.find("// start Second    :     2.500\r\n"
                        "// end   Second    :     4.000\r\n"
                        "// Frame for Second:     2.500\r\n"),
            std::string::npos);
  EXPECT_EQ(Scenes[0].Second_Start, 2.5);
  EXPECT_EQ(Scenes[0].Second_End, 4);
}

TEST_F(FrameScheduler, MissingTargetFolderSkipsTheSceneUntouched) {
  FakeHost bare;
  bare.AddProject({"EARTH", "DAY1_"});
  bare.AddTargets(160, {"DAY1_"});
  EXPECT_EQ(Run_Korvald({"korvald", "E3"}), 0);
  EXPECT_NE(bare.console.find("\r\nfirst excersie: earth is tunring...No Target Folder found"
                              "\r\nfirst day in a QUIREN village   ...workeing on"),
            std::string::npos);
  EXPECT_EQ(Scenes[0].Second_End, 5);  // not narrowed
  EXPECT_EQ(Rendered_Pictures(bare).size(), 15u);
}

TEST(FirstFrameNumber, DefinedForEveryStart) {
  struct Case {
    double start;
    std::int16_t fps;
    std::int16_t frame;
  } cases[] = {{2.5, 5, 12},      {4.99, 25, 124},        {-0.5, 5, -2},
               {1e9, 25, INT16_MAX}, {-1e9, 25, INT16_MIN}, {NAN, 5, 0},
               {INFINITY, 1, INT16_MAX}, {-INFINITY, 1, INT16_MIN}};
  for (const auto& c : cases)
    EXPECT_EQ(First_Frame_Number(c.start, c.fps), c.frame) << c.start;
}

}  // namespace
