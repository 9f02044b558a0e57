// An in-memory host for the tests: DOS paths name files and folders of a
// small virtual drive C:, matched without regard to case; every spawn, key
// poll and console byte is recorded.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/command_runner.h"
#include "platform/host.h"

// It is the command runner too: a started renderer ends when the test says,
// by default the earliest started first.
class FakeHost : public Host, public Command_Runner {
 public:
  struct Spawn {
    std::string program;
    std::vector<std::string> arguments;  // argument 0 included
    std::string povrayopt;
  };

  FakeHost();
  ~FakeHost() override;

  // The virtual drive.
  void AddFolder(const std::string& dos_path);
  void AddFile(const std::string& dos_path, const std::string& content);
  bool Exists(const std::string& dos_path) const;
  std::string Content(const std::string& dos_path) const;

  // Entries that OpenExisting refuses, with the reasons the real host gives:
  // what is no ordinary file (a symbolic link is one whatever it points to),
  // a file without write permission, and files whose names differ only in
  // case (the fake drive keeps one content for all of them).
  enum class Odd_Kind { Fifo, Device, Socket, Symbolic_Link };
  void AddOddEntry(const std::string& dos_path, Odd_Kind kind);
  void MakeReadOnly(const std::string& dos_path);
  void AddCaseTwins(const std::string& folder, const std::vector<std::string>& names);

  // The project layout: C:\BASE\QTX with the given sources and the
  // renderer C:\ART\POV\POVRAY.EXE; the target folders of `width` for the
  // given scenes.
  void AddProject(const std::vector<std::string>& sources);
  void AddTargets(int width, const std::vector<std::string>& scenes);

  int FindFirst(const char* dos_path, ffblk* block, int attrib) override;
  using Host::OpenExisting;
  int OpenExisting(const char* dos_path, std::string* refusal) override;
  long ReadHead(int handle, void* out, std::size_t capacity, std::string* error) override;
  long WriteAt(int handle, long offset, const void* data, std::size_t count,
               std::string* error) override;
  void Close(int handle) override;
  void PutEnv(const char* entry) override;
  void SetParallelism(int commands) override { parallelism = commands; }
  bool CanRunMore() const override { return static_cast<int>(running.size()) < parallelism; }
  int Running() const override { return static_cast<int>(running.size()); }
  bool StartCommand(int token, const Command_Request& request, Command_End* end) override;
  bool WaitForCommand(Command_End* end, int timeout_ms) override;
  void CancelAll() override;
  std::string HostPath(const char* dos_path) override { return std::string("/fake/") + dos_path; }
  bool KeyWaiting() override;
  void Print(const char* text, std::size_t length) override;
  void PrintError(const std::string& line) override;
  void ShowStatus(const std::string& line) override { status_lines.push_back(line); }

  // What the renderer does: by default it writes a picture of
  // `picture_size` bytes to its "+O" path and exits with `renderer_exit`.
  long picture_size = 57618;
  int renderer_exit = 0;
  // Called at each spawn, before the picture is written (to look at the
  // variable files as the renderer sees them).
  std::function<void(const Spawn&)> on_spawn;
  // A write to a file of this name (upper case) stops after this many bytes.
  std::string short_write_file;
  long short_write_limit = 0;
  int writes = 0;  // calls of WriteAt on an open file

  // Key polls answer from this list; when it is used up, no key.
  std::vector<bool> keys;
  int key_polls = 0;

  std::string console;
  std::vector<std::string> errors;
  std::vector<std::string> status_lines;  // each line the status line showed
  std::vector<Spawn> spawns;
  // The renders in flight, as indexes into `spawns`, with their tokens.
  struct Running_Render {
    int token;
    std::size_t spawn;
  };
  std::vector<Running_Render> running;
  int parallelism = 1;
  // Picks which render in flight ends next (an index into `running`).
  std::function<std::size_t(const std::vector<Running_Render>&)> finish_next;
  bool cancelled = false;
  std::vector<std::string> opened;  // DOS paths, in order
  int open_files = 0;
  int max_open_files = 0;
  std::string environment;  // the last POVRAYOPT entry put

 private:
  struct OpenFile {
    std::string key;
  };
  std::map<std::string, std::string> files_;
  std::set<std::string> folders_;
  std::map<std::string, std::string> refusals_;  // key: why it is not opened
  std::map<int, OpenFile> handles_;
  int next_handle_ = 5;
};

// The picture path C:\BASE<width>\<scene>\<scene><frame>.TGA.
std::string Picture_Path(int width, const std::string& scene, int frame);
