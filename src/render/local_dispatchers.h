// The dispatchers that render on this machine through the current
// Command_Runner: one frame at a time in the real root, as the program
// always did, and frames side by side, each on a snapshot of the project
// folder with its output in a log file of its frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/load_probe.h"
#include "render/auto_jobs.h"
#include "render/frame_dispatcher.h"

// What both share: the frames in flight, keyed by the runner's token, and
// how a frame's end is told.
class Runner_Dispatcher : public Frame_Dispatcher {
 public:
  std::int16_t Wait_For_Picture(const std::string& picture) override;
  std::int16_t Wait_For_Slot() override;
  std::int16_t Poll() override;
  std::int16_t Finish(std::int16_t stop) override;

 protected:
  struct Flight {
    bool Busy = false;
    Frame_Request Frame;
  };
  // Starts the frame in slot `slot` with `request`; false when it could
  // not start (its end is then told).
  bool Start_In_Slot(int slot, Frame_Request frame, Command_Request request);
  void Handle_End(const Command_End& end);
  // Tells a failed frame's log, where it has one of its own.
  virtual void Show_Log(const Frame_Request& frame) { (void)frame; }
  virtual void Frame_Done(int slot) { (void)slot; }
  // Whether the walk may start one more frame now.
  virtual bool May_Start_Another() { return CurrentRunner().CanRunMore(); }
  virtual void Renderer_Ended(const Command_End& end) { (void)end; }
  std::int16_t Failure_Code() const;
  int Free_Slot() const;

  Flight flights_[Max_Jobs];
  bool any_failed_ = false;
  // Set once the frames in flight are given up: their ends are no failures.
  bool cancelling_ = false;
};

class Serial_Dispatcher final : public Runner_Dispatcher {
 public:
  bool Begin() override;
  std::int16_t Start(Frame_Request frame) override;
};

class Side_By_Side_Dispatcher final : public Runner_Dispatcher {
 public:
  // `root`: the host folder of drive C:, absolute; snapshots and logs go
  // under it. `jobs`: frames in flight at most, 2 to Max_Jobs. With
  // `auto_probe` (--jobs=auto) the number in flight follows the load it
  // reads, up to `jobs`.
  Side_By_Side_Dispatcher(std::string root, int jobs,
                          korvald_platform::LoadProbe* auto_probe = nullptr);
  bool Begin() override;
  std::int16_t Start(Frame_Request frame) override;

 private:
  void Show_Log(const Frame_Request& frame) override;
  void Frame_Done(int slot) override;
  bool May_Start_Another() override;
  void Renderer_Ended(const Command_End& end) override;

  std::string root_;
  int jobs_;
  korvald_platform::LoadProbe* auto_probe_;
  std::unique_ptr<korvald_render::AutoJobs> auto_jobs_;
  int shown_target_ = 0;
};
