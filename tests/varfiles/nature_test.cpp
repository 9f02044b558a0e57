#include <gtest/gtest.h>

#include "records/records.h"
#include "varfiles/nature.h"
#include "varfiles/writer_fixture.h"

namespace {

class NatureTest : public ProjectFolderTest {};

struct SunCase {
  double broad, deklination, day_second;
  const char* yr;
  const char* xr;
};
// Listings and failure reports show the row by its inputs, not as bytes.
void PrintTo(const SunCase& c, std::ostream* os) {
  *os << "latitude " << c.broad << ", declination " << c.deklination << ", day second "
      << c.day_second;
}

class NatureSunAngles : public NatureTest, public ::testing::WithParamInterface<SunCase> {};

TEST_P(NatureSunAngles, WritesHeaderThenBothBlocksWithTheSunAngles) {
  const SunCase& c = GetParam();
  AddFile("nature.inc");

  Nature_(c.broad, c.deklination, c.day_second, 0.6, 0.7, 0.65);

  EXPECT_EQ(Content("nature.inc"),
            kHeader + Nature_Blocks({c.yr, c.xr, kWhiteSun, kNoSky, "   0.00000", "   0.60000",
                                     "   0.70000", "   0.65000"}));
}

INSTANTIATE_TEST_SUITE_P(
    LatitudeDeclinationTimeOfDay, NatureSunAngles,
    ::testing::Values(SunCase{48, 0, 43200, " 180.00000", "  42.00000"},   // noon
                      SunCase{48, 23.45, 43200, " 180.00000", "  18.55000"},
                      SunCase{48, -23.45, 43200, " 180.00000", "  65.45000"},
                      SunCase{48, 0, 25200, " 105.00000", "   9.97298"},  // 07:00
                      SunCase{48, 0, 0, "   0.00000", " -42.00000"},      // midnight
                      SunCase{0, 0, 0, "   0.00000", " -90.00000"},       // asin of exactly 1
                      // Two whole days: the horizontal angle is not reduced.
                      SunCase{48, 0, 172800, " 720.00000", " -42.00000"},
                      // 90/57.29577951 is a hair above a right angle, so the
                      // elevation at the pole is a tiny negative number.
                      SunCase{90, 0, 43200, " 180.00000", "  -0.00000"}),
    // Named by the row's inputs: -23.45 reads "Minus23_45".
    [](const ::testing::TestParamInfo<SunCase>& info) {
      const auto part = [](double value) {
        std::string text;
        for (const char c : ::testing::PrintToString(value))
          text += c == '-' ? std::string("Minus") : std::string(1, c == '.' ? '_' : c);
        return text;
      };
      return "Latitude" + part(info.param.broad) + "_Declination" + part(info.param.deklination) +
             "_At" + part(info.param.day_second);
    });

TEST_F(NatureTest, PrintsColoursAndAmbientAsTheRecordHoldsThem) {
  AddFile("nature.inc");
  Nature = {1, 0.95, 0.9, 0.4, 0.4, 0.4, 0.05, 7, 7};

  Nature_(48, 0, 43200, -0.5, 12.25, 0);

  EXPECT_EQ(Content("nature.inc"),
            kHeader + Nature_Blocks({" 180.00000", "  42.00000", {"1.000", "0.950", "0.900"},
                                     {"0.400", "0.400", "0.400"}, "   0.05000", "  -0.50000",
                                     "  12.25000", "   0.00000"}));
  EXPECT_DOUBLE_EQ(Nature.yr_Sun_Horizontal, 180);
  EXPECT_NEAR(Nature.xr_Sun_Vertikal, 42, 1e-6);
  EXPECT_EQ(Nature.c_Sun_direct_green, 0.95);  // the writer leaves the colours alone
  EXPECT_EQ(Nature.m_ambient_add, 0.05);
}

TEST_F(NatureTest, BlocksAre347And254CharactersAndOverwriteInPlace) {
  const std::string old = Old_Body("nature");
  AddFile("nature.inc", old);

  Nature_(48, 0, 25200, 0.6, 0.7, 0.65);
  EXPECT_EQ(PM.Buffer_len, 254);  // the buffer holds the second block
  EXPECT_EQ(Content("nature.inc").substr(kHeader.size() + 347, 40),
            "\r\n// sky and clauds modulation section\r\n");

  // A second frame covers exactly the bytes of the first; the rest stays.
  Nature_(48, 23.45, 43200, 0.55, 0.65, 0.6);
  const std::string region =
      kHeader + Nature_Blocks({" 180.00000", "  18.55000", kWhiteSun, kNoSky, "   0.00000",
                               "   0.55000", "   0.65000", "   0.60000"});
  ASSERT_EQ(region.size(), kHeader.size() + 347 + 254);
  EXPECT_EQ(Content("nature.inc"), Overwritten(old, region));
  EXPECT_EQ(Content("nature.inc").size(), old.size());
}

TEST_F(NatureTest, MissingFileStillStoresTheAnglesAndCreatesNothing) {
  Nature_(48, 0, 25200, 0, 0, 0);

  EXPECT_FALSE(Exists("nature.inc"));
  EXPECT_LT(PM.Handle, 0);
  EXPECT_DOUBLE_EQ(Nature.yr_Sun_Horizontal, 105);
  EXPECT_NEAR(Nature.xr_Sun_Vertikal, 9.97298, 5e-6);
}

}  // namespace
