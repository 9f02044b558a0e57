#include "render/frame_dispatch.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/host.h"
#include "render/progress.h"
#include "render/render.h"
#include "snapshot/snapshot.h"

namespace {

const char Renderer_Path[] = "C:\\ART\\POV\\POVRAY.EXE";
// How long a wait for renderers lasts before the keyboard is looked at.
constexpr int Key_Look_Milliseconds = 50;

struct Frame_In_Flight {
  bool Busy = false;
  char Picture[72] = {};
};

// Reached through a function: the run records are reset while static
// objects are still being made.
Dispatch_Settings& Settings() {
  static Dispatch_Settings settings;
  return settings;
}
Frame_In_Flight Flights[Max_Jobs];
bool Any_Failed = false;
// Set once the frames in flight are given up: their ends are no failures.
bool Cancelling = false;

bool Several() { return Settings().Jobs > 1; }

void Handle_End(const Command_End& end) {
  if (end.token < 0 || end.token >= Max_Jobs) return;
  Frame_In_Flight& flight = Flights[end.token];
  if (end.Succeeded()) {
    Progress_Frame_Rendered();
  } else if (!Cancelling) {
    Any_Failed = true;
    Progress_Frame_Failed();
    CurrentHost().PrintError(Renderer_Failure_Line(
        flight.Picture, Renderer_Path, CurrentRunner().HostPath(Renderer_Path), end));
    if (Several()) Show_Log_Tail(Frame_Log_Path(Settings().Root, flight.Picture));
  } else {
    Progress_Frame_Given_Up();
  }
  if (Several()) {
    std::string error;
    if (!Remove_Snapshot(Settings().Root, end.token, &error)) CurrentHost().PrintError(error);
  }
  flight = Frame_In_Flight{};
}

std::int16_t Failure_Code() { return Any_Failed ? Stop_Renderer_Failed : Stop_Go_On; }

}  // namespace

void Make_Folders_For(const std::string& file) {
  for (std::size_t slash = file.find('/', 1); slash != std::string::npos;
       slash = file.find('/', slash + 1))
    mkdir(file.substr(0, slash).c_str(), 0755);
}

void Show_Log_Tail(const std::string& log) {
  // Enough to show a renderer's error without burying the console.
  constexpr std::size_t Log_Tail_Lines = 8;
  std::ifstream in(log, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    lines.push_back(line);
    if (lines.size() > Log_Tail_Lines) lines.erase(lines.begin());
  }
  for (const std::string& line : lines) CurrentHost().PrintError("  " + line);
  CurrentHost().PrintError("  log: " + log);
}

std::string Renderer_Failure_Line(const char* picture, const char* dos_program,
                                  const std::string& host_program, const Command_End& end) {
  std::string cause;
  switch (end.how) {
    case Command_End::How::Not_Started:
      cause = std::string("could not start: ") + std::strerror(end.code);
      break;
    case Command_End::How::Exited:
      cause = "exit code " + std::to_string(end.code);
      break;
    case Command_End::How::Signalled: {
      const char* name = strsignal(end.code);
      cause = "killed by signal " + std::to_string(end.code) +
              (name != nullptr ? std::string(" (") + name + ")" : "");
      break;
    }
  }
  return std::string(picture) + ": renderer " + dos_program + " (" +
         (host_program.empty() ? "no host path" : host_program) + ") " + cause;
}

std::string Frame_Log_Path(const std::string& root, const char* picture) {
  std::string relative = picture;
  if (relative.size() >= 3 && relative[1] == ':') relative.erase(0, 3);
  for (char& c : relative)
    if (c == '\\') c = '/';
  const std::size_t dot = relative.rfind('.');
  if (dot != std::string::npos && relative.find('/', dot) == std::string::npos)
    relative.erase(dot);
  return root + "/LOG/" + relative + ".log";
}

void Dispatch_Reset() {
  Settings() = Dispatch_Settings{};
  for (Frame_In_Flight& flight : Flights) flight = Frame_In_Flight{};
  Any_Failed = false;
  Cancelling = false;
}

bool Dispatch_Begin(const Dispatch_Settings& wanted) {
  Dispatch_Reset();
  Settings() = wanted;
  if (Settings().Remote != nullptr) return Settings().Remote->Begin(Settings().Root, Settings().Jobs);
  // A root that does not resolve holds nothing to render, and its snapshots
  // and logs would land in the host's "/": one frame at a time, then.
  if (Settings().Root.empty()) Settings().Jobs = 1;
  CurrentRunner().SetParallelism(Settings().Jobs);
  if (!Several()) return true;
  std::string error;
  if (!Remove_All_Snapshots(Settings().Root, &error)) {
    CurrentHost().PrintError(error);
    return false;
  }
  // The snapshots link to the log folder, so it must stand before them.
  mkdir((Settings().Root + "/LOG").c_str(), 0755);
  return true;
}

std::int16_t Dispatch_Wait_For_Picture(const char* picture) {
  if (Settings().Remote != nullptr) return Settings().Remote->Wait_For_Picture(picture);
  // One frame at a time, nothing is ever in flight when a frame is checked.
  if (CurrentRunner().Running() == 0) return Failure_Code();
  for (const Frame_In_Flight& flight : Flights) {
    if (!flight.Busy || std::strcmp(flight.Picture, picture) != 0) continue;
    Command_End end;
    while (flight.Busy && CurrentRunner().WaitForCommand(&end, -1)) Handle_End(end);
    break;
  }
  return Failure_Code();
}

std::int16_t Dispatch_Wait_For_Slot() {
  if (Settings().Remote != nullptr) return Settings().Remote->Wait_For_Slot();
  while (!CurrentRunner().CanRunMore() && !Any_Failed) {
    Command_End end;
    if (CurrentRunner().WaitForCommand(&end, Key_Look_Milliseconds))
      Handle_End(end);
    else if (CurrentHost().KeyWaiting())
      return Stop_Key_Waiting;
  }
  return Failure_Code();
}

std::int16_t Dispatch_Start(const char* picture, const char* scene, const char* const argv[]) {
  if (Settings().Remote != nullptr) return Settings().Remote->Start(picture, scene, argv);
  int slot = 0;
  while (slot < Max_Jobs && Flights[slot].Busy) ++slot;
  if (slot == Max_Jobs) return Stop_Renderer_Failed;  // never: the walk waited for a slot
  Frame_In_Flight& flight = Flights[slot];
  std::snprintf(flight.Picture, sizeof flight.Picture, "%s", picture);
  Command_Request request;
  request.dos_program = Renderer_Path;
  request.argv = argv;
  if (Several()) {
    std::string error;
    request.root = Take_Snapshot(Settings().Root, slot, &error);
    if (request.root.empty()) {
      CurrentHost().PrintError(std::string(picture) + ": " + error);
      Any_Failed = true;
      Remove_Snapshot(Settings().Root, slot, &error);
      flight = Frame_In_Flight{};
      return Stop_Renderer_Failed;
    }
    request.log_path = Frame_Log_Path(Settings().Root, picture);
    Make_Folders_For(request.log_path);
  }
  flight.Busy = true;
  Progress_Frame_Started(scene);
  Command_End end;
  if (!CurrentRunner().StartCommand(slot, request, &end)) {
    Handle_End(end);
    return Stop_Renderer_Failed;
  }
  if (!Several()) {
    if (CurrentRunner().WaitForCommand(&end, -1)) Handle_End(end);
  }
  return Failure_Code();
}

std::int16_t Dispatch_Poll() {
  if (Settings().Remote != nullptr) return Settings().Remote->Poll();
  Command_End end;
  while (CurrentRunner().Running() > 0 && CurrentRunner().WaitForCommand(&end, 0)) Handle_End(end);
  return Failure_Code();
}

std::int16_t Dispatch_Finish(std::int16_t stop) {
  if (Settings().Remote != nullptr) return Settings().Remote->Finish(stop);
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
      Cancelling = true;
      CurrentRunner().CancelAll();
      cancelled = true;
    }
  }
  if (stop != Stop_Go_On) return stop;
  return Failure_Code();
}
