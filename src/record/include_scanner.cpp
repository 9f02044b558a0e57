#include "record/include_scanner.h"

namespace {

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  Include_Scan Run() {
    while (at_ < text_.size()) {
      // Only a quote, a slash or a hash starts anything the scan looks at;
      // the bytes between are passed in one tight loop.
      while (at_ < text_.size() && text_[at_] != '"' && text_[at_] != '/' && text_[at_] != '#') ++at_;
      if (at_ == text_.size()) break;
      const char c = text_[at_];
      if (c == '"') {
        Skip_String();
      } else if (Starts("//") || Starts("/*")) {
        Skip_Comment();
      } else if (c == '#') {
        ++at_;
        Directive();
      } else {
        ++at_;
      }
    }
    return std::move(scan_);
  }

 private:
  bool Starts(std::string_view what) const { return text_.substr(at_, what.size()) == what; }

  static bool Is_Word_Char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }

  // At "//" or "/*".
  void Skip_Comment() {
    if (Starts("//")) {
      const std::size_t end = text_.find('\n', at_);
      at_ = end == std::string_view::npos ? text_.size() : end;
      return;
    }
    at_ += 2;
    int depth = 1;
    while (at_ < text_.size() && depth > 0) {
      if (Starts("*/")) {
        --depth;
        at_ += 2;
      } else if (Starts("/*")) {
        ++depth;
        at_ += 2;
      } else {
        ++at_;
      }
    }
  }

  // Blanks and comments, as the tokenizer skips them between tokens.
  void Skip_Blanks() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
        ++at_;
      } else if (Starts("//") || Starts("/*")) {
        Skip_Comment();
      } else {
        return;
      }
    }
  }

  // At the opening quote; returns the literal's text.
  std::string Skip_String() {
    std::string value;
    ++at_;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') break;
      if (c == '\\' && at_ < text_.size()) {
        const char next = text_[at_++];
        if (next != '"') value += '\\';
        value += next;
        continue;
      }
      value += c;
    }
    return value;
  }

  // Just behind a "#".
  void Directive() {
    Skip_Blanks();
    const std::size_t word = at_;
    while (at_ < text_.size() && Is_Word_Char(text_[at_])) ++at_;
    if (text_.substr(word, at_ - word) != "include") return;
    Skip_Blanks();
    if (at_ < text_.size() && text_[at_] == '"')
      scan_.Names.push_back(Skip_String());
    else
      scan_.Computed = true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  Include_Scan scan_;
};

}  // namespace

Include_Scan Scan_Includes(std::string_view text) { return Scanner(text).Run(); }
