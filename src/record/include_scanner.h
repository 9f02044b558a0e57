// The files a POV-Ray scene or include file names in its #include
// directives. A pure function of the file's text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Include_Scan {
  // Every name given as a plain string literal, in the order they stand,
  // with \" read as a quote (POV-Ray keeps other backslashes as they are).
  std::vector<std::string> Names;
  // True when some #include takes anything else: an identifier, concat(),
  // str(), a macro's parameter. Which file it reads is known only when the
  // scene is parsed, so the scene may read any file of the project folder.
  bool Computed = false;
};

// Reads the text as POV-Ray's tokenizer does: "//" comments run to the line
// end, "/* */" comments nest and ignore everything but "/*" and "*/", string
// literals run to the next quote not escaped by a backslash. A directive may
// stand anywhere, several on one line, with blanks and comments between "#"
// and "include" and after it. Directives inside #if branches or macros are
// counted whether or not the parser takes them: reading a file too many
// costs at most a needless render.
Include_Scan Scan_Includes(std::string_view text);
