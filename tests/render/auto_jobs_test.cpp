// --jobs=auto: the decision as a table, and the controller inside the
// side-by-side dispatcher on a machine the test plays, where light frames
// let the number grow and heavy ones or a busy machine hold it down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "render/auto_jobs.h"
#include "render/local_dispatchers.h"
#include "render/progress.h"
#include "render/render.h"
#include "support/fake_host.h"
#include "support/temp_folder.h"

namespace {

using korvald_render::DecideJobs;
using korvald_render::JobsDecision;
using korvald_render::JobsInputs;

constexpr long kGiB = 1024 * 1024;  // in KiB

// Two cores, four frames at the target, two full windows of 50 % idle,
// light frames that ended using a tenth of a core each, memory to spare.
JobsInputs Idle_Machine() {
  JobsInputs in;
  in.cores = 2;
  in.target = 4;
  in.in_flight = 4;
  in.cap = 256;
  in.window = true;
  in.full_windows = 2;
  in.idle_share = 0.5;
  in.last_idle_share = 0.5;
  in.frame_cores = 0.1;
  in.frame_cpu_seconds = 0.08;
  in.memory_available_kib = 16 * kGiB;
  in.largest_rss_kib = 100 * 1024;
  return in;
}

TEST(AutoJobsDecision, Table) {
  struct Case {
    const char* what;
    void (*change)(JobsInputs&);
    JobsDecision expected;
  } cases[] = {
      // Growth: towards 5 % idle as if the busy share followed the frames,
      // at most eight times as many light frames, four times as many others.
      {"idle CPUs over two full windows: more frames", [](JobsInputs&) {}, {8, true}},
      {"nearly all idle, light frames: eight times as many at most",
       [](JobsInputs& in) { in.idle_share = in.last_idle_share = 0.95; }, {32, true}},
      {"nearly all idle, frames that use their CPU: four times as many at most",
       [](JobsInputs& in) {
         in.idle_share = in.last_idle_share = 0.95;
         in.frame_cpu_seconds = 1;
       },
       {16, true}},
      {"a little idle: one more at least",
       [](JobsInputs& in) { in.idle_share = in.last_idle_share = 0.11; }, {5, true}},
      {"the cap holds", [](JobsInputs& in) { in.cap = 6; }, {6, true}},
      {"one full window is not enough: frames idle together as they start",
       [](JobsInputs& in) { in.full_windows = 1; }, {4, false}},
      {"the least of the windows counts",
       [](JobsInputs& in) { in.idle_share = 0.05; }, {4, false}},
      {"no frame has ended yet: nothing says how heavy they are",
       [](JobsInputs& in) { in.frame_cores = in.frame_cpu_seconds = -1; }, {4, false}},
      {"frames that fill the cores between them: idle time is their gaps",
       [](JobsInputs& in) {
         in.target = in.in_flight = 2;
         in.frame_cores = 1.05;
         in.frame_cpu_seconds = 21;
       },
       {2, false}},
      {"no window ended: the target stays, a frame below it may start",
       [](JobsInputs& in) { in.window = false; in.in_flight = 3; }, {4, true}},
      // Falling: saturated CPUs, one step of an eighth a window, never
      // below one frame per core.
      {"heavier frames, saturated CPUs: as many as fill the cores, and one more",
       [](JobsInputs& in) {
         in.target = in.in_flight = 40;
         in.idle_share = in.last_idle_share = 0.01;
         in.frame_cores = 0.5;
         in.frame_cpu_seconds = 1;
       },
       {5, false}},
      {"saturated at one frame per core: stays",
       [](JobsInputs& in) {
         in.target = in.in_flight = 2;
         in.idle_share = in.last_idle_share = 0;
         in.frame_cpu_seconds = 1;
       },
       {2, false}},
      {"between saturated and idle: stays",
       [](JobsInputs& in) { in.idle_share = in.last_idle_share = 0.06; }, {4, false}},
      // Memory: room for another renderer as large as the largest so far.
      {"growth stops where memory ends",
       [](JobsInputs& in) { in.memory_available_kib = 256 * 1024 + 2 * 100 * 1024 + 50; }, {6, true}},
      {"frames started since memory was read count as grown",
       [](JobsInputs& in) {
         in.window = false;
         in.in_flight = 3;
         in.memory_available_kib = 256 * 1024 + 2 * 100 * 1024;
         in.started_since_memory_read = 2;
       },
       {4, false}},
      {"memory short: no more than run now",
       [](JobsInputs& in) { in.memory_available_kib = 200 * 1024; in.in_flight = 3; }, {3, false}},
      {"memory short and nothing runs: one frame still starts",
       [](JobsInputs& in) { in.memory_available_kib = 0; in.in_flight = 0; }, {1, true}},
      {"memory back: one frame a window up to one per core",
       [](JobsInputs& in) { in.target = 1; in.in_flight = 1; }, {2, true}},
      {"no renderer has ended: memory cannot say no",
       [](JobsInputs& in) { in.memory_available_kib = 0; in.largest_rss_kib = 0; }, {8, true}},
      // A growth is judged by the CPU the frames got: one that got no more
      // done is taken back.
      {"the last growth paid: the idle CPUs say more",
       [](JobsInputs& in) {
         in.previous_target = 2;
         in.previous_use = 0.2;
         in.use = 0.4;
       },
       {8, true}},
      {"the last growth did not pay: back",
       [](JobsInputs& in) {
         in.idle_share = in.last_idle_share = 0.06;
         in.previous_target = 2;
         in.previous_use = 0.8;
         in.use = 0.85;
       },
       {2, false, true}},
      {"frames that are not light on busy CPUs: fewer, whoever keeps them busy",
       [](JobsInputs& in) {
         in.target = in.in_flight = 8;
         in.idle_share = in.last_idle_share = 0;
         in.frame_cores = 0.4;
         in.frame_cpu_seconds = 1;
         in.use = 0.5;
       },
       {6, false}},
      {"the same, an eighth fewer is fewer still",
       [](JobsInputs& in) {
         in.target = in.in_flight = 8;
         in.idle_share = in.last_idle_share = 0;
         in.frame_cores = 0.3;
         in.frame_cpu_seconds = 1;
         in.use = 0.5;
       },
       {7, false}},
      // Light frames that keep the CPUs busy themselves: twice as many, once,
      // and not judged by their use.
      {"light frames that fill the cores themselves: twice as many",
       [](JobsInputs& in) {
         in.target = in.in_flight = 40;
         in.idle_share = in.last_idle_share = 0;
         in.frame_cores = 0.05;
         in.use = 1.95;
       },
       {80, true, false, true}},
      {"the same, after their headroom: stays",
       [](JobsInputs& in) {
         in.target = in.in_flight = 40;
         in.idle_share = in.last_idle_share = 0;
         in.frame_cores = 0.05;
         in.use = 1.95;
         in.headroom_taken = true;
       },
       {40, false}},
      {"the same, other work beside them: twice as many all the same",
       [](JobsInputs& in) {
         in.target = in.in_flight = 40;
         in.idle_share = in.last_idle_share = 0;
         in.frame_cores = 0.02;
         in.use = 0.8;
       },
       {80, true, false, true}},
      {"the same, one saturated window: stays",
       [](JobsInputs& in) {
         in.target = in.in_flight = 40;
         in.idle_share = in.last_idle_share = 0;
         in.full_windows = 1;
       },
       {40, false}},
      {"light frames among other work, after their headroom: not fewer",
       [](JobsInputs& in) {
         in.target = in.in_flight = 40;
         in.idle_share = in.last_idle_share = 0;
         in.frame_cores = 0.02;
         in.use = 0.8;
         in.headroom_taken = true;
       },
       {40, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JobsInputs in = Idle_Machine();
    c.change(in);
    EXPECT_EQ(DecideJobs(in), c.expected);
  }
}

// A machine in the test's hands: its clock, its CPUs and the renderers it
// runs. A frame first waits (POV-Ray's start), then needs CPU seconds on
// up to `threads` cores; the cores are shared evenly among all who want
// them, other work on the machine included.
struct Frame_Kind {
  double wait_seconds;
  double cpu_seconds;
  int threads;
};

class Played_Machine final : public Command_Runner, public korvald_platform::LoadProbe {
 public:
  Played_Machine(FakeHost& host, int cores) : host_(host), cores_(cores) {}

  // What the frame of a picture needs; by default a small frame.
  Frame_Kind (*kind_of)(const std::string& picture) = [](const std::string&) {
    return Frame_Kind{0.6, 0.08, 1};
  };
  double other_work = 0;  // cores that other processes keep busy

  double Now() override { return now_; }
  int Cores() override { return cores_; }
  std::optional<korvald_platform::CpuTimes> Cpu() override {
    return korvald_platform::CpuTimes{static_cast<std::uint64_t>(total_ticks_),
                                      static_cast<std::uint64_t>(idle_ticks_)};
  }
  long MemoryAvailableKib() override { return 16 * kGiB; }

  void SetParallelism(int commands) override { parallelism_ = commands; }
  bool CanRunMore() const override { return Running() < parallelism_; }
  // Ended but not yet waited for counts as running, as with a real child.
  int Running() const override { return static_cast<int>(frames_.size() + ended_.size()); }
  bool StartCommand(int token, const Command_Request& request, Command_End*) override {
    std::string picture;
    for (const char* const* argument = request.argv; *argument != nullptr; ++argument)
      if (std::string(*argument).rfind("+O", 0) == 0) picture = *argument + 2;
    const Frame_Kind kind = kind_of(picture);
    // Frames of one scene differ a little, as real ones do; without that,
    // frames started together would end together forever.
    const double wait = kind.wait_seconds * Jitter();
    const double cpu = kind.cpu_seconds * Jitter();
    frames_.push_back({token, picture, now_, wait, cpu, kind.threads, 0});
    most_in_flight = std::max(most_in_flight, Running());
    return true;
  }
  bool WaitForCommand(Command_End* end, int timeout_ms) override {
    const double deadline = now_ + timeout_ms / 1000.0;
    while (ended_.empty() && !frames_.empty() && (timeout_ms < 0 || now_ < deadline)) Step();
    if (ended_.empty()) return false;
    *end = ended_.front();
    ended_.pop_front();
    return true;
  }
  void CancelAll() override {}
  std::string HostPath(const char* dos_path) override { return dos_path; }

  int most_in_flight = 0;

 private:
  struct Frame {
    int token;
    std::string picture;
    double started;
    double wait_left;
    double cpu_left;
    int threads;
    double cpu_used;
  };
  static constexpr double kStep = 0.01;

  // 0.7 to 1.3, the same every run.
  double Jitter() {
    random_ = random_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return 0.7 + 0.6 * static_cast<double>(random_ >> 11) / 9007199254740992.0;
  }
  std::uint64_t random_ = 17;

  // The kernel shares the CPUs among sessions before it shares them among
  // threads: when both want more than half, the frames get half.
  void Step() {
    double ours = 0;
    for (const Frame& frame : frames_)
      if (frame.wait_left <= 0) ours += frame.threads;
    const double half = cores_ / 2.0;
    double ours_get = ours, others_get = other_work;
    if (ours + other_work > cores_) {
      ours_get = other_work <= half ? cores_ - other_work : std::min(ours, half);
      others_get = std::min(other_work, cores_ - ours_get);
    }
    const double share = ours > 0 ? ours_get / ours : 1.0;
    const double busy = ours_get + others_get;
    total_ticks_ += cores_ * kStep * 100;
    idle_ticks_ += (cores_ - busy) * kStep * 100;
    now_ += kStep;
    for (auto frame = frames_.begin(); frame != frames_.end();) {
      if (frame->wait_left > 0) {
        frame->wait_left -= kStep;
      } else {
        const double used = std::min(frame->cpu_left, frame->threads * share * kStep);
        frame->cpu_left -= used;
        frame->cpu_used += used;
      }
      if (frame->wait_left > 0 || frame->cpu_left > 1e-9) {
        ++frame;
        continue;
      }
      host_.AddFile(frame->picture, std::string(57618, 'p'));
      Command_End end{frame->token, Command_End::How::Exited, 0};
      end.cpu_seconds = frame->cpu_used;
      end.wall_seconds = now_ - frame->started;
      end.max_rss_kib = 20 * 1024;
      ended_.push_back(end);
      frame = frames_.erase(frame);
    }
  }

  FakeHost& host_;
  int cores_;
  int parallelism_ = 1;
  double now_ = 100;
  double total_ticks_ = 0;
  double idle_ticks_ = 0;
  std::vector<Frame> frames_;
  std::deque<Command_End> ended_;
};

struct Walked {
  std::vector<int> targets;  // as the progress line showed them, one per ended frame
  int most_in_flight = 0;
  double seconds = 0;
};

// The walk as Picture_Maker does it, a slot and then the frame, with the
// progress line on (plain, into the fake host's errors).
Walked Walk(FakeHost& host, Played_Machine& machine, const TempFolder& root,
            const std::vector<std::string>& scenes, int frames_per_scene) {
  Side_By_Side_Dispatcher dispatcher(root.path(), Max_Jobs, &machine);
  EXPECT_TRUE(dispatcher.Begin());
  Progress_Begin(Progress_Mode::Plain, static_cast<long>(scenes.size()) * frames_per_scene, 0);
  const double begun = machine.Now();
  for (const std::string& scene : scenes) {
    for (int number = 0; number < frames_per_scene; ++number) {
      EXPECT_EQ(dispatcher.Wait_For_Slot(), Stop_Go_On);
      Frame_Request frame;
      frame.Picture = Picture_Path(160, scene, number);
      frame.Scene = scene;
      frame.Arguments = {" ", "-k0", "+IC:\\BASE\\QTX\\" + scene + ".POV", "+O" + frame.Picture};
      frame.Expected_Size = 57618;
      EXPECT_EQ(dispatcher.Start(frame), Stop_Go_On);
      EXPECT_EQ(dispatcher.Poll(), Stop_Go_On);
    }
  }
  EXPECT_EQ(dispatcher.Finish(Stop_Go_On), Stop_Go_On);
  Progress_End();
  Walked walked;
  walked.most_in_flight = machine.most_in_flight;
  walked.seconds = machine.Now() - begun;
  for (const std::string& line : host.errors) {
    const std::size_t at = line.find("(auto ");
    if (at != std::string::npos) walked.targets.push_back(std::stoi(line.substr(at + 6)));
  }
  return walked;
}

class AutoJobsOnAPlayedMachine : public ::testing::Test {
 protected:
  AutoJobsOnAPlayedMachine() {
    for (const char* scene : {"EARTH", "STRUC"}) {
      root.Write(std::string("BASE/QTX/") + scene + ".POV", "// scene\r\n");
      root.MakeFolder(std::string("BASE0160/") + scene);
    }
    SetCurrentRunner(&machine);
  }
  TempFolder root;
  FakeHost host;
  Played_Machine machine{host, 2};
};

// Small frames, 0.6 s waiting and 0.08 CPU seconds: one per core leaves
// the CPUs nearly idle.
TEST_F(AutoJobsOnAPlayedMachine, LightFramesLetTheNumberGrow) {
  const Walked walked = Walk(host, machine, root, {"EARTH"}, 300);
  ASSERT_FALSE(walked.targets.empty());
  EXPECT_EQ(walked.targets.front(), 2);
  EXPECT_GE(*std::max_element(walked.targets.begin(), walked.targets.end()), 12);
  EXPECT_EQ(host.errors.size(), 300u) << host.errors.back();
}

// Frames as large as R3's: the start's wait, a second of parsing on one
// thread, then 20 CPU seconds on two. A key waits for the frames in
// flight, so they stay at one per core and one more at most.
TEST_F(AutoJobsOnAPlayedMachine, HeavyFramesHoldTheNumberDown) {
  machine.kind_of = [](const std::string&) { return Frame_Kind{0.6, 21, 2}; };
  const Walked walked = Walk(host, machine, root, {"STRUC"}, 12);
  EXPECT_LE(walked.most_in_flight, 3);
  EXPECT_EQ(walked.targets, std::vector<int>(12, 2));
}

// Light frames, then a scene of frames that use their CPU: the number
// falls back.
TEST_F(AutoJobsOnAPlayedMachine, TheNumberFallsWhenFramesGetHeavier) {
  machine.kind_of = [](const std::string& picture) {
    return picture.find("STRUC") != std::string::npos ? Frame_Kind{0.3, 1.0, 1}
                                                      : Frame_Kind{0.6, 0.08, 1};
  };
  const Walked walked = Walk(host, machine, root, {"EARTH", "STRUC"}, 200);
  ASSERT_EQ(walked.targets.size(), 400u);
  EXPECT_GE(*std::max_element(walked.targets.begin(), walked.targets.begin() + 200), 12);
  EXPECT_LE(walked.targets.back(), 3);
}

// Frames of half a CPU second: on an idle machine the number grows; with
// other work keeping both cores busy it stays at one frame per core. Light
// frames, which mostly wait on themselves, get their one doubling there,
// and no more.
TEST_F(AutoJobsOnAPlayedMachine, ABusyMachineGetsFewerFrames) {
  machine.kind_of = [](const std::string& picture) {
    return picture.find("STRUC") != std::string::npos ? Frame_Kind{0.6, 0.5, 1}
                                                      : Frame_Kind{0.6, 0.08, 1};
  };
  const Walked idle = Walk(host, machine, root, {"STRUC"}, 100);
  EXPECT_GE(*std::max_element(idle.targets.begin(), idle.targets.end()), 4);

  host.errors.clear();
  machine.other_work = 2;
  const Walked busy = Walk(host, machine, root, {"STRUC", "EARTH"}, 100);
  ASSERT_EQ(busy.targets.size(), 200u);
  EXPECT_EQ(std::vector<int>(busy.targets.begin(), busy.targets.begin() + 100), std::vector<int>(100, 2));
  EXPECT_EQ(*std::max_element(busy.targets.begin() + 100, busy.targets.end()), 4);
}

}  // namespace
