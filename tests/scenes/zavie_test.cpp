#include <gtest/gtest.h>

#include "scenes/scene_handlers.h"
#include "varfiles/writer_fixture.h"

namespace {

struct ZavieCase {
  double second;
  const char* i_to_e;
  std::array<std::string, 7> block;  // camera x, y, z, start x, T12Q, T18Q, T30Q
};
// Listings and failure reports show the row by its inputs, not as bytes.
void PrintTo(const ZavieCase& c, std::ostream* os) { *os << "second " << c.second; }

class ZavieFrames : public ProjectFolderTest, public ::testing::WithParamInterface<ZavieCase> {};

TEST_P(ZavieFrames, WritesSunSignAndCameraInThatOrder) {
  const ZavieCase& c = GetParam();
  AddFile("nature.inc");
  AddFile("ZAVE.inc");
  const std::string scene = Old_Body("ZAVIE scene");
  AddFile("ZAVIE.POV", scene);

  EXPECT_EQ(ZavIE(c.second), c.second);

  EXPECT_EQ(host.max_open_files, 1);
  EXPECT_EQ(host.open_files, 1);
  // A fixed sun over the pole; a fresh record gives the initial light.
  EXPECT_EQ(Content("nature.inc"),
            kHeader + Nature_Blocks({" 180.00000", "  -0.00000", kWhiteSun, kNoSky, "   0.00000",
                                     "   0.00000", "   0.00000", "   0.00000"}));
  EXPECT_EQ(Content("ZAVE.inc"), kHeader + Zave_Block(c.i_to_e, "   0.00000", "   0.00000"));
  const std::string region = kHeader + Zavie_Block(c.block);
  EXPECT_EQ(region.size(), kHeader.size() + 264);
  EXPECT_EQ(Content("ZAVIE.POV"), Overwritten(scene, region));

  ASSERT_EQ(host.opened.size(), 3u);
  EXPECT_EQ(Opened(0), "C:\\BASE\\QTX\\nature.inc");
  EXPECT_EQ(Opened(1), "C:\\BASE\\QTX\\ZAVE.inc");
  EXPECT_EQ(Opened(2), "C:\\BASE\\QTX\\ZAVIE.POV");
}

INSTANTIATE_TEST_SUITE_P(
    CameraAndRamps, ZavieFrames,
    ::testing::Values(
        ZavieCase{0, "   0.00000",
                  {" 19454.42500", "  4000.00000", "-16000.00000", " 19454.42500", "     0.00000",
                   "     0.00000", "   450.00000"}},
        // Rising half at its start: still at rest on the start point.
        ZavieCase{10, "   0.00000",
                  {" 19454.42500", "  4000.00000", "-16000.00000", " 19454.42500", "     0.00000",
                   "     0.00000", "   200.00000"}},
        ZavieCase{12, "   0.00000",
                  {" 19065.33650", "  3920.00000", "-16530.46666", " 19454.42500", "     0.00000",
                   "     0.00000", "   162.00000"}},
        ZavieCase{13, "   0.00000",
                  {" 18578.97588", "  3820.00000", "-17193.54999", " 19454.42500", "     0.50000",
                   "     0.00000", "   144.50000"}},
        ZavieCase{18, "   0.00000",
                  {" 13229.00900", "  2720.00000", "-24487.46656", " 19454.42500", "    18.00000",
                   "     0.00000", "    72.00000"}},
        // The falling half starts on the midpoint.
        ZavieCase{20, "   0.00000",
                  {"  9727.21250", "  2000.00000", "-29261.66650", " 19454.42500", "    32.00000",
                   "     2.00000", "    50.00000"}},
        ZavieCase{26, "   0.00000",
                  {"  1556.35400", "   320.00000", "-40401.46636", " 19454.42500", "    98.00000",
                   "    32.00000", "     8.00000"}},
        ZavieCase{30, "   0.40000",
                  {"     0.00000", "     0.00000", "-42523.33300", " 19454.42500", "   162.00000",
                   "    72.00000", "     0.00000"}},
        ZavieCase{31, "   0.50000",
                  {"     0.00000", "     0.00000", "-42523.33300", " 19454.42500", "   180.50000",
                   "    84.50000", "     0.00000"}},
        ZavieCase{35.96, "   0.99600",
                  {"     0.00000", "     0.00000", "-42523.33300", " 19454.42500", "   287.04080",
                   "   161.28080", "     0.00000"}}),
    Named_By_Second());

}  // namespace
