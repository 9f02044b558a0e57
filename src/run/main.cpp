#include "platform/linux_host.h"
#include "run/korvald.h"

int main(int argc, char** argv) {
  LinuxHost host;
  SetCurrentHost(&host);
  Enter_Key_Mode();
  return Korvald_Main(argc, argv) & 0xFF;
}
