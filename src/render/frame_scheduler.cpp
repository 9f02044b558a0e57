#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "layout/root_layout.h"
#include "render/frame_walk.h"
#include "render/render.h"

bool Scene_Selected(const Scene_Typ& scene) {
  return PM.Scene[0] == '\0' || std::strcmp(PM.Scene, scene.Filename) == 0;
}

bool Find_Scene_Source(const Scene_Typ& scene, char* path, std::size_t size, ffblk* block) {
  Format_Source_Path(path, size, scene.Filename);
  return CurrentHost().FindFirst(path, block, FA_NORMAL) == 0;
}

bool Find_Target_Folder(const Scene_Typ& scene, std::int16_t Resolution_X, char* path,
                        std::size_t size, ffblk* block) {
  Format_Target_Folder(path, size, Resolution_X, scene.Filename);
  return CurrentHost().FindFirst(path, block, FA_DIREC) == 0;
}

std::int16_t First_Frame_Number(double Second_Start, std::int16_t Frames_per_Sec) {
  const double product = Second_Start * Frames_per_Sec;
  if (std::isnan(product)) return 0;
  if (product >= INT16_MAX) return INT16_MAX;
  if (product <= INT16_MIN) return INT16_MIN;
  return static_cast<std::int16_t>(product);
}

void Narrow_Span(Scene_Typ* scene, double Begin, double* End) {
  if (scene->Second_Start < Begin) scene->Second_Start = Begin;
  if (scene->Second_Start >= *End) *End = 6000;
  if (scene->Second_End > *End) scene->Second_End = *End;
}

std::int16_t Scene_Maker(Scene_Typ* to_Scene, std::int16_t Resolution_X,
                         std::int16_t Resolution_Y, std::int16_t Frames_per_Sec) {
  if (!Find_Target_Folder(*to_Scene, Resolution_X, PM.Target_File_Path,
                          sizeof PM.Target_File_Path, &to_Scene->File_Status_Target)) {
    Console_Printf("...No Target Folder found");
    return Stop_Go_On;
  }
  Console_Printf("...workeing on");

  Narrow_Span(to_Scene, PM.Begin, &PM.End);
  // Whole seconds first, so that a coarse version of the scene exists early.
  return Walk_Frames(*to_Scene, Frames_per_Sec, !(PM.Modus & Modus_no_Sec_Pic),
                     [&](std::int16_t Frame_Number, double Frame_Second, bool First_Visit) {
                       return Picture_Maker(to_Scene, Resolution_X, Resolution_Y,
                                            Frame_Number, Frame_Second, First_Visit);
                     });
}
