// DOS paths on the host: drive C: under the root, names matched without
// regard to case.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/dos_path.h"
#include "support/temp_folder.h"

namespace {

TEST(MapDosPath, MatchesEveryComponentWithoutRegardToCase) {
  TempFolder root;
  root.Write("BASE/QTX/DAY1_.POV", "");
  root.Write("BASE/QTX/nature.inc", "");
  root.MakeFolder("BASE0160/EARTH");
  const std::string r = root.path();
  struct Case {
    const char* dos;
    std::optional<std::string> host;
  } cases[] = {
      {"C:\\BASE\\QTX\\day1_.pov", r + "/BASE/QTX/DAY1_.POV"},
      {"c:\\base\\qtx\\", r + "/BASE/QTX"},
      {"C:\\BASE\\QTX\\NATURE.INC", r + "/BASE/QTX/nature.inc"},
      // Missing names keep the program's spelling, below them too.
      {"C:\\BASE0160\\EARTH\\EARTH000.TGA", r + "/BASE0160/EARTH/EARTH000.TGA"},
      {"C:\\base0160\\Missing\\Deeper.TGA", r + "/BASE0160/Missing/Deeper.TGA"},
      {"C:", r},
      {"D:\\BASE\\QTX\\DAY1_.POV", std::nullopt},
      {"BASE\\QTX", std::nullopt},
      {"C:\\BASE\\..\\..\\etc\\passwd", std::nullopt},
      {"C:\\BASE\\QTX\\..", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(MapDosPath(r, c.dos), c.host) << c.dos;
}

TEST(MapDosPath, ExactSpellingWinsAndCaseVariantsPickTheFirstInByteOrder) {
  TempFolder root;
  root.Write("qtx/Earth.pov", "");
  root.Write("qtx/EARTH.POV", "");
  root.Write("qtx/earth.POV", "");
  EXPECT_EQ(MapDosPath(root.path(), "C:\\qtx\\earth.POV"), root / "qtx/earth.POV");
  EXPECT_EQ(MapDosPath(root.path(), "C:\\qtx\\Earth.POV"), root / "qtx/EARTH.POV");
}

TEST(MapDosPath, ExactNamesNeedNoFolderListing) {
  TempFolder root;
  for (int i = 0; i < 50; ++i) root.Write("BASE0160/EARTH/EARTH0" + std::to_string(10 + i) + ".TGA", "");
  const long before = DirectoryScanCount();
  MapDosPath(root.path(), "C:\\BASE0160\\EARTH\\EARTH010.TGA");
  EXPECT_EQ(DirectoryScanCount(), before);
  MapDosPath(root.path(), "C:\\base0160\\EARTH\\EARTH010.TGA");
  EXPECT_EQ(DirectoryScanCount(), before + 1);
}

}  // namespace
