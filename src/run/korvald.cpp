#include "run/korvald.h"

#include <cstdio>

#include "platform/console.h"
#include "render/render.h"
#include "run/records.h"

namespace {

struct Preset {
  std::int16_t Width;
  std::int16_t Height;
  std::int16_t Frames_per_Sec;
  const char* Var_Part;
};

const Preset Presets[] = {
    {160, 120, 5, "-A +H120 +W160"},
    {240, 180, 15, "+A0.45 +H180 +W240 +R2"},
    {768, 576, 25, "+A0.45 +H576 +W768 +R2"},
    {1600, 1200, 1, "+A0.30 +H1200 +W1600 +R3"},
};

const char Banner_Format[] =
    "\r\n**************************************"
    "\r\n***  KORVALD  ***"
    "\r\n**************************************"
    "\r\n B = Begin at"
    "\r\n D = different Drives"
    "\r\n E = End at"
    "\r\n N = no Second Pictures"
    "\r\n R = Resolution"
    "\r\n S = Specify Scene"
    "\r\n--------------------------------------"
    "\n\r  KORVALD received %i Arguments";

// A number that cannot be read leaves the field as it was.
void Read_Number(const char* text, double* field) {
  double value;
  if (std::sscanf(text, "%lf", &value) == 1) *field = value;
}

}  // namespace

void Read_Option(const char* argument) {
  switch (argument[0]) {
    case 'B':
    case 'b':
      Read_Number(argument + 1, &PM.Begin);
      break;
    case 'D':
    case 'd':
      PM.Modus = static_cast<std::int16_t>(PM.Modus | Modus_Drives);
      break;
    case 'E':
    case 'e':
      Read_Number(argument + 1, &PM.End);
      break;
    case 'N':
    case 'n':
      PM.Modus = static_cast<std::int16_t>(PM.Modus | Modus_no_Sec_Pic);
      break;
    case 'R':
    case 'r':
      PM.Res = static_cast<std::int16_t>(argument[1] - 48);
      break;
    case 'S':
    case 's':
      // Longer texts are cut to the field; no short scene name is that long.
      std::snprintf(PM.Scene, sizeof PM.Scene, "%s", argument + 1);
      break;
  }
}

std::int16_t Korvald_Main(int argc, const char* const argv[]) {
  Console_Printf(Banner_Format, argc);
  for (int Index = 0; Index < argc; ++Index) {
    Console_Printf("\r\n%s", argv[Index]);
    Read_Option(argv[Index]);
  }

  std::int16_t Keyboard_Hit = Stop_Go_On;
  for (std::int16_t res = Res_160_120; res <= Res_1600_1200; ++res) {
    if (PM.Res == res && Keyboard_Hit == Stop_Go_On) {
      const Preset& preset = Presets[res];
      Keyboard_Hit = Scenes_Maker(preset.Width, preset.Height, preset.Frames_per_Sec,
                                  preset.Var_Part);
    }
  }

  Console_Printf("\r\n******   KORVALD finished   ******");
  return Keyboard_Hit;
}
