// --farm=slurm against a real (private) Slurm cluster, with the fake
// renderer: the same pictures, renderer calls and project folder as one
// frame at a time; a failing frame named with its log and rendered by the
// next run alone; a killed run's arrays found and waited for by the next.
// Start the cluster with scripts/slurm-local.sh and export SLURM_CONF, or
// these tests skip.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

const char* const Variable_Files[] = {"nature.inc", "human.inc", "ground.inc", "ZAVE.inc",
                                      "DAY1_.POV",  "STRUC.POV", "ZAVIE.POV",  "HUMAN.POV"};
const char* const Scenes[] = {"EARTH", "DAY1_", "STRUC", "ZAVIE", "_HUMA"};
const std::string Reserved_Head = [] {
  std::string head;
  while (head.size() < 2500) head += "// reserved for the frame's values\r\n";
  return head;
}();
const std::string Tail = "#declare Scene_Body = 1;\r\nsphere { 0, 1 }\r\n";
const char Picture_Size[] = "57618";  // 160 x 120 at R0

std::string Skip_Reason() {
  const char* conf = std::getenv("SLURM_CONF");
  if (conf == nullptr || conf[0] == '\0')
    return "SLURM_CONF is not set: start a cluster with scripts/slurm-local.sh start";
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');)
    if (!folder.empty() && access((folder + "/sbatch").c_str(), X_OK) == 0) return {};
  return "sbatch is not on PATH";
}

// The renderer: the fake one, except that the picture named by
// FAIL_PICTURE fails with a line on its output.
void Lay_Out(const TempFolder& root) {
  for (const char* scene : Scenes) {
    root.MakeFolder(std::string("BASE0160/") + scene);
    root.Write(std::string("BASE/QTX/") + scene + ".POV", Reserved_Head + Tail);
  }
  for (const char* name : Variable_Files) root.Write(std::string("BASE/QTX/") + name, Reserved_Head + Tail);
  root.Write("ART/POV/POVRAY.EXE",
             "#!/bin/sh\n"
             "case \"$3\" in *\"${FAIL_PICTURE:-none}\") echo \"boom on $3\"; exit 3;; esac\n"
             "exec " FAKE_RENDERER_BINARY " \"$@\"\n");
  std::filesystem::permissions(root / "ART/POV/POVRAY.EXE", std::filesystem::perms::owner_all);
}

test_support::Environment Environment(const TempFolder& root, test_support::Environment more = {}) {
  more.emplace("KORVALD_ROOT", root.path());
  more.emplace("FAKE_RENDERER_SIZE", Picture_Size);
  more.emplace("FAKE_RENDERER_LOG", root / "calls");
  more.emplace("KORVALD_JOBS", std::nullopt);
  return more;
}

test_support::Finished Run_Korvald(const TempFolder& root, const std::vector<std::string>& arguments,
                           test_support::Environment more = {}) {
  std::vector<std::string> argv = {KORVALD_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return test_support::Wait(test_support::Start(argv, Environment(root, more), root / "run"),
                            root / "run", 120);
}

std::map<std::string, std::string> Files_Under(const TempFolder& root, const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder))
    if (entry.is_regular_file()) {
      const std::string relative = std::filesystem::relative(entry.path(), root.path()).string();
      files[relative] = root.Read(relative);
    }
  return files;
}

// The renderer calls, each with what it read of the project files, in the
// order of their texts (tasks end in any order).
std::multiset<std::string> Calls(const TempFolder& root) {
  std::multiset<std::string> calls;
  const std::string log = root.Read("calls");
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t next = log.find("argv0=[", at + 1);
    if (next == std::string::npos) next = log.size();
    calls.insert(log.substr(at, next - at));
    at = next;
  }
  return calls;
}

// The pictures the renderer was asked to make, one entry per call.
std::multiset<std::string> Called_Pictures(const TempFolder& root) {
  std::multiset<std::string> pictures;
  for (const std::string& call : Calls(root)) {
    const std::size_t from = call.find("+O") + 2;
    pictures.insert(call.substr(from, call.find(' ', from) - from));
  }
  return pictures;
}

std::set<std::string> Complete_Pictures(const TempFolder& root) {
  std::set<std::string> pictures;
  for (const auto& [path, content] : Files_Under(root, "BASE0160"))
    if (content.size() == 57618u) {
      std::string dos = "C:\\" + path;
      std::replace(dos.begin(), dos.end(), '/', '\\');
      pictures.insert(dos);
    }
  return pictures;
}

class SlurmFarm : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = Skip_Reason();
    if (!reason.empty()) GTEST_SKIP() << reason;
  }
};

TEST_F(SlurmFarm, RendersWhatOneFrameAtATimeRenders) {
  TempFolder local, farm;
  Lay_Out(local);
  Lay_Out(farm);
  // Each call logs a hash of every project file as it read them.
  const test_support::Environment hashes = {{"FAKE_RENDERER_HASH", "1"}};
  const auto one = Run_Korvald(local, {"R0", "E1", "--jobs=1"}, hashes);
  ASSERT_EQ(test_support::ExitStatus(one), 0) << one.errors;
  const auto through_slurm = Run_Korvald(farm, {"R0", "E1", "--farm=slurm"}, hashes);
  ASSERT_EQ(test_support::ExitStatus(through_slurm), 0) << through_slurm.errors;

  EXPECT_EQ(through_slurm.errors, "");
  std::string expected_console = one.output;
  expected_console.replace(expected_console.find("--jobs=1"), 8, "--farm=slurm");
  EXPECT_EQ(through_slurm.output, expected_console);
  EXPECT_EQ(Calls(farm), Calls(local));
  EXPECT_EQ(Complete_Pictures(farm).size(), 25u);
  EXPECT_EQ(Files_Under(farm, "BASE0160"), Files_Under(local, "BASE0160"));
  EXPECT_EQ(Files_Under(farm, "BASE/QTX"), Files_Under(local, "BASE/QTX"));
  EXPECT_TRUE(std::filesystem::is_empty(farm / "SNAPSHOTS"));
}

TEST_F(SlurmFarm, AFailedFrameIsNamedWithItsLogAndTheNextRunRendersOnlyWhatIsMissing) {
  TempFolder root;
  Lay_Out(root);
  const auto failed = Run_Korvald(root, {"R0", "E1", "--farm=slurm"}, {{"FAIL_PICTURE", "EARTH003.TGA"}});
  EXPECT_EQ(test_support::ExitStatus(failed), 32);
  EXPECT_EQ(failed.errors,
            "korvald: C:\\BASE0160\\EARTH\\EARTH003.TGA: renderer C:\\ART\\POV\\POVRAY.EXE (" +
                root / "ART/POV/POVRAY.EXE" + ") exit code 3\n"
                "korvald:   boom on +OC:\\BASE0160\\EARTH\\EARTH003.TGA\n"
                "korvald:   log: " + root / "LOG/farm/BASE0160/EARTH/EARTH003.log\n");
  const std::set<std::string> complete_before = Complete_Pictures(root);
  EXPECT_EQ(complete_before.count("C:\\BASE0160\\EARTH\\EARTH003.TGA"), 0u);

  std::filesystem::remove(root / "calls");
  const auto rerun = Run_Korvald(root, {"R0", "E1", "--farm=slurm"});
  EXPECT_EQ(test_support::ExitStatus(rerun), 0) << rerun.errors;
  const std::set<std::string> complete = Complete_Pictures(root);
  EXPECT_EQ(complete.size(), 25u);
  std::multiset<std::string> missing_before;
  for (const std::string& picture : complete)
    if (complete_before.count(picture) == 0) missing_before.insert(picture);
  EXPECT_EQ(Called_Pictures(root), missing_before);
}

TEST_F(SlurmFarm, ARunKilledWhileItsArraysRunIsFinishedByTheNextWithoutRenderingAFrameTwice) {
  TempFolder root;
  Lay_Out(root);
  const test_support::Environment slow = {{"FAKE_RENDERER_SLEEP_MS", "1500"}};
  const pid_t killed = test_support::Start({KORVALD_BINARY, "R0", "E2", "--farm=slurm"},
                                           Environment(root, slow), root / "killed");
  ASSERT_TRUE(test_support::WaitForFile(root / "calls", 60));
  kill(killed, SIGKILL);
  test_support::Wait(killed, root / "killed");

  const auto next = Run_Korvald(root, {"R0", "E2", "--farm=slurm"}, slow);
  EXPECT_EQ(test_support::ExitStatus(next), 0) << next.errors;
  EXPECT_NE(next.errors.find("of an earlier run on this root"), std::string::npos) << next.errors;
  EXPECT_NE(next.errors.find("waiting for them to end"), std::string::npos) << next.errors;
  EXPECT_EQ(Complete_Pictures(root).size(), 45u);
  // Each picture was asked for once: the next run rendered only what the
  // killed one had not submitted, after its arrays had ended.
  const std::multiset<std::string> called = Called_Pictures(root);
  EXPECT_EQ(called.size(), 45u);
  EXPECT_EQ(std::set<std::string>(called.begin(), called.end()).size(), 45u);
}

}  // namespace
