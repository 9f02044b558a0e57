// KORVALD_SBATCH_ARGS split as a shell splits words, without a shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "farm/shell_words.h"

namespace {

using korvald_farm::QuoteForShell;
using korvald_farm::SplitShellWords;
using Words = std::vector<std::string>;

struct SplitCase {
  std::string text;
  Words words;
};

TEST(FarmShellWords, SplitsAsAPosixShellDoes) {
  const std::vector<SplitCase> cases = {
      {"", {}},
      {" \t\n ", {}},
      {"  --partition=render\t-t 10\n--mem 2G  ", {"--partition=render", "-t", "10", "--mem", "2G"}},
      {"--comment='two  words'", {"--comment=two  words"}},
      {"'it'\\''s'", {"it's"}},
      {"'a\\b \"c\"'", {"a\\b \"c\""}},
      // In double quotes a backslash escapes only $ ` " \ and the newline.
      {"\"a \\\"b\\\" \\$HOME \\` \\\\ \\x\"", {"a \"b\" $HOME ` \\ \\x"}},
      {"a\\ b c\\\\d \\'e", {"a b", "c\\d", "'e"}},
      {"'' \"\" x''", {"", "", "x"}},
      {"x'y'\"z\"w", {"xyzw"}},
      // Nothing is expanded.
      {"$HOME `id` * ~ {a,b}", {"$HOME", "`id`", "*", "~", "{a,b}"}},
      {"--mem 2G \\\n  --time 5", {"--mem", "2G", "--time", "5"}},
      {"a\\\nb \"c\\\nd\"", {"ab", "cd"}},
      {"# a comment\n--x # another\n#", {"--x"}},
      {"a#b", {"a#b"}},
      {"\"a;b|c\" d\\&e '(f)'", {"a;b|c", "d&e", "(f)"}},
      {"ends\\", {"ends\\"}},
  };
  for (const SplitCase& c : cases) {
    const auto result = SplitShellWords(c.text);
    EXPECT_EQ(result.error, "") << c.text;
    EXPECT_EQ(result.words, c.words) << c.text;
  }
}

TEST(FarmShellWords, UnterminatedQuotesAndOperatorsAreErrors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--comment='oops", "unterminated single quote opened at character 11"},
      {"a \"b", "unterminated double quote opened at character 3"},
      {"\"a\\\"", "unterminated double quote opened at character 1"},
      {"'a\"' \"b'", "unterminated double quote opened at character 6"},
      {"--x; rm -rf /", "unquoted ';' at character 4: quote it (these words never pass through a shell)"},
      {"a|b", "unquoted '|' at character 2: quote it (these words never pass through a shell)"},
      {"a >log", "unquoted '>' at character 3: quote it (these words never pass through a shell)"},
      {"x &", "unquoted '&' at character 3: quote it (these words never pass through a shell)"},
  };
  for (const auto& [text, message] : cases) {
    const auto result = SplitShellWords(text);
    EXPECT_EQ(result.error, message) << text;
    EXPECT_EQ(result.words, Words{}) << text;
  }
}

TEST(FarmShellWords, QuotedWordsSplitBackUnchanged) {
  EXPECT_EQ(QuoteForShell("/opt/korvald-1.0/bin/korvald"), "/opt/korvald-1.0/bin/korvald");
  EXPECT_EQ(QuoteForShell(""), "''");
  EXPECT_EQ(QuoteForShell("it's"), "'it'\\''s'");
  EXPECT_EQ(QuoteForShell("a b"), "'a b'");

  const Words words = {"", "plain", "two words", "it's", "$HOME", "`id`", "a\\b", "\"q\"",
                       "semi;colon", "new\nline", "*", "~user", "#hash", "'", "''", "tab\there"};
  std::string line;
  for (const std::string& word : words) line += QuoteForShell(word) + " ";
  const auto result = SplitShellWords(line);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.words, words);
}

}  // namespace
