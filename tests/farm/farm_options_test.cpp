// --farm settings that cannot work are refused before anything is rendered
// or submitted, each with one line that says why; no cluster is needed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

TEST(FarmOptions, BadSettingsAreRefusedBeforeAnythingIsDone) {
  struct Case {
    std::vector<std::string> arguments;
    test_support::Environment env;
    int status;
    std::string errors;
  } cases[] = {
      {{"--farm=pbs"}, {}, 64, "korvald: --farm=pbs: the only farm is slurm (--farm=slurm)\n"},
      {{"--farm="}, {}, 64, "korvald: --farm=: the only farm is slurm (--farm=slurm)\n"},
      {{"--farm=slurm"}, {{"KORVALD_FARM_CHUNK", "0"}}, 64,
       "korvald: KORVALD_FARM_CHUNK=0: give the frames per array task, 1 to 1000, or auto\n"},
      {{"--farm=slurm"}, {{"KORVALD_FARM_CHUNK", "abc"}}, 64,
       "korvald: KORVALD_FARM_CHUNK=abc: give the frames per array task, 1 to 1000, or auto\n"},
      {{"--farm=slurm"}, {{"KORVALD_FARM_CHUNK", "4 frames"}}, 64,
       "korvald: KORVALD_FARM_CHUNK=4 frames: give the frames per array task, 1 to 1000, or auto\n"},
      {{"--farm=slurm"}, {{"KORVALD_SBATCH_ARGS", "--partition='a b"}}, 64,
       "korvald: KORVALD_SBATCH_ARGS: unterminated single quote opened at character 13\n"},
      {{"--farm=slurm"}, {{"KORVALD_SBATCH_ARGS", "--time=5 --array=1-3"}}, 64,
       "korvald: KORVALD_SBATCH_ARGS: \"--array=1-3\" is not an option it takes; it takes only "
       "--partition (-p), --account (-A), --qos (-q), --time (-t), --mem, --mem-per-cpu, "
       "--cpus-per-task (-c), --constraint (-C), --nodelist (-w), --exclude (-x), --gres, "
       "--reservation, --nice, --comment, --exclusive\n"},
      // No Slurm client commands on PATH.
      {{"--farm=slurm"}, {{"PATH", "/nonexistent-korvald-path"}}, 32,
       "korvald: scontrol show config: cannot start scontrol: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errors);
    TempFolder root;
    root.Write("BASE/QTX/EARTH.POV", "sphere { 0, 1 }\r\n");
    root.MakeFolder("BASE0160/EARTH");
    std::vector<std::string> argv = {KORVALD_BINARY, "SEARTH", "E1"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    test_support::Environment env = c.env;
    env["KORVALD_ROOT"] = root.path();
    env["SLURM_CONF"] = root / "no-slurm.conf";
    const auto run = test_support::Run(argv, env, root / "korvald");
    EXPECT_EQ(test_support::ExitStatus(run), c.status);
    EXPECT_EQ(run.errors, c.errors);
    // A bad setting stops before the banner.
    if (c.status == 64) {
      EXPECT_EQ(run.output, "");
    }
    EXPECT_FALSE(std::filesystem::exists(root / "LOG"));
    EXPECT_FALSE(std::filesystem::exists(root / "SNAPSHOTS"));
  }
}

}  // namespace
