// A run killed at random moments and started again until it finishes: the
// pictures equal those of an uninterrupted one-frame-at-a-time run, and the
// variable files keep every byte behind their heads, also when several
// frames are in flight at each kill.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/project_layout.h"
#include "support/temp_folder.h"

namespace {

using test_support::Reserved_Head;
using test_support::Tail;
using test_support::Variable_Files;

void Lay_Out(const TempFolder& root) {
  for (const char* scene : {"EARTH", "DAY1_", "STRUC", "ZAVIE", "_HUMA"}) {
    root.MakeFolder(std::string("BASE0160/") + scene);
    root.Write(std::string("BASE/QTX/") + scene + ".POV", Reserved_Head + Tail);
  }
  for (const char* name : Variable_Files) root.Write(std::string("BASE/QTX/") + name, Reserved_Head + Tail);
  root.MakeFolder("ART/POV");
  std::filesystem::copy_file(FAKE_RENDERER_BINARY, root / "ART/POV/POVRAY.EXE");
}

pid_t Start(const TempFolder& root, int jobs) {
  return test_support::Start({KORVALD_BINARY, "E2", "--jobs=" + std::to_string(jobs)},
                             {{"KORVALD_ROOT", root.path()},
                              {"FAKE_RENDERER_SIZE", "57618"},
                              {"FAKE_RENDERER_SLEEP_MS", "16"}},
                             root / "console");
}

// Waits for the program; a renderer orphaned by a killed run is cancelled
// with it, as the real renderer adapter does through the kernel's
// parent-death signal.
int Finish(const TempFolder& root, pid_t child) {
  const int status = test_support::Wait(child, root / "console").status;
  kill(-child, SIGKILL);
  return status;
}

std::map<std::string, std::string> Pictures(const TempFolder& root) {
  std::map<std::string, std::string> pictures;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "BASE0160"))
    if (entry.is_regular_file())
      pictures[std::filesystem::relative(entry.path(), root.path())] = root.Read(
          std::filesystem::relative(entry.path(), root.path()).string());
  return pictures;
}

class KillAndResume : public ::testing::TestWithParam<int> {};

TEST_P(KillAndResume, RandomKillsLoseNothing) {
  const int jobs = GetParam();
  TempFolder reference;
  Lay_Out(reference);
  const int clean = Finish(reference, Start(reference, 1));
  ASSERT_TRUE(WIFEXITED(clean) && WEXITSTATUS(clean) == 0);
  const auto expected = Pictures(reference);
  ASSERT_EQ(expected.size(), 45u);  // 10 frames per scene, 5 for _HUMA

  TempFolder root;
  Lay_Out(root);
  std::mt19937 random(7);
  const int signals[] = {SIGKILL, SIGINT, SIGTERM};
  int kills = 0;
  for (int attempt = 0; attempt < 400; ++attempt) {
    const pid_t child = Start(root, jobs);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
    kill(child, signals[random() % 3]);
    const int status = Finish(root, child);
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0);
      break;
    }
    ++kills;
  }
  EXPECT_GT(kills, 5);
  // One more run to be sure: it must find everything complete.
  ASSERT_EQ(WEXITSTATUS(Finish(root, Start(root, jobs))), 0);

  EXPECT_EQ(Pictures(root), expected);
  for (const char* name : Variable_Files) {
    const std::string content = root.Read(std::string("BASE/QTX/") + name);
    ASSERT_EQ(content.size(), Reserved_Head.size() + Tail.size()) << name;
    EXPECT_EQ(content.substr(Reserved_Head.size()), Tail) << name;
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  // The snapshots of the frames in flight at each kill are gone with the last run.
  EXPECT_TRUE(!std::filesystem::exists(root / "SNAPSHOTS") ||
              std::filesystem::is_empty(root / "SNAPSHOTS"));
}

INSTANTIATE_TEST_SUITE_P(Jobs, KillAndResume, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 1 ? std::string("OneFrameAtATime")
                                                  : std::to_string(info.param) + "FramesAtOnce";
                         });

}  // namespace
