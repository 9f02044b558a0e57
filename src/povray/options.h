// What the DOS renderer interface asks for, turned into a POV-Ray 3.7 command
// line: the option text of POVRAYOPT and the renderer's own arguments are
// read token by token through one table, and every DOS path in them is
// mapped under the KORVALD root.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvald_povray {

// The include folder of Debian's POV-Ray 3.7, named in the adapter's own ini
// file in place of any povray.ini.
inline constexpr std::string_view kStandardIncludePath = "/usr/share/povray-3.7/include";

struct RenderRequest {
  // POV-Ray's arguments in order, without argument 0 and without "+O": the
  // adapter names its own output file.
  std::vector<std::string> arguments;
  std::string picture;  // host path of the picture ("+O")
  // Host path of POV-Ray's log of the picture, in the log folder under the
  // root; `log_in_root` is its part from that folder on, whose folders the
  // adapter makes.
  std::string log;
  std::string log_in_root;
  long width = 0;       // "+W"
  long height = 0;      // "+H"
};

// How one token of the option text reads to POV-Ray 3.7. `root` is the host
// folder for drive C:. Returns the replacement tokens (none when the token is
// dropped). The picture of "+O" goes to `request` instead, and so do the
// sizes of "+W" and "+H", which POV-Ray gets too. On a token that cannot be
// used, returns nothing and sets `error`.
std::vector<std::string> TranslateToken(std::string_view root, std::string_view token,
                                        RenderRequest* request, std::string* error);

// Reads POVRAYOPT first and then the arguments (argument 0 excluded), so that
// the command line has the last word, as with the DOS renderer, and names the
// picture's log (see PictureLogPath) under the same root. Returns an
// empty string on success, otherwise why the request cannot be rendered.
std::string TranslateRequest(std::string_view root, std::string_view povrayopt,
                             const std::vector<std::string>& arguments,
                             RenderRequest* request);

// "+O" and the others take a path in double quotes: unquoted, POV-Ray splits
// a path at a blank and rejects one holding ';', '=' or '\''. A path holding
// '"' cannot be passed at all.
std::string QuotedPathOption(std::string_view option, std::string_view path,
                             std::string* error);

}  // namespace korvald_povray
