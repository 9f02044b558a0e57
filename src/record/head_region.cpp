#include "record/head_region.h"

#include <cstring>
#include <string_view>

namespace {

enum class Line_Kind { Blank, Comment, Code };

// The line without its end ("\n" or "\r\n").
std::string_view Content(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string_view Without_Indent(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

Line_Kind Kind(std::string_view line) {
  const std::string_view content = Without_Indent(Content(line));
  if (content.empty()) return Line_Kind::Blank;
  if (content.substr(0, 2) == "//") return Line_Kind::Comment;
  return Line_Kind::Code;
}

bool Is_Digit(char c) { return c >= '0' && c <= '9'; }

bool Same_Code_Line(std::string_view shape_line, std::string_view text_line) {
  shape_line = Content(shape_line);
  text_line = Content(text_line);
  if (Without_Indent(shape_line).substr(0, 8) == "#declare") {
    const std::size_t equals = shape_line.find('=');
    const std::size_t name_end = equals == std::string_view::npos ? shape_line.size() : equals + 1;
    return text_line.substr(0, name_end) == shape_line.substr(0, name_end);
  }
  if (shape_line.size() != text_line.size()) return false;
  for (std::size_t i = 0; i < shape_line.size(); ++i) {
    if (Is_Digit(shape_line[i]) && Is_Digit(text_line[i])) continue;
    if (shape_line[i] != text_line[i]) return false;
  }
  return true;
}

// The line starting at `at`, with its "\n" when it has one.
std::string_view Line_At(std::string_view text, std::size_t at) {
  const std::size_t end = text.find('\n', at);
  return text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at + 1);
}

}  // namespace

std::size_t Head_Region_Length(std::string_view text, std::string_view shape) {
  std::size_t shape_at = 0, text_at = 0;
  while (shape_at < shape.size()) {
    const std::string_view shape_line = Line_At(shape, shape_at);
    const std::string_view text_line = Line_At(text, text_at);
    const bool last = shape_line.back() != '\n';
    if (last) {
      // The head stops inside this line: the writer's last bytes stand
      // there as written, and when they open a comment the rest of the
      // line, whatever an earlier head or the file left there, goes with it.
      if (text.substr(text_at, shape_line.size()) != shape_line) return 0;
      if (Kind(shape_line) == Line_Kind::Comment) return text_at + text_line.size();
      return text_at + shape_line.size();
    }
    if (text_line.empty() || text_line.back() != '\n') return 0;
    const Line_Kind kind = Kind(shape_line);
    if (Kind(text_line) != kind) return 0;
    if (kind == Line_Kind::Code && !Same_Code_Line(shape_line, text_line)) return 0;
    shape_at += shape_line.size();
    text_at += text_line.size();
  }
  return text_at;
}

// Mirrors Head_Region_Length and Same_Code_Line: whatever they compare is
// in the key, whole, and nothing else. One pass over the shape: a report
// takes a key for every file of every frame.
std::string Head_Shape_Key(std::string_view shape) {
  std::string key;
  key.reserve(shape.size() + 64);
  const char* at = shape.data();
  const char* const end = at + shape.size();
  while (at < end) {
    const char* const newline = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    if (newline == nullptr) {
      key += 'L';
      key.append(at, static_cast<std::size_t>(end - at));
      break;
    }
    const char* content_end = newline;
    if (content_end > at && content_end[-1] == '\r') --content_end;
    const char* text = at;
    while (text < content_end && (*text == ' ' || *text == '\t')) ++text;
    const std::size_t text_length = static_cast<std::size_t>(content_end - text);
    if (text_length == 0) {
      key.append("B\n", 2);
    } else if (text_length >= 2 && text[0] == '/' && text[1] == '/') {
      key.append("C\n", 2);
    } else if (text_length >= 8 && std::memcmp(text, "#declare", 8) == 0) {
      const void* equals = std::memchr(at, '=', static_cast<std::size_t>(content_end - at));
      const char* name_end = equals == nullptr ? content_end : static_cast<const char*>(equals) + 1;
      key.append("KD", 2);
      key.append(at, static_cast<std::size_t>(name_end - at));
      key += '\n';
    } else {
      key += 'K';
      for (const char* c = at; c < content_end; ++c) key += Is_Digit(*c) ? '0' : *c;
      key += '\n';
    }
    at = newline + 1;
  }
  return key;
}

std::size_t Variable_File_Body_Offset(std::string_view text, std::string_view shape) {
  std::size_t at = Head_Region_Length(text, shape);
  while (at < text.size()) {
    const std::string_view line = Line_At(text, at);
    if (Kind(line) == Line_Kind::Code) break;
    at += line.size();
  }
  return at;
}
