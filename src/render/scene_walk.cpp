#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "render/frame_walk.h"
#include "render/render.h"

namespace {
// The renderer finds its options here for the whole run.
char Env_Buffer[256];
constexpr char Options_Variable[] = "POVRAYOPT=";

void Format_Options_Entry(char* entry, std::size_t size, const char* Var_Part) {
  std::snprintf(entry, size, "%s%s",
                "POVRAYOPT=+c +v1 +ft +x -mb -b16 -q9 +lLc:\\art\\pov\\include\\ "
                "+Lc:\\base\\qtx\\ ",
                Var_Part);
}

}  // namespace

const char* Renderer_Options() {
  return Env_Buffer[0] == '\0' ? "" : Env_Buffer + sizeof Options_Variable - 1;
}

std::string Renderer_Options_For(const char* Var_Part) {
  char entry[sizeof Env_Buffer];
  Format_Options_Entry(entry, sizeof entry, Var_Part);
  return entry + sizeof Options_Variable - 1;
}

std::int16_t Scenes_Maker(std::int16_t Resolution_X, std::int16_t Resolution_Y,
                          std::int16_t Frames_per_Sec, const char* Var_Part) {
  Format_Options_Entry(Env_Buffer, sizeof Env_Buffer, Var_Part);
  CurrentHost().PutEnv(Env_Buffer);

  for (Scene_Typ* scene = Scenes; scene->Fullname[0] != '\0'; ++scene) {
    if (!Scene_Selected(*scene)) continue;
    Console_Printf("\r\n%s", scene->Fullname);
    if (!Find_Scene_Source(*scene, PM.Source_File_Path, sizeof PM.Source_File_Path,
                           &scene->File_Status_Source)) {
      Console_Printf("...No Source File found");
      continue;
    }
    const std::int16_t stop =
        Scene_Maker(scene, Resolution_X, Resolution_Y, Frames_per_Sec);
    if (stop != Stop_Go_On) return stop;
  }
  return Stop_Go_On;
}
