// XXH3-128 of files, kept in memory for the life of the process and keyed by
// what stat says of each file (device, inode, size, modification time in
// nanoseconds), as git's index and ccache do: a large file that has not
// changed is not read again.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "record/hash128.h"
#include "record/include_scanner.h"

struct File_Hash_Result {
  Hash128 Hash;
  std::string error;  // "open(path): reason" and the like; "" when hashed
};

struct File_Includes_Result {
  Hash128 Hash;
  Include_Scan Includes;
  std::string error;
};

// What a file is known by: the same device, inode, size and modification
// time is taken to mean the same bytes.
struct File_Identity {
  std::uint64_t Device = 0, Inode = 0, Size = 0;
  std::int64_t Mtime_Ns = 0;
  bool operator==(const File_Identity&) const = default;
};

class File_Hash_Cache {
 public:
  // A file changed less than this long before it was read may change again
  // within the same timestamp without changing size or time: its hash is
  // not kept (git calls such an entry "racily clean").
  static constexpr std::int64_t Racy_Margin_Ns = 2'000'000'000;

  // The hash of the file's bytes (a symbolic link is followed).
  File_Hash_Result Hash(const std::string& path);
  // The same, with the #include directives of the file's text.
  File_Includes_Result Hash_And_Includes(const std::string& path);

  // How many times a file's bytes were read, for tests and benchmarks.
  std::uint64_t Reads() const { return reads_; }

 private:
  struct Entry {
    File_Identity Id;
    Hash128 Hash;
    bool Scanned = false;
    Include_Scan Includes;
  };

  // Reads the file; `text` gets its bytes when asked for.
  File_Includes_Result Read(const std::string& path, bool scan);

  std::unordered_map<std::string, Entry> entries_;
  std::uint64_t reads_ = 0;
};
