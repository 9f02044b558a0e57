// One POV-Ray run for one picture: its work files next to the picture, the
// child process with its signals, and the step from POV-Ray's output file to
// the picture.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "povray/options.h"

namespace korvald_povray {

// The adapter's exit codes. The program counts anything but 0 as a failed
// frame; the codes tell a person which step failed. A stop signal ends the
// adapter by that same signal.
enum ExitCode : int {
  kExitRendered = 0,
  kExitRendererFailed = 1,  // POV-Ray ended with another code, or by a signal
  kExitBadRequest = 2,      // the arguments or POVRAYOPT cannot be rendered
  kExitNoRenderer = 3,      // POV-Ray could not be found or started
  kExitBadPicture = 4,      // POV-Ray ended with 0, but its file fails the check
  kExitFileError = 5,       // a work file or the picture could not be written
};

// POV-Ray writes into `temp` (its name ends in ".tga", else POV-Ray would
// add that), and keeps `state` beside it while it renders; `ini` is the
// adapter's own povray.ini. All three are fixed for a picture, so that a run
// finds and removes what a killed run left.
struct WorkFiles {
  std::string temp;
  std::string state;
  std::string ini;
};
WorkFiles WorkFilesFor(const std::string& picture);

// The POV-Ray executable: the program KORVALD_POVRAY names (a path, or a
// name looked up on PATH), else "povray" on PATH. Empty with `error` set when
// there is none.
std::string FindRenderer(const char* korvald_povray, const char* path_list,
                         std::string* error);

// Catches SIGINT, SIGTERM and SIGHUP for the rest of the run: a caught signal
// is remembered and passed on to POV-Ray while it runs (and POV-Ray is
// killed if it has not ended some seconds later). Also asks the kernel for
// SIGTERM when the parent dies, so that a render nobody waits for ends.
void CatchStopSignals();

struct Outcome {
  Outcome() = default;
  Outcome(int exit_code, std::string why) : code(exit_code), message(std::move(why)) {}

  int code = kExitRendered;
  std::string message;  // why it failed; empty on success
  // When POV-Ray's output went to its log and the render failed: the lines of
  // it that say why, and the log's path.
  std::vector<std::string> povray_errors;
  std::string log;
};

// Where POV-Ray's standard output and error go.
enum class PovrayOutput {
  kLog,      // the picture's log only, so that the console stays quiet
  kConsole,  // the adapter's own (KORVALD_POVRAY_VERBOSE)
};

// Renders the picture with `program` and puts it at the picture path, or
// leaves that path as it was. No work file stays behind. POV-Ray's output
// goes to the log named in the request (written afresh) or to the console;
// the log is made in either case, since it is the lock of the picture.
// Signals stay blocked afterwards until FinishRun.
Outcome RenderPicture(const RenderRequest& request, const std::string& program,
                      PovrayOutput output);

// Says on stderr why the run failed: one line, then POV-Ray's error lines and
// the log's path if the outcome has them. Ends the run by the stop signal
// that was received, else with the outcome's code (returned).
int FinishRun(const Outcome& outcome);

}  // namespace korvald_povray
