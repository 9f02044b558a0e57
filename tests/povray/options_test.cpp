// The option table and the DOS paths of a render request.
#include <gtest/gtest.h>

#include "povray/options.h"
#include "povray/test_support.h"

namespace {

using korvald_povray::RenderRequest;
using korvald_povray::TranslateRequest;
using korvald_povray::TranslateToken;
using Tokens = std::vector<std::string>;

// A root with a blank in its path whose folders are spelled in another case
// than the program's DOS paths.
class PovrayOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    povray_test::MakeFolders(root() + "/base/Qtx");
    povray_test::MakeFolders(root() + "/Art/pov");
    povray_test::MakeFolders(root() + "/BASE0160/EARTH");
  }
  const std::string& root() const { return folder_.path(); }
  std::string Quoted(const std::string& option, const std::string& relative) const {
    return option + "\"" + root() + relative + "\"";
  }

  povray_test::ScratchFolder folder_{"korvald options"};
};

TEST_F(PovrayOptions, EachTokenReadsAsPovray37NeedsIt) {
  const struct {
    std::string token;
    Tokens expected;
  } cases[] = {
      // Rejected or misread by 3.7.
      {"+c", {}},
      {"-C", {}},
      {"+v1", {"+V"}},
      {"-v", {"-V"}},
      {"-b16", {}},
      {"-q9", {"+Q9"}},
      {"+ft", {}},
      {"+FC", {}},
      {"+d", {}},
      {"-k00012.500", {"+K00012.500"}},
      {"-k-0072.000", {"+K-0072.000"}},
      // Paths: mapped case-insensitively under the root, always quoted.
      {"+lLc:\\art\\pov\\include\\", {Quoted("+L", "/Art/pov/include")}},
      {"+Lc:\\base\\qtx\\", {Quoted("+L", "/base/Qtx")}},
      {"+IC:\\BASE\\QTX\\EARTH.POV", {Quoted("+I", "/base/Qtx/EARTH.POV")}},
      {"+L/usr/share/my pov", {"+L\"/usr/share/my pov\""}},
      // Read the same by 3.7, or a user's own: unchanged.
      {"+x", {"+x"}},
      {"-mb", {"-mb"}},
      {"-A", {"-A"}},
      {"+A0.45", {"+A0.45"}},
      {"+R2", {"+R2"}},
      {"+WT2", {"+WT2"}},
      {"+KFF10", {"+KFF10"}},
      {"+q", {"+q"}},
      {"+cv", {"+cv"}},
      {"Antialias_Threshold=0.3", {"Antialias_Threshold=0.3"}},
  };
  for (const auto& c : cases) {
    RenderRequest request;
    std::string error;
    EXPECT_EQ(TranslateToken(root(), c.token, &request, &error), c.expected) << c.token;
    EXPECT_EQ(error, "") << c.token;
  }
}

TEST_F(PovrayOptions, SizesAndPictureGoToTheRequest) {
  RenderRequest request;
  std::string error;
  EXPECT_EQ(TranslateToken(root(), "+W160", &request, &error), Tokens{"+W160"});
  EXPECT_EQ(TranslateToken(root(), "+h0120", &request, &error), Tokens{"+H120"});
  EXPECT_EQ(TranslateToken(root(), "+h000120", &request, &error), Tokens{"+H120"});
  EXPECT_EQ(TranslateToken(root(), "+Oc:\\base0160\\earth\\earth000.tga", &request, &error),
            Tokens{});
  EXPECT_EQ(error, "");
  EXPECT_EQ(request.width, 160);
  EXPECT_EQ(request.height, 120);
  EXPECT_EQ(request.picture, root() + "/BASE0160/EARTH/earth000.tga");
}

// The program's option text of each preset, as it arrives.
TEST_F(PovrayOptions, TheProgramsOptionTextOfEveryPreset) {
  const std::string fixed =
      "+c +v1 +ft +x -mb -b16 -q9 +lLc:\\art\\pov\\include\\ +Lc:\\base\\qtx\\ ";
  const Tokens common = {"+V", "+x", "-mb", "+Q9", Quoted("+L", "/Art/pov/include"),
                         Quoted("+L", "/base/Qtx")};
  const struct {
    std::string tail;
    Tokens tail_tokens;
    long width;
    long height;
  } presets[] = {
      {"-A +H120 +W160", {"-A", "+H120", "+W160"}, 160, 120},
      {"+A0.45 +H180 +W240 +R2", {"+A0.45", "+H180", "+W240", "+R2"}, 240, 180},
      {"+A0.45 +H576 +W768 +R2", {"+A0.45", "+H576", "+W768", "+R2"}, 768, 576},
      {"+A0.30 +H1200 +W1600 +R3", {"+A0.30", "+H1200", "+W1600", "+R3"}, 1600, 1200},
  };
  for (const auto& preset : presets) {
    RenderRequest request;
    const std::string error = TranslateRequest(
        root(), fixed + preset.tail,
        {"-k00012.500", "+IC:\\BASE\\QTX\\EARTH.POV", "+OC:\\BASE0160\\EARTH\\EARTH000.TGA"},
        &request);
    ASSERT_EQ(error, "") << preset.tail;
    Tokens expected = common;
    expected.insert(expected.end(), preset.tail_tokens.begin(), preset.tail_tokens.end());
    expected.push_back("+K00012.500");
    expected.push_back(Quoted("+I", "/base/Qtx/EARTH.POV"));
    EXPECT_EQ(request.arguments, expected) << preset.tail;
    EXPECT_EQ(request.width, preset.width);
    EXPECT_EQ(request.height, preset.height);
    EXPECT_EQ(request.picture, root() + "/BASE0160/EARTH/EARTH000.TGA");
  }
}

TEST_F(PovrayOptions, TheCommandLineHasTheLastWord) {
  RenderRequest request;
  ASSERT_EQ(TranslateRequest(root(), "+W160 +H120 +Oc:\\first.tga  \t",
                             {"+W320", "+OC:\\SECOND.TGA"}, &request),
            "");
  EXPECT_EQ(request.width, 320);
  EXPECT_EQ(request.height, 120);
  EXPECT_EQ(request.picture, root() + "/SECOND.TGA");
}

// The log goes to the log folder under the root, mapped as the picture is:
// a picture spelled in another case has the same log.
TEST_F(PovrayOptions, ThePicturesLogIsInTheLogFolder) {
  povray_test::MakeFolders(root() + "/Log/BASE0160");
  const struct {
    std::string picture;
    std::string expected_log_in_root;
  } cases[] = {
      {"+OC:\\BASE0160\\EARTH\\EARTH000.TGA", "Log/BASE0160/EARTH/EARTH000.povray.log"},
      {"+Oc:\\base0160\\earth\\EARTH000.TGA", "Log/BASE0160/EARTH/EARTH000.povray.log"},
      {"+OC:\\FIRST.TGA", "Log/FIRST.povray.log"},
      // A picture outside the root, by its name.
      {"+O/elsewhere/MY.TGA", "Log/MY.povray.log"},
      {"+O" + root() + "/../MY.TGA", "Log/MY.povray.log"},
  };
  for (const auto& c : cases) {
    RenderRequest request;
    ASSERT_EQ(TranslateRequest(root(), "+W160 +H120", {c.picture}, &request), "") << c.picture;
    EXPECT_EQ(request.log_in_root, c.expected_log_in_root) << c.picture;
    EXPECT_EQ(request.log, root() + "/" + c.expected_log_in_root) << c.picture;
  }
}

TEST_F(PovrayOptions, RequestsThatCannotBeRenderedSayWhy) {
  const struct {
    std::string options;
    Tokens arguments;
    std::string reason;
  } cases[] = {
      {"+W160 +H120", {"+IC:\\A.POV"}, "+O"},
      {"+H120", {"+OC:\\A.TGA"}, "+W"},
      {"+W160", {"+OC:\\A.TGA"}, "+H"},
      {"+W0 +H120", {"+OC:\\A.TGA"}, "1 to 65535"},
      {"+W65536 +H120", {"+OC:\\A.TGA"}, "1 to 65535"},
      {"+W18446744073709551776 +H120", {"+OC:\\A.TGA"}, "1 to 65535"},  // 160 after a wrap
      {"+W160 +H120", {"+OD:\\A.TGA"}, "drive C:"},
      {"+W160 +H120", {"+OC:\\BASE\\..\\..\\A.TGA"}, "drive C:"},
      {"+W160 +H120 +L", {"+OC:\\A.TGA"}, "no path"},
      {"+W160 +H120", {"+OC:\\A\"B.TGA"}, "'\"'"},
      {"+W160 +H120", {"+IC:\\X\"Y.POV", "+OC:\\A.TGA"}, "'\"'"},
  };
  for (const auto& c : cases) {
    RenderRequest request;
    const std::string error = TranslateRequest(root(), c.options, c.arguments, &request);
    EXPECT_NE(error.find(c.reason), std::string::npos)
        << c.options << " -> \"" << error << "\", expected to hold " << c.reason;
  }
}

}  // namespace
