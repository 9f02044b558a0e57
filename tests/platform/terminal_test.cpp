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
#include <filesystem>
#include <string>
#include <thread>

#include "support/temp_folder.h"

extern char** environ;

namespace {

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

  void Start(const std::string& renderer_sleep_ms) {
    const std::string root_entry = "KORVALD_ROOT=" + root.path();
    const std::string sleep_entry = "FAKE_RENDERER_SLEEP_MS=" + renderer_sleep_ms;
    std::vector<char*> env;
    for (char** entry = environ; *entry; ++entry) env.push_back(*entry);
    env.push_back(const_cast<char*>(root_entry.c_str()));
    env.push_back(const_cast<char*>(sleep_entry.c_str()));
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

  tcflag_t Local_Flags() {
    termios mode{};
    tcgetattr(watcher, &mode);
    return mode.c_lflag;
  }

  // Drains the program's output while waiting for `done`.
  template <typename Done>
  bool Wait_For(Done done, int timeout_ms = 5000) {
    char sink[4096];
    for (int waited = 0; waited < timeout_ms; waited += 5) {
      while (read(master, sink, sizeof sink) > 0) {}
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  int Wait_For_Exit() {
    int status = -1;
    Wait_For([&] { return waitpid(child, &status, WNOHANG) == child; });
    return status;
  }

  TempFolder root;
  int master = -1;
  int watcher = -1;
  std::string slave_name;
  pid_t child = -1;
};

TEST_F(OnTerminal, OneKeyStopsTheRunAndTheModeComesBack) {
  const tcflag_t before = Local_Flags();
  ASSERT_TRUE(before & ICANON);
  Start("300");
  ASSERT_TRUE(Wait_For([&] { return !(Local_Flags() & ICANON); }));
  EXPECT_FALSE(Local_Flags() & ECHO);
  EXPECT_TRUE(Local_Flags() & ISIG);
  ASSERT_EQ(write(master, "x", 1), 1);  // no Enter
  const int status = Wait_For_Exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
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
  }));
  EXPECT_EQ(next_line, "\n");
}

TEST_F(OnTerminal, SignalsRestoreTheMode) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    const tcflag_t before = Local_Flags();
    Start("2000");
    ASSERT_TRUE(Wait_For([&] { return !(Local_Flags() & ICANON); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // inside the render
    kill(child, signal_number);
    const int status = Wait_For_Exit();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number;
    EXPECT_EQ(Local_Flags(), before) << signal_number;
    kill(-child, SIGKILL);
    child = -1;
  }
}

}  // namespace
