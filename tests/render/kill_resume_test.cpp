// A run killed at random moments and started again until it finishes: the
// pictures equal those of an uninterrupted one-frame-at-a-time run, and the
// variable files keep every byte behind their heads, also when several
// frames are in flight at each kill.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/project_layout.h"
#include "support/record_rows.h"
#include "support/temp_folder.h"

namespace {

using test_support::Reserved_Head;
using test_support::Tail;
using test_support::Variable_Files;

// 160 x 120 x 3 + 18: a complete picture of preset 0.
constexpr std::uintmax_t kPictureBytes = 57618;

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
                              {"FAKE_RENDERER_SIZE", std::to_string(kPictureBytes)},
                              {"FAKE_RENDERER_SLEEP_MS", "16"}},
                             root / "console");
}

// How long the test waits for the program: generous, as a busy machine may
// starve it; reached only when the test fails.
constexpr double kDeadlineSeconds = 60;

// Waits for the program; a renderer orphaned by a killed run is cancelled
// with it, as the real renderer adapter does through the kernel's
// parent-death signal.
test_support::Finished Finish(const TempFolder& root, pid_t child) {
  test_support::Finished finished = test_support::Wait(child, root / "console", kDeadlineSeconds);
  kill(-child, SIGKILL);
  return finished;
}

// Empty for a run that exited with code 0, else how it ended.
std::string Not_A_Clean_End(const test_support::Finished& run) {
  if (run.timed_out) return "korvald did not end within the deadline";
  if (WIFSIGNALED(run.status))
    return "korvald was ended by signal " + std::to_string(WTERMSIG(run.status));
  if (!WIFEXITED(run.status)) return "wait status " + std::to_string(run.status);
  if (WEXITSTATUS(run.status) != 0)
    return "korvald exited with " + std::to_string(WEXITSTATUS(run.status)) + ":\n" + run.errors;
  return "";
}

std::map<std::string, std::string> Pictures(const TempFolder& root) {
  std::map<std::string, std::string> pictures;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "BASE0160"))
    if (entry.is_regular_file())
      pictures[std::filesystem::relative(entry.path(), root.path())] = root.Read(
          std::filesystem::relative(entry.path(), root.path()).string());
  return pictures;
}

// Pictures of the full size, read while a run writes them.
int Complete_Pictures(const TempFolder& root) {
  int complete = 0;
  std::error_code error;
  for (const auto& scene : std::filesystem::directory_iterator(root / "BASE0160", error))
    for (const auto& picture : std::filesystem::directory_iterator(scene.path(), error))
      if (std::filesystem::file_size(picture.path(), error) == kPictureBytes) ++complete;
  return complete;
}

// Whether the child has ended, without reaping it.
bool Ended(pid_t child) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == child;
}

// Whatever moment the kill came at, the record opens, SQLite finds it
// whole, and it holds no row for a picture that is not complete.
void Expect_Record_Sound(const TempFolder& root) {
  const std::string path = root / "LOG/korvald-record.sqlite";
  if (!std::filesystem::exists(path)) return;  // killed before its first row
  const test_support::Record_Rows rows = test_support::Read_Record(path);
  EXPECT_EQ(rows.error, "");
  EXPECT_EQ(rows.integrity, "ok");
  for (const auto& [picture, row] : rows.pictures) {
    std::string file = picture.substr(3);  // behind "C:\"
    for (char& c : file)
      if (c == '\\') c = '/';
    std::error_code error;
    EXPECT_EQ(std::filesystem::file_size(root / file, error), kPictureBytes) << picture;
  }
}

class KillAndResume : public ::testing::TestWithParam<int> {};

TEST_P(KillAndResume, RandomKillsLoseNothing) {
  const int jobs = GetParam();
  TempFolder reference;
  Lay_Out(reference);
  ASSERT_EQ(Not_A_Clean_End(Finish(reference, Start(reference, 1))), "");
  const auto expected = Pictures(reference);
  ASSERT_EQ(expected.size(), 45u);  // 10 frames per scene, 5 for _HUMA

  TempFolder root;
  Lay_Out(root);
  std::mt19937 random(7);
  const int signals[] = {SIGKILL, SIGINT, SIGTERM};
  int kills = 0;
  // Kills that came after the run had completed a frame: a run killed only
  // before its first frame would test no resuming at all.
  int kills_after_a_frame = 0;
  bool finished = false;
  for (int attempt = 0; attempt < 400 && !finished; ++attempt) {
    // Each kill comes a random moment after the run has completed 0 to 3
    // frames, so that the moments do not depend on the machine's speed.
    const int before = Complete_Pictures(root);
    const int kill_after = before + static_cast<int>(random() % 4);
    const int signal_number = signals[random() % 3];
    const auto pause = std::chrono::microseconds(random() % 30000);
    const pid_t child = Start(root, jobs);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(kDeadlineSeconds);
    while (Complete_Pictures(root) < kill_after && !Ended(child) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(pause);
    const bool after_a_frame = Complete_Pictures(root) > before;
    kill(child, signal_number);
    const test_support::Finished run = Finish(root, child);
    ASSERT_FALSE(run.timed_out) << "korvald did not end within " << kDeadlineSeconds << " s";
    if (WIFEXITED(run.status)) {
      // It finished before the signal came.
      ASSERT_EQ(WEXITSTATUS(run.status), 0) << run.errors;
      finished = true;
      continue;
    }
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "wait status " << run.status;
    EXPECT_EQ(WTERMSIG(run.status), signal_number);
    ++kills;
    if (after_a_frame) ++kills_after_a_frame;
    Expect_Record_Sound(root);
  }
  ASSERT_TRUE(finished) << "no run finished in 400 attempts";
  std::printf("%d kills, %d of them after a frame of their run was complete\n", kills,
              kills_after_a_frame);
  EXPECT_GT(kills, 5);
  EXPECT_GE(kills_after_a_frame, 3);
  // One more run to be sure: it must find everything complete.
  ASSERT_EQ(Not_A_Clean_End(Finish(root, Start(root, jobs))), "");

  EXPECT_EQ(Pictures(root), expected);
  // Resumed however often, the pictures recorded have the fingerprints of
  // the uninterrupted run's, and the report calls none stale.
  const auto reference_rows = test_support::Recorded_Fingerprints(reference / "LOG/korvald-record.sqlite");
  ASSERT_EQ(reference_rows.size(), 45u);
  const auto rows = test_support::Recorded_Fingerprints(root / "LOG/korvald-record.sqlite");
  EXPECT_GT(rows.size(), 0u);
  for (const auto& [picture, fingerprint] : rows) EXPECT_EQ(fingerprint, reference_rows.at(picture)) << picture;
  const auto report = test_support::Run({KORVALD_BINARY, "--status=json", "E2"}, {{"KORVALD_ROOT", root.path()}},
                                        root / "report");
  EXPECT_NE(report.output.find(",\"stale\":0,\"unrecorded\":" + std::to_string(45 - rows.size()) + ","),
            std::string::npos)
      << report.output;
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
