// The picture check: what POV-Ray wrote must be an uncompressed 24-bit TGA of
// the requested size before it may stand at the picture path, where the
// program counts any file of exactly 18 + 3 x width x height bytes as done.
#pragma once

#include <cstdint>
#include <string>

namespace korvald_povray {

inline constexpr std::int64_t kTgaHeaderSize = 18;

// 18 + 3 x width x height: the size of a plain TGA of that many pixels.
std::int64_t PlainTgaSize(long width, long height);

// Empty when the file at `path` is a well-formed uncompressed 24-bit TGA of
// width x height with no image ID, whose pixels may be followed by nothing
// or by a TGA 2.0 extension area and footer; otherwise why not.
std::string CheckTgaFile(const std::string& path, long width, long height);

// Cuts a file that passed the check to its plain TGA bytes (header and
// pixels) and makes them durable. Empty on success, otherwise why not.
std::string CutTgaFile(const std::string& path, long width, long height);

}  // namespace korvald_povray
