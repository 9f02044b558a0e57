#include "scenes/scene_catalogue.h"

#include <cstdio>
#include <cstring>

void Load_Scene_Records() {
  // The terminator and the file status blocks start empty.
  std::memset(Scenes, 0, sizeof Scenes);
  for (std::size_t i = 0; i < std::size(Scene_Catalogue); ++i) {
    const Scene_Descriptor& scene = Scene_Catalogue[i];
    Scene_Typ& record = Scenes[i];
    std::snprintf(record.Fullname, sizeof record.Fullname, "%s", scene.Long_Name);
    std::snprintf(record.Filename, sizeof record.Filename, "%s", scene.Short_Name);
    record.Second_Start = scene.Second_Start;
    record.Second_End = scene.Second_End;
    record.Scene_Handler = scene.Script;
  }
}

std::string Scene_Short_Names(const char* separator) {
  std::string names;
  for (const Scene_Descriptor& scene : Scene_Catalogue) {
    if (!names.empty()) names += separator;
    names += scene.Short_Name;
  }
  return names;
}
