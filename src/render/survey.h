// What a root holds for a run's span, found without rendering or writing
// anything: for every scene the walk would visit, its frames and which of
// their pictures are complete, missing or of the wrong size. The status
// report prints it; the progress line counts the frames to render from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
};

struct Run_Survey {
  int Width = 0;
  int Height = 0;
  int Frames_per_Sec = 0;
  std::vector<Scene_Survey> Scenes;
  long Frames() const;
  long Complete() const;
  long Missing() const;
  long Wrong_Size() const;
};

// Looks at every picture of the run that the run records (PM, Scenes)
// describe, at the given preset, changing none of them.
Run_Survey Survey_Run(std::int16_t Resolution_X, std::int16_t Resolution_Y,
                      std::int16_t Frames_per_Sec);

// The report: a heading, one line per scene, a total line.
std::string Format_Survey_Text(const Run_Survey& survey);
// The same as JSON, with the frame numbers that are missing or of wrong size.
std::string Format_Survey_Json(const Run_Survey& survey);
