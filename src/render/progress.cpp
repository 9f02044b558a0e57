#include "render/progress.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/host.h"

namespace {

// Seconds per frame over the last frames that ended: recent enough to
// follow a change of scene, long enough not to jump with every frame.
constexpr int Recent_Frames = 16;

using Clock = std::chrono::steady_clock;

Progress_Mode mode = Progress_Mode::Off;
Progress_Figures figures;
Clock::time_point begun;
Clock::time_point recent_ends[Recent_Frames];
long ends_seen = 0;
// Every frame started ends as rendered, failed or given up; the rest are in
// flight, here or on a cluster.
long frames_started = 0;
long frames_given_up = 0;
// Until this many frames of the run have ended, the record's times stand in
// for the run's own.
constexpr long Few_Own_Frames = 4;
std::vector<std::pair<std::string, double>> recorded_seconds;

std::string Duration_Text(double seconds) {
  if (!(seconds >= 0) || seconds > 359999) return "?";
  const long whole = std::lround(seconds);
  char text[32];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

double Recent_Seconds_per_Frame() {
  if (ends_seen == 0) return -1;
  const Clock::time_point last = recent_ends[(ends_seen - 1) % Recent_Frames];
  if (ends_seen == 1) return std::chrono::duration<double>(last - begun).count();
  const long span = ends_seen < Recent_Frames ? ends_seen - 1 : Recent_Frames - 1;
  const Clock::time_point first = recent_ends[(ends_seen - 1 - span) % Recent_Frames];
  return std::chrono::duration<double>(last - first).count() / static_cast<double>(span);
}

// The record's seconds per frame of the current scene, over the frames in
// flight; negative when it has none.
double Recorded_Seconds_per_Frame() {
  for (const auto& [scene, seconds] : recorded_seconds)
    if (scene == figures.Scene) return seconds / (figures.In_Flight > 1 ? figures.In_Flight : 1);
  return -1;
}

void Show() {
  if (mode == Progress_Mode::Off) return;
  figures.In_Flight = static_cast<int>(frames_started - figures.Rendered - figures.Failed - frames_given_up);
  if (ends_seen < Few_Own_Frames) {
    const double recorded = Recorded_Seconds_per_Frame();
    if (recorded >= 0) figures.Seconds_per_Frame = recorded;
  }
  if (mode == Progress_Mode::Terminal) CurrentHost().ShowStatus(Format_Progress(figures));
}

// A plain line for every frame that ends; the terminal line redrawn.
void Frame_Ended() {
  recent_ends[ends_seen % Recent_Frames] = Clock::now();
  ++ends_seen;
  figures.Seconds_per_Frame = Recent_Seconds_per_Frame();
  Show();
  if (mode == Progress_Mode::Plain) CurrentHost().PrintError("progress: " + Format_Progress(figures));
}

}  // namespace

std::string Format_Progress(const Progress_Figures& f) {
  char text[256];
  if (f.To_Render == 0) {
    std::snprintf(text, sizeof text, "nothing to render, %ld complete before", f.Complete_Before);
    return text;
  }
  std::string line;
  std::snprintf(text, sizeof text, "%ld/%ld rendered", f.Rendered, f.To_Render);
  line = text;
  if (f.Failed > 0) line += ", " + std::to_string(f.Failed) + " failed";
  line += ", " + std::to_string(f.Complete_Before) + " complete before";
  if (f.Auto_Jobs > 0)
    line += ", " + std::to_string(f.In_Flight) + " in flight (auto " + std::to_string(f.Auto_Jobs) + ")";
  else if (f.In_Flight > 1)
    line += ", " + std::to_string(f.In_Flight) + " in flight";
  if (f.Nodes >= 0) {
    std::snprintf(text, sizeof text, ", %d/%d nodes up, %d tasks running, %d waiting", f.Nodes_Up,
                  f.Nodes, f.Tasks_Running, f.Tasks_Waiting);
    line += text;
  }
  if (!f.Scene.empty()) line += ", " + f.Scene;
  if (f.Seconds_per_Frame >= 0) {
    const long left = f.To_Render - f.Rendered - f.Failed;
    std::snprintf(text, sizeof text, ", %.2f s/frame, %s left", f.Seconds_per_Frame,
                  Duration_Text(f.Seconds_per_Frame * static_cast<double>(left < 0 ? 0 : left)).c_str());
    line += text;
  }
  return line;
}

void Progress_Begin(Progress_Mode wanted, long to_render, long complete_before) {
  mode = wanted;
  figures = Progress_Figures{};
  figures.To_Render = to_render;
  figures.Complete_Before = complete_before;
  begun = Clock::now();
  ends_seen = 0;
  frames_started = 0;
  frames_given_up = 0;
  recorded_seconds.clear();
  Show();
}

void Progress_Recorded_Seconds(std::vector<std::pair<std::string, double>> seconds) {
  recorded_seconds = std::move(seconds);
  Show();
}

void Progress_Frame_Started(const char* scene) {
  ++frames_started;
  figures.Scene = scene;
  Show();
}

void Progress_Auto_Jobs(int frames_at_once) {
  figures.Auto_Jobs = frames_at_once;
  Show();
}

void Progress_Frame_Rendered() {
  ++figures.Rendered;
  Frame_Ended();
}

void Progress_Frame_Failed() {
  ++figures.Failed;
  Frame_Ended();
}

void Progress_Frame_Given_Up() {
  ++frames_given_up;
  Show();
}

void Progress_Cluster(int nodes_up, int nodes, int tasks_running, int tasks_waiting) {
  if (figures.Nodes_Up == nodes_up && figures.Nodes == nodes && figures.Tasks_Running == tasks_running &&
      figures.Tasks_Waiting == tasks_waiting)
    return;
  figures.Nodes_Up = nodes_up;
  figures.Nodes = nodes;
  figures.Tasks_Running = tasks_running;
  figures.Tasks_Waiting = tasks_waiting;
  Show();
}

void Progress_End() {
  if (mode == Progress_Mode::Terminal) CurrentHost().ShowStatus("");
  mode = Progress_Mode::Off;
}
