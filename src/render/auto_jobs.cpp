#include "render/auto_jobs.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace korvald_render {
namespace {

// How much an older frame's figures weigh against the next one's: about
// the last four frames count.
constexpr double kRecentWeight = 0.75;

}  // namespace

JobsDecision DecideJobs(const JobsInputs& in) {
  const int cap = std::max(1, in.cap);
  const int cores = std::clamp(in.cores, 1, cap);
  int target = std::clamp(in.target, 1, cap);

  // How many more renderers as large as the largest so far fit in memory,
  // counting those started since it was read as grown already.
  long room_frames = LONG_MAX;
  if (in.largest_rss_kib > 0 && in.memory_available_kib >= 0) {
    const long started = static_cast<long>(std::max(0, in.started_since_memory_read));
    const long room = in.memory_available_kib - kMemoryReserveKib -
                      std::min(started, LONG_MAX / 2 / in.largest_rss_kib) * in.largest_rss_kib;
    room_frames = room <= 0 ? 0 : room / in.largest_rss_kib;
  }

  if (in.window) {
    // The frames' own demand: whether they could still take more of the
    // CPUs, when some have ended to tell.
    const bool cores_left = in.frame_cores >= 0 && target * in.frame_cores < (1 - kGoalIdleShare) * cores;
    const bool light = in.frame_cpu_seconds >= 0 && in.frame_cpu_seconds < kLightFrameCpuSeconds;
    const bool saturated = in.full_windows >= 1 && in.last_idle_share < kSaturatedIdleShare;
    const int fall = std::max(1, target / 8);
    const auto grown_to = [&](long wanted) {
      long grown = std::max<long>(wanted, target + 1);
      grown = std::min<long>(grown, cap);
      if (room_frames != LONG_MAX) grown = std::min<long>(grown, in.in_flight + room_frames);
      return std::max(target, static_cast<int>(grown));
    };
    if (room_frames == 0) {
      // Memory is short: no more than run now, and at least one.
      target = std::max(1, std::min(target, in.in_flight));
    } else if (target < cores) {
      // Back up after memory was short, one frame a window.
      ++target;
    } else if (in.full_windows >= kGrowWindows && in.idle_share >= kGrowIdleShare && cores_left) {
      // Frames in flight are about proportional to the busy share: aim at
      // the goal, in steps of at most four times as many (eight for light
      // frames).
      const double busy = std::max(1 - in.idle_share, 0.01);
      const double wanted = std::ceil(target * (1 - kGoalIdleShare) / busy);
      const double most = (light ? kMostLightGrowth : kMostGrowth) * target;
      target = grown_to(static_cast<long>(std::min(wanted, most)));
    } else if (in.use >= 0 && in.previous_target > 0 && in.previous_target < target &&
               in.previous_use > 0 &&
               in.use < in.previous_use * (1 + kGrowthPays * (static_cast<double>(target) / in.previous_target - 1))) {
      // The last growth got no more done: the CPUs are taken. Back.
      const int back = std::max(cores, in.previous_target);
      return {back, in.in_flight < back && room_frames >= 1, true};
    } else if (light && saturated && !in.headroom_taken && in.full_windows >= kGrowWindows) {
      // Light frames on busy CPUs: twice as many, once, whoever keeps the
      // CPUs busy. At R0 the demo took 9 % less time with 64 than with 32,
      // where 32 already left the CPUs no idle time; with 128 the frames
      // spent more CPU each.
      const int grown = grown_to(2L * target);
      return {grown, in.in_flight < grown && room_frames >= 1, false, true};
    } else if (saturated && target > cores && !light) {
      // Heavier frames: as many as fill the cores as they use them now,
      // and one more, or an eighth fewer, whichever is less. Nothing is
      // waited for: they take long to end, and fewer start meanwhile.
      const double filling = in.frame_cores > 0 ? std::ceil(cores / in.frame_cores) + 1 : target;
      target = std::max(cores, std::min(target - fall, static_cast<int>(std::min<double>(filling, target))));
    }
  }
  const bool start = in.in_flight <= 0 || (in.in_flight < target && room_frames >= 1);
  return {target, start, false};
}

AutoJobs::AutoJobs(korvald_platform::LoadProbe& probe, int cap)
    : probe_(probe), cores_(probe.Cores()), cap_(std::max(1, cap)) {
  target_ = std::clamp(cores_, 1, cap_);
  BeginWindow(probe_.Now());
}

void AutoJobs::BeginWindow(double now) {
  window_begun_ = now;
  last_account_ = now;
  in_flight_seconds_ = 0;
  const auto cpu = probe_.Cpu();
  cpu_known_ = cpu.has_value();
  if (cpu) window_cpu_ = *cpu;
}

void AutoJobs::Account(int in_flight_after) {
  const double now = probe_.Now();
  if (now > last_account_) in_flight_seconds_ += in_flight_ * (now - last_account_);
  last_account_ = std::max(last_account_, now);
  in_flight_ = in_flight_after;
}

void AutoJobs::EndWindow(double now, JobsInputs* inputs) {
  const double elapsed = now - window_begun_;
  if (now > last_account_) in_flight_seconds_ += in_flight_ * (now - last_account_);
  last_account_ = now;
  const double mean_in_flight = elapsed > 0 ? in_flight_seconds_ / elapsed : 0;

  double idle = -1;
  const auto cpu = probe_.Cpu();
  if (cpu && cpu_known_ && cpu->total > window_cpu_.total) {
    // The kernel's iowait may step back; the share stays within 0 and 1.
    const double ticks = static_cast<double>(cpu->total - window_cpu_.total);
    const double idle_ticks = static_cast<double>(cpu->idle) - static_cast<double>(window_cpu_.idle);
    idle = std::clamp(idle_ticks / ticks, 0.0, 1.0);
  }
  // Frames may be a little short of the target while the walk prepares
  // the next one; far short, the idle time says nothing of the target.
  const bool full = idle >= 0 && mean_in_flight >= target_ - std::max(1.0, 0.1 * target_);
  if (full) {
    std::copy(idle_shares_ + 1, idle_shares_ + kGrowWindows, idle_shares_);
    idle_shares_[kGrowWindows - 1] = idle;
    full_windows_ = std::min(full_windows_ + 1, 1000);
  } else {
    full_windows_ = 0;
  }
  memory_available_kib_ = probe_.MemoryAvailableKib();
  started_since_memory_read_ = 0;

  inputs->window = true;
  inputs->full_windows = full_windows_;
  inputs->last_idle_share = full ? idle : 0;
  inputs->idle_share = 0;
  if (full_windows_ > 0) {
    const int counted = std::min(full_windows_, kGrowWindows);
    inputs->idle_share = *std::min_element(idle_shares_ + kGrowWindows - counted, idle_shares_ + kGrowWindows);
  }
  inputs->memory_available_kib = memory_available_kib_;
  inputs->started_since_memory_read = 0;

  window_begun_ = now;
  in_flight_seconds_ = 0;
  cpu_known_ = cpu.has_value();
  if (cpu) window_cpu_ = *cpu;
}

bool AutoJobs::MayStartAnother(int in_flight) {
  Account(in_flight);
  const double now = probe_.Now();
  JobsInputs inputs;
  inputs.cores = cores_;
  inputs.target = target_;
  inputs.in_flight = in_flight;
  inputs.cap = cap_;
  inputs.frame_cores = recent_wall_ > 0 ? recent_cpu_ / recent_wall_ : -1;
  inputs.frame_cpu_seconds = recent_frames_ > 0 ? recent_cpu_ / recent_frames_ : -1;
  inputs.memory_available_kib = memory_available_kib_;
  inputs.started_since_memory_read = started_since_memory_read_;
  inputs.largest_rss_kib = largest_rss_kib_;
  if (now - window_begun_ >= kWindowSeconds) {
    EndWindow(now, &inputs);
    // Enough frames ended over long enough: what this target gets done.
    if (use_begun_ >= 0 && now - use_begun_ >= kUseSeconds && use_ends_ >= std::max(4, target_ / 2))
      use_ = use_cpu_ / (now - use_begun_);
    inputs.use = use_;
    inputs.previous_target = previous_target_;
    inputs.previous_use = previous_use_;
    inputs.headroom_taken = headroom_taken_;
  }
  const JobsDecision decision = DecideJobs(inputs);
  if (decision.target != target_) {
    const bool grew = decision.target > target_;
    const double use = use_;
    if (!grew && !decision.took_back) headroom_taken_ = false;
    if (decision.headroom) {
      // Not judged by the use: the CPUs were busy already.
      headroom_taken_ = true;
      previous_target_ = 0;
      previous_use_ = -1;
    } else if (decision.took_back) {
      previous_target_ = 0;
      previous_use_ = -1;
    } else {
      previous_target_ = grew ? target_ : 0;
      previous_use_ = grew ? use : -1;
    }
    target_ = decision.target;
    full_windows_ = 0;
    ends_since_change_ = 0;
    use_begun_ = -1;
    use_cpu_ = 0;
    use_ends_ = 0;
    use_ = -1;
  }
  return decision.start_another;
}

void AutoJobs::FrameStarted(int in_flight_after) {
  Account(in_flight_after);
  ++started_since_memory_read_;
}

void AutoJobs::FrameEnded(int in_flight_after, double cpu_seconds, double wall_seconds, long max_rss_kib) {
  Account(in_flight_after);
  // The frames that started before the target changed have ended: from
  // the next end on, the use is this target's.
  if (ends_since_change_ < target_) {
    if (++ends_since_change_ == target_) use_begun_ = probe_.Now();
  } else if (use_begun_ >= 0 && cpu_seconds >= 0) {
    use_cpu_ += cpu_seconds;
    ++use_ends_;
  }
  if (wall_seconds > 0 && cpu_seconds >= 0) {
    recent_cpu_ = recent_cpu_ * kRecentWeight + cpu_seconds;
    recent_wall_ = recent_wall_ * kRecentWeight + wall_seconds;
    recent_frames_ = recent_frames_ * kRecentWeight + 1;
  }
  largest_rss_kib_ = std::max(largest_rss_kib_, max_rss_kib);
}

}  // namespace korvald_render
