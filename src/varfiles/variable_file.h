// The writer of the variable files in the project folder: each frame's header
// and declaration blocks are written over the head of an existing file, and
// every byte behind the written region stays as it was.
#pragma once

// Closes the variable file that is open, opens "C:\BASE\QTX\<Name>" (never
// creating or truncating it) and writes the frame header at its start. A
// missing file leaves PM.Handle at -1 and its writes are dropped without a
// word. An entry that is there but is no ordinary file, a symbolic link, a
// file that refuses writing or a name that several files match without
// regard to case is named on standard error and fails the frame.
//
// A file that does not start with a head written before keeps its scene
// code: its writes may fall only on comment lines, blank lines and
// "#declare" lines of the file as it was opened. The first write that would
// cover another line is dropped with all that follow it, and the file is
// named, with that line, when it is closed.
void Start_with_File(const char* Name);

// Formats a declaration block into PM.Buffer, stores its length in
// PM.Buffer_len and writes it to PM.Handle, right behind what was written
// before.
void Write_Block(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Closes the open variable file, if any, naming it first when the head
// was kept out of it.
void Close_Variable_File();
