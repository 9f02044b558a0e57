// Every setting of a run, read and checked before anything is done: the
// long options of the command line and the KORVALD_* variables. A bad value
// is one line on stderr and exit 64, before the banner.
#pragma once

#include <functional>
#include <string>

#include "farm/slurm_dispatcher.h"
#include "render/progress.h"

enum class Status_Report { None, Text, Json };

struct Run_Settings {
  bool Help = false;
  bool Version = false;
  Status_Report Status = Status_Report::None;
  Progress_Mode Progress = Progress_Mode::Off;
  int Jobs = 0;        // frames at once (or the cluster's task throttle); 0: not given
  bool Jobs_Auto = false;  // --jobs=auto: Jobs is the most; the load decides
  bool Farm = false;   // --farm=slurm
  bool Rerender_Stale = false;  // --rerender=stale: out-of-date pictures render again
  bool Verify = false;  // --verify: complete pictures are read and checked against the record
  bool Adopt = false;   // --adopt: unrecorded complete pictures get their rows
  korvald_farm::Farm_Settings Farm_Settings;  // Root is set when the run begins
};

struct Settings_Result {
  Run_Settings settings;
  std::string error;  // the one line to print; "" when every setting is good
};

// Reads a variable of the environment; nullptr when it is not set.
using Environment_Lookup = std::function<const char*(const char*)>;

// Reads the long options ("--..."; argument 0 is never one) and the
// variables. The option letters are left to the walk.
Settings_Result Read_Settings(int argc, const char* const argv[], const Environment_Lookup& environment);

// The usage text's lines for the long options and the variables.
std::string Settings_Usage();
