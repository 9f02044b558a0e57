#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/linux_host.h"

// The status line lives on stderr, on the row below the console's last
// line. Before console text or a diagnostic it is taken away and the cursor
// put back behind the console's last line, so that the console reads as if
// the status line had never been there.
namespace {

std::string status;     // the line shown, empty when none
std::string last_line;  // the console's text behind its last line start
bool console_on_terminal = false;

int Terminal_Width() {
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
  return 80;
}

void Write_Error(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void Hide_Status() {
  if (status.empty()) return;
  if (!console_on_terminal) {
    Write_Error("\r\033[K");
    return;
  }
  // Up to the last row of the console's line, and its text written over
  // itself, which leaves the cursor where the console left it.
  const std::size_t width = static_cast<std::size_t>(Terminal_Width());
  const std::size_t tail_from = last_line.size() / width * width;
  Write_Error("\r\033[K\033[A\r" + last_line.substr(tail_from < last_line.size() ? tail_from : last_line.size()));
}

void Draw_Status() {
  if (status.empty()) return;
  std::fflush(stdout);
  // One row at most: a wrapped status line could not be taken away whole.
  const std::size_t width = static_cast<std::size_t>(Terminal_Width()) - 1;
  const std::string shown = status.size() > width ? status.substr(0, width) : status;
  Write_Error((console_on_terminal ? "\n\r\033[K" : "\r\033[K") + shown);
}

void Remember_Console(const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == '\n' || text[i] == '\r')
      last_line.clear();
    else if (last_line.size() < 4096)
      last_line += text[i];
  }
}

}  // namespace

void LinuxHost::Print(const char* text, std::size_t length) {
  if (status.empty()) {
    std::fwrite(text, 1, length, stdout);
    if (console_on_terminal) Remember_Console(text, length);
    return;
  }
  std::fflush(stdout);
  Hide_Status();
  std::fwrite(text, 1, length, stdout);
  Remember_Console(text, length);
  Draw_Status();
}

void LinuxHost::PrintError(const std::string& line) {
  std::fflush(stdout);
  Hide_Status();
  std::fprintf(stderr, "korvald: %s\n", line.c_str());
  if (!status.empty()) {
    // The diagnostic ended its row; the status line goes below it.
    last_line.clear();
    Draw_Status();
  }
}

void LinuxHost::ShowStatus(const std::string& line) {
  if (status.empty()) console_on_terminal = isatty(STDOUT_FILENO) && isatty(STDERR_FILENO);
  std::fflush(stdout);
  Hide_Status();
  status = line;
  Draw_Status();
}
