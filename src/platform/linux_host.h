// The real host: Linux files, environment, processes and terminal, with the
// DOS paths of the program mapped under the KORVALD root.
#pragma once

#include <string>

#include "platform/host.h"

class LinuxHost : public Host {
 public:
  LinuxHost();

  int FindFirst(const char* dos_path, ffblk* block, int attrib) override;
  using Host::OpenExisting;
  int OpenExisting(const char* dos_path, std::string* refusal) override;
  long ReadHead(int handle, void* out, std::size_t capacity,
                std::string* error) override;
  long WriteAt(int handle, long offset, const void* data, std::size_t count,
               std::string* error) override;
  void Close(int handle) override;
  void PutEnv(const char* entry) override;
  bool KeyWaiting() override;
  void Print(const char* text, std::size_t length) override;
  void PrintError(const std::string& line) override;
  void TakeKeys() override;
  void TakeKey() override;
  void ShowStatus(const std::string& line) override;
  bool LockRoot(std::string* why) override;
  std::string RootFolder() override;
  bool ErrorsOnTerminal() override;

 private:
  std::string root_;
};

// When standard input is a terminal, switches it to single-key input without
// echo for the rest of the run, and restores it on every way out: a normal
// end, SIGINT, SIGTERM, SIGHUP and crash signals.
void Enter_Key_Mode();
