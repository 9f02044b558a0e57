#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "render/render.h"

namespace {
// The renderer finds its options here for the whole run.
char Env_Buffer[256];
}

std::int16_t Scenes_Maker(std::int16_t Resolution_X, std::int16_t Resolution_Y,
                          std::int16_t Frames_per_Sec, const char* Var_Part) {
  std::snprintf(Env_Buffer, sizeof Env_Buffer, "%s%s",
                "POVRAYOPT=+c +v1 +ft +x -mb -b16 -q9 +lLc:\\art\\pov\\include\\ "
                "+Lc:\\base\\qtx\\ ",
                Var_Part);
  CurrentHost().PutEnv(Env_Buffer);

  for (Scene_Typ* scene = Scenes; scene->Fullname[0] != '\0'; ++scene) {
    if (PM.Scene[0] != '\0' && std::strcmp(PM.Scene, scene->Filename) != 0) continue;
    Console_Printf("\r\n%s", scene->Fullname);
    std::snprintf(PM.Source_File_Path, sizeof PM.Source_File_Path, "%s%s.POV",
                  "C:\\BASE\\QTX\\", scene->Filename);
    if (CurrentHost().FindFirst(PM.Source_File_Path, &scene->File_Status_Source,
                                FA_NORMAL) != 0) {
      Console_Printf("...No Source File found");
      continue;
    }
    const std::int16_t stop =
        Scene_Maker(scene, Resolution_X, Resolution_Y, Frames_per_Sec);
    if (stop != Stop_Go_On) return stop;
  }
  return Stop_Go_On;
}
