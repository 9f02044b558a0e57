#include "run/korvald.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "farm/slurm_dispatcher.h"
#include "layout/root_layout.h"
#include "platform/console.h"
#include "platform/dos_path.h"
#include "render/frame_record.h"
#include "render/local_dispatchers.h"
#include "render/render.h"
#include "render/survey.h"
#include "records/records.h"
#include "run/settings.h"
#include "scenes/scene_catalogue.h"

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

namespace {

const std::string Usage_Text =
    "usage: korvald [option...]\n"
    "Renders every frame of the video that has no complete picture yet.\n"
    "\n"
    "options (the letter in either case, the value right behind it):\n"
    "  R0..R3      preset: 160x120 at 5 frames/s (default), 240x180 at 15,\n"
    "              768x576 at 25, 1600x1200 at 1\n"
    "  B<second>   begin at that second\n"
    "  E<second>   end at that second\n"
    "  N           no whole-second pass\n"
    "  S<name>     only that scene: " + Scene_Short_Names(" ") + "\n"
    "  D           accepted, changes nothing\n";
// The long options and the variables come from the settings table between
// the two.
const char Usage_Tail[] =
    "\n"
    "exit status: 0 done, 255 stopped by a key, 32 a renderer or a variable file\n"
    "failed, 64 a bad option value, 75 another run holds the root;\n"
    "--status: 0 every picture complete, 1 otherwise;\n"
    "--adopt: 0 recorded, 1 the record could not be written\n";

// R takes the one character behind it as a digit: the warning names that
// character as typed ("R", "R:"), not the number it became ("R-48", "R10").
std::string Preset_As_Typed() {
  const unsigned char typed = static_cast<unsigned char>(PM.Res + '0');
  if (typed == '\0') return "R";
  if (std::isgraph(typed)) return std::string("R") + static_cast<char>(typed);
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "R\\x%02x", typed);
  return escaped;
}

// Says on stderr what an option value that selects nothing does; the run
// itself goes on as it always did.
void Warn_About_Selection() {
  if (PM.Res < Res_160_120 || PM.Res > Res_1600_1200)
    CurrentHost().PrintError("no preset " + Preset_As_Typed() +
                             ": the presets are R0, R1, R2 and R3; nothing is rendered");
  if (PM.Scene[0] == '\0') return;
  std::string names;
  for (const Scene_Typ* scene = Scenes; scene->Fullname[0] != '\0'; ++scene) {
    if (std::strcmp(PM.Scene, scene->Filename) == 0) return;
    names += std::string(names.empty() ? "" : ", ") + scene->Filename;
  }
  CurrentHost().PrintError(std::string("no scene S") + PM.Scene + ": the scenes are " + names +
                           " (case matters); nothing is rendered");
}

// A root without its project folder renders nothing, as always; the walk's
// "No Source File found" lines alone would not say why.
void Warn_About_Root() {
  ffblk block;
  if (CurrentHost().FindFirst(Project_Folder, &block, FA_DIREC) == 0) return;
  const std::string root = CurrentHost().RootFolder();
  if (root.empty())
    CurrentHost().PrintError("the root " + KorvaldRoot() +
                             " (KORVALD_ROOT) is no folder; nothing is rendered");
  else
    CurrentHost().PrintError(std::string("no project folder ") + Project_Folder + " in the root " +
                             root + "; nothing is rendered");
}

// The survey of the span the options select, with what the root's record
// says of it; a record that cannot be read is named on stderr and the
// report is the one of a root without a record.
Record_Survey Survey_Selected(const Preset& preset, bool verify, bool adopt) {
  Record_Survey survey =
      Survey_With_Record(preset.Width, preset.Height, preset.Frames_per_Sec, preset.Var_Part,
                         CurrentHost().RootFolder(), verify, adopt);
  if (!survey.error.empty()) CurrentHost().PrintError(survey.error);
  return survey;
}

std::int16_t Status_Main(const Run_Settings& options, int argc, const char* const argv[]) {
  for (int Index = 1; Index < argc; ++Index) Read_Option(argv[Index]);
  Warn_About_Selection();
  if (PM.Res < Res_160_120 || PM.Res > Res_1600_1200) return 1;
  const Run_Survey survey = Survey_Selected(Presets[PM.Res], options.Verify, false).Survey;
  const std::string report = options.Status == Status_Report::Json ? Format_Survey_Json(survey)
                                                                   : Format_Survey_Text(survey);
  CurrentHost().Print(report.data(), report.size());
  return survey.Complete() == survey.Frames() ? 0 : 1;
}

// --adopt: rows for the complete pictures that have none, under the root
// lock, since it writes the record. 0, or 1 when the record could not be
// written.
std::int16_t Adopt_Main(int argc, const char* const argv[]) {
  std::string why;
  if (!CurrentHost().LockRoot(&why)) {
    CurrentHost().PrintError(why);
    return Stop_Root_In_Use;
  }
  for (int Index = 1; Index < argc; ++Index) Read_Option(argv[Index]);
  Warn_About_Selection();
  if (PM.Res < Res_160_120 || PM.Res > Res_1600_1200) return 1;
  if (CurrentHost().RootFolder().empty()) {
    CurrentHost().PrintError("the root folder cannot be found; nothing is recorded");
    return 1;
  }
  const Record_Survey survey = Survey_Selected(Presets[PM.Res], false, true);
  Console_Printf("recorded %ld complete %s that had no record\n", survey.Adopted,
                 survey.Adopted == 1 ? "picture" : "pictures");
  return survey.Opened && survey.error.empty() ? 0 : 1;
}

void Begin_Progress(Progress_Mode mode) {
  if (mode == Progress_Mode::Off || PM.Res < Res_160_120 || PM.Res > Res_1600_1200) return;
  const Preset& preset = Presets[PM.Res];
  const std::string root = CurrentHost().RootFolder();
  // With --rerender=stale the out-of-date frames are to render too.
  const Record_Settings& record = Record_Run_Settings();
  const Run_Survey survey =
      record.Rerender_Stale
          ? Survey_With_Record(preset.Width, preset.Height, preset.Frames_per_Sec, preset.Var_Part,
                               root, record.Verify, false).Survey
          : Survey_Run(preset.Width, preset.Height, preset.Frames_per_Sec);
  long to_render = 0;
  for (const Scene_Survey& scene : survey.Scenes) to_render += scene.To_Render();
  Progress_Begin(mode, to_render, survey.Complete() - (to_render - survey.Missing() - survey.Wrong_Size()));
  Progress_Recorded_Seconds(Recorded_Seconds_per_Frame(root, preset.Width, preset.Height));
}

// The dispatcher of the run: one frame at a time, side by side or on the
// cluster, as the settings say.
std::unique_ptr<Frame_Dispatcher> Make_Dispatcher(const Run_Settings& settings) {
  const std::string root = CurrentHost().RootFolder();
  if (settings.Farm) {
    korvald_farm::Farm_Settings farm = settings.Farm_Settings;
    farm.Root = root;
    // --jobs=auto leaves the tasks at once to the cluster.
    farm.Throttle = settings.Jobs_Auto ? 0 : settings.Jobs;
    return std::make_unique<korvald_farm::Slurm_Dispatcher>(farm, korvald_farm::Slurm_Cluster(),
                                                            korvald_farm::System_Clock());
  }
  // A root that does not resolve holds nothing to render, and its snapshots
  // and logs would land in the host's "/": one frame at a time, then.
  if (settings.Jobs_Auto && !root.empty())
    return std::make_unique<Side_By_Side_Dispatcher>(root, settings.Jobs,
                                                     &korvald_platform::SystemLoadProbe());
  if (settings.Jobs > 1 && !root.empty())
    return std::make_unique<Side_By_Side_Dispatcher>(root, settings.Jobs);
  return std::make_unique<Serial_Dispatcher>();
}

// Leaves the run's dispatcher in place for the walk, and takes it away
// however the run ends.
class Dispatcher_For_The_Run {
 public:
  explicit Dispatcher_For_The_Run(Frame_Dispatcher& dispatcher) { Set_Current_Dispatcher(&dispatcher); }
  ~Dispatcher_For_The_Run() { Set_Current_Dispatcher(nullptr); }
  Dispatcher_For_The_Run(const Dispatcher_For_The_Run&) = delete;
  Dispatcher_For_The_Run& operator=(const Dispatcher_For_The_Run&) = delete;
};

// The record of the run, closed however the run ends.
class Record_For_The_Run {
 public:
  Record_For_The_Run(const std::string& root, const Record_Settings& settings) {
    Record_Run_Begin(root, settings);
  }
  ~Record_For_The_Run() { Record_Run_End(); }
  Record_For_The_Run(const Record_For_The_Run&) = delete;
  Record_For_The_Run& operator=(const Record_For_The_Run&) = delete;
};

}  // namespace

std::int16_t Korvald_Main(int argc, const char* const argv[]) {
  const Settings_Result read = Read_Settings(argc, argv, [](const char* name) { return std::getenv(name); });
  if (!read.error.empty()) {
    CurrentHost().PrintError(read.error);
    return Stop_Bad_Option;
  }
  const Run_Settings& options = read.settings;
  if (options.Help) {
    const std::string usage = Usage_Text + Settings_Usage() + Usage_Tail;
    CurrentHost().Print(usage.data(), usage.size());
    return Stop_Go_On;
  }
  if (options.Version) {
    Console_Printf("korvald %s\n", Korvald_Version);
    return Stop_Go_On;
  }
  if (options.Status != Status_Report::None) return Status_Main(options, argc, argv);
  if (options.Adopt) return Adopt_Main(argc, argv);

  std::string why;
  if (!CurrentHost().LockRoot(&why)) {
    CurrentHost().PrintError(why);
    return Stop_Root_In_Use;
  }

  Console_Printf(Banner_Format, argc);
  for (int Index = 0; Index < argc; ++Index) {
    Console_Printf("\r\n%s", argv[Index]);
    // Argument 0 is the program's own name, whatever it is called.
    if (Index > 0) Read_Option(argv[Index]);
  }
  Warn_About_Selection();
  Warn_About_Root();

  const Record_For_The_Run recording(CurrentHost().RootFolder(),
                                     Record_Settings{options.Rerender_Stale, options.Verify});
  const std::unique_ptr<Frame_Dispatcher> dispatcher = Make_Dispatcher(options);
  const Dispatcher_For_The_Run in_use(*dispatcher);
  std::int16_t Keyboard_Hit = dispatcher->Begin() ? Stop_Go_On : Stop_Renderer_Failed;
  Progress_Mode progress = options.Progress;
  if (progress == Progress_Mode::Off && CurrentHost().ErrorsOnTerminal())
    progress = Progress_Mode::Terminal;
  if (Keyboard_Hit == Stop_Go_On) Begin_Progress(progress);

  for (std::int16_t res = Res_160_120; res <= Res_1600_1200; ++res) {
    if (PM.Res == res && Keyboard_Hit == Stop_Go_On) {
      const Preset& preset = Presets[res];
      Keyboard_Hit = Scenes_Maker(preset.Width, preset.Height, preset.Frames_per_Sec,
                                  preset.Var_Part);
    }
  }
  Keyboard_Hit = dispatcher->Finish(Keyboard_Hit);
  Progress_End();

  Console_Printf("\r\n******   KORVALD finished   ******");
  // The key that stopped the run is the run's: it must not reach the shell.
  if (Keyboard_Hit == Stop_Key_Waiting) CurrentHost().TakeKeys();
  return Keyboard_Hit;
}
