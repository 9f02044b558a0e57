// The head that scene scripts write over the start of a variable file: the
// frame header and the declaration blocks, rewritten in place for each
// frame, every byte behind them left as it was. A frame's inputs take the
// head from what its script writes; the rest of the file is what counts of
// the file itself.
//
// Where a head ends cannot be read from the text alone. Blocks hold comment
// lines, blank lines and code lines, and end with "// " so that the rest of
// the line where they stop becomes a comment; the lines behind a head are
// whatever the file held there: the rest of its reserved comment lines, or
// "#declare" lines that a file without a reserved head keeps behind the
// written region, which the renderer does read. So
//
//   header, "#declare A = 1", blank, "// " + residue, "#declare B = 2", ...
//
// is a one-block head followed by the file's own "#declare B", or a head of
// two blocks of which B is the second: the same bytes either way. What does
// tell is the shape of a head the same writer writes: a frame's header and
// blocks have the same lines whatever the values (names, seconds and
// numbers never hold a line break), so a head left by any frame, of any
// scene, ends after as many lines as the head this frame's script writes
// to the same file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The length of the head at the start of `text` that a frame left, given
// `shape`, a head the same writer writes (any frame's). Line for line the
// text must have a line of the same kind: blank for blank, a comment for a
// comment, a "#declare" of the same name up to its "=", any other code line
// equal but for its digits. A shape that ends in a comment's start ("// ")
// takes the rest of that line in the text with it. 0 when the text does not
// start with a head of that shape (a file no frame wrote, or an empty shape).
std::size_t Head_Region_Length(std::string_view text, std::string_view shape);

// Where the bytes of a variable file that count for the scenes that read it
// begin: behind the head region and behind the comment lines and blank lines
// that follow it, which can change no picture. A file no frame has written
// yet and the same file with a head therefore give the same bytes when its
// reserved head is made of comment lines.
std::size_t Variable_File_Body_Offset(std::string_view text, std::string_view shape);

// What of a shape Head_Region_Length looks at: the kind of each line, the
// name of each "#declare", every other code line with its digits as zeros,
// and the last line when it has no end. Shapes with the same key give the
// same region on every text, so that a report that reads one file for
// thousands of frames finds each frame's region once per kind of head.
std::string Head_Shape_Key(std::string_view shape);
