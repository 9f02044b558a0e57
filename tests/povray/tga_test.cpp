// The check of POV-Ray's output file and the cut to a plain TGA.
#include <gtest/gtest.h>

#include "povray/test_support.h"
#include "povray/tga.h"

namespace {

using korvald_povray::CheckTgaFile;
using korvald_povray::CutTgaFile;
using povray_test::TgaBytes;
using povray_test::TgaShape;

constexpr int kWidth = 5;
constexpr int kHeight = 3;
constexpr long kPixelBytes = 3L * kWidth * kHeight;

class PovrayTga : public ::testing::Test {
 protected:
  std::string Put(const std::string& bytes) {
    povray_test::WriteFile(path_, bytes);
    return path_;
  }
  povray_test::ScratchFolder folder_;
  std::string path_ = folder_.path() + "/picture.part.tga";
};

TEST_F(PovrayTga, AcceptsPlainFilesAndPovrays) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"plain", povray_test::PlainTga(kWidth, kHeight)},
      {"as POV-Ray writes it", povray_test::ExtendedTga(kWidth, kHeight)},
      {"bottom-left origin", TgaBytes(kWidth, kHeight, TgaShape{.descriptor = 0x00}, kPixelBytes)},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckTgaFile(Put(c.bytes), kWidth, kHeight), "") << c.name;
  EXPECT_EQ(korvald_povray::PlainTgaSize(160, 120), 57618);
}

TEST_F(PovrayTga, RejectsWhatIsNoPlainPictureOfTheSize) {
  const std::string extended = povray_test::ExtendedTga(kWidth, kHeight);
  std::string unsigned_footer = extended;
  unsigned_footer[unsigned_footer.size() - 5] = 'x';
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"wider", povray_test::PlainTga(kWidth + 1, kHeight), "6x3, not 5x3"},
      {"lower", povray_test::PlainTga(kWidth, kHeight - 1), "5x2, not 5x3"},
      {"wider, with the bytes of the size asked for",
       TgaBytes(kHeight, kWidth, TgaShape{}, kPixelBytes), "3x5, not 5x3"},
      {"compressed", TgaBytes(kWidth, kHeight, TgaShape{.image_type = 10}, 40), "compressed"},
      {"32-bit", TgaBytes(kWidth, kHeight, TgaShape{.bits = 32, .descriptor = 0x28}, 4 * 15),
       "32-bit"},
      {"24-bit with alpha bits",
       TgaBytes(kWidth, kHeight, TgaShape{.descriptor = 0x21}, kPixelBytes), "1 alpha bits"},
      {"grey", TgaBytes(kWidth, kHeight, TgaShape{.image_type = 3, .bits = 8}, 15), "type 3"},
      {"colour-mapped", TgaBytes(kWidth, kHeight, TgaShape{.colour_map = 1}, kPixelBytes),
       "colour map"},
      {"with an image ID", TgaBytes(kWidth, kHeight, TgaShape{.id_length = 4}, kPixelBytes + 4),
       "image ID"},
      {"interleaved", TgaBytes(kWidth, kHeight, TgaShape{.descriptor = 0x60}, kPixelBytes),
       "interleaved"},
      {"one pixel byte short", TgaBytes(kWidth, kHeight, TgaShape{}, kPixelBytes - 1),
       "truncated, 62 bytes, not 63"},
      {"header cut", povray_test::PlainTga(kWidth, kHeight).substr(0, 17), "truncated, 17"},
      {"empty", "", "truncated, 0"},
      {"footer cut", extended.substr(0, extended.size() - 1), "no TGA 2.0 footer"},
      {"stray bytes behind", povray_test::PlainTga(kWidth, kHeight) + "xyz", "3 bytes behind"},
      {"footer without signature", unsigned_footer, "no TGA 2.0 footer"},
  };
  for (const auto& c : cases) {
    const std::string reason = CheckTgaFile(Put(c.bytes), kWidth, kHeight);
    EXPECT_NE(reason.find(c.reason), std::string::npos)
        << c.name << ": \"" << reason << "\", expected to hold " << c.reason;
  }
  EXPECT_EQ(CheckTgaFile(folder_.path() + "/missing.tga", kWidth, kHeight),
            "open(" + folder_.path() + "/missing.tga): No such file or directory");
}

TEST_F(PovrayTga, CutKeepsHeaderAndPixelsOnly) {
  const std::string extended = povray_test::ExtendedTga(kWidth, kHeight, 7);
  ASSERT_EQ(CheckTgaFile(Put(extended), kWidth, kHeight), "");
  ASSERT_EQ(CutTgaFile(path_, kWidth, kHeight), "");
  EXPECT_EQ(povray_test::ReadFile(path_), povray_test::PlainTga(kWidth, kHeight, 7));
  EXPECT_EQ(CheckTgaFile(path_, kWidth, kHeight), "");
  EXPECT_NE(CutTgaFile(folder_.path() + "/missing.tga", kWidth, kHeight), "");
}

}  // namespace
