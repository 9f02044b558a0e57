// Starting the renderer of each frame and noticing its end. With one job a
// frame's renderer runs in the real root and is waited for at once, as it
// always was. With more, each renderer runs on a snapshot of the project
// folder (see snapshot/), its output goes to a log file of its frame, and
// the walk goes on while up to that many render.
#pragma once

#include <cstdint>
#include <string>

#include "platform/command_runner.h"

constexpr int Max_Jobs = 256;

// Frames rendered elsewhere (a cluster): the walk hands them over through
// these instead of this machine's runner. Each returns what the matching
// Dispatch_ function returns.
class Remote_Dispatcher {
 public:
  virtual ~Remote_Dispatcher() = default;
  // jobs: how many of its tasks may run at once; 0 when not given.
  virtual bool Begin(const std::string& root, int jobs) = 0;
  virtual std::int16_t Wait_For_Picture(const char* picture) = 0;
  virtual std::int16_t Wait_For_Slot() = 0;
  virtual std::int16_t Start(const char* picture, const char* scene, const char* const argv[]) = 0;
  virtual std::int16_t Poll() = 0;
  virtual std::int16_t Finish(std::int16_t stop) = 0;
};

struct Dispatch_Settings {
  int Jobs = 1;
  // The host folder of drive C:, absolute; snapshots and logs go under it
  // when Jobs > 1.
  std::string Root;
  // Set: every frame goes to it (--farm=slurm), and Jobs is its throttle.
  Remote_Dispatcher* Remote = nullptr;
};

// Makes the folders above a host file that are missing.
void Make_Folders_For(const std::string& file);
// Shows a failed frame's last log lines on stderr, then the log's path.
void Show_Log_Tail(const std::string& log);

// Forgets every frame in flight and every failure (for a fresh run).
void Dispatch_Reset();

// Sets the run up; with several jobs, removes the snapshots a killed run
// left. Returns false (and says why on stderr) when that cannot be done.
bool Dispatch_Begin(const Dispatch_Settings& settings);

// When the picture is being rendered now (the walk comes back to a frame of
// its first pass), waits for that render. Returns the stop code: 32 once any
// renderer has failed.
std::int16_t Dispatch_Wait_For_Picture(const char* picture);

// Waits until one more renderer may run. Returns -1 for a key pressed while
// waiting, 32 once any renderer has failed, 0 otherwise.
std::int16_t Dispatch_Wait_For_Slot();

// Starts the frame's renderer (argv as the renderer gets it); with one job
// waits for it. Returns 32 when it could not start or (one job) failed.
std::int16_t Dispatch_Start(const char* picture, const char* scene, const char* const argv[]);

// Notices renders that ended, without waiting. Returns 32 once any failed.
std::int16_t Dispatch_Poll();

// At the end of the walk: waits for every frame in flight. A key press in
// that time stops the run as any key does (exit 255, the frames finish);
// a further key gives the frames in flight up. Returns the run's stop code
// given the walk's `stop`.
std::int16_t Dispatch_Finish(std::int16_t stop);

// The line that tells why a frame's renderer failed.
std::string Renderer_Failure_Line(const char* picture, const char* dos_program,
                                  const std::string& host_program, const Command_End& end);

// Where a frame's renderer output goes with several jobs: LOG/ under the
// root, then the picture's folders, the picture's name ending in ".log".
std::string Frame_Log_Path(const std::string& root, const char* picture);
