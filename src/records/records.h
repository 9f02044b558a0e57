// The program's global records: the scene catalogue, the run record PM and
// the types they share, below everything that uses them. They live for the
// whole run; nothing is allocated per frame. The catalogue's content, with
// its scripts, comes from the scene descriptors of scenes/scene_catalogue.h.
#pragma once

#include <cstdint>

#include "platform/host.h"

enum Modus_Typ : std::int16_t { Modus_Drives = 1, Modus_no_Sec_Pic = 2 };

enum Res_Typ : std::int16_t {
  Res_160_120 = 0,
  Res_240_180 = 1,
  Res_768_576 = 2,
  Res_1600_1200 = 3
};

// A scene handler turns a frame's second into the renderer's clock value and
// writes the frame's variable files on the way.
typedef double (*Scene_Handler_Typ)(double Second);

struct Scene_Typ {
  char Fullname[40];
  char Filename[8];
  double Second_Start;
  double Second_End;
  Scene_Handler_Typ Scene_Handler;
  ffblk File_Status_Source;
  ffblk File_Status_Target;
};

struct PM_Typ {
  std::int16_t Modus;
  std::int16_t Res;
  double Begin;
  double End;
  char Scene[16];
  char Source_File_Path[64];
  char Target_File_Path[64];
  std::int16_t Handle;
  std::int16_t Header_len;
  char Header[1280];
  std::int16_t Buffer_len;
  char Buffer[1280];
  // Set when a variable file took less than a whole header or block: the
  // frame must not be rendered from a head made of new and old bytes.
  char Write_Failure[256];
};

extern PM_Typ PM;

// Eight scenes and the empty terminator.
constexpr int Scene_Count = 9;
extern Scene_Typ Scenes[Scene_Count];

