#include "povray/adapter.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "povray/options.h"
#include "povray/render_run.h"

namespace korvald_povray {

int RunAdapter(int argc, const char* const argv[]) {
  // First of all, so that no stop signal and no death of the parent is missed.
  CatchStopSignals();

  std::vector<std::string> arguments;
  for (int index = 1; index < argc; ++index) arguments.emplace_back(argv[index]);
  const char* options = std::getenv("POVRAYOPT");

  RenderRequest request;
  std::string error =
      TranslateRequest(KorvaldRoot(), options != nullptr ? options : "", arguments, &request);
  if (!error.empty()) return FinishRun({kExitBadRequest, error});

  const std::string program =
      FindRenderer(std::getenv("KORVALD_POVRAY"), std::getenv("PATH"), &error);
  if (!error.empty()) return FinishRun({kExitNoRenderer, error});

  // Set to anything but "0": POV-Ray's output straight to the console, as
  // when it is run by hand.
  const char* verbose = std::getenv("KORVALD_POVRAY_VERBOSE");
  const bool to_console = verbose != nullptr && verbose[0] != '\0' && std::string(verbose) != "0";
  return FinishRun(
      RenderPicture(request, program, to_console ? PovrayOutput::kConsole : PovrayOutput::kLog));
}

}  // namespace korvald_povray
