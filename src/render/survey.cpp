#include "render/survey.h"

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
                const char* note) {
  char line[160];
  std::snprintf(line, sizeof line, "%-6s %7ld %9ld %8ld %11ld%s\n", name, frames, complete,
                missing, wrong, note);
  return line;
}

}  // namespace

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
                      std::int16_t Frames_per_Sec) {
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
    if (!row.No_Source && !row.No_Target) End = scene_end;
    row.Second_Start = scene.Second_Start;
    row.Second_End = scene.Second_End;
    row.First_Frame = First_Frame_Number(scene.Second_Start, Frames_per_Sec);
    Walk_Frames(scene, Frames_per_Sec, !(PM.Modus & Modus_no_Sec_Pic),
                [&](std::int16_t Frame_Number, double, bool First_Visit) {
                  if (!First_Visit) return Stop_Go_On;
                  ++row.Frames;
                  Format_Picture_Path(path, sizeof path, Resolution_X, scene.Filename, Frame_Number);
                  if (CurrentHost().FindFirst(path, &block, FA_NORMAL) != 0)
                    row.Missing.push_back(Frame_Number);
                  else if (block.ff_fsize != expected_size)
                    row.Wrong_Size.push_back(Frame_Number);
                  else
                    ++row.Complete;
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
  text += "scene   frames  complete  missing  wrong size\n";
  for (const Scene_Survey& scene : survey.Scenes)
    text += Row(scene.Scene.c_str(), scene.Frames, scene.Complete,
                static_cast<long>(scene.Missing.size()), static_cast<long>(scene.Wrong_Size.size()),
                scene.No_Source   ? "  (no scene file)"
                : scene.No_Target ? "  (no target folder)"
                                  : "");
  text += Row("total", survey.Frames(), survey.Complete(), survey.Missing(), survey.Wrong_Size(), "");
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
            ",\"wrong_size_frames\":" + Numbers_Json(scene.Wrong_Size) + "}";
  }
  std::snprintf(text, sizeof text,
                "],\n\"total\":{\"frames\":%ld,\"complete\":%ld,\"missing\":%ld,\"wrong_size\":%ld}}\n",
                survey.Frames(), survey.Complete(), survey.Missing(), survey.Wrong_Size());
  return json + text;
}
