// --farm=slurm against a real (private) Slurm cluster, with the fake
// renderer: the same pictures, renderer calls and project folder as one
// frame at a time; a failing frame named with its log and rendered by the
// next run alone; a killed run's arrays found and waited for by the next.
// On a cluster of several nodes (scripts/slurm-local.sh start --nodes=3):
// frames spread over every node, a node lost mid-run, a node whose slurmd
// dies while its tasks run on, a drained partition, and the head killed
// while a node is lost; each ends with the pictures of a local run.
// Start the cluster with scripts/slurm-local.sh and export SLURM_CONF, or
// these tests skip.
#include <gtest/gtest.h>

#include <dirent.h>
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

#include "farm/cluster_text.h"
#include "farm/farm_files.h"
#include "farm/slurm_commands.h"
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

// ---- Several nodes ----

using korvald_farm::NodeUse;

// The nodes of the default partition that take tasks now.
std::vector<std::string> Nodes_Up() {
  std::vector<std::string> up;
  for (const korvald_farm::NodeState& node : korvald_farm::AskNodes().nodes)
    if (node.default_partition && korvald_farm::UseOfNode(node.state) == NodeUse::Up) up.push_back(node.node);
  std::sort(up.begin(), up.end());
  return up;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Names_In(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* listing = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(listing)) names.emplace_back(entry->d_name);
    closedir(listing);
  }
  return names;
}

// The task logs, "korvald-<hash>-<job>_<task>-<node>.log", by node.
std::map<std::string, int> Task_Logs_By_Node(const TempFolder& root) {
  std::map<std::string, int> logs;
  for (const std::string& name : Names_In(root / "LOG/farm")) {
    const std::size_t dash = name.rfind('-');
    if (name.starts_with("korvald-") && name.ends_with(".log") && dash != std::string::npos &&
        name.find('_') < dash)
      ++logs[name.substr(dash + 1, name.size() - dash - 5)];
  }
  return logs;
}

// The node each task's status names.
std::multiset<std::string> Status_Nodes(const TempFolder& root) {
  std::multiset<std::string> nodes;
  for (const std::string& name : Names_In(root / "LOG/farm"))
    if (name.ends_with(".status")) nodes.insert(korvald_farm::ParseStatus(root.Read("LOG/farm/" + name)).node);
  return nodes;
}

// Waits, up to `seconds`, for a task to start on `node` (its log appears).
bool Wait_For_Task_On(const TempFolder& root, const std::string& node, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Task_Logs_By_Node(root).count(node) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool Wait_For_Text(const std::string& file, const std::string& text, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    if (read.str().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Waits for every process that works on the root (a task's command line
// names its manifest there) to end, as a task of a lost node may run on.
bool Wait_Until_Nothing_Runs_In(const TempFolder& root, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    bool running = false;
    for (const std::string& name : Names_In("/proc")) {
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream in("/proc/" + name + "/cmdline", std::ios::binary);
      std::ostringstream read;
      read << in.rdbuf();
      if (read.str().find(root.path() + "/") != std::string::npos) running = true;
    }
    if (!running) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// What a run must not leave: files that are no complete picture, unfinished
// status files, snapshots.
std::vector<std::string> Leftovers(const TempFolder& root, std::size_t picture_size) {
  std::vector<std::string> left;
  for (const auto& [path, content] : Files_Under(root, "BASE0160"))
    if (content.size() != picture_size || !path.ends_with(".TGA")) left.push_back(path);
  for (const std::string& name : Names_In(root / "LOG/farm"))
    if (name.find(".status.part") != std::string::npos) left.push_back("LOG/farm/" + name);
  for (const std::string& name : Names_In(root / "SNAPSHOTS"))
    if (name != "." && name != "..") left.push_back("SNAPSHOTS/" + name);
  return left;
}

// The private cluster of scripts/slurm-local.sh that SLURM_CONF names, and
// its script; the tests that lose, drain or revive nodes run only there.
std::string Script_Cluster_Folder() {
  const char* conf = std::getenv("SLURM_CONF");
  if (conf == nullptr) return {};
  const std::string folder = std::filesystem::path(conf).parent_path().string();
  if (!std::filesystem::exists(folder + "/nodes") || !std::filesystem::exists(folder + "/run")) return {};
  return folder;
}

class SlurmNodes : public SlurmFarm {
 protected:
  void SetUp() override {
    SlurmFarm::SetUp();
    if (IsSkipped()) return;
    folder_ = Script_Cluster_Folder();
    if (folder_.empty())
      GTEST_SKIP() << "SLURM_CONF names no cluster of scripts/slurm-local.sh, whose nodes a test may lose";
    if (Nodes_Up().size() < 2)
      GTEST_SKIP() << "needs two nodes up or more: scripts/slurm-local.sh start --nodes=3";
  }

  void TearDown() override {
    // The nodes as the test found them, whatever it did and however it ended.
    if (drained_) korvald_farm::RunCommand({"scontrol", "update", "NodeName=" + drained_nodes_, "State=RESUME"});
    if (!lost_.empty()) {
      const auto revived = Script({"revive", lost_});
      EXPECT_EQ(test_support::ExitStatus(revived), 0) << revived.errors;
    }
  }

  test_support::Finished Script(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"/bin/bash", std::string(KORVALD_SOURCE_DIR) + "/scripts/slurm-local.sh"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test_support::Wait(test_support::Start(argv, {{"KORVALD_SLURM_DIR", folder_}}, scratch_ / "script"),
                              scratch_ / "script", 120);
  }

  // Loses the node, with its tasks or with them running on.
  void Lose(const std::string& node, bool steps_go_on = false) {
    lost_ = node;
    std::vector<std::string> arguments = {"lose", node};
    if (steps_go_on) arguments.push_back("--steps-go-on");
    const auto lost = Script(arguments);
    ASSERT_EQ(test_support::ExitStatus(lost), 0) << lost.errors;
  }

  void Drain(const std::vector<std::string>& nodes) {
    for (const std::string& node : nodes) drained_nodes_ += (drained_nodes_.empty() ? "" : ",") + node;
    drained_ = true;
    const auto drained = korvald_farm::RunCommand(
        {"scontrol", "update", "NodeName=" + drained_nodes_, "State=DRAIN", "Reason=korvald-test"});
    ASSERT_TRUE(drained.Succeeded()) << drained.error;
  }

  void Resume() {
    const auto resumed =
        korvald_farm::RunCommand({"scontrol", "update", "NodeName=" + drained_nodes_, "State=RESUME"});
    ASSERT_TRUE(resumed.Succeeded()) << resumed.error;
    drained_ = false;
  }

  // A local run of the same options, one frame at a time: what the farm's
  // pictures must equal.
  std::map<std::string, std::string> Local_Pictures(const std::vector<std::string>& options) {
    Lay_Out(local_);
    std::vector<std::string> arguments = options;
    arguments.push_back("--jobs=1");
    const auto local = Run_Korvald(local_, arguments);
    EXPECT_EQ(test_support::ExitStatus(local), 0) << local.errors;
    return Files_Under(local_, "BASE0160");
  }

  std::string folder_;
  std::string lost_;
  bool drained_ = false;
  std::string drained_nodes_;
  TempFolder scratch_, local_;
};

// The tests that lose a node wait about half a minute each for Slurm to
// take it for lost and to start its tasks again. The sanitizer build leaves
// them out: the farm's rules for lost nodes run there in the FakeCluster
// tests, and the rest of these paths are the same as in the tests above.
class SlurmNodeLoss : public SlurmNodes {
 protected:
  void SetUp() override {
#ifdef KORVALD_SANITIZED
    GTEST_SKIP() << "the sanitizer build leaves out the tests that wait for a lost node";
#else
    SlurmNodes::SetUp();
#endif
  }
};

TEST_F(SlurmNodes, FramesSpreadOverEveryNodeAndEachTaskNamesItsNode) {
  const std::vector<std::string> up = Nodes_Up();
  const auto expected = Local_Pictures({"R0", "E1"});
  TempFolder root;
  Lay_Out(root);
  // One frame a task, and each long enough that tasks overlap.
  const auto farm = Run_Korvald(root, {"R0", "E1", "--farm=slurm"},
                                {{"KORVALD_FARM_CHUNK", "1"}, {"FAKE_RENDERER_SLEEP_MS", "400"}});
  ASSERT_EQ(test_support::ExitStatus(farm), 0) << farm.errors;
  EXPECT_EQ(farm.errors, "");
  EXPECT_EQ(Files_Under(root, "BASE0160"), expected);
  const std::multiset<std::string> status_nodes = Status_Nodes(root);
  EXPECT_EQ(status_nodes.size(), 25u);
  // Every node took frames, and every task's log is named by its node.
  const std::set<std::string> used(status_nodes.begin(), status_nodes.end());
  EXPECT_EQ(std::vector<std::string>(used.begin(), used.end()), up);
  std::map<std::string, int> by_node;
  for (const std::string& node : status_nodes) ++by_node[node];
  EXPECT_EQ(Task_Logs_By_Node(root), by_node);
  EXPECT_EQ(Leftovers(root, 57618), std::vector<std::string>{});
}

// The node and every process of it die while its tasks run: Slurm takes it
// for lost after about 20 s and requeues its tasks; the run names the node
// and the frames that go back, and ends as a local run.
TEST_F(SlurmNodeLoss, ANodeLostMidRunIsNamedAndTheRunEndsWithTheSamePictures) {
  const auto expected = Local_Pictures({"R0", "E1"});
  TempFolder root;
  Lay_Out(root);
  const test_support::Environment slow = {{"KORVALD_FARM_CHUNK", "2"}, {"FAKE_RENDERER_SLEEP_MS", "1500"}};
  const pid_t run = test_support::Start({KORVALD_BINARY, "R0", "E1", "--farm=slurm"}, Environment(root, slow),
                                        root / "run");
  ASSERT_TRUE(Wait_For_Task_On(root, "n2", 60)) << "no task started on n2";
  Lose("n2");
  const auto finished = test_support::Wait(run, root / "run", 240);
  ASSERT_EQ(test_support::ExitStatus(finished), 0) << finished.errors;

  const std::vector<std::string> lines = Lines(finished.errors);
  ASSERT_EQ(lines.size(), 1u) << finished.errors;
  const std::string& line = lines[0];
  const std::string start = "korvald: node n2 is lost (down*): ";
  ASSERT_TRUE(line.starts_with(start)) << line;
  const std::size_t list = line.find(" back to the queue: ");
  ASSERT_NE(list, std::string::npos) << line;
  const std::vector<std::string> named = [&] {
    std::vector<std::string> pictures;
    std::stringstream items(line.substr(list + 20));
    for (std::string item; std::getline(items, item, ',');) pictures.push_back(item.substr(item.find('C')));
    return pictures;
  }();
  const std::string count = line.substr(start.size(), list - start.size());
  EXPECT_EQ(count, named.size() == 1 ? "1 frame goes" : std::to_string(named.size()) + " frames go");
  const std::set<std::string> complete = Complete_Pictures(root);
  for (const std::string& picture : named) EXPECT_EQ(complete.count(picture), 1u) << picture;

  EXPECT_EQ(Files_Under(root, "BASE0160"), expected);
  EXPECT_EQ(Leftovers(root, 57618), std::vector<std::string>{});
  // The requeued tasks ran again elsewhere: every status names another node.
  EXPECT_EQ(Status_Nodes(root).count("n2"), 0u);
  EXPECT_GE(Task_Logs_By_Node(root)["n2"], 1);
}

// Killing slurmd alone is no loss of the node's tasks: they run on and
// report to the controller, which has requeued them meanwhile, so a task
// runs twice, on two nodes at once. The adapter's lock on each picture and
// its atomic rename keep every picture whole: POV-Ray itself renders here,
// slowed down so that the two runs overlap.
TEST_F(SlurmNodeLoss, ATaskWhoseSlurmdDiedRunsTwiceAndThePicturesStayWhole) {
#ifndef KORVALD_POVRAY_BINARY
  GTEST_SKIP() << "needs the adapter korvald-povray, which this build does not make";
#else
  if (access("/usr/bin/povray", X_OK) != 0) GTEST_SKIP() << "needs POV-Ray (Debian package povray)";
  const auto Lay_Out_With_Adapter = [](const TempFolder& folder) {
    Lay_Out(folder);
    std::filesystem::remove(folder / "ART/POV/POVRAY.EXE");
    std::filesystem::create_symlink(KORVALD_POVRAY_BINARY, folder / "ART/POV/POVRAY.EXE");
  };
  Lay_Out_With_Adapter(local_);
  const auto local = Run_Korvald(local_, {"R0", "SEARTH", "E2", "--jobs=2"});
  ASSERT_EQ(test_support::ExitStatus(local), 0) << local.errors;
  const auto expected = Files_Under(local_, "BASE0160");
  const std::size_t picture_size = expected.begin()->second.size();

  TempFolder root;
  Lay_Out_With_Adapter(root);
  root.Write("slow-povray", "#!/bin/sh\nsleep 3\nexec /usr/bin/povray \"$@\"\n");
  std::filesystem::permissions(root / "slow-povray", std::filesystem::perms::owner_all);
  // All frames in one task, on whichever node takes it.
  const test_support::Environment slow = {{"KORVALD_FARM_CHUNK", "100"}, {"KORVALD_POVRAY", root / "slow-povray"}};
  const pid_t run = test_support::Start({KORVALD_BINARY, "R0", "SEARTH", "E2", "--farm=slurm"},
                                        Environment(root, slow), root / "run");
  std::string node;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (node.empty() && std::chrono::steady_clock::now() < deadline) {
    const auto logs = Task_Logs_By_Node(root);
    if (!logs.empty()) node = logs.begin()->first;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(node.empty()) << "the task did not start";
  Lose(node, true);
  const auto finished = test_support::Wait(run, root / "run", 240);
  ASSERT_EQ(test_support::ExitStatus(finished), 0) << finished.errors;
  ASSERT_TRUE(Wait_Until_Nothing_Runs_In(root, 120)) << "the first run of the task went on";

  EXPECT_NE(finished.errors.find("korvald: node " + node + " is lost (down*): "), std::string::npos)
      << finished.errors;
  // It ran on its first node and on another one.
  EXPECT_EQ(Task_Logs_By_Node(root).size(), 2u);
  EXPECT_EQ(Files_Under(root, "BASE0160"), expected);
  EXPECT_EQ(Leftovers(root, picture_size), std::vector<std::string>{});
#endif
}

// With every node drained, the run says so and waits; resumed, it says so
// again and ends as a local run.
TEST_F(SlurmNodes, ADrainedPartitionIsToldAndTheRunEndsOnceItIsResumed) {
  const std::vector<std::string> up = Nodes_Up();
  const auto expected = Local_Pictures({"R0", "E1"});
  std::string partition;
  for (const korvald_farm::NodeState& node : korvald_farm::AskNodes().nodes)
    if (node.default_partition) partition = node.partition;
  Drain(up);
  TempFolder root;
  Lay_Out(root);
  const pid_t run = test_support::Start({KORVALD_BINARY, "R0", "E1", "--farm=slurm"}, Environment(root),
                                        root / "run");
  const std::string none_up = "korvald: no node of partition " + partition + " is up (";
  ASSERT_TRUE(Wait_For_Text(root / "run.err", none_up, 60)) << root.Read("run.err");
  Resume();
  const auto finished = test_support::Wait(run, root / "run", 120);
  ASSERT_EQ(test_support::ExitStatus(finished), 0) << finished.errors;

  const std::vector<std::string> lines = Lines(finished.errors);
  ASSERT_EQ(lines.size(), 2u) << finished.errors;
  // The walk may still have been handing frames over when it was told, so
  // the frames waiting are read from the lines: each as many as the run had.
  const auto Waiting = [](const std::string& line) {
    const std::size_t at = line.rfind("; ") + 2;
    const int count = std::atoi(line.c_str() + at);
    return count >= 1 && count <= 25 &&
                   line.substr(at) == std::to_string(count) + (count == 1 ? " frame waiting" : " frames waiting")
               ? count
               : -1;
  };
  const int first = Waiting(lines[0]), then = Waiting(lines[1]);
  EXPECT_EQ(lines[0], none_up + std::to_string(up.size()) + " drained); " +
                          std::to_string(first) + (first == 1 ? " frame waiting" : " frames waiting"));
  EXPECT_EQ(lines[1], "korvald: nodes of partition " + partition + " are up again (" +
                          std::to_string(up.size()) + " up); " + std::to_string(then) +
                          (then == 1 ? " frame waiting" : " frames waiting"));
  EXPECT_GE(then, first);
  EXPECT_EQ(Files_Under(root, "BASE0160"), expected);
  EXPECT_EQ(Leftovers(root, 57618), std::vector<std::string>{});
}

// korvald killed while a node goes: its arrays run on without it, the lost
// node's tasks are requeued, and the next run waits for all of them before
// it renders what is missing.
TEST_F(SlurmNodeLoss, TheHeadKilledWhileANodeIsLostLeavesTheNextRunToWaitAndEndTheSame) {
  const auto expected = Local_Pictures({"R0", "E1"});
  TempFolder root;
  Lay_Out(root);
  const test_support::Environment slow = {{"KORVALD_FARM_CHUNK", "2"}, {"FAKE_RENDERER_SLEEP_MS", "1500"}};
  const pid_t killed = test_support::Start({KORVALD_BINARY, "R0", "E1", "--farm=slurm"},
                                           Environment(root, slow), root / "killed");
  ASSERT_TRUE(Wait_For_Task_On(root, "n2", 60)) << "no task started on n2";
  kill(killed, SIGKILL);
  test_support::Wait(killed, root / "killed");
  Lose("n2");

  const auto next = Run_Korvald(root, {"R0", "E1", "--farm=slurm"}, slow);
  EXPECT_EQ(test_support::ExitStatus(next), 0) << next.errors;
  EXPECT_NE(next.errors.find("of an earlier run on this root"), std::string::npos) << next.errors;
  EXPECT_NE(next.errors.find("korvald: the earlier arrays ended; submitting"), std::string::npos) << next.errors;
  EXPECT_EQ(Files_Under(root, "BASE0160"), expected);
  EXPECT_EQ(Leftovers(root, 57618), std::vector<std::string>{});
}

}  // namespace
