#include <gtest/gtest.h>

#include "scenes/scene_handlers.h"
#include "varfiles/nature.h"
#include "varfiles/writer_fixture.h"

namespace {

class ShortScripts : public ProjectFolderTest {
 protected:
  void SetUp() override {
    ProjectFolderTest::SetUp();
    AddFile("nature.inc");
    AddFile("human.inc");
  }
  static std::string Plain_Sky(const char* yr, const char* xr, const char* ambient = "   0.00000") {
    return kHeader + Nature_Blocks({yr, xr, kWhiteSun, kNoSky, ambient, "   0.00000",
                                    "   0.00000", "   0.00000"});
  }
};

struct SunCase {
  double second;
  const char* yr;
  const char* xr;
};
// Listings and failure reports show the row by its inputs, not as bytes.
void PrintTo(const SunCase& c, std::ostream* os) { *os << "second " << c.second; }

class ZaSymFrames : public ShortScripts, public ::testing::WithParamInterface<SunCase> {};

TEST_P(ZaSymFrames, SwingsTheDeclinationOverSixDaysAtThePole) {
  const SunCase& c = GetParam();
  EXPECT_EQ(ZaSym(c.second), c.second);
  EXPECT_EQ(Content("nature.inc"), Plain_Sky(c.yr, c.xr));
  EXPECT_EQ(host.opened.size(), 1u);
}

// At the pole the elevation is the declination as the sun relation turns it.
INSTANTIATE_TEST_SUITE_P(DeclinationCycle, ZaSymFrames,
                         ::testing::Values(SunCase{0, "   0.00000", "   0.00000"},
                                           SunCase{6, " 540.00000", " -23.45000"},
                                           SunCase{12, "1080.00000", "   0.00000"},
                                           SunCase{18, "1620.00000", "  23.45000"}),
    Named_By_Second());

class TestFrames : public ShortScripts, public ::testing::WithParamInterface<SunCase> {};

TEST_P(TestFrames, RunsThreeDaysAndWritesTheFigureAtZero) {
  const SunCase& c = GetParam();
  EXPECT_EQ(Test_(c.second), c.second);
  EXPECT_EQ(Content("nature.inc"), Plain_Sky(c.yr, c.xr));
  EXPECT_EQ(Content("human.inc"), kHeader + Human_Block("   0.00000"));
  ASSERT_EQ(host.opened.size(), 2u);
  EXPECT_EQ(Opened(0), "C:\\BASE\\QTX\\nature.inc");
  EXPECT_EQ(Opened(1), "C:\\BASE\\QTX\\human.inc");
}

// Declination 0, then 23.45 from second 24, then -23.45 from second 48;
// the day restarts at each and is not reduced after 86400 seconds.
INSTANTIATE_TEST_SUITE_P(ThreeDays, TestFrames,
                         ::testing::Values(SunCase{0, "   0.00000", " -42.00000"},
                                           SunCase{23.5, " 352.50000", " -41.56016"},
                                           SunCase{24, "   0.00000", " -65.45000"},
                                           SunCase{48, "   0.00000", " -18.55000"},
                                           SunCase{74, " 390.00000", " -13.64407"}),
    Named_By_Second());

TEST_F(ShortScripts, HumaWritesTheSunThenOnlyTheHeaderIntoTheFigureScene) {
  const std::string scene = Old_Body("HUMAN scene");
  AddFile("HUMAN.POV", scene);

  EXPECT_EQ(_HUMA(0.4), 0.4);

  EXPECT_EQ(host.open_files, 1);
  EXPECT_EQ(Content("nature.inc"), Plain_Sky(" 180.00000", "  42.00000"));
  EXPECT_EQ(Content("HUMAN.POV"), Overwritten(scene, kHeader));
  ASSERT_EQ(host.opened.size(), 2u);
  EXPECT_EQ(Opened(1), "C:\\BASE\\QTX\\HUMAN.POV");
}

TEST_F(ShortScripts, ZaveSetsTheAmbientWhateverTheRecordHeld) {
  Nature = {1, 0.9, 0.8, 0.8, 0.8, 0.8, 0.5, 3, 3};

  EXPECT_EQ(_ZAVE(0.8), 0.8);

  EXPECT_EQ(Content("nature.inc"),
            kHeader + Nature_Blocks({"   0.00000", " -90.00000", {"1.000", "0.900", "0.800"},
                                     {"0.800", "0.800", "0.800"}, "   0.10000", "   0.00000",
                                     "   0.00000", "   0.00000"}));
  EXPECT_EQ(Nature.m_ambient_add, 0.1);  // stays for the rest of the run
  EXPECT_EQ(host.opened.size(), 1u);
}

// The scripts after STRUC set no colour: "nature.inc" carries what the last
// STRUC frame left in the record.
struct LaterScene {
  const char* name;
  double (*handler)(double);
  const char* yr;
  const char* xr;
};
void PrintTo(const LaterScene& c, std::ostream* os) { *os << c.name; }

class AfterStruc : public ShortScripts, public ::testing::WithParamInterface<LaterScene> {};

TEST_P(AfterStruc, PrintsTheLightOfTheLastStrucFrame) {
  const LaterScene& c = GetParam();
  Struc(3);
  Struc(6.25);  // the later frame counts

  c.handler(0);

  EXPECT_EQ(Content("nature.inc"),
            kHeader + Nature_Blocks({c.yr, c.xr, {"1.000", "0.950", "0.900"},
                                     {"0.400", "0.400", "0.400"}, "   0.05000", "   0.00000",
                                     "   0.00000", "   0.00000"}));
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, AfterStruc,
    ::testing::Values(LaterScene{"ZAVIE", ZavIE, " 180.00000", "  -0.00000"},
                      LaterScene{"ZASYM", ZaSym, "   0.00000", "   0.00000"},
                      LaterScene{"TEST_", Test_, "   0.00000", " -42.00000"},
                      LaterScene{"_HUMA", _HUMA, " 180.00000", "  42.00000"}),
    [](const ::testing::TestParamInfo<LaterScene>& info) { return std::string(info.param.name); });

}  // namespace
