// What a root holds for a run's span, found without rendering or writing
// anything: for every scene the walk would visit, its frames and which of
// their pictures are complete, missing or of the wrong size. The status
// report prints it; the progress line counts the frames to render from it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "records/records.h"

struct Scene_Survey {
  std::string Scene;     // short name
  bool No_Source = false;   // the scene file is missing: the run skips it
  bool No_Target = false;   // the target folder is missing: likewise
  double Second_Start = 0;  // the span as the run narrows it
  double Second_End = 0;
  int First_Frame = 0;
  long Frames = 0;
  long Complete = 0;
  std::vector<int> Missing;     // frame numbers, in walk order
  std::vector<int> Wrong_Size;  // frame numbers, in walk order
  // With a render record (Run_Survey::Recorded), of the complete pictures:
  std::vector<int> Stale;       // recorded, made from other inputs than now
  std::vector<int> Unrecorded;  // no row
  std::vector<int> Damaged;     // other bytes than recorded (Run_Survey::Verified)
  double Cpu_Seconds = 0;       // the renderer's CPU for the span's recorded frames
  double Cpu_Seconds_per_Frame = -1;  // the recorded mean of the scene; negative: none
  // The frames a run with --rerender=stale (and --verify) would render.
  long To_Render() const;
};

struct Run_Survey {
  int Width = 0;
  int Height = 0;
  int Frames_per_Sec = 0;
  std::vector<Scene_Survey> Scenes;
  bool Recorded = false;  // the root has a render record: stale and unrecorded count
  bool Verified = false;  // every complete picture was read: damaged counts
  long Frames() const;
  long Complete() const;
  long Missing() const;
  long Wrong_Size() const;
};

// What a survey visits: each frame of a scene that the run walks (its scene
// file and target folder found), on its first visit, in walk order, with
// the scene's span narrowed as the run narrows it.
using Survey_Visit = std::function<void(Scene_Survey& row, const Scene_Typ& scene,
                                        std::int16_t Frame_Number, double Frame_Second,
                                        bool complete)>;

// Looks at every picture of the run that the run records (PM, Scenes)
// describe, at the given preset, changing none of them.
Run_Survey Survey_Run(std::int16_t Resolution_X, std::int16_t Resolution_Y,
                      std::int16_t Frames_per_Sec, const Survey_Visit& visit = nullptr);

// The report: a heading, one line per scene, a total line. With a record,
// also the stale and unrecorded pictures (and the damaged ones when
// verified), the CPU spent and the CPU the frames to render would take.
std::string Format_Survey_Text(const Run_Survey& survey);
// The same as JSON, with the frame numbers that are missing or of wrong size
// (and stale, unrecorded, damaged).
std::string Format_Survey_Json(const Run_Survey& survey);
