#include <gtest/gtest.h>

#include "scenes/scene_handlers.h"
#include "varfiles/writer_fixture.h"

namespace {

struct Day1Case {
  double second;
  const char* yr;  // sun angles of 25200 s plus half an hour per second
  const char* xr;
  const char* b1;  // cloud drift
  const char* b2;
  const char* turbo;
  const char* low;  // the window angles
  const char* high;
};
// Listings and failure reports show the row by its inputs, not as bytes.
void PrintTo(const Day1Case& c, std::ostream* os) { *os << "second " << c.second; }

class Day1Frames : public ProjectFolderTest, public ::testing::WithParamInterface<Day1Case> {};

TEST_P(Day1Frames, WritesSunFigureAndWindowsInThatOrder) {
  const Day1Case& c = GetParam();
  AddFile("nature.inc");
  AddFile("human.inc");
  const std::string scene = Old_Body("DAY1_ scene");
  AddFile("DAY1_.POV", scene);  // the scene source, named in capitals by the walk

  EXPECT_EQ(Day1_(c.second), c.second);

  EXPECT_EQ(host.max_open_files, 1);
  EXPECT_EQ(host.open_files, 1);  // the scene file stays open for the frame check
  EXPECT_EQ(Content("nature.inc"),
            kHeader + Nature_Blocks({c.yr, c.xr, kWhiteSun, kNoSky, "   0.00000", c.b1, c.b2,
                                     c.turbo}));
  EXPECT_EQ(Content("human.inc"), kHeader + Human_Block("   0.00000"));
  EXPECT_EQ(Content("DAY1_.POV"), Overwritten(scene, kHeader + Day1_Block(c.low, c.high)));

  ASSERT_EQ(host.opened.size(), 3u);
  EXPECT_EQ(Opened(0), "C:\\BASE\\QTX\\nature.inc");
  EXPECT_EQ(Opened(1), "C:\\BASE\\QTX\\human.inc");
  EXPECT_EQ(Opened(2), "C:\\BASE\\QTX\\day1_.pov");
}

// Window intervals are open below and closed above.
INSTANTIATE_TEST_SUITE_P(
    WindowEdges, Day1Frames,
    ::testing::Values(
        Day1Case{0, " 105.00000", "   9.97298", "   0.60000", "   0.70000", "   0.65000",
                 "   0.00000", "   0.00000"},
        Day1Case{4, " 135.00000", "  28.23876", "   0.56216", "   0.66216", "   0.64219",
                 "   0.00000", "   0.00000"},
        Day1Case{4.5, " 138.75000", "  30.20392", "   0.55112", "   0.65112", "   0.62975",
                 "  22.50000", "   0.00000"},
        Day1Case{5, " 142.50000", "  32.06338", "   0.55205", "   0.65205", "   0.56202",
                 "  45.00000", "   0.00000"},
        Day1Case{9, " 172.50000", "  41.56016", "   0.62061", "   0.72061", "   0.58539",
                 "  45.00000", "  22.50000"},
        Day1Case{10, " 180.00000", "  42.00000", "   0.57280", "   0.67280", "   0.60771",
                 "  45.00000", "  45.00000"},
        Day1Case{11, " 187.50000", "  41.56016", "   0.55000", "   0.65000", "   0.59934",
                 "  45.00000", "  45.00000"},
        Day1Case{11.5, " 191.25000", "  41.01628", "   0.55623", "   0.65623", "   0.55008",
                 "  22.50000", "  33.75000"},
        Day1Case{12, " 195.00000", "  40.26551", "   0.57317", "   0.67317", "   0.59360",
                 "   0.00000", "  22.50000"},
        Day1Case{13, " 202.50000", "  38.18452", "   0.62101", "   0.72101", "   0.61333",
                 "   0.00000", "   0.00000"}),
    Named_By_Second());

}  // namespace
