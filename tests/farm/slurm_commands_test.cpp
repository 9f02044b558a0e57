// The Slurm client commands as korvald runs them, with stand-ins on PATH:
// what they are given, what is read from their output and how their
// failures are told. The real commands run in the cluster tests.
#include "farm/slurm_commands.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace {

using namespace korvald_farm;

class SlurmCommands : public testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    // Only the stand-ins: the scripts use the shell's own commands alone.
    setenv("PATH", bin_.path().c_str(), 1);
  }
  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

  void Command(const std::string& name, const std::string& script) {
    bin_.Write(name, "#!/bin/sh\n" + script + "\n");
    chmod((bin_ / name).c_str(), 0755);
  }
  void NoCommand(const std::string& name) { std::remove((bin_ / name).c_str()); }

 private:
  TempFolder bin_;
  std::string saved_path_;
};

TEST_F(SlurmCommands, SubmitReadsTheJobIdOrSaysWhyThereIsNone) {
  const struct {
    std::string script;  // empty: no sbatch at all
    std::int64_t job;
    std::string error;
  } cases[] = {
      {"printf '4711;cluster\\n'", 4711, ""},
      {"printf '4711\\n'", 4711, ""},
      // Standard input is /dev/null: a command that reads it never waits.
      {"if read line; then exit 9; fi; printf '12\\n'", 12, ""},
      {"printf ' 4711\\n'", 0, "sbatch: no job id in its output \" 4711\""},
      {"printf '+4711\\n'", 0, "sbatch: no job id in its output \"+4711\""},
      {"printf '0\\n'", 0, "sbatch: no job id in its output \"0\""},
      {"printf '99999999999999999999\\n'", 0, "sbatch: no job id in its output \"99999999999999999999\""},
      {"echo 'sbatch: error: Batch job submission failed' >&2; exit 1", 0,
       "sbatch: exit code 1: sbatch: error: Batch job submission failed"},
      {"kill -TERM $$", 0, "sbatch: killed by signal 15"},
      {"", 0, "sbatch: cannot start sbatch: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    if (c.script.empty())
      NoCommand("sbatch");
    else
      Command("sbatch", c.script);
    const SubmitResult submitted = SubmitArray({"--parsable"});
    EXPECT_EQ(submitted.job, c.job);
    EXPECT_EQ(submitted.error, c.error);
  }
}

TEST_F(SlurmCommands, QueueIsAskedByNameWithWholeTaskLists) {
  // Answers only when asked as korvald must ask.
  Command("squeue",
          "[ \"$SLURM_BITSTR_LEN\" = 0 ] && [ \"$*\" = '--noheader --name=korvald-x --format=%i|%T|%N' ] "
          "|| { echo \"asked: $SLURM_BITSTR_LEN $*\" >&2; exit 2; }\n"
          "printf '7_[1-3]|PENDING|\\n8_4|RUNNING|n2\\n'");
  const JobsResult queued = QueuedJobsNamed("korvald-x");
  EXPECT_EQ(queued.error, "");
  ASSERT_EQ(queued.jobs.size(), 2u);
  EXPECT_EQ(queued.jobs[0].job_id, 7);
  EXPECT_EQ(queued.jobs[0].state, "PENDING");
  EXPECT_EQ(queued.jobs[1].job_id, 8);
  EXPECT_EQ(queued.jobs[1].node, "n2");
  EXPECT_EQ(QueuedJobsNamed("korvald-y").error,
            "squeue: exit code 2: asked: 0 --noheader --name=korvald-y --format=%i|%T|%N");
}

TEST_F(SlurmCommands, NodesAreAskedOnePerLine) {
  Command("sinfo",
          "[ \"$*\" = '--noheader --Node --format=%N|%P|%T' ] || { echo \"asked: $*\" >&2; exit 2; }\n"
          "printf 'n1|main*|idle\\nn2|main*|down*\\n'");
  const NodesResult nodes = AskNodes();
  EXPECT_EQ(nodes.error, "");
  EXPECT_EQ(nodes.nodes, (std::vector<NodeState>{{"n1", "main", true, "idle"}, {"n2", "main", true, "down*"}}));
  Command("sinfo", "printf 'n1 main idle\\n'");
  EXPECT_EQ(AskNodes().error, "sinfo: cannot read sinfo line \"n1 main idle\"");
  NoCommand("sinfo");
  EXPECT_EQ(AskNodes().error, "sinfo: cannot start sinfo: No such file or directory");
}

}  // namespace
