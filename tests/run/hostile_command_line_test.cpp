// Command lines nobody should type: the program neither crashes nor strays
// from its exit codes. Run in the sanitizer build, these also prove that no
// option value reaches undefined behaviour.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_korvald.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

const std::vector<std::string> Crafted = {
    "", "B", "E", "R", "S", "b", "Binf", "B-inf", "Bnan", "B-nan", "Einf", "E-inf", "Enan",
    "B1e308", "B-1e308", "B1e999", "E1e-320", "B0x1.fffffffffffffp1023", "E0x1p-1074",
    "B0x7fff", "E-5", "B-32768", "B6553.6", "B4.9999999999999", "E0.0000001",
    std::string(100000, 'S'), "S" + std::string(5000, 'x'), std::string(4096, 'B'),
    "R\x7f", "R\xff", "R\x80", "R/", "R:", "R0\xff", "N\xff", "D", "\xff\xfe"};

std::string Random_Argument(std::mt19937& random) {
  const std::string letters = "BbDdEeNnRrSs";
  std::string text;
  if (random() % 4 != 0) text += letters[random() % letters.size()];
  const std::size_t length = random() % 24;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = static_cast<char>(1 + random() % 255);  // any byte but NUL
    text += random() % 3 == 0 ? "0123456789.-+eEinfnax"[random() % 21] : c;
  }
  return text;
}

bool Allowed(int code) { return code == 0 || code == -1 || code == 32; }

TEST(HostileCommandLine, InProcessOverAFullProject) {
  FakeHost host;
  host.AddProject({"EARTH", "DAY1_", "STRUC", "ZAVIE", "ZASYM", "TEST_", "_HUMA", "_ZAVE"});
  for (int width : {160, 240, 768, 1600})
    host.AddTargets(width, {"EARTH", "DAY1_", "STRUC", "ZAVIE", "ZASYM", "TEST_", "_HUMA", "_ZAVE"});
  host.picture_size = -1;   // nothing completes: every span is walked in full
  for (const auto& argument : Crafted) {
    host.spawns.clear();
    // Every preset but the slowest, with a span cut short to keep it quick.
    const int code = Run_Korvald({"korvald", argument, "E2", "R3"});
    EXPECT_TRUE(Allowed(code)) << argument.substr(0, 40);
  }
  std::mt19937 random(20261212);
  for (int run = 0; run < 300; ++run) {
    std::vector<std::string> arguments{Random_Argument(random)};
    const std::size_t count = random() % 6;
    for (std::size_t i = 0; i < count; ++i) arguments.push_back(Random_Argument(random));
    arguments.push_back("E1");  // bounded work per run unless E is given again
    const int code = Run_Korvald(arguments);
    EXPECT_TRUE(Allowed(code)) << arguments.front().substr(0, 40);
  }
}

TEST(HostileCommandLine, ThroughTheProgram) {
  TempFolder root;  // an empty project folder: every scene lacks its source
  root.MakeFolder("BASE/QTX");
  TempFolder logs;
  std::mt19937 random(42);
  std::vector<std::vector<std::string>> command_lines;
  for (const auto& argument : Crafted) command_lines.push_back({argument});
  for (int run = 0; run < 20; ++run)
    command_lines.push_back({Random_Argument(random), Random_Argument(random)});
  for (const auto& arguments : command_lines) {
    std::vector<std::string> argv{KORVALD_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto result = test_support::Run(argv, {{"KORVALD_ROOT", root.path()}}, logs / "korvald");
    EXPECT_EQ(test_support::ExitStatus(result), 0) << arguments.front().substr(0, 40) << result.errors;
    // Only the warnings about a preset or scene that selects nothing.
    std::istringstream lines(result.errors);
    for (std::string line; std::getline(lines, line);)
      EXPECT_TRUE(line.rfind("korvald: no preset R", 0) == 0 || line.rfind("korvald: no scene S", 0) == 0)
          << line;
    const std::string finish = "\r\n******   KORVALD finished   ******";
    ASSERT_GE(result.output.size(), finish.size());
    EXPECT_EQ(result.output.substr(result.output.size() - finish.size()), finish);
  }
}

}  // namespace
