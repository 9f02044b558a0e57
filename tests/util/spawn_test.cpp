// Starting programs: the environment they see, where their output goes, how
// their ends and failures to start are told, and what they used.
#include "util/spawn.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace {

using korvald_util::Command;
using korvald_util::Ending;
using korvald_util::Redirect;

Command Shell(const std::string& script) {
  Command command;
  command.program = "/bin/sh";
  command.arguments = {"sh", "-c", script};
  command.input_from_null = true;
  command.output = Redirect::Captured();
  command.errors = Redirect::Captured();
  return command;
}

TEST(Spawn, OwnEntriesReplaceInheritedOnesOfTheSameNameOnly) {
  setenv("KORVALD_UTIL_KEEP", "kept", 1);
  setenv("KORVALD_UTIL_OVER", "old", 1);
  setenv("KORVALD_UTIL_OVERX", "a longer name stays", 1);
  Command command = Shell("env | grep ^KORVALD_UTIL_ | sort");
  const Ending inherited = korvald_util::Run(command);
  command.environment = {"KORVALD_UTIL_OVER=new", "KORVALD_UTIL_ADDED=added"};
  const Ending own = korvald_util::Run(command);
  unsetenv("KORVALD_UTIL_KEEP");
  unsetenv("KORVALD_UTIL_OVER");
  unsetenv("KORVALD_UTIL_OVERX");

  EXPECT_EQ(inherited.output,
            "KORVALD_UTIL_KEEP=kept\nKORVALD_UTIL_OVER=old\nKORVALD_UTIL_OVERX=a longer name stays\n");
  EXPECT_EQ(own.output,
            "KORVALD_UTIL_ADDED=added\nKORVALD_UTIL_KEEP=kept\nKORVALD_UTIL_OVER=new\n"
            "KORVALD_UTIL_OVERX=a longer name stays\n");
  EXPECT_TRUE(own.Succeeded()) << own.errors;
}

TEST(Spawn, OutputAndErrorsIntoOneFileKeepTheirOrder) {
  TempFolder folder;
  folder.Write("log", std::string(100, 'x'));  // a longer log of an earlier run
  Command command = Shell("echo out1; echo err1 >&2; echo out2");
  command.output = Redirect::ToFile(folder / "log");
  command.errors = Redirect::ToFile(folder / "log");
  EXPECT_TRUE(korvald_util::Run(command).Succeeded());
  EXPECT_EQ(folder.Read("log"), "out1\nerr1\nout2\n");

  command.output = Redirect::Captured();
  command.errors = Redirect::ToOutput();
  const Ending both = korvald_util::Run(command);
  EXPECT_EQ(both.output, "out1\nerr1\nout2\n");
  EXPECT_EQ(both.errors, "");
}

TEST(Spawn, CapturesMoreThanAPipeHoldsOnBothStreams) {
  // Errors first: a reader of the output alone would leave the child stuck
  // on a full error pipe.
  const Ending ending = korvald_util::Run(
      Shell("head -c 200000 /dev/zero | tr '\\0' e >&2; head -c 300000 /dev/zero | tr '\\0' o; cat"));
  EXPECT_TRUE(ending.Succeeded());
  EXPECT_EQ(ending.errors, std::string(200000, 'e'));
  EXPECT_EQ(ending.output, std::string(300000, 'o'));  // cat read /dev/null
}

TEST(Spawn, TellsHowItEndedOrWhyItDidNotStart) {
  TempFolder folder;
  struct Case {
    Command command;
    Ending::How how;
    int code;
    std::string failure;
  };
  Command missing_program = Shell("");
  missing_program.program = folder / "missing";
  Command not_on_path = Shell("");
  not_on_path.program = "korvald-no-such-program";
  not_on_path.search_path = true;
  Command on_path = Shell("exit 4");
  on_path.program = "sh";
  on_path.search_path = true;
  Command log_folder_missing = Shell("");
  log_folder_missing.output = Redirect::ToFile(folder / "missing/log");
  Command errors_folder_missing = Shell("");
  errors_folder_missing.errors = Redirect::ToFile(folder / "missing/err");
  const std::vector<Case> cases = {
      {Shell("exit 3"), Ending::How::Exited, 3, ""},
      {Shell("kill -TERM $$"), Ending::How::Signalled, SIGTERM, ""},
      {on_path, Ending::How::Exited, 4, ""},
      {missing_program, Ending::How::NotStarted, ENOENT,
       "posix_spawn(" + folder / "missing" + "): No such file or directory"},
      {not_on_path, Ending::How::NotStarted, ENOENT,
       "posix_spawnp(korvald-no-such-program): No such file or directory"},
      {log_folder_missing, Ending::How::NotRedirected, ENOENT,
       "open(" + folder / "missing/log" + "): No such file or directory"},
      {errors_folder_missing, Ending::How::NotRedirected, ENOENT,
       "open(" + folder / "missing/err" + "): No such file or directory"},
  };
  for (const Case& expected : cases) {
    const Ending ending = korvald_util::Run(expected.command);
    SCOPED_TRACE(expected.command.program + " " + expected.command.arguments.back());
    EXPECT_EQ(ending.how, expected.how);
    EXPECT_EQ(ending.code, expected.code);
    EXPECT_EQ(ending.failure, expected.failure);
    EXPECT_EQ(ending.Ran(), expected.failure.empty());
  }
}

TEST(Spawn, ReportsTheChildsOwnMemoryAndTime) {
  // dd holds its whole 64 MiB block; sh in a loop spends CPU time.
  const Ending big = korvald_util::Run(Shell("dd if=/dev/zero of=/dev/null bs=64M count=1"));
  const Ending small = korvald_util::Run(Shell("true"));
  const Ending busy = korvald_util::Run(Shell("i=0; while [ $i -lt 100000 ]; do i=$((i+1)); done"));
  ASSERT_TRUE(big.Succeeded()) << big.errors;
  EXPECT_GE(big.max_rss_kib, 64 * 1024);
  EXPECT_GT(small.max_rss_kib, 0);
  EXPECT_LT(small.max_rss_kib, 64 * 1024);
  EXPECT_GT(busy.user_seconds + busy.system_seconds, 0.0);
  EXPECT_GT(busy.wall_seconds, 0.0);
}

TEST(Spawn, StartedChildrenAreWaitedForWhenTheyEnd) {
  TempFolder folder;
  const std::string fifo = folder / "go";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Command command = Shell("read line < '" + fifo + "'; exit 7");
  command.output = command.errors = Redirect{};
  korvald_util::Child child;
  Ending ending;
  ASSERT_TRUE(korvald_util::Start(command, &child, &ending)) << ending.failure;
  // It cannot end before the FIFO has a writer.
  EXPECT_FALSE(korvald_util::Ended(&child, &ending));
  const int writer = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "go\n", 3), 3);
  close(writer);
  ending = korvald_util::Wait(&child);
  EXPECT_EQ(ending.how, Ending::How::Exited);
  EXPECT_EQ(ending.code, 7);
}

TEST(Spawn, AChildReapedElsewhereIsLostNotAnotherChild) {
  korvald_util::Child child;
  Ending ending;
  ASSERT_TRUE(korvald_util::Start(Shell("exit 0"), &child, &ending));
  const pid_t pid = child.pid;
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ending = korvald_util::Wait(&child);
  EXPECT_EQ(ending.how, Ending::How::Lost);
  EXPECT_EQ(ending.code, ECHILD);
  EXPECT_EQ(ending.failure, "wait4(" + std::to_string(pid) + "): No child processes");
  // Waited for once: a second wait must not take some other child.
  ending = korvald_util::Wait(&child);
  EXPECT_EQ(ending.how, Ending::How::Lost);
  EXPECT_EQ(ending.failure, "wait4: No child processes");
}

}  // namespace
