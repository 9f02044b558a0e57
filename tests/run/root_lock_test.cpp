// One run per root: a second run on a root that a run holds is refused
// before it touches anything, and the lock dies with the run that held it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

// The renderer says that it started, then waits until the file named in
// KORVALD_TEST_GATE exists: the run holds the root for as long as the test
// wants, with no clock involved.
const char Gated_Renderer[] =
    "#!/bin/sh\n"
    ": >> \"$KORVALD_TEST_GATE.waiting\"\n"
    "while [ ! -e \"$KORVALD_TEST_GATE\" ]; do sleep 0.01; done\n"
    "exec \"$KORVALD_TEST_FAKE\" \"$@\"\n";

class RootLock : public ::testing::Test {
 protected:
  RootLock() {
    root.Write("BASE/QTX/EARTH.POV", "// the globe\r\n");
    root.MakeFolder("BASE0160/EARTH");
    root.Write("ART/POV/POVRAY.EXE", Gated_Renderer);
    chmod((root / "ART/POV/POVRAY.EXE").c_str(), 0755);
    logs.Write("open", "");
  }
  ~RootLock() override {
    for (pid_t group : started) kill(-group, SIGKILL);
  }

  // A run of the first second of EARTH; its renderer waits at `gate`.
  pid_t Start(const std::string& name, const std::string& gate) {
    const pid_t pid = test_support::Start({KORVALD_BINARY, "SEARTH", "E1"}, Environment(name, gate),
                                          logs / name);
    started.push_back(pid);
    return pid;
  }
  test_support::Finished Run(const std::string& name, const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv{KORVALD_BINARY, "SEARTH", "E1"};
    argv.insert(argv.end(), options.begin(), options.end());
    return test_support::Run(argv, Environment(name, logs / "open"), logs / name);
  }
  test_support::Environment Environment(const std::string& name, const std::string& gate) {
    return {{"KORVALD_ROOT", root.path()},
            {"KORVALD_TEST_GATE", gate},
            {"KORVALD_TEST_FAKE", FAKE_RENDERER_BINARY},
            {"FAKE_RENDERER_LOG", logs / (name + ".renderer")},
            {"FAKE_RENDERER_SIZE", "57618"}};
  }
  // How many pictures hold what the renderer was asked for: its clock
  // argument over and over, 57618 bytes. Every picture must be one of them.
  int Correct_Pictures(const std::string& name) const {
    std::istringstream calls(logs.Read(name + ".renderer"));
    int correct = 0;
    for (std::string line; std::getline(calls, line);) {
      std::istringstream words(line);
      std::string clock, picture;
      for (std::string word; words >> word;) {
        if (word.rfind("-k", 0) == 0) clock = word;
        if (word.rfind("+O", 0) == 0) picture = word;
      }
      if (clock.empty() || picture.empty()) return -1;
      std::string expected;
      while (expected.size() < 57618) expected += clock;
      expected.resize(57618);
      const std::string file = "BASE0160/EARTH/" + picture.substr(picture.rfind('\\') + 1);
      correct += root.Read(file) == expected;
    }
    const auto files = std::distance(std::filesystem::directory_iterator(root / "BASE0160/EARTH"),
                                     std::filesystem::directory_iterator());
    return files == correct ? correct : -1;
  }

  TempFolder root;
  TempFolder logs;
  std::vector<pid_t> started;
};

TEST_F(RootLock, ASecondRunIsRefusedWhileTheFirstRenders) {
  const pid_t first = Start("first", logs / "gate");
  ASSERT_TRUE(test_support::WaitForFile(logs / "gate.waiting", 30));

  const auto second = Run("second");
  EXPECT_EQ(test_support::ExitStatus(second), 75);
  EXPECT_EQ(second.errors, "korvald: root " + std::filesystem::canonical(root.path()).string() +
                               " is in use by another run (process " + std::to_string(first) +
                               "); wait for it to end or stop it\n");
  EXPECT_EQ(second.output, "");
  EXPECT_FALSE(std::filesystem::exists(logs / "second.renderer"));

  // The report only looks, so it needs no lock.
  const auto status = Run("status", {"--status"});
  EXPECT_EQ(test_support::ExitStatus(status), 1);  // pictures are missing
  EXPECT_EQ(status.errors, "");
  EXPECT_NE(status.output.find("EARTH"), std::string::npos);

  logs.Write("gate", "");
  const auto done = test_support::Wait(first, logs / "first");
  EXPECT_EQ(test_support::ExitStatus(done), 0) << done.errors;
  EXPECT_EQ(done.errors, "");
  EXPECT_EQ(Correct_Pictures("first"), 5);
}

TEST_F(RootLock, AKilledRunLeavesNoLock) {
  // Its renderer lives on, still waiting: the lock must not live on in it.
  const pid_t killed = Start("killed", logs / "never");
  ASSERT_TRUE(test_support::WaitForFile(logs / "never.waiting", 30));
  kill(killed, SIGKILL);
  test_support::Wait(killed, logs / "killed");

  const auto next = Run("next");
  EXPECT_EQ(test_support::ExitStatus(next), 0) << next.errors;
  EXPECT_EQ(next.errors, "");
  EXPECT_EQ(Correct_Pictures("next"), 5);
}

}  // namespace
