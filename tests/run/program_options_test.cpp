// The command line of the built program: its own name is never an option,
// the long options answer on their own, and option values that select
// nothing are named on standard error while the run goes on as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

const std::string Banner_Start = "\r\n**************************************\r\n***  KORVALD  ***";
const std::string Finish = "\r\n******   KORVALD finished   ******";
const std::string Earth_Second =
    "\r\nfirst excersie: earth is tunring...workeing on"
    "\r\nno file C:\\BASE0160\\EARTH\\EARTH000.TGA found"
    "\r\nno file C:\\BASE0160\\EARTH\\EARTH001.TGA found"
    "\r\nno file C:\\BASE0160\\EARTH\\EARTH002.TGA found"
    "\r\nno file C:\\BASE0160\\EARTH\\EARTH003.TGA found"
    "\r\nno file C:\\BASE0160\\EARTH\\EARTH004.TGA found";

// The whole --help text, byte for byte.
const std::string Usage =
    "usage: korvald [option...]\n"
    "Renders every frame of the video that has no complete picture yet.\n"
    "\n"
    "options (the letter in either case, the value right behind it):\n"
    "  R0..R3      preset: 160x120 at 5 frames/s (default), 240x180 at 15,\n"
    "              768x576 at 25, 1600x1200 at 1\n"
    "  B<second>   begin at that second\n"
    "  E<second>   end at that second\n"
    "  N           no whole-second pass\n"
    "  S<name>     only that scene: EARTH DAY1_ STRUC ZAVIE ZASYM TEST_ _HUMA _ZAVE\n"
    "  D           accepted, changes nothing\n"
    "  --jobs=N    render up to N frames at once (1 to 256, or auto)\n"
    "  --farm=slurm  render the frames as Slurm job arrays; --jobs limits the\n"
    "              tasks running at once\n"
    "  --progress=plain  one progress line per frame on stderr\n"
    "  --status    report complete, missing and wrong-size pictures; render nothing\n"
    "  --status=json     the same as JSON\n"
    "  --rerender=stale  also render the frames whose pictures are out of date:\n"
    "              made from other inputs than the frame has now (see --status)\n"
    "  --verify    with --status or --rerender=stale: read every complete picture\n"
    "              and find those whose bytes differ from the recorded ones\n"
    "  --adopt     record the complete pictures that have no record, as they\n"
    "              are now; render nothing\n"
    "  --help, --version\n"
    "\n"
    "environment:\n"
    "  KORVALD_ROOT  the folder that stands for drive C: (default: the working folder)\n"
    "  KORVALD_JOBS  --jobs when the command line does not give it\n"
    "  KORVALD_FARM_CHUNK  frames per Slurm array task, or auto (the default: from frame times)\n"
    "  KORVALD_SBATCH_ARGS  more sbatch options, in shell quoting\n"
    "\n"
    "exit status: 0 done, 255 stopped by a key, 32 a renderer or a variable file\n"
    "failed, 64 a bad option value, 75 another run holds the root;\n"
    "--status: 0 every picture complete, 1 otherwise;\n"
    "--adopt: 0 recorded, 1 the record could not be written\n";

class ProgramOptions : public ::testing::Test {
 protected:
  ProgramOptions() {
    root.Write("BASE/QTX/EARTH.POV", "// the globe\r\n");
    root.MakeFolder("ART/POV");
    std::filesystem::copy_file(FAKE_RENDERER_BINARY, root / "ART/POV/POVRAY.EXE");
    logs.MakeFolder("bin");
    for (const char* name : {"render", "scenes"})
      std::filesystem::create_symlink(KORVALD_BINARY, logs / ("bin/" + std::string(name)));
  }
  // A run from fresh target folders; argv[0] is given as is.
  test_support::Finished Korvald(const std::vector<std::string>& argv) {
    std::filesystem::remove_all(root / "BASE0160");
    std::filesystem::remove(root / "renderer.log");
    root.MakeFolder("BASE0160/EARTH");
    // The shell finds a bare name on PATH and passes it on as argument 0.
    std::string command = "exec";
    for (const auto& argument : argv) command += " '" + argument + "'";
    return test_support::Run({"/bin/sh", "-c", command},
                             {{"KORVALD_ROOT", root.path()},
                              {"PATH", logs / "bin"},
                              {"FAKE_RENDERER_LOG", root / "renderer.log"},
                              {"FAKE_RENDERER_SIZE", "57618"}},
                             logs / "korvald");
  }
  int Renders() const {
    const std::string log = root.Read("renderer.log");
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
  }
  // The console from the argument echo on.
  static std::string From_Echo(const std::string& output, int arguments) {
    const std::string count = "KORVALD received " + std::to_string(arguments) + " Arguments";
    const std::size_t at = output.find(count);
    return at == std::string::npos ? output : output.substr(at + count.size());
  }

  TempFolder root;
  TempFolder logs;
};

TEST_F(ProgramOptions, ItsOwnNameIsNoOption) {
  for (const char* name : {"render", "scenes"}) {
    SCOPED_TRACE(name);
    const auto run = Korvald({name, "SEARTH", "E1"});
    EXPECT_EQ(test_support::ExitStatus(run), 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(From_Echo(run.output, 3),
              std::string("\r\n") + name + "\r\nSEARTH\r\nE1" + Earth_Second + Finish);
    EXPECT_EQ(Renders(), 5);
  }
}

TEST_F(ProgramOptions, HelpAndVersionAnswerAndRenderNothing) {
  const auto help = Korvald({KORVALD_BINARY, "SEARTH", "--help"});
  EXPECT_EQ(test_support::ExitStatus(help), 0);
  EXPECT_EQ(help.output, Usage);
  EXPECT_EQ(help.output.find(Banner_Start), std::string::npos);
  EXPECT_EQ(help.errors, "");
  EXPECT_EQ(Renders(), 0);

  const auto version = Korvald({KORVALD_BINARY, "--version", "SEARTH"});
  EXPECT_EQ(test_support::ExitStatus(version), 0);
  EXPECT_EQ(version.output, "korvald 1.1.0\n");
  EXPECT_EQ(version.errors, "");
  EXPECT_EQ(Renders(), 0);
}

TEST_F(ProgramOptions, ValuesThatSelectNothingAreNamedAndTheRunGoesOnAsBefore) {
  const std::string scenes = "the scenes are EARTH, DAY1_, STRUC, ZAVIE, ZASYM, TEST_, _HUMA, _ZAVE";
  struct Case {
    std::vector<std::string> options;
    std::string errors;
    std::string console;  // behind the echo of the options
    int renders;
  } cases[] = {
      {{"R7", "SEARTH", "E1"},
       "korvald: no preset R7: the presets are R0, R1, R2 and R3; nothing is rendered\n", Finish, 0},
      {{"SEARTH", "E1", "R"},
       "korvald: no preset R: the presets are R0, R1, R2 and R3; nothing is rendered\n", Finish, 0},
      {{"r:", "SEARTH", "E1"},
       "korvald: no preset R:: the presets are R0, R1, R2 and R3; nothing is rendered\n", Finish, 0},
      {{"Searth", "E1"}, "korvald: no scene Searth: " + scenes + " (case matters); nothing is rendered\n",
       Finish, 0},
      {{"SNONE", "E1"}, "korvald: no scene SNONE: " + scenes + " (case matters); nothing is rendered\n",
       Finish, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{KORVALD_BINARY};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    std::string echo = "\r\n" KORVALD_BINARY;
    for (const auto& option : c.options) echo += "\r\n" + option;
    SCOPED_TRACE(echo);
    const auto run = Korvald(argv);
    EXPECT_EQ(test_support::ExitStatus(run), 0);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(From_Echo(run.output, static_cast<int>(argv.size())), echo + c.console);
    EXPECT_EQ(Renders(), c.renders);
  }
}

// A mistyped long option or a bad value would otherwise start a whole
// render: it is named with the nearest option, and nothing is done.
TEST_F(ProgramOptions, UnknownLongOptionsAndBadValuesStopBeforeAnythingIsDone) {
  const struct {
    std::vector<std::string> options;
    std::string errors;
  } cases[] = {
      {{"--stats"}, "korvald: --stats: unknown option; the nearest is --status (see --help)\n"},
      {{"SEARTH", "--frobnicate", "E1"},
       "korvald: --frobnicate: unknown option; the nearest is --farm (see --help)\n"},
      {{"--job=2"}, "korvald: --job=2: unknown option; the nearest is --jobs (see --help)\n"},
      {{"--"}, "korvald: --: unknown option; the nearest is --jobs (see --help)\n"},
      {{"--status=xml"}, "korvald: --status=xml: give --status or --status=json\n"},
      {{"--progress"}, "korvald: --progress: give --progress=plain\n"},
      {{"--progress=fancy"}, "korvald: --progress=fancy: give --progress=plain\n"},
      {{"--help=me"}, "korvald: --help=me: takes no value\n"},
      {{"--jobs"}, "korvald: --jobs: give the number of frames to render at once, 1 to 256, or auto\n"},
      {{"--jobs=2", "--farm"}, "korvald: --farm: the only farm is slurm (--farm=slurm)\n"},
      {{"--rerender"}, "korvald: --rerender: give --rerender=stale\n"},
      {{"--rerender=all"}, "korvald: --rerender=all: give --rerender=stale\n"},
      {{"--verify=yes", "--status"}, "korvald: --verify=yes: takes no value\n"},
      // Options that ask for different things at once.
      {{"--verify"}, "korvald: --verify: give it with --status or --rerender=stale\n"},
      {{"--status", "--rerender=stale"},
       "korvald: --rerender=stale: --status renders nothing; give one of them\n"},
      {{"--adopt", "--status=json"}, "korvald: --adopt: give it alone, without --status or --rerender\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{KORVALD_BINARY};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(c.errors);
    const auto run = Korvald(argv);
    EXPECT_EQ(test_support::ExitStatus(run), 64);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(Renders(), 0);
  }
}

}  // namespace
