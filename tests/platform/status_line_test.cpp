// The progress line on a terminal: it shows on stderr while frames render,
// and the console on stdout stays byte for byte what it is without it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

extern char** environ;

namespace {

// How long a run may take before the test gives up on it.
constexpr int kDeadlineSeconds = 60;

void Lay_Out(const TempFolder& root) {
  root.Write("BASE/QTX/EARTH.POV", "");
  root.MakeFolder("BASE0160/EARTH");
  std::filesystem::create_directories(root / "ART/POV");
  std::filesystem::copy_file(FAKE_RENDERER_BINARY, root / "ART/POV/POVRAY.EXE");
}

std::string Read_All(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs "korvald SEARTH E1" with stdout into `output` and stderr on
// `error_path` (a terminal or a file); returns what a terminal showed.
std::string Run_Korvald_Earth(const TempFolder& root, const std::string& output, const std::string& error_path,
                int terminal_master) {
  const std::string root_entry = "KORVALD_ROOT=" + root.path();
  std::vector<char*> env;
  for (char** entry = environ; *entry; ++entry)
    if (std::string(*entry).rfind("KORVALD_", 0) != 0) env.push_back(*entry);
  env.push_back(const_cast<char*>(root_entry.c_str()));
  env.push_back(const_cast<char*>("FAKE_RENDERER_SIZE=57618"));
  env.push_back(const_cast<char*>("FAKE_RENDERER_SLEEP_MS=20"));
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, error_path.c_str(), O_RDWR | O_CREAT, 0644);
  // A process group of its own, so that a hung run ends with its renderer.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const char* const argv[] = {KORVALD_BINARY, "SEARTH", "E1", nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, KORVALD_BINARY, &actions, &attributes,
                                  const_cast<char* const*>(argv), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    ADD_FAILURE() << "posix_spawn(" << KORVALD_BINARY << "): " << std::strerror(spawned);
    return "";
  }
  std::string shown;
  int status = 0;
  // Generous, as a busy machine may starve the run; reached only when it hangs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kDeadlineSeconds);
  for (;;) {
    char buffer[4096];
    if (terminal_master >= 0) {
      const ssize_t got = read(terminal_master, buffer, sizeof buffer);
      if (got > 0) shown.append(buffer, static_cast<std::size_t>(got));
    }
    if (waitpid(child, &status, WNOHANG) == child) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-child, SIGKILL);  // the run and its renderer
      waitpid(child, &status, 0);
      ADD_FAILURE() << "korvald SEARTH E1 did not end within " << kDeadlineSeconds
                    << " s; the terminal showed:\n" << shown;
      return shown;
    }
    usleep(2000);
  }
  if (terminal_master >= 0) {
    char buffer[4096];
    for (ssize_t got; (got = read(terminal_master, buffer, sizeof buffer)) > 0;)
      shown.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  return shown;
}

TEST(StatusLine, ShownOnATerminalWithoutChangingTheConsole) {
  TempFolder plain_root, terminal_root, logs;
  Lay_Out(plain_root);
  Lay_Out(terminal_root);

  Run_Korvald_Earth(plain_root, logs / "plain.out", logs / "plain.err", -1);
  EXPECT_EQ(Read_All(logs / "plain.err"), "");

  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  grantpt(master);
  unlockpt(master);
  fcntl(master, F_SETFL, O_NONBLOCK);
  const std::string shown = Run_Korvald_Earth(terminal_root, logs / "terminal.out", ptsname(master), master);
  close(master);

  EXPECT_EQ(Read_All(logs / "terminal.out"), Read_All(logs / "plain.out"));
  EXPECT_NE(shown.find("0/5 rendered, 0 complete before, EARTH"), std::string::npos) << shown;
  EXPECT_NE(shown.find("5/5 rendered, 0 complete before, EARTH"), std::string::npos) << shown;
  // Taken away at the end: the last thing on the terminal clears the line.
  ASSERT_GE(shown.size(), 4u) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << shown;
}

}  // namespace
