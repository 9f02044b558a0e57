// --jobs=auto: how many frames render at once, found while the run goes.
// It starts with one frame per core, adds frames while the CPUs have idle
// time and memory has room for another renderer as large as the finished
// ones grew, and lets the number fall when the CPUs stay saturated with
// heavier frames or other work. Light frames, which mostly wait on their
// own start, are added faster, and once the CPUs are busy they get twice
// as many, once: side by side such frames spend less CPU each, and more of
// them keep the CPUs busy through their waits. A busy machine saturates
// sooner, so it gets fewer. The decision is a pure function; AutoJobs
// feeds it from a LoadProbe and the frames' ends.
#pragma once

#include "platform/load_probe.h"

namespace korvald_render {

// What one decision sees.
struct JobsInputs {
  int cores = 1;
  int target = 1;     // frames at once, as decided so far
  int in_flight = 0;  // frames rendering now
  int cap = 1;        // the most ever (Max_Jobs)

  // A measuring window has just ended: the target may change. Otherwise
  // only whether a frame may start is decided.
  bool window = false;
  // Windows in a row, since the target last changed, through which the
  // frames stood at the target (the last one included).
  int full_windows = 0;
  // The idle share of every CPU, 0 to 1: the least over the last
  // kGrowWindows full windows, and that of the last window alone.
  double idle_share = 0;
  double last_idle_share = 0;

  // Of the frames that ended lately, their renderers and all those
  // started: CPU seconds per wall second, and CPU seconds per frame;
  // negative before the first end.
  double frame_cores = -1;
  double frame_cpu_seconds = -1;

  // What the frames get done: CPU seconds of the frames that ended, per
  // second, measured at this target once the frames in flight have turned
  // over since it was set; negative while not measured yet.
  double use = -1;
  // The target before the last growth and its use (0 and negative: none,
  // or the last change was no growth). A growth that did not pay is taken
  // back.
  int previous_target = 0;
  double previous_use = -1;
  // Light frames got their headroom since the target last fell.
  bool headroom_taken = false;

  long memory_available_kib = -1;  // MemAvailable as last read; negative: unknown
  int started_since_memory_read = 0;
  long largest_rss_kib = 0;        // the largest renderer that ended; 0: none yet
};

struct JobsDecision {
  int target = 1;
  bool start_another = false;
  bool took_back = false;  // the last growth did not pay and was taken back
  // This growth is light frames' headroom: not judged by their use, which
  // busy CPUs cannot raise.
  bool headroom = false;
  bool operator==(const JobsDecision&) const = default;
};

// The idle share at which frames are added, the one they aim at, and the
// one below which the CPUs count as saturated.
inline constexpr double kGrowIdleShare = 0.10;
inline constexpr double kGoalIdleShare = 0.05;
inline constexpr double kSaturatedIdleShare = 0.03;
// Windows of idle time in a row before frames are added: POV-Ray idles in
// its start for a few tenths of a second, and frames that start together
// idle together.
inline constexpr int kGrowWindows = 2;
// Memory left to the rest of the machine, beyond the renderers.
inline constexpr long kMemoryReserveKib = 256 * 1024;
// Frames that need less CPU than this are light: they mostly wait on their
// renderer's start, which takes about half a second. (Seconds, not a share
// of their wall time: on busy CPUs every frame's wall time grows.)
inline constexpr double kLightFrameCpuSeconds = 0.25;
// A growth pays when the use rises by at least this share of the growth.
inline constexpr double kGrowthPays = 0.1;
// The most a growth multiplies the target by: light frames, which mostly
// wait, can take larger steps than frames that use their CPU.
inline constexpr double kMostGrowth = 4;
inline constexpr double kMostLightGrowth = 8;

JobsDecision DecideJobs(const JobsInputs& inputs);

// The controller of a run: asked before each frame starts, told of each
// start and end.
class AutoJobs {
 public:
  // Seconds of one measuring window: long enough for /proc/stat's clock
  // ticks (100 a second per CPU) to say something, short enough to follow
  // frames of a fraction of a second.
  static constexpr double kWindowSeconds = 0.5;
  // The least time over which the use at a target is measured.
  static constexpr double kUseSeconds = 1.0;

  AutoJobs(korvald_platform::LoadProbe& probe, int cap);

  int Target() const { return target_; }
  // True when one more frame may start now, `in_flight` rendering. Ends a
  // window when one is due, which may change the target.
  bool MayStartAnother(int in_flight);
  void FrameStarted(int in_flight_after);
  // As wait4 told them.
  void FrameEnded(int in_flight_after, double cpu_seconds, double wall_seconds, long max_rss_kib);

 private:
  void Account(int in_flight_after);
  void BeginWindow(double now);
  void EndWindow(double now, JobsInputs* inputs);

  korvald_platform::LoadProbe& probe_;
  int cores_;
  int cap_;
  int target_;

  // The window being measured.
  double window_begun_ = 0;
  korvald_platform::CpuTimes window_cpu_;
  bool cpu_known_ = false;
  double in_flight_seconds_ = 0;  // frames in flight over time, summed
  double last_account_ = 0;
  int in_flight_ = 0;
  // The full windows since the target changed, and the idle shares of the
  // last of them.
  int full_windows_ = 0;
  double idle_shares_[kGrowWindows] = {};

  // Frames that ended lately, older ones weighing less, so that a heavier
  // scene shows within a few frames.
  double recent_cpu_ = 0;
  double recent_wall_ = 0;
  double recent_frames_ = 0;
  long largest_rss_kib_ = 0;
  long memory_available_kib_ = -1;
  int started_since_memory_read_ = 0;

  // The use at this target: frames that ended since it was set, and from
  // when the frames had turned over the CPU seconds of those that ended.
  int ends_since_change_ = 0;
  double use_begun_ = -1;
  double use_cpu_ = 0;
  int use_ends_ = 0;
  double use_ = -1;
  int previous_target_ = 0;
  double previous_use_ = -1;
  bool headroom_taken_ = false;
};

}  // namespace korvald_render
