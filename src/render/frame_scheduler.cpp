#include <cmath>
#include <cstdio>

#include "platform/console.h"
#include "render/render.h"

std::int16_t First_Frame_Number(double Second_Start, std::int16_t Frames_per_Sec) {
  const double product = Second_Start * Frames_per_Sec;
  if (std::isnan(product)) return 0;
  if (product >= INT16_MAX) return INT16_MAX;
  if (product <= INT16_MIN) return INT16_MIN;
  return static_cast<std::int16_t>(product);
}

std::int16_t Scene_Maker(Scene_Typ* to_Scene, std::int16_t Resolution_X,
                         std::int16_t Resolution_Y, std::int16_t Frames_per_Sec) {
  std::snprintf(PM.Target_File_Path, sizeof PM.Target_File_Path, "%s%04i\\%s",
                "C:\\BASE", Resolution_X, to_Scene->Filename);
  if (CurrentHost().FindFirst(PM.Target_File_Path, &to_Scene->File_Status_Target,
                              FA_DIREC) != 0) {
    Console_Printf("...No Target Folder found");
    return Stop_Go_On;
  }
  Console_Printf("...workeing on");

  if (to_Scene->Second_Start < PM.Begin) to_Scene->Second_Start = PM.Begin;
  if (to_Scene->Second_Start >= PM.End) PM.End = 6000;
  if (to_Scene->Second_End > PM.End) to_Scene->Second_End = PM.End;

  // Whole seconds first, so that a coarse version of the scene exists early.
  if (!(PM.Modus & Modus_no_Sec_Pic)) {
    double Frame_Second = to_Scene->Second_Start;
    std::int16_t Frame_Number = First_Frame_Number(Frame_Second, Frames_per_Sec);
    while (to_Scene->Second_End > Frame_Second) {
      const std::int16_t stop = Picture_Maker(to_Scene, Resolution_X, Resolution_Y,
                                              Frame_Number, Frame_Second);
      if (stop != Stop_Go_On) return stop;
      Frame_Number = static_cast<std::int16_t>(Frame_Number + Frames_per_Sec);
      Frame_Second = Frame_Second + 1;
    }
  }

  // Then the frames in between; the second runs on by adding the step, as
  // the pictures made so far were timed that way.
  double Frame_Second = to_Scene->Second_Start;
  std::int16_t Frame_Number = First_Frame_Number(Frame_Second, Frames_per_Sec);
  while (to_Scene->Second_End > Frame_Second) {
    if (Frame_Number % Frames_per_Sec != 0) {
      const std::int16_t stop = Picture_Maker(to_Scene, Resolution_X, Resolution_Y,
                                              Frame_Number, Frame_Second);
      if (stop != Stop_Go_On) return stop;
    }
    Frame_Number = static_cast<std::int16_t>(Frame_Number + 1);
    Frame_Second = Frame_Second + 1.0 / Frames_per_Sec;
  }
  return Stop_Go_On;
}
