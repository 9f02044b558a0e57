// KORVALD_SBATCH_ARGS is read as a shell would split it, so users write it as
// they would on an sbatch command line, but its words go to sbatch directly.
#include <string>
#include <string_view>

#include "farm/shell_words.h"

namespace korvald_farm {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Characters a shell reads as operators; taken literally here they would
// give sbatch something other than what the user meant.
bool IsOperator(char c) {
  return c == '|' || c == '&' || c == ';' || c == '<' || c == '>' || c == '(' || c == ')';
}

std::string At(std::size_t index) { return "character " + std::to_string(index + 1); }

}  // namespace

WordsResult SplitShellWords(std::string_view text) {
  WordsResult result;
  std::string word;
  bool in_word = false;  // an empty pair of quotes is still a word
  std::size_t i = 0;
  auto finish_word = [&] {
    if (in_word) result.words.push_back(word);
    word.clear();
    in_word = false;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (IsBlank(c)) {
      finish_word();
      ++i;
    } else if (c == '#' && !in_word) {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (IsOperator(c)) {
      return {{}, std::string("unquoted '") + c + "' at " + At(i) +
                      ": quote it (these words never pass through a shell)"};
    } else if (c == '\\') {
      if (i + 1 == text.size()) {
        word += '\\';  // a shell keeps a backslash that ends the text
        in_word = true;
        ++i;
      } else if (text[i + 1] == '\n') {
        i += 2;  // line continuation
      } else {
        word += text[i + 1];
        in_word = true;
        i += 2;
      }
    } else if (c == '\'') {
      const std::size_t close = text.find('\'', i + 1);
      if (close == std::string_view::npos)
        return {{}, "unterminated single quote opened at " + At(i)};
      word.append(text.substr(i + 1, close - i - 1));
      in_word = true;
      i = close + 1;
    } else if (c == '"') {
      const std::size_t open = i++;
      in_word = true;
      for (;;) {
        if (i == text.size()) return {{}, "unterminated double quote opened at " + At(open)};
        const char inner = text[i];
        if (inner == '"') {
          ++i;
          break;
        }
        if (inner == '\\' && i + 1 < text.size()) {
          const char next = text[i + 1];
          if (next == '\n') {
            i += 2;
            continue;
          }
          if (next == '$' || next == '`' || next == '"' || next == '\\') {
            word += next;
            i += 2;
            continue;
          }
        }
        word += inner;
        ++i;
      }
    } else {
      word += c;
      in_word = true;
      ++i;
    }
  }
  finish_word();
  return result;
}

std::string QuoteForShell(std::string_view word) {
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyz"
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789_@%+=:,./-") == std::string_view::npos;
  if (plain) return std::string(word);
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

}  // namespace korvald_farm
