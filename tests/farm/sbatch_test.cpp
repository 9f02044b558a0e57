// The whole sbatch argument vector of one array.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "farm/farm.h"

namespace {

using korvald_farm::SbatchArguments;
using korvald_farm::SbatchRequest;
using korvald_farm::SplitShellWords;
using Words = std::vector<std::string>;

SbatchRequest Request() {
  SbatchRequest request;
  request.root = "/srv/render";
  request.job_name = "korvald-72d99f43044610dc";
  request.task_count = 40;
  request.throttle = 8;
  request.user_arguments = SplitShellWords("--partition=render -A 'frames team' --time 10").words;
  request.command = {"/opt/korvald/bin/korvald", "--farm-task", "/srv/render/LOG/farm/plan 1.txt"};
  return request;
}

TEST(FarmSbatch, BuildsTheWholeArgumentVector) {
  const auto result = SbatchArguments(Request());
  const Words expected = {
      "--parsable",
      "--job-name=korvald-72d99f43044610dc",
      "--array=0-39%8",
      "--output=/srv/render/LOG/farm/korvald-72d99f43044610dc-%A_%a.log",
      "--partition=render",
      "-A",
      "frames team",
      "--time",
      "10",
      "--requeue",
      "--wrap=exec /opt/korvald/bin/korvald --farm-task '/srv/render/LOG/farm/plan 1.txt'",
  };
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.arguments, expected);
}

TEST(FarmSbatch, RootIsKeptLiteralInTheLogPattern) {
  SbatchRequest request = Request();
  request.root = "/data/100%done/";
  request.throttle.reset();
  request.task_count = 1;
  request.user_arguments.clear();
  request.command = {"/bin/korvald's task"};
  const Words expected = {
      "--parsable",
      "--job-name=korvald-72d99f43044610dc",
      "--array=0",
      "--output=/data/100%%done/LOG/farm/korvald-72d99f43044610dc-%A_%a.log",
      "--requeue",
      "--wrap=exec '/bin/korvald'\\''s task'",
  };
  const auto result = SbatchArguments(request);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.arguments, expected);
  EXPECT_EQ(korvald_farm::FarmLogFolder("/data/100%done/"), "/data/100%done/LOG/farm");
  EXPECT_EQ(korvald_farm::FarmLogFolder("/"), "/LOG/farm");
}

TEST(FarmSbatch, RefusesWhatWouldLoseOrMixTheTasks) {
  const auto with_user_words = [](const std::string& text) {
    SbatchRequest request = Request();
    request.user_arguments = SplitShellWords(text).words;
    return request;
  };
  const auto reserved = [](const std::string& option, const std::string& word) {
    return "KORVALD_SBATCH_ARGS may not set " + option + " (\"" + word +
           "\"): the farm sets it itself";
  };
  SbatchRequest backslash_root = Request();
  backslash_root.root = "/srv/a\\b";
  SbatchRequest odd_name = Request();
  odd_name.job_name = "korvald x";
  SbatchRequest no_command = Request();
  no_command.command.clear();
  SbatchRequest no_tasks = Request();
  no_tasks.task_count = 0;

  const std::vector<std::pair<SbatchRequest, std::string>> cases = {
      {with_user_words("--job-name=mine"), reserved("--job-name", "--job-name=mine")},
      {with_user_words("--partition=x --array 0-3"), reserved("--array", "--array")},
      {with_user_words("-J mine"), reserved("-J", "-J")},
      {with_user_words("-a5"), reserved("-a", "-a5")},
      {with_user_words("-o /tmp/log"), reserved("-o", "-o")},
      {with_user_words("--output=/tmp/%j"), reserved("--output", "--output=/tmp/%j")},
      {with_user_words("--wrap='rm -rf /'"), reserved("--wrap", "--wrap=rm -rf /")},
      {backslash_root,
       "the root folder \"/srv/a\\b\" holds a backslash, which Slurm's log names cannot carry"},
      {odd_name,
       "job name \"korvald x\" is empty or holds other characters than letters, digits, '.', '_' and '-'"},
      {no_command, "no task command"},
      {no_tasks, "an array needs at least one task, not 0"},
  };
  for (const auto& [request, message] : cases) {
    const auto result = SbatchArguments(request);
    EXPECT_EQ(result.error, message);
    EXPECT_EQ(result.arguments, Words{});
  }

  // Options that only look alike pass: -A is the account, --output-x is no
  // --output.
  EXPECT_EQ(SbatchArguments(with_user_words("-A acct --array-like")).error, "");
}

}  // namespace
