// The hidden task mode, as Slurm starts it on a node: korvald renders the
// frames of its array task from the manifest, each on its snapshot with the
// run's POVRAYOPT, and leaves a status file that says how each ended.
#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "farm/farm_files.h"
#include "layout/root_layout.h"
#include "snapshot/snapshot.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "util/files.h"

namespace {

using namespace korvald_farm;

ManifestFrame Frame(const TempFolder& root, int task, int number, const std::string& name,
                    const std::string& program) {
  ManifestFrame frame;
  frame.task = task;
  frame.frame = number;
  frame.picture = "C:\\BASE0160\\EARTH\\" + name + ".TGA";
  frame.picture_file = root / ("BASE0160/EARTH/" + name + ".TGA");
  frame.expected_size = 10;
  frame.snapshot = root / "SNAP";
  frame.log = Farm_Frame_Log_Path(root.path(), frame.picture);
  frame.program = program;
  frame.options = "+W2 +H2 " + name;
  frame.arguments = {" ", "-k" + name, "+IC:\\BASE\\QTX\\EARTH.POV", "+O" + frame.picture};
  return frame;
}

TEST(FarmTask, RendersItsOwnFramesOnTheirSnapshotsAndWritesTheirEnds) {
  TempFolder root;
  const std::string renderer = root / "ART/POV/POVRAY.EXE";
  root.MakeFolder("ART/POV");
  std::filesystem::copy_file(FAKE_RENDERER_BINARY, renderer);
  // The snapshot stands for drive C:; the picture lands in it, not in the
  // real root, only if the renderer was given it.
  root.MakeFolder("SNAP/BASE0160/EARTH");
  std::string error;
  ASSERT_TRUE(Mark_Snapshot(root / "SNAP", "4711-1718000000.000000001-00000000000000aa", &error)) << error;
  root.MakeFolder("BASE0160/EARTH");
  // A requeued task finds this one done already; the other complete one is
  // the picture its frame renders again.
  root.Write("BASE0160/EARTH/DONE.TGA", "0123456789");
  root.Write("BASE0160/EARTH/OLD.TGA", "0123456789");
  ManifestFrame old = Frame(root, 1, 7, "OLD", renderer);
  old.replaces = korvald_util::FileIdentity(old.picture_file);
  ASSERT_NE(old.replaces, "");
  const Manifest manifest{root.path(), "korvald-test", {
      Frame(root, 0, 0, "OTHER", renderer),  // another task's
      Frame(root, 1, 4, "DONE", renderer),
      Frame(root, 1, 5, "NEW", renderer),
      Frame(root, 1, 6, "GONE", root / "ART/POV/MISSING.EXE"),
      old,
  }, "4711-1718000000.000000001-00000000000000aa"};
  root.Write("task.manifest", FormatManifest(manifest));
  const std::time_t started = std::time(nullptr);

  const test_support::Finished finished = test_support::Run(
      {KORVALD_BINARY, "--farm-task=" + root / "task.manifest"},
      {{"SLURM_ARRAY_JOB_ID", "77"}, {"SLURM_ARRAY_TASK_ID", "1"}, {"SLURMD_NODENAME", "n7"},
       {"KORVALD_ROOT", "/nowhere"}, {"POVRAYOPT", "+W9 +H9 from the task"},
       {"FAKE_RENDERER_LOG", root / "calls"}, {"FAKE_RENDERER_SIZE", "10"},
       {"FAKE_RENDERER_SAY", "said by the renderer"}},
      root / "task");

  EXPECT_EQ(test_support::ExitStatus(finished), 1);
  EXPECT_EQ(root.Read("calls"),
            "argv0=[ ] -kNEW +IC:\\BASE\\QTX\\EARTH.POV +OC:\\BASE0160\\EARTH\\NEW.TGA "
            "POVRAYOPT=[+W2 +H2 NEW]\n"
            "argv0=[ ] -kOLD +IC:\\BASE\\QTX\\EARTH.POV +OC:\\BASE0160\\EARTH\\OLD.TGA "
            "POVRAYOPT=[+W2 +H2 OLD]\n");
  EXPECT_EQ(root.Read("SNAP/BASE0160/EARTH/NEW.TGA"), "-kNEW-kNEW");
  EXPECT_EQ(root.Read("LOG/farm/BASE0160/EARTH/NEW.log"), "said by the renderer\n");
  // The frames it rendered come back with where, when and how long; the
  // one it found done and the one that never started without.
  StatusResult status = ParseStatus(root.Read("LOG/farm/korvald-test-77_1.status"));
  ASSERT_EQ(status.error, "");
  ASSERT_EQ(status.ends.size(), 4u);
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  for (const std::size_t rendered : {1, 3}) {
    SCOPED_TRACE(rendered);
    FrameEnd& end = status.ends[rendered];
    EXPECT_EQ(end.host, host);
    EXPECT_GT(end.wall_microseconds, 0);
    EXPECT_GE(end.cpu_microseconds, 0);
    EXPECT_GE(end.ended_at, started);
    EXPECT_LE(end.ended_at, std::time(nullptr));
    end.host.clear();
    end.wall_microseconds = end.cpu_microseconds = end.ended_at = 0;
  }
  EXPECT_EQ(status.ends, (std::vector<FrameEnd>{{4, "exited", 0}, {5, "exited", 0},
                                                {6, "not-started", ENOENT}, {7, "exited", 0}}));
  EXPECT_EQ(status.node, "n7");
  // Its unfinished status went under the name the task alone used.
  for (const auto& entry : std::filesystem::directory_iterator(root / "LOG/farm"))
    EXPECT_EQ(entry.path().filename().string().find(".status.part"), std::string::npos) << entry.path();
}

// An array left over from an earlier run can start after that run has gone,
// when its slots hold the snapshots of a later run (slots are numbered by the
// frame's place in its run): it renders nothing, not even a picture that
// its own snapshot would have made.
TEST(FarmTask, RendersNothingOnSnapshotsThatAreNotOfItsRun) {
  TempFolder root;
  const std::string renderer = root / "ART/POV/POVRAY.EXE";
  root.MakeFolder("ART/POV");
  std::filesystem::copy_file(FAKE_RENDERER_BINARY, renderer);
  root.MakeFolder("BASE0160/EARTH");
  root.MakeFolder("LOG/farm");  // made by the run that submitted the task
  const std::string earlier = New_Run_Identity(), later = New_Run_Identity();
  ASSERT_NE(earlier, later);
  std::string error;
  root.MakeFolder("SNAPSHOTS/3/BASE0160/EARTH");
  ASSERT_TRUE(Mark_Snapshot(root / "SNAPSHOTS/3", later, &error)) << error;
  // A slot removed by the later run, or one it has only begun to make.
  root.MakeFolder("SNAPSHOTS/4");
  ManifestFrame of_later_run = Frame(root, 0, 3, "LATE", renderer);
  of_later_run.snapshot = root / "SNAPSHOTS/3";
  ManifestFrame unmarked = Frame(root, 0, 4, "BARE", renderer);
  unmarked.snapshot = root / "SNAPSHOTS/4";
  root.Write("task.manifest", FormatManifest({root.path(), "korvald-test", {of_later_run, unmarked}, earlier}));

  const test_support::Finished finished = test_support::Run(
      {KORVALD_BINARY, "--farm-task=" + root / "task.manifest"},
      {{"SLURM_ARRAY_JOB_ID", "78"}, {"SLURM_ARRAY_TASK_ID", "0"},
       {"FAKE_RENDERER_LOG", root / "calls"}, {"FAKE_RENDERER_SIZE", "10"}},
      root / "task");

  EXPECT_EQ(test_support::ExitStatus(finished), 1);
  EXPECT_EQ(finished.errors,
            "korvald task: C:\\BASE0160\\EARTH\\LATE.TGA: not rendered: snapshot " + root / "SNAPSHOTS/3" +
                " is of run " + later + ", not of run " + earlier + " that submitted this task\n"
                "korvald task: C:\\BASE0160\\EARTH\\LATE.TGA: not-started " + std::to_string(ESTALE) + ", log " +
                of_later_run.log + "\n"
                "korvald task: C:\\BASE0160\\EARTH\\BARE.TGA: not rendered: open(" + root / "SNAPSHOTS/4" +
                "/.korvald-snapshot): No such file or directory; this task renders only on "
                "snapshots of run " + earlier + "\n"
                "korvald task: C:\\BASE0160\\EARTH\\BARE.TGA: not-started " + std::to_string(ESTALE) + ", log " + unmarked.log +
                "\n");
  EXPECT_FALSE(std::filesystem::exists(root / "calls"));
  EXPECT_FALSE(std::filesystem::exists(root / "SNAPSHOTS/3/BASE0160/EARTH/LATE.TGA"));
  EXPECT_FALSE(std::filesystem::exists(of_later_run.log));
  const StatusResult status = ParseStatus(root.Read("LOG/farm/korvald-test-78_0.status"));
  EXPECT_EQ(status.error, "");
  EXPECT_EQ(status.ends, (std::vector<FrameEnd>{{3, "not-started", ESTALE}, {4, "not-started", ESTALE}}));
}

TEST(FarmTask, WithoutAnArrayTaskOrAManifestItStopsAtOnce) {
  TempFolder root;
  const std::vector<std::pair<test_support::Environment, std::string>> cases = {
      {{{"SLURM_ARRAY_JOB_ID", "77"}, {"SLURM_ARRAY_TASK_ID", std::nullopt}},
       "korvald task: SLURM_ARRAY_JOB_ID and SLURM_ARRAY_TASK_ID must name an array task\n"},
      {{{"SLURM_ARRAY_JOB_ID", "77"}, {"SLURM_ARRAY_TASK_ID", "0"}},
       "korvald task: open(" + root / "missing.manifest" + "): No such file or directory\n"},
  };
  for (const auto& [environment, error] : cases) {
    const test_support::Finished finished = test_support::Run(
        {KORVALD_BINARY, "--farm-task=" + root / "missing.manifest"}, environment, root / "task");
    EXPECT_EQ(test_support::ExitStatus(finished), 2);
    EXPECT_EQ(finished.errors, error);
  }
}

}  // namespace
