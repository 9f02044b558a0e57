// What scontrol and squeue tell, as the private cluster of
// scripts/slurm-local.sh prints it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "farm/cluster_text.h"

namespace {

using korvald_farm::JobNameForRoot;
using korvald_farm::NodeState;
using korvald_farm::NodeUse;
using korvald_farm::ParseNodes;
using korvald_farm::UseOfNode;
using korvald_farm::ParseClusterLimits;
using korvald_farm::ParseQueue;
using korvald_farm::QueuedJob;

// An excerpt of `scontrol show config` from Slurm 22.05.
const std::string kShowConfig =
    "Configuration data as of 2026-12-12T22:46:03\n"
    "AccountingStorageBackupHost = (null)\n"
    "MailProg                = /bin/mail\n"
    "MaxArraySize            = 1001\n"
    "MaxDBDMsgs              = 0\n"
    "MaxJobCount             = 10000\n"
    "MaxJobId                = 67043328\n"
    "MCSParameters           = (null)\n"
    "MessageTimeout          = 10 sec\n"
    "MinJobAge               = 300 sec\n"
    "SchedulerParameters     = default_queue_depth=100,sched_min_interval=2\n"
    "\n"
    "Slurmctld(primary) at vm is UP\n";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST(FarmClusterLimits, ReadsMaxArraySizeAndMinJobAge) {
  const auto result = ParseClusterLimits(kShowConfig);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.limits.max_array_size, 1001);
  EXPECT_EQ(result.limits.min_job_age_seconds, 300);

  const auto changed = ParseClusterLimits(
      Replaced(Replaced(kShowConfig, "= 1001", "= 4000001"), "= 300 sec", "= 2 sec\r"));
  EXPECT_EQ(changed.error, "");
  EXPECT_EQ(changed.limits.max_array_size, 4000001);
  EXPECT_EQ(changed.limits.min_job_age_seconds, 2);
}

TEST(FarmClusterLimits, MissingOrUnreadableValuesAreErrors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"slurm_load_ctl_conf error: Unable to contact slurm controller (connect failure)\n",
       "no MaxArraySize in the output of scontrol show config"},
      {Replaced(kShowConfig, "MinJobAge", "MinJobAgeX"),
       "no MinJobAge in the output of scontrol show config"},
      {Replaced(kShowConfig, "= 1001", "= lots"), "MaxArraySize \"lots\" is not a number"},
      {Replaced(kShowConfig, "= 1001", "= -5"), "MaxArraySize \"-5\" is not a number"},
      {Replaced(kShowConfig, "= 1001", "= 99999999999999999999999"),
       "MaxArraySize \"99999999999999999999999\" is not a number"},
      {Replaced(kShowConfig, "= 300 sec", "= 5 min"),
       "MinJobAge \"5 min\" is not a number of seconds"},
  };
  for (const auto& [output, message] : cases) EXPECT_EQ(ParseClusterLimits(output).error, message);
}

TEST(FarmJobName, StableShortAndSafeForOneRoot) {
  // FNV-1a 64 of the path: the same in every build, so a later run finds the
  // arrays of an earlier one.
  EXPECT_EQ(JobNameForRoot(""), "korvald-cbf29ce484222325");
  EXPECT_EQ(JobNameForRoot("a"), "korvald-af63dc4c8601ec8c");
  EXPECT_EQ(JobNameForRoot("/srv/render"), "korvald-72d99f43044610dc");
  EXPECT_EQ(JobNameForRoot("/srv/render/"), "korvald-6dda91e0430ecce9");
  EXPECT_EQ(JobNameForRoot("/srv/r\xc3\xa9nder with blanks;'\"").size(), 24u);
  EXPECT_EQ(JobNameForRoot("/srv/r\xc3\xa9nder with blanks;'\"").find_first_not_of(
                "korvald-0123456789abcdef"),
            std::string::npos);
}

TEST(FarmQueue, ReadsPendingRangesSplitTasksAndPlainJobs) {
  // squeue --name=... --noheader --format='%i|%T|%N' with a throttled array
  // whose first tasks run, a plain job and held arrays with sparse lists; a
  // line without the node is read too.
  const auto result = ParseQueue(
      "221_[2-9%2]|PENDING|\n"
      "221_0|RUNNING|n1\n"
      "221_1|COMPLETING|node-7.cluster\n"
      "222|PENDING|\n"
      "\n"
      "  223_[3,5,7-9]|PENDING|  \n"
      "234_[1-47:2,50]|PENDING\n"
      "9000000000_[0-1000]|PENDING|\n");
  const std::vector<QueuedJob> expected = {
      {221, {{2, 9}}, 2, "PENDING", ""},
      {221, {{0, 0}}, std::nullopt, "RUNNING", "n1"},
      {221, {{1, 1}}, std::nullopt, "COMPLETING", "node-7.cluster"},
      {222, {}, std::nullopt, "PENDING", ""},
      {223, {{3, 3}, {5, 5}, {7, 9}}, std::nullopt, "PENDING", ""},
      {234, {{1, 47, 2}, {50, 50}}, std::nullopt, "PENDING", ""},
      {9000000000, {{0, 1000}}, std::nullopt, "PENDING", ""},
  };
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.jobs, expected);
  EXPECT_EQ(ParseQueue("").jobs, std::vector<QueuedJob>{});
  EXPECT_EQ(ParseQueue("").error, "");
}

TEST(FarmQueue, UnreadableOrCutLinesAreErrors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"221_[9-3]|PENDING", "cannot read squeue line \"221_[9-3]|PENDING\""},
      {"221_[1-3%]|PENDING", "cannot read squeue line \"221_[1-3%]|PENDING\""},
      {"221_|PENDING", "cannot read squeue line \"221_|PENDING\""},
      {"221_[1,,2]|PENDING", "cannot read squeue line \"221_[1,,2]|PENDING\""},
      {"221_[1-9:0]|PENDING", "cannot read squeue line \"221_[1-9:0]|PENDING\""},
      {"221_[1-9:]|PENDING", "cannot read squeue line \"221_[1-9:]|PENDING\""},
      {"221_3", "cannot read squeue line \"221_3\""},
      {"221_3|", "cannot read squeue line \"221_3|\""},
      {"221_3||n1", "cannot read squeue line \"221_3||n1\""},
      {"JOBID|STATE", "cannot read squeue line \"JOBID|STATE\""},
      {"221_[1,3,6,10,|PENDING",
       "squeue cut the task list short (\"221_[1,3,6,10,|PENDING\"); run it with SLURM_BITSTR_LEN=0"},
      {"221_[1,3,6,10|PENDING",
       "squeue cut the task list short (\"221_[1,3,6,10|PENDING\"); run it with SLURM_BITSTR_LEN=0"},
  };
  for (const auto& [output, message] : cases) {
    const auto result = ParseQueue("220|RUNNING\n" + output + "\n");
    EXPECT_EQ(result.error, message);
    EXPECT_EQ(result.jobs, std::vector<QueuedJob>{}) << output;
  }
}

// sinfo --Node --noheader --format='%N|%P|%T': a node in two partitions is
// listed in each; the star marks the default partition.
TEST(FarmNodes, ReadsEveryNodeOfEveryPartition) {
  const auto result = ParseNodes(
      "n1|main*|idle\n"
      "n2|main*|down*\n"
      "\n"
      " n2|gpu|down* \n"
      "n3|gpu|drained\n");
  const std::vector<NodeState> expected = {{"n1", "main", true, "idle"},
                                           {"n2", "main", true, "down*"},
                                           {"n2", "gpu", false, "down*"},
                                           {"n3", "gpu", false, "drained"}};
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.nodes, expected);
  for (const std::string line : {"n1|main*", "n1||idle", "|main|idle", "n1|main|", "n1|main|idle|x"}) {
    const auto broken = ParseNodes("n0|main|idle\n" + line + "\n");
    EXPECT_EQ(broken.error, "cannot read sinfo line \"" + line + "\"");
    EXPECT_EQ(broken.nodes, std::vector<NodeState>{});
  }
}

TEST(FarmNodes, UpDownOrDrainedByTheirState) {
  const std::vector<std::pair<std::string, NodeUse>> cases = {
      {"idle", NodeUse::Up},          {"mixed", NodeUse::Up},          {"allocated", NodeUse::Up},
      {"completing", NodeUse::Up},    {"reserved", NodeUse::Up},       {"planned", NodeUse::Up},
      // Powered down to save energy, or being powered up: it takes tasks.
      {"idle~", NodeUse::Up},         {"idle#", NodeUse::Up},          {"mixed@", NodeUse::Up},
      // Not answering, whatever else it says.
      {"idle*", NodeUse::Down},       {"mixed*", NodeUse::Down},       {"down*", NodeUse::Down},
      {"down", NodeUse::Down},        {"fail", NodeUse::Down},         {"failing", NodeUse::Down},
      {"unknown", NodeUse::Down},     {"future", NodeUse::Down},       {"", NodeUse::Down},
      {"drained", NodeUse::Drained},  {"draining", NodeUse::Drained},  {"drained*", NodeUse::Down},
  };
  for (const auto& [state, use] : cases) EXPECT_EQ(UseOfNode(state), use) << state;
}

}  // namespace
