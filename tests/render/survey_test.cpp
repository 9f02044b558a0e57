// The status report: what a root holds for a run's span, without rendering
// or writing anything, in text and JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/progress.h"
#include "render/survey.h"
#include "support/run_korvald.h"

namespace {

std::string Picture(const char* scene, int frame) {
  char path[64];
  std::snprintf(path, sizeof path, "C:\\BASE0160\\%s\\%s%03d.TGA", scene, scene, frame);
  return path;
}

// EARTH and DAY1_ over their first second (frames 0 to 4): EARTH complete
// but for a short picture and a folder where frame 3 should be; DAY1_ has
// only frame 0; STRUC has no target folder; ZAVIE no scene file.
class StatusReport : public ::testing::Test {
 protected:
  StatusReport() {
    host.AddProject({"EARTH", "DAY1_", "STRUC"});
    host.AddTargets(160, {"EARTH", "DAY1_", "ZAVIE"});
    for (int frame : {0, 1, 2, 4}) host.AddFile(Picture("EARTH", frame), std::string(57618, 'p'));
    host.AddFile(Picture("EARTH", 2), std::string(1000, 'p'));
    host.AddFolder(Picture("EARTH", 3));
    host.AddFile(Picture("DAY1_", 0), std::string(57618, 'p'));
  }
  FakeHost host;
};

TEST_F(StatusReport, TextCountsEverySceneAndTouchesNothing) {
  EXPECT_EQ(Run_Korvald({"korvald", "--status", "E1", "SEARTH"}), 1);
  EXPECT_EQ(host.console,
            "pictures of 160 x 120, 5 frames per second\n"
            "scene   frames  complete  missing  wrong size\n"
            "EARTH        5         3        1           1\n"
            "total        5         3        1           1\n");

  host.console.clear();
  EXPECT_EQ(Run_Korvald({"korvald", "--status", "E1"}), 1);
  EXPECT_EQ(host.console,
            "pictures of 160 x 120, 5 frames per second\n"
            "scene   frames  complete  missing  wrong size\n"
            "EARTH        5         3        1           1\n"
            "DAY1_        5         1        4           0\n"
            "STRUC        5         0        5           0  (no target folder)\n"
            "ZAVIE        5         0        5           0  (no scene file)\n"
            "ZASYM        5         0        5           0  (no scene file)\n"
            "TEST_        5         0        5           0  (no scene file)\n"
            "_HUMA        5         0        5           0  (no scene file)\n"
            "_ZAVE        5         0        5           0  (no scene file)\n"
            "total       40         4       35           1\n");
  EXPECT_TRUE(host.spawns.empty());
  EXPECT_TRUE(host.opened.empty());
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(StatusReport, JsonListsTheFramesToRender) {
  EXPECT_EQ(Run_Korvald({"korvald", "--status=json", "E1", "SEARTH"}), 1);
  EXPECT_EQ(host.console,
            "{\"width\":160,\"height\":120,\"frames_per_second\":5,\"scenes\":[\n"
            "{\"scene\":\"EARTH\",\"scene_file\":true,\"target_folder\":true,"
            "\"start\":0.000,\"end\":1.000,\"first_frame\":0,\"frames\":5,\"complete\":3,"
            "\"missing\":1,\"wrong_size\":1,\"missing_frames\":[3],\"wrong_size_frames\":[2]}],\n"
            "\"total\":{\"frames\":5,\"complete\":3,\"missing\":1,\"wrong_size\":1}}\n");
}

// The span, the passes and the preset are those of a run with the same
// options: B2.5 visits frames 12 to 24 of EARTH once each, less 15 and 20
// (no pass makes them); N leaves out the whole seconds.
TEST_F(StatusReport, OptionsSelectAsInARun) {
  struct Case {
    std::vector<std::string> options;
    long frames;
    int exit_status;
  } cases[] = {
      {{"SEARTH", "E1", "N"}, 4, 1},
      {{"SEARTH", "B2.5"}, 11, 1},
      {{"SEARTH", "R3", "E3"}, 3, 1},
      {{"SDAY1_", "E0.2"}, 1, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"korvald", "--status=json"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    host.console.clear();
    EXPECT_EQ(Run_Korvald(arguments), c.exit_status) << c.options[1];
    EXPECT_NE(host.console.find("\"total\":{\"frames\":" + std::to_string(c.frames) + ","),
              std::string::npos)
        << c.options[1] << "\n"
        << host.console;
  }
}

TEST(ProgressLine, Formats) {
  struct Case {
    Progress_Figures figures;
    const char* line;
  } cases[] = {
      {{0, 0, 0, 960, 0, "", -1}, "nothing to render, 960 complete before"},
      {{160, 0, 0, 40, 1, "EARTH", -1}, "0/160 rendered, 40 complete before, EARTH"},
      {{160, 37, 0, 40, 16, "STRUC", 0.125}, "37/160 rendered, 40 complete before, 16 in flight, "
                                              "STRUC, 0.12 s/frame, 0:15 left"},
      {{4800, 100, 2, 0, 1, "TEST_", 2.5}, "100/4800 rendered, 2 failed, 0 complete before, "
                                            "TEST_, 2.50 s/frame, 3:15:45 left"},
      {{10, 10, 0, 0, 0, "_ZAVE", 0.7}, "10/10 rendered, 0 complete before, _ZAVE, "
                                         "0.70 s/frame, 0:00 left"},
      // --jobs=auto: the number it has now, also with one frame or none in flight.
      {{960, 500, 0, 0, 30, "ZASYM", 0.05, 32}, "500/960 rendered, 0 complete before, "
                                                 "30 in flight (auto 32), ZASYM, 0.05 s/frame, 0:23 left"},
      {{6, 0, 0, 0, 1, "STRUC", -1, 2}, "0/6 rendered, 0 complete before, 1 in flight (auto 2), STRUC"},
      // On a cluster: its nodes and this run's tasks, also when no node is up.
      {{160, 37, 0, 40, 24, "STRUC", 0.125, 0, 2, 3, 4, 2},
       "37/160 rendered, 40 complete before, 24 in flight, 2/3 nodes up, 4 tasks running, "
       "2 waiting, STRUC, 0.12 s/frame, 0:15 left"},
      {{160, 37, 0, 40, 16, "STRUC", -1, 0, 0, 3, 0, 6},
       "37/160 rendered, 40 complete before, 16 in flight, 0/3 nodes up, 0 tasks running, "
       "6 waiting, STRUC"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format_Progress(c.figures), c.line);
}

// Frames handed to a cluster run on no local runner, yet are in flight until
// they end; a frame given up (a key, a cancelled task) is no longer.
TEST(ProgressLine, FramesAreInFlightFromStartToEnd) {
  FakeHost host;
  Progress_Begin(Progress_Mode::Plain, 4, 0);
  for (int frame = 0; frame < 4; ++frame) Progress_Frame_Started("EARTH");
  Progress_Frame_Given_Up();
  Progress_Frame_Rendered();
  Progress_Frame_Failed();
  Progress_End();
  ASSERT_EQ(host.errors.size(), 2u);
  EXPECT_EQ(host.errors[0].rfind("progress: 1/4 rendered, 0 complete before, 2 in flight, EARTH, ", 0), 0u)
      << host.errors[0];
  EXPECT_EQ(host.errors[1].rfind("progress: 1/4 rendered, 1 failed, 0 complete before, EARTH, ", 0), 0u)
      << host.errors[1];
}

// With a render record the report gains its columns: stale and unrecorded
// pictures, damaged ones when every picture was read, the renderer's CPU
// spent on the span and what the frames to render would take at the scene's
// recorded mean ("?" without one).
TEST(StatusReportWithRecord, TextAndJsonCarryTheRecordsCountsAndTimes) {
  Run_Survey survey;
  survey.Width = 160;
  survey.Height = 120;
  survey.Frames_per_Sec = 5;
  survey.Recorded = true;
  Scene_Survey earth;
  earth.Scene = "EARTH";
  earth.Second_End = 5;
  earth.Frames = 25;
  earth.Complete = 25;
  earth.Stale = {5, 3};
  earth.Cpu_Seconds = 12.34;
  earth.Cpu_Seconds_per_Frame = 0.5;
  Scene_Survey day;
  day.Scene = "DAY1_";
  day.Second_End = 20;
  day.Frames = 100;
  day.Complete = 97;
  day.Missing = {4, 5};
  day.Wrong_Size = {6};
  day.Unrecorded = {1, 2};
  day.Cpu_Seconds = 3725;
  Scene_Survey struc;
  struc.Scene = "STRUC";
  struc.No_Target = true;
  struc.Second_End = 1;
  struc.Frames = 5;
  struc.Missing = {0, 5, 1, 2, 3};
  struc.Cpu_Seconds_per_Frame = 80;
  survey.Scenes = {earth, day, struc};

  EXPECT_EQ(Format_Survey_Text(survey),
            "pictures of 160 x 120, 5 frames per second\n"
            "scene   frames  complete  missing  wrong size  stale  unrecorded  cpu spent  cpu to render\n"
            "EARTH       25        25        0           0      2           0     12.3 s          1.0 s\n"
            "DAY1_      100        97        2           1      0           2    1:02:05              ?\n"
            "STRUC        5         0        5           0      0           0      0.0 s           6:40  (no target folder)\n"
            "total      130       122        7           1      2           2    1:02:17              ?\n");
  // Only a report that read every picture knows damaged ones.
  survey.Verified = true;
  survey.Scenes[0].Damaged = {3, 9};
  EXPECT_EQ(Format_Survey_Text(survey).substr(43),
            "scene   frames  complete  missing  wrong size  stale  unrecorded  damaged  cpu spent  cpu to render\n"
            "EARTH       25        25        0           0      2           0        2     12.3 s          1.5 s\n"
            "DAY1_      100        97        2           1      0           2        0    1:02:05              ?\n"
            "STRUC        5         0        5           0      0           0        0      0.0 s           6:40  (no target folder)\n"
            "total      130       122        7           1      2           2        2    1:02:17              ?\n");
  survey.Scenes.erase(survey.Scenes.begin() + 1);
  EXPECT_EQ(Format_Survey_Json(survey),
            "{\"width\":160,\"height\":120,\"frames_per_second\":5,\"scenes\":[\n"
            "{\"scene\":\"EARTH\",\"scene_file\":true,\"target_folder\":true,\"start\":0.000,\"end\":5.000,"
            "\"first_frame\":0,\"frames\":25,\"complete\":25,\"missing\":0,\"wrong_size\":0,"
            "\"missing_frames\":[],\"wrong_size_frames\":[],\"stale\":2,\"unrecorded\":0,\"damaged\":2,"
            "\"stale_frames\":[5,3],\"unrecorded_frames\":[],\"damaged_frames\":[3,9],"
            "\"cpu_seconds\":12.340,\"cpu_seconds_to_render\":1.500},\n"
            "{\"scene\":\"STRUC\",\"scene_file\":true,\"target_folder\":false,\"start\":0.000,\"end\":1.000,"
            "\"first_frame\":0,\"frames\":5,\"complete\":0,\"missing\":5,\"wrong_size\":0,"
            "\"missing_frames\":[0,5,1,2,3],\"wrong_size_frames\":[],\"stale\":0,\"unrecorded\":0,"
            "\"damaged\":0,\"stale_frames\":[],\"unrecorded_frames\":[],\"damaged_frames\":[],"
            "\"cpu_seconds\":0.000,\"cpu_seconds_to_render\":400.000}],\n"
            "\"total\":{\"frames\":30,\"complete\":25,\"missing\":5,\"wrong_size\":0,\"stale\":2,"
            "\"unrecorded\":0,\"damaged\":2,\"cpu_seconds\":12.340,\"cpu_seconds_to_render\":401.500}}\n");
}

// Before the run has rendered frames of its own, the line takes the
// record's seconds per frame of the scene, shared over the frames in flight.
TEST(ProgressLine, RecordedTimesStandInForTheFirstFrames) {
  FakeHost host;
  Progress_Begin(Progress_Mode::Plain, 4, 0);
  Progress_Recorded_Seconds({{"DAY1_", 9.0}, {"EARTH", 0.8}});
  Progress_Frame_Started("EARTH");
  Progress_Frame_Started("EARTH");
  Progress_Frame_Rendered();
  Progress_End();
  EXPECT_EQ(host.errors, std::vector<std::string>{
                             "progress: 1/4 rendered, 0 complete before, EARTH, 0.80 s/frame, 0:02 left"});
}

}  // namespace
