// The whole sbatch argument vector of one array.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "farm/sbatch.h"
#include "farm/shell_words.h"
#include "layout/root_layout.h"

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
      "--output=/srv/render/LOG/farm/korvald-72d99f43044610dc-%A_%a-%N.log",
      "--open-mode=append",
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
      "--output=/data/100%%done/LOG/farm/korvald-72d99f43044610dc-%A_%a-%N.log",
      "--open-mode=append",
      "--requeue",
      "--wrap=exec '/bin/korvald'\\''s task'",
  };
  const auto result = SbatchArguments(request);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.arguments, expected);
  EXPECT_EQ(Farm_Log_Folder("/data/100%done/"), "/data/100%done/LOG/farm");
  EXPECT_EQ(Farm_Log_Folder("/"), "/LOG/farm");
}

TEST(FarmSbatch, RefusesWhatWouldLoseOrMixTheTasks) {
  const auto with_user_words = [](const std::string& text) {
    SbatchRequest request = Request();
    request.user_arguments = SplitShellWords(text).words;
    return request;
  };
  const auto refused = [](const std::string& word, const std::string& why) {
    return "KORVALD_SBATCH_ARGS: \"" + word + "\" " + why +
           "; it takes only --partition (-p), --account (-A), --qos (-q), --time (-t), --mem, "
           "--mem-per-cpu, --cpus-per-task (-c), --constraint (-C), --nodelist (-w), --exclude "
           "(-x), --gres, --reservation, --nice, --comment, --exclusive";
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
      // What the farm sets itself, files anywhere, programs, holds and
      // abbreviations that sbatch would take.
      {with_user_words("--job-name=mine"), refused("--job-name=mine", "is not an option it takes")},
      {with_user_words("--partition=x --array 0-3"), refused("--array", "is not an option it takes")},
      {with_user_words("-J mine"), refused("-J", "is not an option it takes")},
      {with_user_words("-a5"), refused("-a5", "is not an option it takes")},
      {with_user_words("-o /tmp/log"), refused("-o", "is not an option it takes")},
      {with_user_words("--output=/tmp/%j"), refused("--output=/tmp/%j", "is not an option it takes")},
      {with_user_words("--wrap='rm -rf /'"), refused("--wrap=rm -rf /", "is not an option it takes")},
      {with_user_words("evil.sh"), refused("evil.sh", "is no option (sbatch would run it as the batch script)")},
      {with_user_words("--time=5 evil.sh"), refused("evil.sh", "is no option (sbatch would run it as the batch script)")},
      {with_user_words("--nice 5"), refused("5", "is no option (sbatch would run it as the batch script)")},
      {with_user_words("--error=/etc/x"), refused("--error=/etc/x", "is not an option it takes")},
      {with_user_words("-e /etc/x"), refused("-e", "is not an option it takes")},
      {with_user_words("--outp=/tmp/x"), refused("--outp=/tmp/x", "is not an option it takes")},
      {with_user_words("--job-n=evil"), refused("--job-n=evil", "is not an option it takes")},
      {with_user_words("--part=main"), refused("--part=main", "is not an option it takes")},
      {with_user_words("--hold"), refused("--hold", "is not an option it takes")},
      {with_user_words("-H"), refused("-H", "is not an option it takes")},
      {with_user_words("--begin=now+1hour"), refused("--begin=now+1hour", "is not an option it takes")},
      {with_user_words("--dependency=afterok:1"), refused("--dependency=afterok:1", "is not an option it takes")},
      {with_user_words("--partition"), refused("--partition", "needs a value")},
      {with_user_words("--partition="), refused("--partition=", "has an empty value")},
      {with_user_words("-"), refused("-", "is no option (sbatch would run it as the batch script)")},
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

  // Every option that chooses where and how tasks run, in its usual forms.
  for (const char* text :
       {"--partition=main", "--partition main", "-p main", "-pmain", "--account=a -A a", "--qos=q -q q",
        "--time=5 -t 1:00", "--mem=1G --mem-per-cpu=500M", "--cpus-per-task=2 -c 2",
        "--constraint=x -C x", "--nodelist=n[1-3] -w n1", "--exclude=n2 -x n2", "--gres=gpu:1",
        "--reservation=r", "--nice --nice=5", "--comment='a b'", "--exclusive --exclusive=user"}) {
    EXPECT_EQ(SbatchArguments(with_user_words(text)).error, "") << text;
  }
}

// The partitions the tasks go to, so that the run watches their nodes: the
// last one named wins, as with sbatch, and another option's value is no
// partition.
TEST(FarmSbatch, FindsThePartitionsTheTasksGoTo) {
  const std::vector<std::pair<Words, Words>> cases = {
      {{}, {}},
      {{"--account", "-p", "--time=5"}, {}},
      {{"--partition=main"}, {"main"}},
      {{"--partition", "render,gpu"}, {"render", "gpu"}},
      {{"-p", "main", "-prender"}, {"render"}},
      {{"-pmain", "--partition=a,,b"}, {"a", "b"}},
      {{"-A", "-p", "-t", "1"}, {}},
  };
  for (const auto& [words, partitions] : cases) {
    std::string text;
    for (const std::string& word : words) text += word + " ";
    EXPECT_EQ(korvald_farm::PartitionsNamed(words), partitions) << text;
  }
}

}  // namespace
