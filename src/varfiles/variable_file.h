// The writer of the variable files in the project folder: each frame's header
// and declaration blocks are written over the head of an existing file, and
// every byte behind the written region stays as it was.
#pragma once

#include <string>
#include <vector>

// Closes the variable file that is open (writing its region, see below),
// opens "C:\BASE\QTX\<Name>" (never creating or truncating it) and takes
// the frame header as the start of the file's new head. A missing file
// leaves PM.Handle at -1 and its writes are dropped without a word. An entry
// that is there but is no ordinary file, a symbolic link, a file with more
// than one hard link, a file that refuses writing or a name that several
// files match without regard to case is named on standard error and fails
// the frame.
//
// Everything the frame writes to the file is gathered in memory and written
// when the file is closed, as one region over the file's first bytes, or not
// at all. A file that does not start with a head written before keeps its
// scene code: the region may fall only on comment lines, blank lines and
// "#declare" lines of the file as it was opened. Otherwise, or when the
// region is longer than a frame may write, no byte of the file changes and
// the file is named, with the line it would have covered.
void Start_with_File(const char* Name);

// Formats a declaration block into PM.Buffer, stores its length in
// PM.Buffer_len and adds it to the open file's region, right behind what
// was written before. A block that does not fit its buffer is named and
// keeps the whole file as it was.
void Write_Block(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes the open file's region, as Start_with_File tells, and closes the
// file. Every refused or short write is named on standard error and kept in
// PM.Write_Failure.
void Close_Variable_File();

// What a frame's script asks to write to one variable file: the frame
// header and the blocks, in order, byte for byte.
struct Written_Head {
  std::string Name;   // as the script names the file
  std::string Bytes;
};

// Gathers, from now on, every file's header and blocks into `into` (which
// is emptied), one entry per Start_with_File, whether or not the file is
// there and whether or not writes are switched on; nullptr stops. A render
// record fingerprints a frame by what its script wrote, and a complete
// frame by what its script would write.
void Capture_Variable_File_Heads(std::vector<Written_Head>* into);
