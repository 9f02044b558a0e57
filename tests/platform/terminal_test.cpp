// The program on a terminal: one key press stops it without Enter, and the
// terminal's mode comes back on every way out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "support/temp_folder.h"

extern char** environ;

namespace {

// How long the test waits for the program: generous, as a busy machine may
// starve it; reached only when the test fails.
constexpr int kDeadlineSeconds = 60;

class OnTerminal : public ::testing::Test {
 protected:
  OnTerminal() {
    root.Write("BASE/QTX/EARTH.POV", "");
    root.MakeFolder("BASE0160/EARTH");
    std::filesystem::create_directories(root / "ART/POV");
    std::filesystem::copy_file(FAKE_RENDERER_BINARY, root / "ART/POV/POVRAY.EXE");
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    slave_name = ptsname(master);
    watcher = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    fcntl(master, F_SETFL, O_NONBLOCK);
  }
  ~OnTerminal() override {
    if (child > 0) kill(-child, SIGKILL);
    close(watcher);
    close(master);
  }

  // Starts "korvald SEARTH" on the terminal. Its renderer notes its call in
  // `calls` and then waits for the file `gate`: the test knows when the run
  // is inside a render and decides when that render ends.
  void Start() {
    const std::string root_entry = "KORVALD_ROOT=" + root.path();
    const std::string calls_entry = "FAKE_RENDERER_LOG=" + calls;
    const std::string gate_entry = "FAKE_RENDERER_GATE=" + gate;
    std::vector<char*> env;
    for (char** entry = environ; *entry; ++entry) env.push_back(*entry);
    env.push_back(const_cast<char*>(root_entry.c_str()));
    env.push_back(const_cast<char*>(calls_entry.c_str()));
    env.push_back(const_cast<char*>(gate_entry.c_str()));
    env.push_back(const_cast<char*>("FAKE_RENDERER_SIZE=57618"));
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, slave_name.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    char* argv[] = {const_cast<char*>(KORVALD_BINARY), const_cast<char*>("SEARTH"), nullptr};
    ASSERT_EQ(posix_spawn(&child, KORVALD_BINARY, &actions, &attributes, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }

  // Ends the run and the renderer it left waiting (they share its process
  // group), ready for the next Start.
  void End_Run() {
    kill(-child, SIGKILL);
    child = -1;
    std::filesystem::remove(calls);
    std::filesystem::remove(gate);
  }

  tcflag_t Local_Flags() {
    termios mode{};
    tcgetattr(watcher, &mode);
    return mode.c_lflag;
  }

  // Drains the program's output while waiting for `done`; false when it has
  // not come by the deadline.
  template <typename Done>
  bool Wait_For(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kDeadlineSeconds);
    char sink[4096];
    for (;;) {
      while (read(master, sink, sizeof sink) > 0) {}
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  bool In_Raw_Mode() { return !(Local_Flags() & ICANON); }

  // The renderer has noted its call: the run is inside the render, and stays
  // there until the gate opens.
  bool Inside_The_Render() {
    const std::string noted = root.Read("calls");
    return !noted.empty() && noted.back() == '\n';
  }

  // The program's wait status; nothing when it has not ended by the deadline.
  std::optional<int> Wait_For_Exit() {
    int status = -1;
    if (Wait_For([&] { return waitpid(child, &status, WNOHANG) == child; })) return status;
    return std::nullopt;
  }

  TempFolder root;
  int master = -1;
  int watcher = -1;
  std::string slave_name;
  pid_t child = -1;
  const std::string calls = root / "calls";
  const std::string gate = root / "gate";
};

TEST_F(OnTerminal, OneKeyStopsTheRunAndTheModeComesBack) {
  const tcflag_t before = Local_Flags();
  ASSERT_TRUE(before & ICANON);
  Start();
  ASSERT_TRUE(Wait_For([&] { return In_Raw_Mode(); }))
      << "korvald did not put the terminal in raw mode within " << kDeadlineSeconds << " s";
  EXPECT_FALSE(Local_Flags() & ECHO);
  EXPECT_TRUE(Local_Flags() & ISIG);
  // The key comes while the first frame renders; then the frame ends.
  ASSERT_TRUE(Wait_For([&] { return Inside_The_Render(); }))
      << "korvald started no renderer within " << kDeadlineSeconds << " s";
  ASSERT_EQ(write(master, "x", 1), 1);  // no Enter
  root.Write("gate", "");
  const std::optional<int> status = Wait_For_Exit();
  ASSERT_TRUE(status) << "korvald did not stop within " << kDeadlineSeconds << " s of the key";
  ASSERT_TRUE(WIFEXITED(*status)) << "wait status " << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 255);
  EXPECT_EQ(Local_Flags(), before);

  // The key was the run's: what reads the terminal next gets only what
  // comes after it.
  ASSERT_EQ(write(master, "\n", 1), 1);
  fcntl(watcher, F_SETFL, O_NONBLOCK);
  std::string next_line;
  ASSERT_TRUE(Wait_For([&] {
    char c;
    while (read(watcher, &c, 1) == 1) next_line += c;
    return !next_line.empty() && next_line.back() == '\n';
  })) << "the line typed after the run did not arrive within " << kDeadlineSeconds << " s";
  EXPECT_EQ(next_line, "\n");
}

TEST_F(OnTerminal, SignalsRestoreTheMode) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    const tcflag_t before = Local_Flags();
    Start();
    ASSERT_TRUE(Wait_For([&] { return In_Raw_Mode(); }))
        << "korvald did not put the terminal in raw mode within " << kDeadlineSeconds << " s";
    // The signal comes while korvald waits for a renderer that does not end.
    ASSERT_TRUE(Wait_For([&] { return Inside_The_Render(); }))
        << "korvald started no renderer within " << kDeadlineSeconds << " s";
    kill(child, signal_number);
    const std::optional<int> status = Wait_For_Exit();
    ASSERT_TRUE(status) << "korvald did not end within " << kDeadlineSeconds << " s of the signal";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal_number)
        << "wait status " << *status;
    EXPECT_EQ(Local_Flags(), before);
    End_Run();
  }
}

}  // namespace
