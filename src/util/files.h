// Whole files and folders, with errors as values ("open(path): reason").
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace korvald_util {

// The whole content of a file.
Result<std::string> ReadFile(const std::string& path);

enum class Sync { No, ToDisk };

// Creates the file or empties it (mode 0644 before the umask) and writes
// `bytes`; with Sync::ToDisk they are on the disk before it returns, as
// before a rename that others rely on. A failed write leaves what was
// written so far. Never for variable files: those are rewritten in place.
Result<void> WriteFile(const std::string& path, std::string_view bytes, Sync sync = Sync::No);

// Makes `folder` and each missing folder above it, as `mkdir -p` (0755
// before the umask). Folders that are there already are fine; anything else
// in the way is an error ("mkdir(path): File exists").
Result<void> MakeFolders(const std::string& folder);

// Makes the folder that `file` would be in, and the missing ones above it.
Result<void> MakeFoldersFor(const std::string& file);

// Which file stands at `path` now (a symbolic link followed): its device,
// inode, size and modification time as one text; "" when nothing does. A
// file replaced by a rename onto its name gets another.
std::string FileIdentity(const std::string& path);

}  // namespace korvald_util
