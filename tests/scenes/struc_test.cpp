#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scenes/scene_handlers.h"
#include "varfiles/nature.h"
#include "varfiles/writer_fixture.h"

namespace {

struct StrucCase {
  double second;
  Colour sun, sky;
  const char* ambient;
  const char* xr;  // noon elevation for the swinging latitude
  const char* b1;
  const char* b2;
  const char* skin;
  const char* step;
  std::array<std::string, 5> values;  // sin, camera, earth, shadow, total
  const char* digits;
};
// Listings and failure reports show the row by its inputs, not as bytes.
void PrintTo(const StrucCase& c, std::ostream* os) { *os << "second " << c.second; }

class StrucFrames : public ProjectFolderTest, public ::testing::WithParamInterface<StrucCase> {
 protected:
  void SetUp() override {
    ProjectFolderTest::SetUp();
    AddFile("nature.inc");
    AddFile("human.inc");
    AddFile("ground.inc");
    AddFile("STRUC.POV", scene);
  }
  const std::string scene = Old_Body("STRUC scene");
};

TEST_P(StrucFrames, WritesLightSunFigureGroundAndDisplay) {
  const StrucCase& c = GetParam();

  EXPECT_EQ(Struc(c.second), c.second);

  EXPECT_EQ(host.max_open_files, 1);
  EXPECT_EQ(host.open_files, 1);
  EXPECT_EQ(Content("nature.inc"),
            kHeader + Nature_Blocks({" 180.00000", c.xr, c.sun, c.sky, c.ambient, c.b1, c.b2,
                                     "   0.50000"}));
  EXPECT_EQ(Content("human.inc"), kHeader + Human_Block(c.skin));
  EXPECT_EQ(Content("ground.inc"), kHeader + Ground_Block(c.step, "   5.19615"));
  EXPECT_EQ(Content("STRUC.POV"), Overwritten(scene, kHeader + Struc_Blocks(c.values, c.digits)));

  ASSERT_EQ(host.opened.size(), 4u);
  EXPECT_EQ(Opened(0), "C:\\BASE\\QTX\\nature.inc");
  EXPECT_EQ(Opened(1), "C:\\BASE\\QTX\\human.inc");
  EXPECT_EQ(Opened(2), "C:\\BASE\\QTX\\ground.inc");
  EXPECT_EQ(Opened(3), "C:\\BASE\\QTX\\Struc.POV");
}

const Colour kWarmSun = {"1.000", "0.900", "0.800"};
const Colour kGreySky = {"0.800", "0.800", "0.800"};

INSTANTIATE_TEST_SUITE_P(
    Regimes, StrucFrames,
    ::testing::Values(
        // Latitude 47.5, first regime; the step is bounded to half its excess.
        StrucCase{0, kWhiteSun, kNoSky, "   0.10000", "  19.05000", "   0.61250", "   0.80000",
                  "   0.05000", "   3.90441",
                  {"   0.73728", "   0.00000", "   0.00000", "  56.98834", " 108.75371"}, "475"},
        // The middle regime at its start gives the first regime's light.
        StrucCase{5.5, kWhiteSun, kNoSky, "   0.10000", "  11.61416", "   0.42660", "   0.65128",
                  "   0.00043", "   4.64442",
                  {"   0.81851", "  33.00000", " 165.00000", " 106.54657", " 158.31194"}, "549"},
        // Latitude 55 at its maximum.
        StrucCase{6, {"1.000", "0.967", "0.933"}, {"0.267", "0.267", "0.267"}, "   0.06667",
                  "  11.55000", "   0.42500", "   0.65000", "   0.00000", "   4.65060",
                  {"   0.81915", "  36.00000", " 180.00000", " 107.24564", " 159.01101"}, "550"},
        StrucCase{6.25, {"1.000", "0.950", "0.900"}, {"0.400", "0.400", "0.400"}, "   0.05000",
                  "  11.56606", "   0.42540", "   0.65032", "   0.00011", "   4.64905",
                  {"   0.81899", "  37.50000", " 187.50000", " 107.06997", " 158.83534"}, "550"},
        StrucCase{7, kWarmSun, kGreySky, "   0.00000", "  11.80556", "   0.43139", "   0.65511",
                  "   0.00170", "   4.62597",
                  {"   0.81659", "  42.00000", " 210.00000", " 104.50584", " 156.27122"}, "547"},
        // Latitude 40: the step falls below 3.5 and the total below 100.
        StrucCase{18, kWarmSun, kGreySky, "   0.00000", "  26.55000", "   0.80000", "   0.95000",
                  "   0.10000", "   3.50000",
                  {"   0.64279", " 108.00000", " 540.00000", "  36.95439", " 100.00000"}, "400"}),
    Named_By_Second());

class StrucRecord : public ProjectFolderTest {};

TEST_F(StrucRecord, LeavesItsLightInTheRecord) {
  Struc(6.25);

  EXPECT_EQ(Nature.c_Sun_direct_red, 1);
  EXPECT_DOUBLE_EQ(Nature.c_Sun_direct_green, 0.95);
  EXPECT_DOUBLE_EQ(Nature.c_Sun_direct_blue, 0.9);
  EXPECT_DOUBLE_EQ(Nature.c_Sky_diffuse_red, 0.4);
  EXPECT_DOUBLE_EQ(Nature.c_Sky_diffuse_green, 0.4);
  EXPECT_DOUBLE_EQ(Nature.c_Sky_diffuse_blue, 0.4);
  EXPECT_DOUBLE_EQ(Nature.m_ambient_add, 0.05);
}

// A second that is no number gives "nan" as the display text: still three
// characters, and nothing written past the display buffer.
TEST_F(StrucRecord, DisplayStaysInItsBufferForASecondThatIsNoNumber) {
  AddFile("STRUC.POV");

  Struc(std::numeric_limits<double>::quiet_NaN());

  const std::string content = Content("STRUC.POV");
  EXPECT_NE(content.find("{ object { ZAVE_n translate <-4.0,0,0> }\r\n"
                         "  object { ZAVE_a translate <-0.5,0,0> }"),
            std::string::npos);
  EXPECT_NE(content.find("  object { ZAVE_n translate < 4.75,0,0> }"), std::string::npos);
  EXPECT_EQ(content.substr(content.size() - 7), "\r\n\r\n// ");
}

}  // namespace
