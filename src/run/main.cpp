#include "platform/linux_host.h"
#include "platform/linux_runner.h"
#include "platform/dos_path.h"
#include "run/catalogue.h"
#include "run/korvald.h"

int main(int argc, char** argv) {
  LinuxHost host;
  SetCurrentHost(&host);
  LinuxRunner runner(KorvaldRoot());
  SetCurrentRunner(&runner);
  Reset_Run_Records();
  Enter_Key_Mode();
  return Korvald_Main(argc, argv) & 0xFF;
}
