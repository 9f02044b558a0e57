// Where the program's DOS paths live on this host. Drive C: is the folder
// named by KORVALD_ROOT (the working directory when it is unset); every
// component is matched without regard to letter case, as DOS does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The host folder that stands for drive C:.
std::string KorvaldRoot();

// Maps "C:\BASE\QTX\day1_.pov" to a path under `root`. Each component takes
// the name that exists with exactly that spelling, else the first (in byte
// order) of the names that match it without regard to case, else the
// spelling as written, so that a file created later gets the program's name.
// A path on another drive, or one with a ".." component, maps to nothing.
std::optional<std::string> MapDosPath(std::string_view root,
                                      std::string_view dos_path);

// The names in the folder of `host_path` that equal its last component
// without regard to case, in byte order; empty when the folder cannot be
// read. Two or more mean that the DOS name stands for several files.
std::vector<std::string> CaseVariants(const std::string& host_path);

// How many folder listings the mapping has read since the program started;
// an exactly spelled name must never need one.
long DirectoryScanCount();
