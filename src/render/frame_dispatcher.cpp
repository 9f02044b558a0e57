/*
 * Builds each frame's renderer request, picks the dispatcher frames go through, and turns a
 * frame's end into an error line. Current_Dispatcher prefers the dispatcher given to
 * Set_Current_Dispatcher; with none set, it makes a Serial_Dispatcher the first time it is asked
 * and keeps it until the next Set_Current_Dispatcher call. Judge_Frame_End names a failed renderer
 * or an incomplete picture, and adds a note from statvfs when the picture's device lacks the room
 * the complete picture needs.
 */
#include "render/frame_dispatcher.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "layout/root_layout.h"
#include "platform/host.h"
#include "records/records.h"
#include "render/local_dispatchers.h"
#include "util/files.h"

namespace {

// Not owned here; null means the serial fallback below is used.
Frame_Dispatcher* Run_Dispatcher = nullptr;

// Made afresh for every run that sets none, so that no failure carries over.
std::unique_ptr<Frame_Dispatcher>& One_At_A_Time() {
  static std::unique_ptr<Frame_Dispatcher> dispatcher;
  return dispatcher;
}

}  // namespace

Frame_Request Describe_Frame(const Scene_Typ& scene, std::int16_t Resolution_X,
                             std::int16_t Resolution_Y, std::int16_t Frame_Number, double k,
                             const std::string& options) {
  char picture[64], source[64], arg_k[32];
  Format_Picture_Path(picture, sizeof picture, Resolution_X, scene.Filename, Frame_Number);
  Format_Source_Path(source, sizeof source, scene.Filename);
  // Width 9 with three decimals, zero-padded: k = 1.5 gives "-k00001.500".
  std::snprintf(arg_k, sizeof arg_k, "-k%09.3lf", k);
  Frame_Request frame;
  frame.Picture = picture;
  frame.Scene = scene.Filename;
  // The picture's expected size comes from the resolution alone, so Judge_Frame_End's callers and
  // Space_Note_For compare against the same figure.
  frame.Arguments = {" ", arg_k, std::string("+I") + source, std::string("+O") + picture};
  frame.Options = options;
  frame.Expected_Size = Complete_Picture_Size(Resolution_X, Resolution_Y);
  frame.Width = Resolution_X;
  frame.Height = Resolution_Y;
  frame.Frame_Number = Frame_Number;
  frame.Clock = k;
  return frame;
}

Frame_Dispatcher& Current_Dispatcher() {
  if (Run_Dispatcher != nullptr) return *Run_Dispatcher;
  // Made on first use, so a run that never asks for a dispatcher builds none.
  if (!One_At_A_Time()) One_At_A_Time() = std::make_unique<Serial_Dispatcher>();
  return *One_At_A_Time();
}

void Set_Current_Dispatcher(Frame_Dispatcher* dispatcher) {
  Run_Dispatcher = dispatcher;
  // Cleared on every call, even when a dispatcher is set, so a later run falling back gets a
  // serial dispatcher with no earlier state.
  One_At_A_Time().reset();
}

void Make_Folders_For(const std::string& file) {
  // A folder that cannot be made shows when the log file cannot be opened.
  (void)korvald_util::MakeFoldersFor(file);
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
    // Keeps a sliding window: only the last eight non-empty lines survive the whole file.
    if (lines.size() > Log_Tail_Lines) lines.erase(lines.begin());
  }
  for (const std::string& line : lines) CurrentHost().PrintError("  " + line);
  CurrentHost().PrintError("  log: " + log);
}

std::string Renderer_Failure_Line(const std::string& picture, const char* dos_program,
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
  return picture + ": renderer " + dos_program + " (" +
         (host_program.empty() ? "no host path" : host_program) + ") " + cause;
}

std::string No_Space_Note(long long free_bytes, long needed) {
  // Negative free bytes mean unknown and give no note; so does enough room. With 1000 bytes free
  // and 4096 needed, the note names both figures.
  if (free_bytes < 0 || free_bytes >= needed) return {};
  return "; no space left on the picture's device (" + std::to_string(free_bytes) +
         " bytes free, the picture needs " + std::to_string(needed) + ")";
}

namespace {

// A full disk fails a renderer in many ways, some of them without a word
// (its log cannot be written either): korvald looks itself.
std::string Space_Note_For(const Frame_Request& frame) {
  const std::string picture = CurrentRunner().HostPath(frame.Picture.c_str());
  const std::size_t slash = picture.rfind('/');
  // A host path with no folder part has nothing to query.
  if (slash == std::string::npos) return {};
  struct statvfs space;
  // The folder is queried with its trailing slash; any statvfs failure just drops the note.
  if (statvfs(picture.substr(0, slash + 1).c_str(), &space) != 0) return {};
  // Free blocks for unprivileged users times the fragment size gives bytes, widened first so large
  // devices do not overflow.
  return No_Space_Note(static_cast<long long>(space.f_bavail) * static_cast<long long>(space.f_frsize),
                       frame.Expected_Size);
}

}  // namespace

std::string Judge_Frame_End(const Frame_Request& frame, const Command_End& end,
                            bool picture_complete) {
  // A renderer failure is reported before the picture check; either way the space note follows.
  if (!end.Succeeded())
    return Renderer_Failure_Line(frame.Picture, Renderer_Path,
                                 CurrentRunner().HostPath(Renderer_Path), end) +
           Space_Note_For(frame);
  if (!picture_complete)
    return frame.Picture +
           ": the renderer succeeded but the picture is missing or of the wrong size" +
           Space_Note_For(frame);
  return {};
}

bool Picture_Replaced(const Frame_Request& frame, const std::string& picture_file) {
  // With no recorded identity the picture always counts as replaced; otherwise a changed file
  // identity means the renderer wrote a new file.
  return frame.Replaces.empty() || korvald_util::FileIdentity(picture_file) != frame.Replaces;
}
