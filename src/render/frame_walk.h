// The order in which a scene's frames are visited, apart from what is done
// with each: the run renders them, the status report only looks at them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/render.h"

// Whether the run's S option selects the scene (no S selects every scene).
bool Scene_Selected(const Scene_Typ& scene);

// Looks the scene's source file and its target folder of that width up as
// the walk does, formatting their DOS paths into `path`; true when found.
bool Find_Scene_Source(const Scene_Typ& scene, char* path, std::size_t size, ffblk* block);
bool Find_Target_Folder(const Scene_Typ& scene, std::int16_t Resolution_X, char* path,
                        std::size_t size, ffblk* block);

// Narrows the scene's span to the run's limits B and E, in place, as the
// run does: a scene that starts at or behind E lifts E to 6000 for itself
// and every later scene.
void Narrow_Span(Scene_Typ* scene, double Begin, double* End);

// Visits the frames of a narrowed scene in walk order: the whole seconds
// first (unless `whole_seconds` is false), then the frames in between.
// `visit(Frame_Number, Frame_Second, First_Visit)` returns a stop code; the
// first non-zero one ends the walk and is returned. First_Visit is false
// for a frame of the second pass that the first pass visited already (a
// span that starts between whole seconds).
template <class Visit>
std::int16_t Walk_Frames(const Scene_Typ& scene, std::int16_t Frames_per_Sec,
                         bool whole_seconds, Visit&& visit) {
  const std::int16_t First = First_Frame_Number(scene.Second_Start, Frames_per_Sec);
  long pass_one_frames = 0;
  if (whole_seconds) {
    double Frame_Second = scene.Second_Start;
    std::int16_t Frame_Number = First;
    while (scene.Second_End > Frame_Second) {
      const std::int16_t stop = visit(Frame_Number, Frame_Second, true);
      if (stop != Stop_Go_On) return stop;
      ++pass_one_frames;
      Frame_Number = static_cast<std::int16_t>(Frame_Number + Frames_per_Sec);
      Frame_Second = Frame_Second + 1;
    }
  }
  // The second runs on by adding the step, as the pictures made so far were
  // timed that way.
  double Frame_Second = scene.Second_Start;
  std::int16_t Frame_Number = First;
  while (scene.Second_End > Frame_Second) {
    if (Frame_Number % Frames_per_Sec != 0) {
      const long offset = static_cast<long>(Frame_Number) - First;
      const bool seen_in_pass_one = offset >= 0 && offset % Frames_per_Sec == 0 &&
                                    offset / Frames_per_Sec < pass_one_frames;
      const std::int16_t stop = visit(Frame_Number, Frame_Second, !seen_in_pass_one);
      if (stop != Stop_Go_On) return stop;
    }
    Frame_Number = static_cast<std::int16_t>(Frame_Number + 1);
    Frame_Second = Frame_Second + 1.0 / Frames_per_Sec;
  }
  return Stop_Go_On;
}
