#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/linux_host.h"

namespace {

struct termios saved_terminal;
volatile sig_atomic_t terminal_changed = 0;

void Restore_Terminal() {
  if (terminal_changed) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    terminal_changed = 0;
  }
}

void Restore_And_Reraise(int signal_number) {
  Restore_Terminal();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

}  // namespace

bool LinuxHost::KeyWaiting() {
  int waiting = 0;
  return ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0;
}

void LinuxHost::TakeKeys() {
  if (isatty(STDIN_FILENO)) {
    tcflush(STDIN_FILENO, TCIFLUSH);
    return;
  }
  // A pipe stands in for the keyboard in scripts: what is waiting is read,
  // and nothing more, so this never blocks.
  int waiting = 0;
  char bytes[256];
  while (ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0) {
    const std::size_t want = static_cast<std::size_t>(waiting) < sizeof bytes ? static_cast<std::size_t>(waiting) : sizeof bytes;
    if (read(STDIN_FILENO, bytes, want) <= 0) break;
  }
}

void LinuxHost::TakeKey() {
  int waiting = 0;
  char key;
  if (ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0) {
    [[maybe_unused]] const ssize_t got = read(STDIN_FILENO, &key, 1);
  }
}

void Enter_Key_Mode() {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
  struct termios single_keys = saved_terminal;
  // One key press counts without Enter and is not echoed; Ctrl-C still works.
  single_keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  single_keys.c_lflag |= ISIG;
  single_keys.c_cc[VMIN] = 1;
  single_keys.c_cc[VTIME] = 0;

  struct sigaction restore = {};
  restore.sa_handler = Restore_And_Reraise;
  sigemptyset(&restore.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS,
                            SIGFPE, SIGILL, SIGABRT})
    sigaction(signal_number, &restore, nullptr);
  std::atexit(Restore_Terminal);

  if (tcsetattr(STDIN_FILENO, TCSANOW, &single_keys) == 0) terminal_changed = 1;
}
