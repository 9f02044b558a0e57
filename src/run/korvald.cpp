#include "run/korvald.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "farm/farm_dispatch.h"
#include "platform/console.h"
#include "render/frame_dispatch.h"
#include "render/render.h"
#include "render/survey.h"
#include "records/records.h"
#include "util/numbers.h"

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

Run_Options Read_Run_Options(int argc, const char* const argv[], const char* jobs_from_environment) {
  Run_Options options;
  const char* jobs_text = nullptr;
  for (int Index = 1; Index < argc; ++Index) {
    const char* argument = argv[Index];
    if (std::strncmp(argument, "--", 2) != 0) continue;
    if (std::strcmp(argument, "--help") == 0) {
      options.Help = true;
    } else if (std::strcmp(argument, "--version") == 0) {
      options.Version = true;
    } else if (std::strcmp(argument, "--status") == 0) {
      options.Status = Status_Report::Text;
    } else if (std::strcmp(argument, "--status=json") == 0) {
      options.Status = Status_Report::Json;
    } else if (std::strcmp(argument, "--progress=plain") == 0) {
      options.Progress = Progress_Mode::Plain;
    } else if (std::strncmp(argument, "--jobs=", 7) == 0) {
      jobs_text = argument + 7;
      options.Jobs_Source = "--jobs=";
    } else if (std::strcmp(argument, "--farm=slurm") == 0) {
      options.Farm = true;
    } else if (std::strncmp(argument, "--farm=", 7) == 0) {
      options.Farm_Text = argument;
    } else {
      options.Unknown.push_back(argument);
    }
  }
  if (jobs_text == nullptr && jobs_from_environment != nullptr && jobs_from_environment[0] != '\0') {
    jobs_text = jobs_from_environment;
    options.Jobs_Source = "KORVALD_JOBS=";
  }
  if (jobs_text != nullptr) {
    options.Jobs_Given = true;
    options.Jobs_Text = jobs_text;
    if (std::strcmp(jobs_text, "auto") == 0) {
      options.Jobs = Auto_Jobs();
    } else {
      options.Jobs = korvald_util::ParseInteger<int>(jobs_text, 1, Max_Jobs).value_or(0);
    }
  }
  return options;
}

int Auto_Jobs() {
  // A renderer of a small frame mostly waits on its own start, so several
  // per core keep the cores busy (measured in BENCHMARKS.md).
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  const long jobs = (cores < 1 ? 1 : cores) * Auto_Jobs_per_Core;
  return static_cast<int>(jobs > Auto_Jobs_Cap ? Auto_Jobs_Cap : jobs);
}

namespace {

const char Usage_Text[] =
    "usage: korvald [option...]\n"
    "Renders every frame of the video that has no complete picture yet.\n"
    "\n"
    "options (the letter in either case, the value right behind it):\n"
    "  R0..R3      preset: 160x120 at 5 frames/s (default), 240x180 at 15,\n"
    "              768x576 at 25, 1600x1200 at 1\n"
    "  B<second>   begin at that second\n"
    "  E<second>   end at that second\n"
    "  N           no whole-second pass\n"
    "  S<name>     only that scene: EARTH DAY1_ STRUC ZAVIE ZASYM TEST_ _HUMA _ZAVE\n"
    "  D           accepted, changes nothing\n"
    "  --jobs=N    render up to N frames at once (1 to 256, or auto)\n"
    "  --farm=slurm  render the frames as Slurm job arrays; --jobs limits the\n"
    "              tasks running at once\n"
    "  --progress=plain  one progress line per frame on stderr\n"
    "  --status    report complete, missing and wrong-size pictures; render nothing\n"
    "  --status=json     the same as JSON\n"
    "  --help, --version\n"
    "\n"
    "environment:\n"
    "  KORVALD_ROOT  the folder that stands for drive C: (default: the working folder)\n"
    "  KORVALD_JOBS  --jobs when the command line does not give it\n"
    "  KORVALD_FARM_CHUNK  frames per Slurm array task (default 4)\n"
    "  KORVALD_SBATCH_ARGS  more sbatch options, in shell quoting\n"
    "\n"
    "exit status: 0 done, 255 stopped by a key, 32 a renderer or a variable file\n"
    "failed, 64 a bad option value, 75 another run holds the root;\n"
    "--status: 0 every picture complete, 1 otherwise\n";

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

std::int16_t Status_Main(const Run_Options& options, int argc, const char* const argv[]) {
  for (int Index = 1; Index < argc; ++Index) Read_Option(argv[Index]);
  Warn_About_Selection();
  if (PM.Res < Res_160_120 || PM.Res > Res_1600_1200) return 1;
  const Preset& preset = Presets[PM.Res];
  const Run_Survey survey = Survey_Run(preset.Width, preset.Height, preset.Frames_per_Sec);
  const std::string report = options.Status == Status_Report::Json ? Format_Survey_Json(survey)
                                                                   : Format_Survey_Text(survey);
  CurrentHost().Print(report.data(), report.size());
  return survey.Complete() == survey.Frames() ? 0 : 1;
}

void Begin_Progress(Progress_Mode mode) {
  if (mode == Progress_Mode::Off || PM.Res < Res_160_120 || PM.Res > Res_1600_1200) return;
  const Preset& preset = Presets[PM.Res];
  const Run_Survey survey = Survey_Run(preset.Width, preset.Height, preset.Frames_per_Sec);
  Progress_Begin(mode, survey.Missing() + survey.Wrong_Size(), survey.Complete());
}

}  // namespace

std::int16_t Korvald_Main(int argc, const char* const argv[]) {
  const Run_Options options = Read_Run_Options(argc, argv, std::getenv("KORVALD_JOBS"));
  if (options.Help) {
    CurrentHost().Print(Usage_Text, sizeof Usage_Text - 1);
    return Stop_Go_On;
  }
  if (options.Version) {
    Console_Printf("korvald %s\n", Korvald_Version);
    return Stop_Go_On;
  }
  if (options.Jobs_Given && options.Jobs == 0) {
    CurrentHost().PrintError(options.Jobs_Source + options.Jobs_Text +
                             ": give the number of frames to render at once, 1 to " +
                             std::to_string(Max_Jobs) + ", or auto");
    return Stop_Bad_Option;
  }
  if (!options.Farm_Text.empty()) {
    CurrentHost().PrintError(options.Farm_Text + ": the only farm is slurm (--farm=slurm)");
    return Stop_Bad_Option;
  }
  for (const std::string& unknown : options.Unknown)
    CurrentHost().PrintError(unknown + ": unknown option, ignored (see --help)");
  if (options.Status != Status_Report::None) return Status_Main(options, argc, argv);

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

  Dispatch_Settings dispatch;
  dispatch.Jobs = options.Jobs > 0 ? options.Jobs : 1;
  dispatch.Root = CurrentHost().RootFolder();
  if (options.Farm && options.Status == Status_Report::None) {
    dispatch.Remote = &Slurm_Farm();
    dispatch.Jobs = options.Jobs;
  }
  std::int16_t Keyboard_Hit = Dispatch_Begin(dispatch) ? Stop_Go_On : Stop_Renderer_Failed;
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
  Keyboard_Hit = Dispatch_Finish(Keyboard_Hit);
  Progress_End();

  Console_Printf("\r\n******   KORVALD finished   ******");
  // The key that stopped the run is the run's: it must not reach the shell.
  if (Keyboard_Hit == Stop_Key_Waiting) CurrentHost().TakeKeys();
  return Keyboard_Hit;
}
