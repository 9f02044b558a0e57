#include <string_view>

#include "farm/farm_task.h"
#include "platform/linux_host.h"
#include "platform/linux_runner.h"
#include "platform/dos_path.h"
#include "run/catalogue.h"
#include "run/korvald.h"

int main(int argc, char** argv) {
  // On a cluster node, as an array task of a --farm=slurm run.
  if (argc == 2 && std::string_view(argv[1]).starts_with(Farm_Task_Option))
    return Farm_Task_Main(std::string_view(argv[1]).substr(Farm_Task_Option.size()));
  LinuxHost host;
  SetCurrentHost(&host);
  LinuxRunner runner(KorvaldRoot());
  SetCurrentRunner(&runner);
  Reset_Run_Records();
  Enter_Key_Mode();
  return Korvald_Main(argc, argv) & 0xFF;
}
