// The #include directives of scene text, read as POV-Ray's tokenizer reads
// comments and strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/include_scanner.h"

namespace {

struct Case {
  const char* what;
  std::string text;
  std::vector<std::string> names;
  bool computed;
};

TEST(IncludeScanner, FindsLiteralIncludesAndComputedOnes) {
  const Case cases[] = {
      {"one directive", "#include \"a.inc\"\n", {"a.inc"}, false},
      {"behind #version on its line", "#version 3.1; #include \"nature.inc\"\r\n", {"nature.inc"}, false},
      {"several on one line", "#version 3.1; #include \"a.inc\" #include \"b.inc\" sphere{0,1}",
       {"a.inc", "b.inc"}, false},
      {"no blank before the quote", "#declare Include_Count = 1; #include\"x.inc\"", {"x.inc"}, false},
      {"blanks and a comment inside the directive", "#  include /* which */\r\n  \"a.inc\"", {"a.inc"}, false},
      {"line comment", "// #include \"x.inc\"\r\n#include \"y.inc\"", {"y.inc"}, false},
      {"line comment behind code", "sphere{0,1} // #include \"x.inc\"\n#include \"y.inc\"", {"y.inc"}, false},
      {"block comment", "/* #include \"x.inc\"\n */ #include \"y.inc\"", {"y.inc"}, false},
      {"nested block comments", "/* a /* b */ #include \"x.inc\" */ #include \"y.inc\"", {"y.inc"}, false},
      {"// inside a block comment ends nothing", "/* // */ #include \"y.inc\"", {"y.inc"}, false},
      {"unclosed block comment", "/* #include \"x.inc\"", {}, false},
      {"inside a string", "#declare S = \"#include \\\"x.inc\\\"\"; #include \"y.inc\"", {"y.inc"}, false},
      {"string over a line end", "#declare S = \"a\n#include \\\"x.inc\\\"\n\"; #include \"y.inc\"", {"y.inc"}, false},
      {"a comment opener inside a string", "#declare S = \"/*\"; #include \"y.inc\" // */", {"y.inc"}, false},
      {"escaped quote in the name, other backslashes kept", "#include \"we\\\"ird\\x.inc\"",
       {"we\"ird\\x.inc"}, false},
      {"other directives only", "#declare A = 1; #ifdef (include_me) #end #includes", {}, false},
      {"concat", "#include concat(\"a\", S, \".inc\")", {}, true},
      {"an identifier", "#declare F = \"a.inc\"\n#include F", {}, true},
      {"a macro's parameter beside a literal", "#macro Load(N) #include N #end #include \"b.inc\"",
       {"b.inc"}, true},
      {"nothing behind it", "#include", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Include_Scan scan = Scan_Includes(c.text);
    EXPECT_EQ(scan.Names, c.names);
    EXPECT_EQ(scan.Computed, c.computed);
  }
}

}  // namespace
