#include "render/frame_dispatcher.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "layout/root_layout.h"
#include "platform/host.h"
#include "render/local_dispatchers.h"
#include "util/files.h"

namespace {

Frame_Dispatcher* Run_Dispatcher = nullptr;

// Made afresh for every run that sets none, so that no failure carries over.
std::unique_ptr<Frame_Dispatcher>& One_At_A_Time() {
  static std::unique_ptr<Frame_Dispatcher> dispatcher;
  return dispatcher;
}

}  // namespace

Frame_Dispatcher& Current_Dispatcher() {
  if (Run_Dispatcher != nullptr) return *Run_Dispatcher;
  if (!One_At_A_Time()) One_At_A_Time() = std::make_unique<Serial_Dispatcher>();
  return *One_At_A_Time();
}

void Set_Current_Dispatcher(Frame_Dispatcher* dispatcher) {
  Run_Dispatcher = dispatcher;
  One_At_A_Time().reset();
}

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

std::string Judge_Frame_End(const Frame_Request& frame, const Command_End& end,
                            bool picture_complete) {
  if (!end.Succeeded())
    return Renderer_Failure_Line(frame.Picture, Renderer_Path,
                                 CurrentRunner().HostPath(Renderer_Path), end);
  if (!picture_complete)
    return frame.Picture + ": the renderer succeeded but the picture is missing or of the wrong size";
  return {};
}

bool Picture_Replaced(const Frame_Request& frame, const std::string& picture_file) {
  return frame.Replaces.empty() || korvald_util::FileIdentity(picture_file) != frame.Replaces;
}
