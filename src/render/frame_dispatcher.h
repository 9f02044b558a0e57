// How the walk hands a frame to whatever renders it. The walk asks a
// dispatcher for a slot, gives it a Frame_Request and polls it for ends;
// each way of rendering (one frame at a time, frames side by side, a
// cluster) is one Frame_Dispatcher that owns all of its state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/command_runner.h"

constexpr int Max_Jobs = 256;

// One frame, as its renderer is to get it.
struct Frame_Request {
  std::string Picture;                 // DOS path of the picture
  std::string Scene;                   // short scene name
  std::vector<std::string> Arguments;  // as the renderer gets them, argument 0 included
  std::string Options;                 // POVRAYOPT of the run
  long Expected_Size = -1;             // the size of a complete picture
  // Drive C: of the renderer, a snapshot of the project folder; empty for
  // the real root. Set by the dispatcher that takes it.
  std::string Snapshot;
  // For the render record: the preset's size, the frame and its clock, and
  // what the picture is made from (32 hex digits; empty when no record is
  // kept).
  int Width = 0;
  int Height = 0;
  int Frame_Number = 0;
  double Clock = 0;
  std::string Fingerprint;
  // The complete picture that this frame renders again, as util's
  // FileIdentity knew it at the check; empty when there was none. The frame
  // has rendered only once another picture stands in its place.
  std::string Replaces;
};

struct Scene_Typ;

// The frame as the walk hands it over, from the scene, the preset's size,
// the frame and the clock its script gave; `options` is the run's POVRAYOPT.
// The walk and the render record's survey both describe frames with it, so
// that a fingerprint taken at either is of the same arguments.
Frame_Request Describe_Frame(const Scene_Typ& scene, std::int16_t Resolution_X,
                             std::int16_t Resolution_Y, std::int16_t Frame_Number, double k,
                             const std::string& options);

// Every call returns a stop code: 0 go on, -1 a key (or a signal) stops the
// walk, 32 once a frame has failed.
class Frame_Dispatcher {
 public:
  virtual ~Frame_Dispatcher() = default;
  // Sets the run up. False (and says why on stderr) when it cannot go on.
  virtual bool Begin() = 0;
  // When the picture is being rendered now (the walk comes back to a frame
  // of its first pass), waits for that render.
  virtual std::int16_t Wait_For_Picture(const std::string& picture) = 0;
  // Waits until one more frame may start; a key pressed meanwhile stops.
  virtual std::int16_t Wait_For_Slot() = 0;
  virtual std::int16_t Start(Frame_Request frame) = 0;
  // Notices frames that ended, without waiting.
  virtual std::int16_t Poll() = 0;
  // At the end of the walk: waits for every frame in flight. A key press in
  // that time stops the run as any key does (exit 255, the frames finish);
  // a further key gives them up. Returns the run's stop code given the
  // walk's `stop`.
  virtual std::int16_t Finish(std::int16_t stop) = 0;
};

// The dispatcher the walk uses: one frame at a time unless a run set
// another for its duration.
Frame_Dispatcher& Current_Dispatcher();
// nullptr: back to one frame at a time.
void Set_Current_Dispatcher(Frame_Dispatcher* dispatcher);

// --- Shared by every dispatcher -----------------------------------------------

// Makes the folders above a host file that are missing.
void Make_Folders_For(const std::string& file);

// Shows a failed frame's last log lines on stderr, then the log's path.
void Show_Log_Tail(const std::string& log);

// The line that tells why a frame's renderer failed.
std::string Renderer_Failure_Line(const std::string& picture, const char* dos_program,
                                  const std::string& host_program, const Command_End& end);

// What to add to a failed frame's line when its picture's device has less
// room than the picture needs ("" when it has, or `free_bytes` is unknown,
// negative).
std::string No_Space_Note(long long free_bytes, long needed);

// A renderer that ended well without leaving a complete picture has failed:
// the picture decides, as always. Empty when the frame rendered; otherwise
// the line that says why it failed.
std::string Judge_Frame_End(const Frame_Request& frame, const Command_End& end,
                            bool picture_complete);

// Whether the picture at `picture_file` (a host path) is no longer the one
// the frame replaces: true for a frame that replaces none.
bool Picture_Replaced(const Frame_Request& frame, const std::string& picture_file);
