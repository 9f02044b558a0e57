// The farm's rules against a cluster in the test's hands and a clock it
// moves: arrays within MaxArraySize, the throttle, lost and requeued tasks,
// the keys, a killed run's arrays, a cluster that takes nothing, nodes that
// fail, tasks that run twice and a partition with no node up. No Slurm is
// needed, and nothing waits in real time.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "farm/cluster_text.h"
#include "farm/farm_task.h"
#include "farm/slurm_dispatcher.h"
#include "render/progress.h"
#include "record/hash128.h"
#include "render/frame_record.h"
#include "render/render.h"
#include "support/fake_cluster.h"
#include "support/fake_host.h"
#include "support/record_rows.h"
#include "support/temp_folder.h"
#include "util/files.h"

namespace {

using korvald_farm::Farm_Settings;
using korvald_farm::Slurm_Dispatcher;

class FakeCluster : public ::testing::Test {
 protected:
  FakeCluster() {
    root.Write("BASE/QTX/EARTH.POV", "sphere { 0, 1 }\r\n");
    root.MakeFolder("BASE0160/EARTH");
  }

  Farm_Settings Settings(int chunk, int throttle = 0) const {
    Farm_Settings settings;
    settings.Root = root.path();
    settings.Chunk = chunk;
    settings.Throttle = throttle;
    settings.Program = "/opt/korvald/bin/korvald";
    return settings;
  }

  static std::string Picture(int frame) {
    char path[64];
    std::snprintf(path, sizeof path, "C:\\BASE0160\\EARTH\\EARTH%03d.TGA", frame);
    return path;
  }

  static Frame_Request Frame(int frame) {
    Frame_Request request;
    request.Picture = Picture(frame);
    request.Scene = "EARTH";
    request.Arguments = {" ", "-k00000.000", "+IC:\\BASE\\QTX\\EARTH.POV", "+O" + Picture(frame)};
    request.Options = "+c +v1 +ft -A +H120 +W160";
    request.Expected_Size = 160 * 120 * 3 + 18;
    return request;
  }

  // Starts frames 0 .. count-1 as the walk would, every one accepted.
  void Start_Frames(Slurm_Dispatcher& farm, int count) {
    for (int frame = 0; frame < count; ++frame) ASSERT_EQ(farm.Start(Frame(frame)), Stop_Go_On);
  }

  static std::string Picture_File(int frame) {
    char path[64];
    std::snprintf(path, sizeof path, "BASE0160/EARTH/EARTH%03d.TGA", frame);
    return path;
  }

  bool Complete(int frame) const {
    char path[64];
    std::snprintf(path, sizeof path, "BASE0160/EARTH/EARTH%03d.TGA", frame);
    std::error_code ignored;
    return std::filesystem::file_size(root / path, ignored) == 160u * 120 * 3 + 18;
  }

  std::string Job_Name() const {
    return korvald_farm::JobNameForRoot(std::filesystem::canonical(root.path()).string());
  }

  TempFolder root;
  FakeHost host;
  TestCluster cluster;
  TestClock clock;
};

TEST_F(FakeCluster, ArraysStayWithinMaxArraySizeAndEveryFrameRendersOnce) {
  cluster.max_array_size = 3;
  Slurm_Dispatcher farm(Settings(2), cluster, clock);
  ASSERT_TRUE(farm.Begin());
  Start_Frames(farm, 11);
  // The walk found every frame at once: nothing is submitted before it
  // ends or the frames have waited a while.
  EXPECT_TRUE(cluster.arrays.empty());
  clock.on_sleep = [&] { cluster.Finish_All(); };
  EXPECT_EQ(farm.Finish(Stop_Go_On), Stop_Go_On);

  // Six tasks of two frames (the last of one), in arrays of at most three.
  ASSERT_EQ(cluster.arrays.size(), 2u);
  const std::vector<std::vector<int>> tasks_of_frames = {{0, 0, 1, 1, 2, 2}, {0, 0, 1, 1, 2}};
  for (std::size_t array = 0; array < 2; ++array) {
    SCOPED_TRACE(array);
    EXPECT_EQ(cluster.arrays[array].name, Job_Name());
    EXPECT_EQ(cluster.arrays[array].tasks.size(), 3u);
    std::vector<int> tasks;
    for (const auto& frame : cluster.arrays[array].manifest.frames) tasks.push_back(frame.task);
    EXPECT_EQ(tasks, tasks_of_frames[array]);
  }
  EXPECT_EQ(cluster.arrays[1].manifest.frames.front().picture, Picture(6));
  for (int frame = 0; frame < 11; ++frame) EXPECT_TRUE(Complete(frame)) << frame;
  EXPECT_EQ(host.errors, std::vector<std::string>{});
  // Every snapshot went with its frame.
  EXPECT_TRUE(std::filesystem::is_empty(root / "SNAPSHOTS"));
}

TEST_F(FakeCluster, TheThrottleHoldsPerArrayAndWaitingFramesAreSubmittedSoon) {
  {
    Slurm_Dispatcher farm(Settings(1, 2), cluster, clock);
    ASSERT_TRUE(farm.Begin());
    Start_Frames(farm, 5);
    clock.now += 60;
    EXPECT_EQ(farm.Poll(), Stop_Go_On);
    // With a throttle, arrays are as few as possible: all at the end.
    EXPECT_TRUE(cluster.arrays.empty());
    clock.on_sleep = [&] { cluster.Finish_All(); };
    EXPECT_EQ(farm.Finish(Stop_Go_On), Stop_Go_On);
    ASSERT_EQ(cluster.arrays.size(), 1u);
    EXPECT_EQ(cluster.arrays[0].throttle, 2);
  }
  cluster.arrays.clear();
  clock.on_sleep = nullptr;
  for (int frame = 0; frame < 5; ++frame)
    std::filesystem::remove(root / ("BASE0160/EARTH/EARTH00" + std::to_string(frame) + ".TGA"));

  Slurm_Dispatcher farm(Settings(1), cluster, clock);
  ASSERT_TRUE(farm.Begin());
  Start_Frames(farm, 1);
  EXPECT_EQ(farm.Poll(), Stop_Go_On);
  EXPECT_TRUE(cluster.arrays.empty());
  // Without one, a frame that waited a moment goes out alone.
  clock.now += 0.5;
  EXPECT_EQ(farm.Poll(), Stop_Go_On);
  ASSERT_EQ(cluster.arrays.size(), 1u);
  EXPECT_EQ(cluster.arrays[0].throttle, std::nullopt);
  cluster.Finish_All();
  EXPECT_EQ(farm.Finish(Stop_Go_On), Stop_Go_On);
}

// KORVALD_FARM_CHUNK=auto, the default: a scene's first tasks are single
// frames; once their times are known, its tasks aim at about 30 s, while a
// scene without times starts small again.
TEST_F(FakeCluster, AutoChunksStartSmallAndGrowWithTheScenesFrameTimes) {
  Slurm_Dispatcher farm(Settings(korvald_farm::kAutoChunk), cluster, clock);
  ASSERT_TRUE(farm.Begin());
  Start_Frames(farm, 6);
  clock.now += 0.5;
  EXPECT_EQ(farm.Poll(), Stop_Go_On);
  const auto tasks_of_frames = [&](std::size_t array) {
    std::vector<int> tasks;
    for (const auto& frame : cluster.arrays.at(array).manifest.frames) tasks.push_back(frame.task);
    return tasks;
  };
  ASSERT_EQ(cluster.arrays.size(), 1u);
  EXPECT_EQ(tasks_of_frames(0), (std::vector<int>{0, 1, 2, 2, 3, 3}));

  // Each frame took 5 s on its node.
  cluster.frame_milliseconds = 5000;
  cluster.Finish_All();
  clock.now += 0.5;
  EXPECT_EQ(farm.Poll(), Stop_Go_On);

  for (int frame = 6; frame < 29; ++frame) {
    Frame_Request request = Frame(frame);
    if (frame >= 26) request.Scene = "STRUC";
    ASSERT_EQ(farm.Start(request), Stop_Go_On);
  }
  clock.now += 0.5;
  EXPECT_EQ(farm.Poll(), Stop_Go_On);
  ASSERT_EQ(cluster.arrays.size(), 2u);
  std::vector<int> expected;
  for (int task = 0; task < 4; ++task) expected.insert(expected.end(), 5, task);
  expected.insert(expected.end(), {4, 5, 6});
  EXPECT_EQ(tasks_of_frames(1), expected);

  clock.on_sleep = [&] { cluster.Finish_All(); };
  EXPECT_EQ(farm.Finish(Stop_Go_On), Stop_Go_On);
  for (int frame = 0; frame < 29; ++frame) EXPECT_TRUE(Complete(frame)) << frame;
  EXPECT_EQ(host.errors, std::vector<std::string>{});
}

TEST_F(FakeCluster, ATaskThatLeftTheQueueWithoutAStatusFailsOnlyTheFramesWithoutPictures) {
  Slurm_Dispatcher farm(Settings(2), cluster, clock);
  ASSERT_TRUE(farm.Begin());
  Start_Frames(farm, 4);
  clock.on_sleep = [&] {
    if (clock.sleeps != 1) return;
    const std::int64_t job = cluster.arrays.at(0).job;
    // Task 0 rendered its pictures and was then cut off; task 1 never
    // rendered.
    cluster.Write_Pictures(job, 0);
    cluster.Lose(job, 0);
    cluster.Lose(job, 1);
  };
  EXPECT_EQ(farm.Finish(Stop_Go_On), Stop_Renderer_Failed);
  const std::string job = std::to_string(cluster.arrays.at(0).job);
  // Never seen running: its log may be on any node.
  const std::string task_log = root.path() + "/LOG/farm/" + Job_Name() + "-" + job + "_1-*.log";
  const std::string lost = " ended without a status (cancelled, killed by the cluster, or its node failed)";
  EXPECT_EQ(host.errors, (std::vector<std::string>{
                             Picture(2) + ": its task " + job + "_1" + lost, "  log: " + task_log,
                             Picture(3) + ": its task " + job + "_1" + lost, "  log: " + task_log}));
  EXPECT_TRUE(Complete(0) && Complete(1));
}

TEST_F(FakeCluster, TheFirstKeyCancelsPendingTasksAndTheSecondTheRunningOnes) {
  Slurm_Dispatcher farm(Settings(1), cluster, clock);
  ASSERT_TRUE(farm.Begin());
  Start_Frames(farm, 4);
  host.keys = {false, true, false, true};
  clock.on_sleep = [&] {
    if (clock.sleeps == 1) cluster.Start(cluster.arrays.at(0).job, 0);
  };
  EXPECT_EQ(farm.Finish(Stop_Go_On), Stop_Key_Waiting);
  const std::int64_t job = cluster.arrays.at(0).job;
  ASSERT_EQ(cluster.cancels.size(), 2u);
  EXPECT_EQ(cluster.cancels[0].jobs, std::vector<std::int64_t>{job});
  EXPECT_TRUE(cluster.cancels[0].pending_only);
  EXPECT_FALSE(cluster.cancels[1].pending_only);
  // Frames given up on purpose are no failures.
  EXPECT_EQ(host.errors, std::vector<std::string>{});
  for (int frame = 0; frame < 4; ++frame) EXPECT_FALSE(Complete(frame));
}

TEST_F(FakeCluster, AKilledRunsArraysAreWaitedForOrCancelledBeforeAnythingIsSubmitted) {
  const std::string waiting = " of an earlier run on this root (" + Job_Name() +
                              ") are still queued or running; waiting for them to end (a key "
                              "cancels them)";
  {
    const std::int64_t earlier = cluster.Add_Foreign_Array(Job_Name(), 3);
    // squeue lists its running task and its pending ones apart.
    cluster.Start(earlier, 0);
    clock.on_sleep = [&] { cluster.Finish_All(); };
    Slurm_Dispatcher farm(Settings(1), cluster, clock);
    ASSERT_TRUE(farm.Begin());
    EXPECT_EQ(host.errors, (std::vector<std::string>{"jobs " + std::to_string(earlier) + waiting,
                                                     "the earlier arrays ended; submitting"}));
    EXPECT_TRUE(cluster.cancels.empty());
  }
  host.errors.clear();
  clock.on_sleep = nullptr;
  const std::int64_t earlier = cluster.Add_Foreign_Array(Job_Name(), 2);
  cluster.Add_Foreign_Array("korvald-another-root", 2);
  host.keys = {true};
  host.key_polls = 0;
  Slurm_Dispatcher farm(Settings(1), cluster, clock);
  ASSERT_TRUE(farm.Begin());
  const std::string job = std::to_string(earlier);
  EXPECT_EQ(host.errors,
            (std::vector<std::string>{"jobs " + job + waiting, "cancelled jobs " + job + " of the earlier run",
                                      "the earlier arrays are gone; submitting"}));
  ASSERT_EQ(cluster.cancels.size(), 1u);
  EXPECT_EQ(cluster.cancels[0].jobs, std::vector<std::int64_t>{earlier});
}

TEST_F(FakeCluster, ARequeuedTaskSkipsThePicturesItsFirstRunFinished) {
  Slurm_Dispatcher farm(Settings(2), cluster, clock);
  ASSERT_TRUE(farm.Begin());
  Start_Frames(farm, 2);
  clock.on_sleep = [&] {
    const std::int64_t job = cluster.arrays.at(0).job;
    if (clock.sleeps == 1) {
      // The first run renders both pictures, then its node goes and Slurm
      // queues the task again before it wrote its status.
      cluster.Start(job, 0);
      cluster.Write_Pictures(job, 0);
      cluster.Requeue(job, 0);
    } else if (clock.sleeps == 40) {
      // The second run is the real task mode. Its renderer cannot even
      // start here, so only skipping the finished pictures succeeds.
      cluster.Start(job, 0);
      setenv("SLURM_ARRAY_JOB_ID", std::to_string(job).c_str(), 1);
      setenv("SLURM_ARRAY_TASK_ID", "0", 1);
      EXPECT_EQ(Farm_Task_Main(cluster.arrays.at(0).manifest_path), 0);
      unsetenv("SLURM_ARRAY_JOB_ID");
      unsetenv("SLURM_ARRAY_TASK_ID");
      cluster.Lose(job, 0);
    }
  };
  EXPECT_EQ(farm.Finish(Stop_Go_On), Stop_Go_On);
  EXPECT_EQ(host.errors, std::vector<std::string>{});
  EXPECT_TRUE(Complete(0) && Complete(1));
}

TEST_F(FakeCluster, AFailedSubmissionIsToldOnceAndNothingMoreIsHandedOver) {
  cluster.max_array_size = 3;
  cluster.submit_error = "sbatch: cannot start sbatch: No such file or directory";
  Slurm_Dispatcher farm(Settings(1), cluster, clock);
  ASSERT_TRUE(farm.Begin());
  Start_Frames(farm, 10);
  EXPECT_EQ(farm.Finish(Stop_Go_On), Stop_Renderer_Failed);
  EXPECT_EQ(cluster.submits_tried, 1);
  EXPECT_EQ(host.errors,
            std::vector<std::string>{
                "sbatch: cannot start sbatch: No such file or directory; no more frames are handed "
                "to the cluster (3 frames not submitted)"});
}

// The record of a farm run: each frame's row is written as its task's
// status arrives, with the task's host and times and the fingerprint the
// walk gave the frame; a frame without a status, or whose picture is still
// the one it was to replace, gets none.
TEST_F(FakeCluster, RowsAreRecordedAsTheStatusesArriveWithTheTasksHostAndTimes) {
  const std::string old_picture(160 * 120 * 3 + 18, 'o');
  root.Write("BASE0160/EARTH/EARTH004.TGA", old_picture);
  root.Write("BASE0160/EARTH/EARTH005.TGA", old_picture);
  Record_Run_Begin(root.path(), {});
  {
    Slurm_Dispatcher farm(Settings(2), cluster, clock);
    ASSERT_TRUE(farm.Begin());
    for (int number = 0; number < 6; ++number) {
      Frame_Request frame = Frame(number);
      frame.Width = 160;
      frame.Height = 120;
      frame.Frame_Number = number;
      frame.Clock = number * 0.2;
      frame.Fingerprint = std::string(31, 'a') + static_cast<char>('0' + number);
      // Frames 4 and 5 render complete pictures again.
      if (number >= 4) frame.Replaces = korvald_util::FileIdentity(root / Picture_File(number));
      ASSERT_EQ(farm.Start(frame), Stop_Go_On);
    }
    clock.on_sleep = [&] {
      if (clock.sleeps != 1) return;
      const std::int64_t job = cluster.arrays.at(0).job;
      cluster.Finish(job, 0);
      // Task 1 rendered its pictures and was cut off before its status.
      cluster.Write_Pictures(job, 1);
      cluster.Lose(job, 1);
      // Task 2 says it rendered, but frame 4 and 5 keep the old pictures.
      cluster.Finish(job, 2, 0, false);
    };
    EXPECT_EQ(farm.Finish(Stop_Go_On), Stop_Renderer_Failed);
  }
  Record_Run_End();

  const test_support::Record_Rows rows = test_support::Read_Record(root / "LOG/korvald-record.sqlite");
  ASSERT_EQ(rows.error, "");
  ASSERT_EQ(rows.pictures.size(), 2u);
  const std::string picture_hash = Hash_Hex(Hash_Bytes(std::string(160 * 120 * 3 + 18, 'p')));
  for (const int number : {0, 1}) {
    SCOPED_TRACE(number);
    const test_support::Recorded_Picture& row = rows.pictures.at(Picture(number));
    EXPECT_EQ(row.fingerprint, std::string(31, 'a') + static_cast<char>('0' + number));
    EXPECT_EQ(row.picture_hash, picture_hash);
    EXPECT_EQ(row.host, "node-0");
    EXPECT_DOUBLE_EQ(row.wall_seconds, (number + 1) * 0.1);
    EXPECT_DOUBLE_EQ(row.cpu_seconds, (number + 1) * 0.05);
    EXPECT_EQ(row.rendered_at, number == 0 ? "2026-12-13T09:44:57Z" : "2026-12-13T09:44:58Z");
  }
  EXPECT_EQ(root.Read("BASE0160/EARTH/EARTH004.TGA"), old_picture);
  const std::string old_kept = ": the renderer succeeded but the picture is missing or of the wrong size";
  ASSERT_EQ(host.errors.size(), 4u);
  EXPECT_EQ(host.errors[0], Picture(4) + old_kept);
  EXPECT_EQ(host.errors[2], Picture(5) + old_kept);
}

TEST_F(FakeCluster, ACancelledTaskLeavesNoUnfinishedStatusFile) {
  Slurm_Dispatcher farm(Settings(1), cluster, clock);
  ASSERT_TRUE(farm.Begin());
  Start_Frames(farm, 1);
  host.keys = {true, true};
  clock.on_sleep = [&] {
    const std::int64_t job = cluster.arrays.at(0).job;
    if (clock.sleeps == 1) {
      cluster.Start(job, 0);
      // Cut off while it wrote its status.
      std::ofstream(root.path() + "/LOG/farm/" + Job_Name() + "-" + std::to_string(job) +
                    "_0.status.part")
          << "21:korvald-farm-";
    }
  };
  EXPECT_EQ(farm.Finish(Stop_Key_Waiting), Stop_Key_Waiting);
  for (const auto& entry : std::filesystem::directory_iterator(root / "LOG/farm"))
    EXPECT_EQ(entry.path().string().find(".status.part"), std::string::npos) << entry.path();
}

std::string Status_Path(const std::string& root, const std::string& job_name, std::int64_t job, int task) {
  return korvald_farm::TaskStatusPath(root, job_name, job, task);
}

// Slurm requeues the tasks of a node it takes for lost. The run says which
// frames go back, once per node, and ends with every picture and exit 0.
TEST_F(FakeCluster, ATaskRequeuedOffALostNodeSaysWhichFramesGoBackAndTheRunEndsWell) {
  Slurm_Dispatcher farm(Settings(2), cluster, clock);
  ASSERT_TRUE(farm.Begin());
  Start_Frames(farm, 6);
  double requeued_at = 0;
  clock.on_sleep = [&] {
    const std::int64_t job = cluster.arrays.at(0).job;
    if (clock.sleeps == 1) {
      cluster.Start(job, 0, "n1");
      cluster.Start(job, 1, "n2");
      cluster.Start(job, 2, "n2");
    } else if (clock.sleeps == 30) {
      // Task 1 rendered its first picture before n2 went.
      cluster.Write_Pictures(job, 1);
      std::filesystem::remove(root / "BASE0160/EARTH/EARTH003.TGA");
      cluster.Fail_Node("n2");
      requeued_at = clock.now;
    } else if (clock.sleeps == 80) {
      EXPECT_EQ(cluster.Find(job)->tasks[1], TestCluster::State::Pending);
      cluster.Start(job, 1, "n1");
      cluster.Start(job, 2, "n3");
    } else if (clock.sleeps == 120) {
      cluster.Finish_All();
    }
  };
  EXPECT_EQ(farm.Finish(Stop_Go_On), Stop_Go_On);
  EXPECT_EQ(host.errors, (std::vector<std::string>{"node n2 is lost (down*): 3 frames go back to the "
                                                   "queue: " + Picture(3) + ", " + Picture(4) + ", " +
                                                   Picture(5)}));
  for (int frame = 0; frame < 6; ++frame) EXPECT_TRUE(Complete(frame)) << frame;
  // The requeued tasks went on in their array: nothing was submitted again.
  EXPECT_EQ(cluster.arrays.size(), 1u);
  EXPECT_GT(requeued_at, 0);
}

// A node taken for lost may still run its tasks: Slurm has requeued them,
// and the first run writes its status while the second waits or runs. The
// task ends only when it has left the queue, so its frames keep their
// snapshots for the second run and the first run's status is not taken.
TEST_F(FakeCluster, ATaskThatRunsTwiceEndsOnlyWhenItLeavesTheQueue) {
  Slurm_Dispatcher farm(Settings(2), cluster, clock);
  ASSERT_TRUE(farm.Begin());
  Start_Frames(farm, 2);
  bool snapshots_kept = false;
  clock.on_sleep = [&] {
    const std::int64_t job = cluster.arrays.at(0).job;
    const std::string status = Status_Path(root.path(), Job_Name(), job, 0);
    if (clock.sleeps == 1) {
      cluster.Start(job, 0, "n2");
    } else if (clock.sleeps == 30) {
      cluster.Fail_Node("n2");
    } else if (clock.sleeps == 60) {
      // The first run, still going on n2, ends: one picture, and the other
      // frame cut short.
      cluster.Write_Pictures(job, 0);
      std::filesystem::remove(root / "BASE0160/EARTH/EARTH001.TGA");
      std::ofstream(status, std::ios::binary)
          << korvald_farm::FormatStatus({{0, "exited", 0}, {1, "signalled", 9}}, "n2");
    } else if (clock.sleeps == 100) {
      snapshots_kept = std::filesystem::exists(root / "SNAPSHOTS/1");
      cluster.Start(job, 0, "n1");
    } else if (clock.sleeps == 140) {
      cluster.Finish(job, 0);
    }
  };
  EXPECT_EQ(farm.Finish(Stop_Go_On), Stop_Go_On);
  EXPECT_TRUE(snapshots_kept);
  EXPECT_EQ(host.errors,
            (std::vector<std::string>{"node n2 is lost (down*): 2 frames go back to the queue: " +
                                      Picture(0) + ", " + Picture(1)}));
  EXPECT_TRUE(Complete(0) && Complete(1));
  EXPECT_TRUE(std::filesystem::is_empty(root / "SNAPSHOTS"));
}

// A task that its node took with it, and that Slurm did not requeue, leaves
// the queue without a status: its frames without pictures go back to the
// queue in an array of their own.
TEST_F(FakeCluster, ATaskLostWithItsNodeIsSubmittedAgain) {
  Slurm_Dispatcher farm(Settings(3), cluster, clock);
  ASSERT_TRUE(farm.Begin());
  Start_Frames(farm, 3);
  clock.on_sleep = [&] {
    const std::int64_t job = cluster.arrays.at(0).job;
    if (clock.sleeps == 1) {
      cluster.Start(job, 0, "n3");
    } else if (clock.sleeps == 30) {
      cluster.Write_Pictures(job, 0);
      std::filesystem::remove(root / "BASE0160/EARTH/EARTH001.TGA");
      std::filesystem::remove(root / "BASE0160/EARTH/EARTH002.TGA");
      cluster.Fail_Node("n3", false);
    } else if (cluster.arrays.size() == 2) {
      cluster.Finish_All();
    }
  };
  EXPECT_EQ(farm.Finish(Stop_Go_On), Stop_Go_On);
  EXPECT_EQ(host.errors,
            (std::vector<std::string>{"node n3 is lost (down*): 2 frames go back to the queue: " +
                                      Picture(1) + ", " + Picture(2)}));
  ASSERT_EQ(cluster.arrays.size(), 2u);
  std::vector<std::string> again;
  for (const auto& frame : cluster.arrays[1].manifest.frames) again.push_back(frame.picture);
  EXPECT_EQ(again, (std::vector<std::string>{Picture(1), Picture(2)}));
  for (int frame = 0; frame < 3; ++frame) EXPECT_TRUE(Complete(frame)) << frame;
  EXPECT_TRUE(std::filesystem::is_empty(root / "SNAPSHOTS"));
}

// With no node of the tasks' partition up, the run says so within seconds,
// shows it on the progress line and waits; it says so again when nodes come
// back. Nodes of other partitions do not count.
TEST_F(FakeCluster, NoNodeUpIsToldAndTheRunWaitsUntilNodesReturn) {
  for (auto& node : cluster.nodes) node.state = "drained";
  cluster.Set_Node_State("n3", "down*");
  cluster.nodes.push_back({"g1", "gpu", false, "idle"});
  Progress_Begin(Progress_Mode::Terminal, 4, 0);
  Slurm_Dispatcher farm(Settings(2), cluster, clock);
  ASSERT_TRUE(farm.Begin());
  Start_Frames(farm, 4);
  const double start = clock.now;
  double told_after = -1;
  clock.on_sleep = [&] {
    if (told_after < 0 && !host.errors.empty()) told_after = clock.now - start;
    if (clock.sleeps == 600) {
      EXPECT_EQ(cluster.Find(cluster.arrays.at(0).job)->tasks[0], TestCluster::State::Pending);
      cluster.Set_Node_State("n1", "idle");
    } else if (clock.sleeps == 700) {
      cluster.Finish_All();
    }
  };
  EXPECT_EQ(farm.Finish(Stop_Go_On), Stop_Go_On);
  Progress_End();
  EXPECT_EQ(host.errors,
            (std::vector<std::string>{"no node of partition main is up (1 down, 2 drained); 4 frames waiting",
                                      "nodes of partition main are up again (1 up, 1 down, 1 drained); "
                                      "4 frames waiting"}));
  EXPECT_GE(told_after, 0);
  EXPECT_LT(told_after, 60);
  const std::string waiting = "0/4 rendered, 0 complete before, 4 in flight, 0/3 nodes up, 0 tasks running, 2 waiting, EARTH";
  EXPECT_NE(std::find(host.status_lines.begin(), host.status_lines.end(), waiting), host.status_lines.end());
  for (int frame = 0; frame < 4; ++frame) EXPECT_TRUE(Complete(frame)) << frame;
}

TEST_F(FakeCluster, TheNodesOfTheNamedPartitionCountAndAnUnknownStateIsToldOnce) {
  for (auto& node : cluster.nodes) node.state = "down*";
  cluster.nodes.push_back({"g1", "gpu", false, "idle"});
  {
    Farm_Settings settings = Settings(1);
    settings.Sbatch_Arguments = {"--partition=gpu"};
    Slurm_Dispatcher farm(settings, cluster, clock);
    ASSERT_TRUE(farm.Begin());
    Start_Frames(farm, 2);
    clock.on_sleep = [&] {
      if (clock.sleeps == 100) cluster.Finish_All();
    };
    EXPECT_EQ(farm.Finish(Stop_Go_On), Stop_Go_On);
    EXPECT_EQ(host.errors, std::vector<std::string>{});
    EXPECT_GT(cluster.node_looks, 1);
  }
  cluster.arrays.clear();
  cluster.nodes_error = "sinfo: cannot start sinfo: No such file or directory";
  cluster.node_looks = 0;
  for (int frame = 0; frame < 2; ++frame)
    std::filesystem::remove(root / ("BASE0160/EARTH/EARTH00" + std::to_string(frame) + ".TGA"));
  Slurm_Dispatcher farm(Settings(1), cluster, clock);
  ASSERT_TRUE(farm.Begin());
  Start_Frames(farm, 2);
  const int sleeps = clock.sleeps;
  clock.on_sleep = [&] {
    if (clock.sleeps == sleeps + 200) cluster.Finish_All();
  };
  EXPECT_EQ(farm.Finish(Stop_Go_On), Stop_Go_On);
  EXPECT_GT(cluster.node_looks, 1);
  EXPECT_EQ(host.errors, (std::vector<std::string>{
                             "sinfo: cannot start sinfo: No such file or directory; the state of the "
                             "nodes is not known"}));
}

}  // namespace
