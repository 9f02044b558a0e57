// Shell-quoted settings split into words without a shell, and words quoted
// back for the task command that sbatch's --wrap carries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvald_farm {

struct WordsResult {
  std::vector<std::string> words;
  std::string error;  // empty on success
};

// Splits the text into words as a POSIX shell does: blanks separate words;
// single quotes keep everything; double quotes keep everything but a
// backslash before $ ` " \ or a newline; an unquoted backslash keeps the next
// character. Nothing is expanded, and nothing is ever run. An unterminated
// quote, or an unquoted operator character (| & ; < > ( )) that a shell would
// have read as something else, is an error.
WordsResult SplitShellWords(std::string_view text);

// One word quoted so that a POSIX shell reads it back unchanged.
std::string QuoteForShell(std::string_view word);

}  // namespace korvald_farm
