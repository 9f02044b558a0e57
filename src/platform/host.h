// The services KORVALD takes from the operating system, behind one small
// interface: the program runs against the real Linux host, the tests against
// an in-memory fake that records every call.
#pragma once

#include <cstddef>
#include <string>

// Attribute masks of the find-first lookup.
enum { FA_NORMAL = 0x00, FA_DIREC = 0x10 };

// The block that find-first fills. Only ff_fsize is read by the program; it is
// 64 bits wide so that a picture beyond 4 GiB cannot wrap into a false match.
struct ffblk {
  char ff_reserved[21];
  char ff_attrib;
  unsigned short ff_ftime;
  unsigned short ff_fdate;
  long ff_fsize;
  char ff_name[13];
};

class Host {
 public:
  virtual ~Host() = default;

  // Looks a DOS path up. Mask FA_NORMAL finds ordinary files only, FA_DIREC
  // finds folders and ordinary files. Returns 0 and fills `block` when found,
  // -1 otherwise.
  virtual int FindFirst(const char* dos_path, ffblk* block, int attrib) = 0;

  // Opens an existing ordinary file for reading and writing, never creating
  // or truncating it, never following a symbolic link and never waiting for
  // a peer (a FIFO would hang the run). Returns a handle greater than 0, or
  // -1. On -1, `refusal` (when given) is empty if the file does not exist,
  // and otherwise says why an existing entry is not opened: a folder, FIFO,
  // device, socket or symbolic link; a file with more than one hard link,
  // whose other names (perhaps outside the root) would change with it; no
  // write permission or a read-only mount; or a name that several files in
  // the folder match without regard to case, so that the renderer might read
  // another file than the one written.
  virtual int OpenExisting(const char* dos_path, std::string* refusal) = 0;
  int OpenExisting(const char* dos_path) { return OpenExisting(dos_path, nullptr); }

  // Reads up to `capacity` bytes from the start of an open file into `out`,
  // leaving the handle's position where it is. Returns the number of bytes
  // read, less than `capacity` only when the file is shorter, or -1 with the
  // reason in `error`.
  virtual long ReadHead(int handle, void* out, std::size_t capacity,
                        std::string* error) = 0;

  // Writes `count` bytes at byte `offset` of the file, leaving the handle's
  // position alone. Returns the number of bytes written, or -1; on a short
  // or failed write `error` gets the reason.
  virtual long WriteAt(int handle, long offset, const void* data, std::size_t count,
                       std::string* error) = 0;

  virtual void Close(int handle) = 0;

  // Puts "NAME=value" into the environment that later children inherit,
  // replacing an inherited entry of the same name.
  virtual void PutEnv(const char* entry) = 0;

  // True when a key is waiting; the key is not taken.
  virtual bool KeyWaiting() = 0;

  // Takes the keys that are waiting, so that they do not reach whoever
  // reads the terminal next (or so that a further press can be told).
  virtual void TakeKeys() {}
  // Takes one waiting key: a further press can then be told apart.
  virtual void TakeKey() {}

  // Console output, byte for byte.
  virtual void Print(const char* text, std::size_t length) = 0;

  // Diagnostics that are not part of the console protocol.
  virtual void PrintError(const std::string& line) = 0;

  // Takes the lock that keeps other runs off this root for the rest of the
  // run. False, with the reason in `why`, when another run holds it.
  virtual bool LockRoot(std::string* why) {
    (void)why;
    return true;
  }

  // The folder of drive C: as an absolute host path ("" when there is none),
  // under which snapshots and logs are kept.
  virtual std::string RootFolder() { return {}; }

  // Whether diagnostics reach a terminal (where a status line can be kept).
  virtual bool ErrorsOnTerminal() { return false; }

  // A status line kept on the terminal below the console and out of its
  // way; an empty line takes it away. Hosts without a terminal ignore it.
  virtual void ShowStatus(const std::string& line) { (void)line; }
};

// The host that the program's functions use; set once by main (or a test).
Host& CurrentHost();
void SetCurrentHost(Host* host);
