#include "render/local_dispatchers.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "layout/root_layout.h"
#include "platform/host.h"
#include "render/frame_record.h"
#include "render/progress.h"
#include "render/render.h"
#include "snapshot/snapshot.h"

namespace {

// How long a wait for renderers lasts before the keyboard is looked at.
constexpr int Key_Look_Milliseconds = 50;

bool Picture_Complete(const Frame_Request& frame) {
  ffblk block;
  return CurrentHost().FindFirst(frame.Picture.c_str(), &block, FA_NORMAL) == 0 &&
         block.ff_fsize == frame.Expected_Size &&
         (frame.Replaces.empty() || Picture_Replaced(frame, CurrentRunner().HostPath(frame.Picture.c_str())));
}

}  // namespace

int Runner_Dispatcher::Free_Slot() const {
  int slot = 0;
  while (slot < Max_Jobs && flights_[slot].Busy) ++slot;
  return slot;
}

std::int16_t Runner_Dispatcher::Failure_Code() const {
  return any_failed_ ? Stop_Renderer_Failed : Stop_Go_On;
}

void Runner_Dispatcher::Handle_End(const Command_End& end) {
  if (end.token < 0 || end.token >= Max_Jobs) return;
  Renderer_Ended(end);
  Flight& flight = flights_[end.token];
  const std::string failure = Judge_Frame_End(
      flight.Frame, end, end.Succeeded() && Picture_Complete(flight.Frame));
  if (failure.empty()) {
    Record_Rendered_Frame(flight.Frame, {end.wall_seconds, end.cpu_seconds, This_Host(), 0});
    Progress_Frame_Rendered();
  } else if (!cancelling_) {
    any_failed_ = true;
    Progress_Frame_Failed();
    CurrentHost().PrintError(failure);
    Show_Log(flight.Frame);
  } else {
    Progress_Frame_Given_Up();
  }
  Frame_Done(end.token);
  flight = Flight{};
}

bool Runner_Dispatcher::Start_In_Slot(int slot, Frame_Request frame, Command_Request request) {
  Flight& flight = flights_[slot];
  flight.Busy = true;
  flight.Frame = std::move(frame);
  Progress_Frame_Started(flight.Frame.Scene.c_str());
  std::vector<const char*> argv;
  for (const std::string& argument : flight.Frame.Arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  request.dos_program = Renderer_Path;
  request.argv = argv.data();
  Command_End end;
  if (!CurrentRunner().StartCommand(slot, request, &end)) {
    Handle_End(end);
    return false;
  }
  return true;
}

std::int16_t Runner_Dispatcher::Wait_For_Picture(const std::string& picture) {
  // One frame at a time, nothing is ever in flight when a frame is checked.
  if (CurrentRunner().Running() == 0) return Failure_Code();
  for (const Flight& flight : flights_) {
    if (!flight.Busy || flight.Frame.Picture != picture) continue;
    Command_End end;
    while (flight.Busy && CurrentRunner().WaitForCommand(&end, -1)) Handle_End(end);
    break;
  }
  return Failure_Code();
}

std::int16_t Runner_Dispatcher::Wait_For_Slot() {
  while (!May_Start_Another() && !any_failed_) {
    Command_End end;
    if (CurrentRunner().WaitForCommand(&end, Key_Look_Milliseconds))
      Handle_End(end);
    else if (CurrentHost().KeyWaiting())
      return Stop_Key_Waiting;
  }
  return Failure_Code();
}

std::int16_t Runner_Dispatcher::Poll() {
  Command_End end;
  while (CurrentRunner().Running() > 0 && CurrentRunner().WaitForCommand(&end, 0)) Handle_End(end);
  return Failure_Code();
}

std::int16_t Runner_Dispatcher::Finish(std::int16_t stop) {
  bool cancelled = false;
  // The key that stopped the walk is taken, so that the next one can give
  // up the frames in flight.
  if (CurrentRunner().Running() > 0 && stop == Stop_Key_Waiting) CurrentHost().TakeKey();
  while (CurrentRunner().Running() > 0) {
    Command_End end;
    if (CurrentRunner().WaitForCommand(&end, Key_Look_Milliseconds)) {
      Handle_End(end);
    } else if (!cancelled && CurrentHost().KeyWaiting()) {
      CurrentHost().TakeKey();
      if (stop == Stop_Go_On) {
        // The walk had started its last frame: this is the key that stops
        // the run, and the frames in flight still finish as after any first key.
        stop = Stop_Key_Waiting;
        continue;
      }
      // A further key: the frames in flight are given up, each renderer
      // told to stop and clean up after itself.
      cancelling_ = true;
      CurrentRunner().CancelAll();
      cancelled = true;
    }
  }
  if (stop != Stop_Go_On) return stop;
  return Failure_Code();
}

bool Serial_Dispatcher::Begin() {
  CurrentRunner().SetParallelism(1);
  return true;
}

std::int16_t Serial_Dispatcher::Start(Frame_Request frame) {
  // The renderer runs in the real root with the console and the whole
  // environment, and is waited for.
  if (!Start_In_Slot(0, std::move(frame), Command_Request{})) return Stop_Renderer_Failed;
  Command_End end;
  if (CurrentRunner().WaitForCommand(&end, -1)) Handle_End(end);
  return Failure_Code();
}

Side_By_Side_Dispatcher::Side_By_Side_Dispatcher(std::string root, int jobs,
                                                 korvald_platform::LoadProbe* auto_probe)
    : root_(std::move(root)), jobs_(jobs), auto_probe_(auto_probe) {}

bool Side_By_Side_Dispatcher::Begin() {
  CurrentRunner().SetParallelism(jobs_);
  if (auto_probe_ != nullptr) auto_jobs_ = std::make_unique<korvald_render::AutoJobs>(*auto_probe_, jobs_);
  std::string error;
  if (!Remove_All_Snapshots(root_, &error)) {
    CurrentHost().PrintError(error);
    return false;
  }
  // The snapshots link to the log folder, so it must stand before them. One
  // that cannot be made shows in the first frame's own failure; an entry of
  // another kind in its place is named now, as nothing could start.
  const std::string logs = Log_Folder(root_);
  struct stat info;
  if (mkdir(logs.c_str(), 0755) != 0 && errno == EEXIST && stat(logs.c_str(), &info) == 0 &&
      !S_ISDIR(info.st_mode)) {
    CurrentHost().PrintError(logs + ": not a folder; the frames' logs go there, so move it away");
    return false;
  }
  return true;
}

std::int16_t Side_By_Side_Dispatcher::Start(Frame_Request frame) {
  const int slot = Free_Slot();
  if (slot == Max_Jobs) return Stop_Renderer_Failed;  // never: the walk waited for a slot
  std::string error;
  frame.Snapshot = Take_Snapshot(root_, slot, Run_Identity(), &error);
  if (frame.Snapshot.empty()) {
    CurrentHost().PrintError(frame.Picture + ": " + error);
    any_failed_ = true;
    Remove_Snapshot(root_, slot, &error);
    return Stop_Renderer_Failed;
  }
  Command_Request request;
  request.root = frame.Snapshot;
  request.log_path = Picture_Log_Path(root_, frame.Picture, Frame_Log_Suffix);
  Make_Folders_For(request.log_path);
  if (!Start_In_Slot(slot, std::move(frame), std::move(request))) return Stop_Renderer_Failed;
  if (auto_jobs_) auto_jobs_->FrameStarted(CurrentRunner().Running());
  return Failure_Code();
}

bool Side_By_Side_Dispatcher::May_Start_Another() {
  if (!CurrentRunner().CanRunMore()) return false;
  if (!auto_jobs_) return true;
  const bool may = auto_jobs_->MayStartAnother(CurrentRunner().Running());
  if (auto_jobs_->Target() != shown_target_) {
    shown_target_ = auto_jobs_->Target();
    Progress_Auto_Jobs(shown_target_);
  }
  return may;
}

void Side_By_Side_Dispatcher::Renderer_Ended(const Command_End& end) {
  // The runner counts the frame as ended already.
  if (auto_jobs_)
    auto_jobs_->FrameEnded(CurrentRunner().Running(), end.cpu_seconds, end.wall_seconds, end.max_rss_kib);
}

void Side_By_Side_Dispatcher::Show_Log(const Frame_Request& frame) {
  Show_Log_Tail(Picture_Log_Path(root_, frame.Picture, Frame_Log_Suffix));
}

void Side_By_Side_Dispatcher::Frame_Done(int slot) {
  std::string error;
  if (!Remove_Snapshot(root_, slot, &error)) CurrentHost().PrintError(error);
}
