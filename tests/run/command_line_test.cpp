// The banner, the argument echo and how options land in the run record.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "records/records.h"
#include "support/console_texts.h"
#include "support/run_korvald.h"

namespace {

using test_support::Banner;
using test_support::Finish;

const char* const Long_Names[] = {
    "first excersie: earth is tunring", "first day in a QUIREN village   ",
    "demonstraiting structure of city", "ZAVI prodly presents, Services..",
    "ZAVE Symbol - shiny rotateing...", "Quick testing for new objects   ",
    "Test the Human goeing around    ", "Test the ZAVE char set          "};

TEST(CommandLine, NoArgumentsWalksEveryScenePresetZero) {
  FakeHost host;
  EXPECT_EQ(Run_Korvald({"C:\\KORVALD.EXE"}), 0);
  std::string expected = Banner + "1 Arguments\r\nC:\\KORVALD.EXE";
  for (const char* name : Long_Names)
    expected += std::string("\r\n") + name + "...No Source File found";
  expected += Finish;
  EXPECT_EQ(host.console, expected);
  EXPECT_EQ(host.environment,
            "POVRAYOPT=+c +v1 +ft +x -mb -b16 -q9 +lLc:\\art\\pov\\include\\ "
            "+Lc:\\base\\qtx\\ -A +H120 +W160");
}

TEST(CommandLine, PresetSelection) {
  struct Case {
    const char* option;
    const char* environment_tail;  // empty: no preset runs
  } cases[] = {
      {"R0", "-A +H120 +W160"},
      {"R1", "+A0.45 +H180 +W240 +R2"},
      {"r2", "+A0.45 +H576 +W768 +R2"},
      {"R3", "+A0.30 +H1200 +W1600 +R3"},
      {"R12", "+A0.45 +H180 +W240 +R2"},  // only the digit behind R counts
      {"R", ""},
      {"R9", ""},
      {"R:", ""},
      {"-R2", "-A +H120 +W160"},  // no option letter in front
      {"/R2", "-A +H120 +W160"},
  };
  for (const auto& c : cases) {
    FakeHost host;
    EXPECT_EQ(Run_Korvald({"korvald", c.option, "SNONE"}), 0) << c.option;
    const std::string tail = c.environment_tail;
    if (tail.empty()) {
      EXPECT_EQ(host.environment, "") << c.option;
      EXPECT_EQ(host.console, Banner + "3 Arguments\r\nkorvald\r\n" + c.option +
                                  "\r\nSNONE" + Finish)
          << c.option;
    } else {
      EXPECT_EQ(host.environment.substr(host.environment.size() - tail.size()), tail)
          << c.option;
    }
  }
}

TEST(CommandLine, OptionValuesInTheRunRecord) {
  struct Case {
    std::vector<std::string> arguments;
    double begin;
    double end;
    int modus;
    int res;
    const char* scene;
  } cases[] = {
      {{"korvald", "B", "10"}, 0, 0, 0, 0, ""},
      {{"korvald", "B2.5"}, 2.5, 0, 0, 0, ""},
      {{"korvald", "B10x", "e 7"}, 10, 7, 0, 0, ""},
      {{"korvald", "B3", "Bjunk"}, 3, 0, 0, 0, ""},  // unreadable keeps the value
      {{"korvald", "d", "N", "n"}, 0, 0, Modus_Drives | Modus_no_Sec_Pic, 0, ""},
      {{"korvald", "SEARTH", "sDAY1_"}, 0, 0, 0, 0, "DAY1_"},
      {{"korvald", "Searth"}, 0, 0, 0, 0, "earth"},
      {{"korvald", "S0123456789abcdefghij"}, 0, 0, 0, 0, "0123456789abcde"},
      // Argument 0 is the program's name, never an option, whatever its
      // first letter.
      {{"D:\\KORVALD.EXE"}, 0, 0, 0, 0, ""},
      {{"N:\\KORVALD.EXE"}, 0, 0, 0, 0, ""},
      {{"R:\\KORVALD.EXE"}, 0, 0, 0, 0, ""},
      {{"scenes"}, 0, 0, 0, 0, ""},
      {{"R:\\KORVALD.EXE", "R1"}, 0, 0, 0, 1, ""},
      {{"B:\\KORVALD.EXE"}, 0, 0, 0, 0, ""},
      {{"C:\\KORVALD.EXE"}, 0, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    FakeHost host;  // no project folder: the walk touches nothing else
    Run_Korvald(c.arguments);
    const std::string label = c.arguments.back();
    EXPECT_EQ(PM.Begin, c.begin) << label;
    EXPECT_EQ(PM.End, c.end) << label;
    EXPECT_EQ(PM.Modus, c.modus) << label;
    EXPECT_EQ(PM.Res, c.res) << label;
    EXPECT_STREQ(PM.Scene, c.scene) << label;
  }
}

TEST(CommandLine, ExtremeNumbersRenderNothingAndStayDefined) {
  // Every value must give a defined frame number; none of these spans holds
  // a frame, except E-5 and Enan, which leave the catalogue's ends in force.
  struct Case {
    const char* option;
    std::size_t frames;
  } cases[] = {{"B1e9", 0},   {"Binf", 0},   {"Bnan", 25},      {"B-inf", 25},
               {"E-5", 25},   {"Einf", 25},  {"Enan", 25},      {"B0x1p40", 0},
               {"B-1e300", 25}, {"B4.99999999", 1}, {"B1e-320", 25}};
  for (const auto& c : cases) {
    FakeHost host;
    host.AddProject({"EARTH"});
    host.AddTargets(160, {"EARTH"});
    EXPECT_EQ(Run_Korvald({"korvald", c.option, "SEARTH"}), 0) << c.option;
    EXPECT_EQ(host.spawns.size(), c.frames) << c.option;
  }
}

}  // namespace
