// A run killed at random moments and started again until it finishes: the
// pictures equal those of an uninterrupted run, and the variable files keep
// every byte behind their heads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "support/temp_folder.h"

extern char** environ;

namespace {

const char* const Variable_Files[] = {"nature.inc", "human.inc", "ground.inc", "ZAVE.inc",
                                      "DAY1_.POV",  "STRUC.POV", "ZAVIE.POV",  "HUMAN.POV"};
const std::string Reserved_Head = [] {
  std::string head;
  while (head.size() < 2500) head += "// reserved for the frame's values\r\n";
  return head;
}();
const std::string Tail = "#declare Scene_Body = 1;\r\nsphere { 0, 1 }\r\n";

void Lay_Out(const TempFolder& root) {
  for (const char* scene : {"EARTH", "DAY1_", "STRUC", "ZAVIE", "_HUMA"}) {
    root.MakeFolder(std::string("BASE0160/") + scene);
    root.Write(std::string("BASE/QTX/") + scene + ".POV", Reserved_Head + Tail);
  }
  for (const char* name : Variable_Files) root.Write(std::string("BASE/QTX/") + name, Reserved_Head + Tail);
  root.MakeFolder("ART/POV");
  std::filesystem::copy_file(FAKE_RENDERER_BINARY, root / "ART/POV/POVRAY.EXE");
}

// Starts the program in a process group of its own.
pid_t Start(const TempFolder& root) {
  const std::string root_entry = "KORVALD_ROOT=" + root.path();
  std::vector<char*> env;
  for (char** entry = environ; *entry; ++entry) env.push_back(*entry);
  env.push_back(const_cast<char*>(root_entry.c_str()));
  env.push_back(const_cast<char*>("FAKE_RENDERER_SIZE=57618"));
  env.push_back(const_cast<char*>("FAKE_RENDERER_SLEEP_MS=16"));
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  char* argv[] = {const_cast<char*>(KORVALD_BINARY), const_cast<char*>("E2"), nullptr};
  pid_t child = -1;
  posix_spawn(&child, KORVALD_BINARY, &actions, &attributes, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return child;
}

int Finish(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  // A renderer orphaned by a killed run is cancelled with it, as the real
  // renderer adapter does through the kernel's parent-death signal.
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

TEST(KillAndResume, RandomKillsLoseNothing) {
  TempFolder reference;
  Lay_Out(reference);
  const int clean = Finish(Start(reference));
  ASSERT_TRUE(WIFEXITED(clean) && WEXITSTATUS(clean) == 0);
  const auto expected = Pictures(reference);
  ASSERT_EQ(expected.size(), 45u);  // 10 frames per scene, 5 for _HUMA

  TempFolder root;
  Lay_Out(root);
  std::mt19937 random(7);
  const int signals[] = {SIGKILL, SIGINT, SIGTERM};
  int kills = 0;
  for (int attempt = 0; attempt < 400; ++attempt) {
    const pid_t child = Start(root);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
    kill(child, signals[random() % 3]);
    const int status = Finish(child);
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0);
      break;
    }
    ++kills;
  }
  EXPECT_GT(kills, 5);
  // One more run to be sure: it must find everything complete.
  ASSERT_EQ(WEXITSTATUS(Finish(Start(root))), 0);

  EXPECT_EQ(Pictures(root), expected);
  for (const char* name : Variable_Files) {
    const std::string content = root.Read(std::string("BASE/QTX/") + name);
    ASSERT_EQ(content.size(), Reserved_Head.size() + Tail.size()) << name;
    EXPECT_EQ(content.substr(Reserved_Head.size()), Tail) << name;
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

}  // namespace
