#include "run/settings.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "farm/sbatch.h"
#include "farm/shell_words.h"
#include "render/frame_dispatcher.h"
#include "util/numbers.h"

namespace {

// What a long option's reader gets: the value behind '=' (nullptr when
// there is no '='), and the settings to fill. It returns "" or what is
// wrong with the value, for the line "<argument>: <what>".
using Reader = std::string (*)(const char* value, Run_Settings* settings);

struct Long_Option {
  std::string_view name;  // with its dashes
  std::string_view usage;  // the usage text's line
  Reader read;
};

std::string Read_Jobs(const char* text, Run_Settings* settings) {
  const std::string wrong = "give the number of frames to render at once, 1 to " +
                            std::to_string(Max_Jobs) + ", or auto";
  if (text == nullptr) return wrong;
  if (std::strcmp(text, "auto") == 0) {
    settings->Jobs = Max_Jobs;
    settings->Jobs_Auto = true;
    return {};
  }
  const std::optional<int> jobs = korvald_util::ParseInteger(std::string_view(text), 1, Max_Jobs);
  if (!jobs) return wrong;
  settings->Jobs = *jobs;
  settings->Jobs_Auto = false;
  return {};
}

const Long_Option Long_Options[] = {
    {"--jobs", "--jobs=N    render up to N frames at once (1 to 256, or auto)\n", Read_Jobs},
    {"--farm",
     "--farm=slurm  render the frames as Slurm job arrays; --jobs limits the\n"
     "              tasks running at once\n",
     [](const char* value, Run_Settings* settings) -> std::string {
       if (value == nullptr || std::strcmp(value, "slurm") != 0)
         return "the only farm is slurm (--farm=slurm)";
       settings->Farm = true;
       return {};
     }},
    {"--progress", "--progress=plain  one progress line per frame on stderr\n",
     [](const char* value, Run_Settings* settings) -> std::string {
       if (value == nullptr || std::strcmp(value, "plain") != 0) return "give --progress=plain";
       settings->Progress = Progress_Mode::Plain;
       return {};
     }},
    {"--status",
     "--status    report complete, missing and wrong-size pictures; render nothing\n"
     "  --status=json     the same as JSON\n",
     [](const char* value, Run_Settings* settings) -> std::string {
       if (value != nullptr && std::strcmp(value, "json") != 0) return "give --status or --status=json";
       settings->Status = value == nullptr ? Status_Report::Text : Status_Report::Json;
       return {};
     }},
    {"--rerender",
     "--rerender=stale  also render the frames whose pictures are out of date:\n"
     "              made from other inputs than the frame has now (see --status)\n",
     [](const char* value, Run_Settings* settings) -> std::string {
       if (value == nullptr || std::strcmp(value, "stale") != 0) return "give --rerender=stale";
       settings->Rerender_Stale = true;
       return {};
     }},
    {"--verify",
     "--verify    with --status or --rerender=stale: read every complete picture\n"
     "              and find those whose bytes differ from the recorded ones\n",
     [](const char* value, Run_Settings* settings) -> std::string {
       if (value != nullptr) return "takes no value";
       settings->Verify = true;
       return {};
     }},
    {"--adopt",
     "--adopt     record the complete pictures that have no record, as they\n"
     "              are now; render nothing\n",
     [](const char* value, Run_Settings* settings) -> std::string {
       if (value != nullptr) return "takes no value";
       settings->Adopt = true;
       return {};
     }},
    {"--help", "--help, --version\n",
     [](const char* value, Run_Settings* settings) -> std::string {
       if (value != nullptr) return "takes no value";
       settings->Help = true;
       return {};
     }},
    {"--version", "",
     [](const char* value, Run_Settings* settings) -> std::string {
       if (value != nullptr) return "takes no value";
       settings->Version = true;
       return {};
     }},
};

struct Variable {
  const char* name;
  std::string_view usage;
};

const Variable Variables[] = {
    {"KORVALD_ROOT", "the folder that stands for drive C: (default: the working folder)"},
    {"KORVALD_JOBS", "--jobs when the command line does not give it"},
    {"KORVALD_FARM_CHUNK", "frames per Slurm array task, or auto (the default: from frame times)"},
    {"KORVALD_SBATCH_ARGS", "more sbatch options, in shell quoting"},
};

// Edits from one text to the other, to name the option a typo meant.
std::size_t Distance(std::string_view from, std::string_view to) {
  std::vector<std::size_t> row(to.size() + 1);
  for (std::size_t j = 0; j <= to.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= from.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= to.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (from[i - 1] == to[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[to.size()];
}

std::size_t Common_Start(std::string_view one, std::string_view other) {
  std::size_t length = 0;
  while (length < one.size() && length < other.size() && one[length] == other[length]) ++length;
  return length;
}

// The fewest edits away; of equals, the one that starts most alike.
std::string Nearest_Option(std::string_view name) {
  const Long_Option* nearest = &Long_Options[0];
  for (const Long_Option& option : Long_Options) {
    const std::size_t distance = Distance(name, option.name);
    const std::size_t best = Distance(name, nearest->name);
    if (distance < best ||
        (distance == best && Common_Start(name, option.name) > Common_Start(name, nearest->name)))
      nearest = &option;
  }
  return std::string(nearest->name);
}

std::string Read_Farm_Variables(const Environment_Lookup& environment, Run_Settings* settings) {
  const char* chunk = environment("KORVALD_FARM_CHUNK");
  settings->Farm_Settings.Chunk = korvald_farm::ChunkFromEnvironment(chunk);
  if (settings->Farm_Settings.Chunk < 0)
    return std::string("KORVALD_FARM_CHUNK=") + chunk + ": give the frames per array task, 1 to " +
           std::to_string(korvald_farm::kMaxChunk) + ", or auto";
  const char* sbatch_text = environment("KORVALD_SBATCH_ARGS");
  const korvald_farm::WordsResult words =
      korvald_farm::SplitShellWords(sbatch_text != nullptr ? sbatch_text : "");
  if (!words.error.empty()) return "KORVALD_SBATCH_ARGS: " + words.error;
  const std::string refused = korvald_farm::CheckUserSbatchArguments(words.words);
  if (!refused.empty()) return refused;
  settings->Farm_Settings.Sbatch_Arguments = words.words;
  return {};
}

}  // namespace

Settings_Result Read_Settings(int argc, const char* const argv[], const Environment_Lookup& environment) {
  Settings_Result result;
  Run_Settings& settings = result.settings;
  bool jobs_given = false;
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (!argument.starts_with("--")) continue;
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    const Long_Option* option = nullptr;
    for (const Long_Option& each : Long_Options)
      if (each.name == name) option = &each;
    if (option == nullptr) {
      result.error = std::string(argument) + ": unknown option; the nearest is " +
                     Nearest_Option(name) + " (see --help)";
      return result;
    }
    const char* value = equals == std::string_view::npos ? nullptr : argv[index] + equals + 1;
    const std::string wrong = option->read(value, &settings);
    if (!wrong.empty()) {
      result.error = std::string(argument) + ": " + wrong;
      return result;
    }
    if (option->name == "--jobs") jobs_given = true;
  }
  const char* jobs = environment("KORVALD_JOBS");
  if (!jobs_given && jobs != nullptr && jobs[0] != '\0') {
    const std::string wrong = Read_Jobs(jobs, &settings);
    if (!wrong.empty()) {
      result.error = std::string("KORVALD_JOBS=") + jobs + ": " + wrong;
      return result;
    }
  }
  // Options that ask for different things at once.
  if (settings.Verify && settings.Status == Status_Report::None && !settings.Rerender_Stale)
    result.error = "--verify: give it with --status or --rerender=stale";
  else if (settings.Rerender_Stale && settings.Status != Status_Report::None)
    result.error = "--rerender=stale: --status renders nothing; give one of them";
  else if (settings.Adopt && (settings.Status != Status_Report::None || settings.Rerender_Stale))
    result.error = "--adopt: give it alone, without --status or --rerender";
  if (!result.error.empty()) return result;
  if (settings.Farm) result.error = Read_Farm_Variables(environment, &settings);
  return result;
}

std::string Settings_Usage() {
  std::string text;
  for (const Long_Option& option : Long_Options)
    if (!option.usage.empty()) text += "  " + std::string(option.usage);
  text += "\nenvironment:\n";
  for (const Variable& variable : Variables)
    text += "  " + std::string(variable.name) + "  " + std::string(variable.usage) + "\n";
  return text;
}
