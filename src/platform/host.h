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

  // Opens an existing file for reading and writing, never creating or
  // truncating it. Returns a handle greater than 0, or -1.
  virtual int OpenExisting(const char* dos_path) = 0;

  // Writes `count` bytes at the handle's position. Returns the number of bytes
  // written, or -1; on a short or failed write `error` gets the reason.
  virtual long Write(int handle, const void* data, std::size_t count,
                     std::string* error) = 0;

  virtual void Close(int handle) = 0;

  // Puts "NAME=value" into the environment that later children inherit,
  // replacing an inherited entry of the same name.
  virtual void PutEnv(const char* entry) = 0;

  // Starts the program at a DOS path with the given argument list (NULL
  // terminated, argument 0 included) and waits for it. Returns 0 only when
  // the program ran and exited normally with code 0.
  virtual int SpawnWait(const char* dos_program, const char* const argv[]) = 0;

  // True when a key is waiting; the key is not taken.
  virtual bool KeyWaiting() = 0;

  // Console output, byte for byte.
  virtual void Print(const char* text, std::size_t length) = 0;

  // Diagnostics that are not part of the console protocol.
  virtual void PrintError(const std::string& line) = 0;
};

// The host that the program's functions use; set once by main (or a test).
Host& CurrentHost();
void SetCurrentHost(Host* host);
