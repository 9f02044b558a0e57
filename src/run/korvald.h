// The program's entry, apart from wiring the host: banner, options, one
// preset, finish line. Returns the stop code (0, -1 or 32; 64 for a bad
// option value, 75 when another run holds the root).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/progress.h"

constexpr char Korvald_Version[] = "1.1.0";
constexpr std::int16_t Stop_Bad_Option = 64;
constexpr std::int16_t Stop_Root_In_Use = 75;
// --jobs=auto: frames per core, and the most frames at once.
constexpr int Auto_Jobs_per_Core = 8;
constexpr int Auto_Jobs_Cap = 64;

std::int16_t Korvald_Main(int argc, const char* const argv[]);

// Reads one command-line argument into PM, as the option letters say.
void Read_Option(const char* argument);

enum class Status_Report { None, Text, Json };

// The long options ("--..."), which the option letters never see.
struct Run_Options {
  bool Help = false;
  bool Version = false;
  Status_Report Status = Status_Report::None;
  Progress_Mode Progress = Progress_Mode::Off;
  bool Jobs_Given = false;    // by --jobs= or KORVALD_JOBS
  int Jobs = 0;               // 0: not given, or not valid
  std::string Jobs_Text;      // the value as given
  std::string Jobs_Source;    // "--jobs=" or "KORVALD_JOBS="
  bool Farm = false;          // --farm=slurm
  std::string Farm_Text;      // a --farm=... other than --farm=slurm, whole
  std::vector<std::string> Unknown;
};

// Reads the long options of the command line (argument 0 is not one);
// --jobs falls back on `jobs_from_environment` (KORVALD_JOBS).
Run_Options Read_Run_Options(int argc, const char* const argv[], const char* jobs_from_environment);

// The number of frames --jobs=auto renders at once on this machine.
int Auto_Jobs();
