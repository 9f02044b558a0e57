#include "povray/options.h"

#include <cctype>
#include <optional>

#include "platform/dos_path.h"
#include "povray/povray_log.h"
#include "util/numbers.h"

namespace korvald_povray {

namespace {

enum class Value {
  kNone,    // the letters alone
  kDigits,  // decimal digits, possibly none
  kSize,    // one or more decimal digits
  kNumber,  // an optional sign, digits and one optional point
  kAny,     // anything, possibly nothing
};

enum class Action {
  kDrop,
  kVerbose,
  kQuality,
  kWidth,
  kHeight,
  kClock,
  kInput,
  kOutput,
  kLibraryPath,
};

struct Rule {
  std::string_view letters;  // lower case, after the '+' or '-'
  Value value;
  Action action;
};

// The tokens that POV-Ray 3.7 would reject or read differently from the DOS
// renderer, and those whose values the adapter needs. Tokens that match no
// row ("+x", "-mb", "-A", "+A0.45", "+R2", a user's own options) are passed
// on unchanged: 3.7 reads them as the DOS renderer did.
constexpr Rule kRules[] = {
    // Continued trace: 3.7 would keep any existing output file, whatever its
    // length, and abort on a state file of another resolution. The adapter
    // always renders afresh into its own temporary file.
    {"c", Value::kNone, Action::kDrop},
    // "+v1": 3.7 knows verbose on or off only and rejects the digit.
    {"v", Value::kDigits, Action::kVerbose},
    // The DOS output buffer size; 3.7 rejects "-b16".
    {"b", Value::kDigits, Action::kDrop},
    // Quality: the sign did not matter to the DOS renderer.
    {"q", Value::kSize, Action::kQuality},
    // The picture is always an uncompressed 24-bit TGA: "+FT" is added.
    {"f", Value::kAny, Action::kDrop},
    // A preview display: "-D" is always added (without it 3.7 paints on the
    // terminal, or fails with no TERM).
    {"d", Value::kAny, Action::kDrop},
    // Only plain numbers: "+WT2" and "+HT..." are other 3.7 options.
    {"w", Value::kSize, Action::kWidth},
    {"h", Value::kSize, Action::kHeight},
    // The clock; "+KI", "+KF", "+KC" and the like are other 3.7 options.
    {"k", Value::kNumber, Action::kClock},
    {"i", Value::kAny, Action::kInput},
    {"o", Value::kAny, Action::kOutput},
    {"l", Value::kAny, Action::kLibraryPath},
};

bool IsDigits(std::string_view text) {
  for (const char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool IsNumber(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  bool digit = false;
  bool point = false;
  for (const char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

bool Fits(Value kind, std::string_view value) {
  switch (kind) {
    case Value::kNone:
      return value.empty();
    case Value::kDigits:
      return IsDigits(value);
    case Value::kSize:
      return !value.empty() && IsDigits(value);
    case Value::kNumber:
      return IsNumber(value);
    case Value::kAny:
      return true;
  }
  return false;
}

bool StartsWithNoCase(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != lower_prefix[i]) return false;
  return true;
}

bool HasDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         std::isalpha(static_cast<unsigned char>(path[0]));
}

// A DOS path ("C:\...") maps under the root; anything else is a host path
// already (a user's own folder) and stays as it is.
std::optional<std::string> HostPath(std::string_view root, std::string_view path,
                                    std::string_view option, std::string* error) {
  if (path.empty()) {
    *error = std::string(option) + " names no path";
    return std::nullopt;
  }
  if (!HasDrive(path)) return std::string(path);
  auto mapped = MapDosPath(root, path);
  if (!mapped)
    *error = std::string(option) + std::string(path) +
             ": not a path under drive C: (the KORVALD root)";
  return mapped;
}

// A size of the picture: the TGA header holds it in 16 bits.
bool ReadSize(std::string_view digits, long* size) {
  const auto value = korvald_util::ParseInteger<long>(digits, 1, 65535);
  if (value) *size = *value;
  return value.has_value();
}

// The picture's path below the root, as mapped. A picture the user placed
// outside the root is logged by its file name alone.
std::string PictureInRoot(std::string_view root, std::string_view picture) {
  std::string prefix(root.empty() ? "." : root);
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  if (prefix != "/") prefix += '/';
  const std::string_view file_name = picture.substr(picture.rfind('/') + 1);
  if (picture.substr(0, prefix.size()) != prefix) return std::string(file_name);
  const std::string_view below = picture.substr(prefix.size());
  // "LOG/BASE/../../x" would leave the log folder.
  for (std::size_t at = 0; at <= below.size();) {
    std::size_t end = below.find('/', at);
    if (end == std::string_view::npos) end = below.size();
    if (below.substr(at, end - at) == "..") return std::string(file_name);
    at = end + 1;
  }
  return std::string(below);
}

}  // namespace

std::string QuotedPathOption(std::string_view option, std::string_view path,
                             std::string* error) {
  if (path.find('"') != std::string_view::npos) {
    *error = std::string(path) + ": a path holding '\"' cannot be passed to POV-Ray";
    return {};
  }
  std::string text(option);
  text += '"';
  text += path;
  text += '"';
  return text;
}

std::vector<std::string> TranslateToken(std::string_view root, std::string_view token,
                                        RenderRequest* request, std::string* error) {
  if (token.size() < 2 || (token[0] != '+' && token[0] != '-')) return {std::string(token)};
  const char sign = token[0];
  const std::string_view body = token.substr(1);

  for (const Rule& rule : kRules) {
    if (!StartsWithNoCase(body, rule.letters)) continue;
    const std::string_view value = body.substr(rule.letters.size());
    if (!Fits(rule.value, value)) continue;

    switch (rule.action) {
      case Action::kDrop:
        return {};
      case Action::kVerbose:
        return {sign == '+' ? "+V" : "-V"};
      case Action::kQuality:
        return {"+Q" + std::string(value)};
      case Action::kWidth:
      case Action::kHeight: {
        long* size = rule.action == Action::kWidth ? &request->width : &request->height;
        if (!ReadSize(value, size)) {
          *error = std::string(token) + ": the picture size must be 1 to 65535";
          return {};
        }
        return {(rule.action == Action::kWidth ? "+W" : "+H") + std::to_string(*size)};
      }
      case Action::kClock:
        return {"+K" + std::string(value)};
      case Action::kInput:
      case Action::kOutput:
      case Action::kLibraryPath: {
        std::string_view path = value;
        // "+lLc:\art\pov\include\" in the program's option text: the option
        // letter doubled in front of a DOS path.
        if (rule.action == Action::kLibraryPath && path.size() > 1 &&
            (path[0] == 'L' || path[0] == 'l') && HasDrive(path.substr(1)))
          path.remove_prefix(1);
        const char letter =
            static_cast<char>(std::toupper(static_cast<unsigned char>(rule.letters[0])));
        auto host = HostPath(root, path, std::string{sign, letter}, error);
        if (!host) return {};
        std::string quoted = QuotedPathOption(std::string{'+', letter}, *host, error);
        if (quoted.empty()) return {};
        if (rule.action == Action::kOutput) {
          // The adapter names its own output file beside the picture.
          request->picture = std::move(*host);
          return {};
        }
        return {std::move(quoted)};
      }
    }
  }
  return {std::string(token)};
}

std::string TranslateRequest(std::string_view root, std::string_view povrayopt,
                             const std::vector<std::string>& arguments,
                             RenderRequest* request) {
  *request = RenderRequest{};
  std::vector<std::string> tokens;
  std::size_t at = 0;
  while (at < povrayopt.size()) {
    const std::size_t start = povrayopt.find_first_not_of(" \t\r\n", at);
    if (start == std::string_view::npos) break;
    std::size_t end = povrayopt.find_first_of(" \t\r\n", start);
    if (end == std::string_view::npos) end = povrayopt.size();
    tokens.emplace_back(povrayopt.substr(start, end - start));
    at = end;
  }
  // A blank argument says nothing.
  for (const std::string& argument : arguments)
    if (argument.find_first_not_of(" \t") != std::string::npos) tokens.push_back(argument);

  for (const std::string& token : tokens) {
    std::string error;
    std::vector<std::string> out = TranslateToken(root, token, request, &error);
    if (!error.empty()) return error;
    for (std::string& piece : out) request->arguments.push_back(std::move(piece));
  }

  if (request->picture.empty())
    return "no picture to write: neither POVRAYOPT nor the arguments hold \"+O\"";
  if (request->width == 0 || request->height == 0)
    return "no picture size: POVRAYOPT and the arguments must hold \"+W\" and \"+H\"";

  // Through the same mapping as the picture, so that a log folder the user
  // spelled in another case is the one used.
  const std::string log_in_root = PictureLogPath(PictureInRoot(root, request->picture));
  auto log = MapDosPath(root, "C:/" + log_in_root);
  if (!log || log->size() < log_in_root.size())
    return request->picture + ": no log path under the root for it";
  request->log_in_root = log->substr(log->size() - log_in_root.size());
  request->log = std::move(*log);
  return {};
}

}  // namespace korvald_povray
