// The writer of the variable files in the project folder: each frame's header
// and declaration blocks are written over the head of an existing file, and
// every byte behind the written region stays as it was.
#pragma once

// Closes the variable file that is open, opens "C:\BASE\QTX\<Name>" (never
// creating or truncating it) and writes the frame header at its start. A file
// that cannot be opened leaves PM.Handle at -1 and its writes are dropped.
void Start_with_File(const char* Name);

// Formats a declaration block into PM.Buffer, stores its length in
// PM.Buffer_len and writes it to PM.Handle, right behind what was written
// before.
void Write_Block(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Closes the open variable file, if any.
void Close_Variable_File();
