#include "render/survey.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "layout/root_layout.h"
#include "render/frame_walk.h"
#include "render/render.h"

namespace {

long Sum(const Run_Survey& survey, long (*count)(const Scene_Survey&)) {
  long total = 0;
  for (const Scene_Survey& scene : survey.Scenes) total += count(scene);
  return total;
}

std::string Numbers_Json(const std::vector<int>& numbers) {
  std::string text = "[";
  for (std::size_t i = 0; i < numbers.size(); ++i)
    text += (i == 0 ? "" : ",") + std::to_string(numbers[i]);
  return text + "]";
}

// A span from the options may be any double; JSON has no NaN or infinity.
std::string Json_Number(double value) {
  if (!std::isfinite(value)) return "null";
  char text[400];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

std::string Row(const char* name, long frames, long complete, long missing, long wrong,
                const char* note, const std::string& record_columns = "") {
  char line[160];
  std::snprintf(line, sizeof line, "%-6s %7ld %9ld %8ld %11ld", name, frames, complete, missing,
                wrong);
  return line + record_columns + note + "\n";
}

// CPU seconds as the report shows them: "12.3 s", "4:05", "1:02:03"; "?"
// when not known.
std::string Duration(double seconds) {
  if (!(seconds >= 0) || seconds > 3.6e9) return "?";
  char text[48];
  const long long whole = std::llround(seconds);
  if (seconds < 59.95)
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  else if (whole < 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  return text;
}

// The CPU the frames to render would take at the recorded mean; negative
// when there are some and no mean.
double Cpu_To_Render(const Scene_Survey& scene) {
  const long frames = scene.To_Render();
  if (frames == 0) return 0;
  return scene.Cpu_Seconds_per_Frame < 0 ? -1 : scene.Cpu_Seconds_per_Frame * static_cast<double>(frames);
}

double Total_Cpu_To_Render(const Run_Survey& survey) {
  double total = 0;
  for (const Scene_Survey& scene : survey.Scenes) {
    const double cpu = Cpu_To_Render(scene);
    if (cpu < 0) return -1;
    total += cpu;
  }
  return total;
}

// The record's columns of a line of the text report.
std::string Record_Columns(const Run_Survey& survey, long stale, long unrecorded, long damaged,
                           double cpu, double cpu_to_render) {
  char text[160];
  int length = std::snprintf(text, sizeof text, " %6ld %11ld", stale, unrecorded);
  if (survey.Verified) length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), " %8ld", damaged);
  std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), " %10s %14s",
                Duration(cpu).c_str(), Duration(cpu_to_render).c_str());
  return text;
}

std::string Json_Seconds(double seconds) {
  if (!(seconds >= 0) || seconds > 3.6e9) return "null";
  char text[48];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

long Sum_Of(const Run_Survey& survey, const std::vector<int> Scene_Survey::*frames) {
  long total = 0;
  for (const Scene_Survey& scene : survey.Scenes) total += static_cast<long>((scene.*frames).size());
  return total;
}

}  // namespace

long Scene_Survey::To_Render() const {
  long damaged_only = 0;
  for (const int frame : Damaged)
    damaged_only += std::find(Stale.begin(), Stale.end(), frame) == Stale.end();
  return static_cast<long>(Missing.size() + Wrong_Size.size() + Stale.size()) + damaged_only;
}

long Run_Survey::Frames() const { return Sum(*this, [](const Scene_Survey& s) { return s.Frames; }); }
long Run_Survey::Complete() const {
  return Sum(*this, [](const Scene_Survey& s) { return s.Complete; });
}
long Run_Survey::Missing() const {
  return Sum(*this, [](const Scene_Survey& s) { return static_cast<long>(s.Missing.size()); });
}
long Run_Survey::Wrong_Size() const {
  return Sum(*this, [](const Scene_Survey& s) { return static_cast<long>(s.Wrong_Size.size()); });
}

Run_Survey Survey_Run(std::int16_t Resolution_X, std::int16_t Resolution_Y,
                      std::int16_t Frames_per_Sec, const Survey_Visit& visit) {
  Run_Survey survey;
  survey.Width = Resolution_X;
  survey.Height = Resolution_Y;
  survey.Frames_per_Sec = Frames_per_Sec;
  // The walk narrows the records in place; the survey works on copies.
  double End = PM.End;
  const long expected_size = Complete_Picture_Size(Resolution_X, Resolution_Y);
  for (const Scene_Typ* listed = Scenes; listed->Fullname[0] != '\0'; ++listed) {
    if (!Scene_Selected(*listed)) continue;
    Scene_Typ scene = *listed;
    Scene_Survey row;
    row.Scene = scene.Filename;
    char path[96];
    ffblk block;
    row.No_Source = !Find_Scene_Source(scene, path, sizeof path, &block);
    row.No_Target = !Find_Target_Folder(scene, Resolution_X, path, sizeof path, &block);
    // A scene the run skips leaves the run's end as it is.
    double scene_end = End;
    Narrow_Span(&scene, PM.Begin, &scene_end);
    const bool walked = !row.No_Source && !row.No_Target;
    if (walked) End = scene_end;
    row.Second_Start = scene.Second_Start;
    row.Second_End = scene.Second_End;
    row.First_Frame = First_Frame_Number(scene.Second_Start, Frames_per_Sec);
    Walk_Frames(scene, Frames_per_Sec, !(PM.Modus & Modus_no_Sec_Pic),
                [&](std::int16_t Frame_Number, double Frame_Second, bool First_Visit) {
                  if (!First_Visit) return Stop_Go_On;
                  ++row.Frames;
                  Format_Picture_Path(path, sizeof path, Resolution_X, scene.Filename, Frame_Number);
                  bool complete = false;
                  if (CurrentHost().FindFirst(path, &block, FA_NORMAL) != 0)
                    row.Missing.push_back(Frame_Number);
                  else if (block.ff_fsize != expected_size)
                    row.Wrong_Size.push_back(Frame_Number);
                  else
                    complete = true;
                  row.Complete += complete;
                  if (walked && visit) visit(row, scene, Frame_Number, Frame_Second, complete);
                  return Stop_Go_On;
                });
    survey.Scenes.push_back(std::move(row));
  }
  return survey;
}

std::string Format_Survey_Text(const Run_Survey& survey) {
  char heading[96];
  std::snprintf(heading, sizeof heading, "pictures of %i x %i, %i frames per second\n",
                survey.Width, survey.Height, survey.Frames_per_Sec);
  std::string text = heading;
  text += "scene   frames  complete  missing  wrong size";
  if (survey.Recorded)
    text += std::string("  stale  unrecorded") + (survey.Verified ? "  damaged" : "") +
            "  cpu spent  cpu to render";
  text += "\n";
  double cpu = 0;
  for (const Scene_Survey& scene : survey.Scenes) {
    cpu += scene.Cpu_Seconds;
    text += Row(scene.Scene.c_str(), scene.Frames, scene.Complete,
                static_cast<long>(scene.Missing.size()), static_cast<long>(scene.Wrong_Size.size()),
                scene.No_Source   ? "  (no scene file)"
                : scene.No_Target ? "  (no target folder)"
                                  : "",
                survey.Recorded ? Record_Columns(survey, static_cast<long>(scene.Stale.size()),
                                                 static_cast<long>(scene.Unrecorded.size()),
                                                 static_cast<long>(scene.Damaged.size()),
                                                 scene.Cpu_Seconds, Cpu_To_Render(scene))
                                : "");
  }
  text += Row("total", survey.Frames(), survey.Complete(), survey.Missing(), survey.Wrong_Size(), "",
              survey.Recorded ? Record_Columns(survey, Sum_Of(survey, &Scene_Survey::Stale),
                                               Sum_Of(survey, &Scene_Survey::Unrecorded),
                                               Sum_Of(survey, &Scene_Survey::Damaged), cpu,
                                               Total_Cpu_To_Render(survey))
                              : "");
  return text;
}

std::string Format_Survey_Json(const Run_Survey& survey) {
  char text[1024];  // room for two spans of any double
  std::snprintf(text, sizeof text,
                "{\"width\":%i,\"height\":%i,\"frames_per_second\":%i,\"scenes\":[", survey.Width,
                survey.Height, survey.Frames_per_Sec);
  std::string json = text;
  for (std::size_t i = 0; i < survey.Scenes.size(); ++i) {
    const Scene_Survey& scene = survey.Scenes[i];
    std::snprintf(text, sizeof text,
                  "%s\n{\"scene\":\"%s\",\"scene_file\":%s,\"target_folder\":%s,"
                  "\"start\":%s,\"end\":%s,\"first_frame\":%i,\"frames\":%ld,"
                  "\"complete\":%ld,\"missing\":%zu,\"wrong_size\":%zu,",
                  i == 0 ? "" : ",", scene.Scene.c_str(), scene.No_Source ? "false" : "true",
                  scene.No_Target ? "false" : "true", Json_Number(scene.Second_Start).c_str(), Json_Number(scene.Second_End).c_str(),
                  scene.First_Frame, scene.Frames, scene.Complete,
                  scene.Missing.size(), scene.Wrong_Size.size());
    json += text;
    json += "\"missing_frames\":" + Numbers_Json(scene.Missing) +
            ",\"wrong_size_frames\":" + Numbers_Json(scene.Wrong_Size);
    if (survey.Recorded) {
      json += ",\"stale\":" + std::to_string(scene.Stale.size()) +
              ",\"unrecorded\":" + std::to_string(scene.Unrecorded.size());
      if (survey.Verified) json += ",\"damaged\":" + std::to_string(scene.Damaged.size());
      json += ",\"stale_frames\":" + Numbers_Json(scene.Stale) +
              ",\"unrecorded_frames\":" + Numbers_Json(scene.Unrecorded);
      if (survey.Verified) json += ",\"damaged_frames\":" + Numbers_Json(scene.Damaged);
      json += ",\"cpu_seconds\":" + Json_Seconds(scene.Cpu_Seconds) +
              ",\"cpu_seconds_to_render\":" + Json_Seconds(Cpu_To_Render(scene));
    }
    json += "}";
  }
  std::snprintf(text, sizeof text,
                "],\n\"total\":{\"frames\":%ld,\"complete\":%ld,\"missing\":%ld,\"wrong_size\":%ld",
                survey.Frames(), survey.Complete(), survey.Missing(), survey.Wrong_Size());
  json += text;
  if (survey.Recorded) {
    double cpu = 0;
    for (const Scene_Survey& scene : survey.Scenes) cpu += scene.Cpu_Seconds;
    json += ",\"stale\":" + std::to_string(Sum_Of(survey, &Scene_Survey::Stale)) +
            ",\"unrecorded\":" + std::to_string(Sum_Of(survey, &Scene_Survey::Unrecorded));
    if (survey.Verified) json += ",\"damaged\":" + std::to_string(Sum_Of(survey, &Scene_Survey::Damaged));
    json += ",\"cpu_seconds\":" + Json_Seconds(cpu) +
            ",\"cpu_seconds_to_render\":" + Json_Seconds(Total_Cpu_To_Render(survey));
  }
  return json + "}}\n";
}
