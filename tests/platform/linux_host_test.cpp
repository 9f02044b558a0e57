// The real host's files and find-first under a root folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dos_path.h"
#include "platform/linux_host.h"
#include "support/temp_folder.h"

namespace {

class LinuxHostFiles : public ::testing::Test {
 protected:
  LinuxHostFiles() { setenv("KORVALD_ROOT", root.path().c_str(), 1); }
  ~LinuxHostFiles() override { unsetenv("KORVALD_ROOT"); }
  TempFolder root;
};

TEST_F(LinuxHostFiles, FindFirstMasks) {
  root.Write("BASE/QTX/EARTH.POV", "0123456789");
  root.MakeFolder("BASE0160/EARTH");
  root.MakeFolder("BASE/QTX/DAY1_.POV");
  LinuxHost host;
  ffblk block;
  EXPECT_EQ(host.FindFirst("C:\\base\\qtx\\earth.pov", &block, FA_NORMAL), 0);
  EXPECT_EQ(block.ff_fsize, 10);
  EXPECT_STREQ(block.ff_name, "EARTH.POV");
  EXPECT_EQ(host.FindFirst("C:\\BASE0160\\EARTH", &block, FA_NORMAL), -1);
  EXPECT_EQ(host.FindFirst("C:\\BASE0160\\EARTH", &block, FA_DIREC), 0);
  EXPECT_EQ(host.FindFirst("C:\\BASE\\QTX\\EARTH.POV", &block, FA_DIREC), 0);
  EXPECT_EQ(host.FindFirst("C:\\BASE\\QTX\\DAY1_.POV", &block, FA_NORMAL), -1);
  EXPECT_EQ(host.FindFirst("C:\\BASE\\QTX\\MISSING.POV", &block, FA_DIREC), -1);
  EXPECT_EQ(host.FindFirst("E:\\BASE\\QTX\\EARTH.POV", &block, FA_NORMAL), -1);
}

TEST_F(LinuxHostFiles, SizesBeyondThirtyTwoBitsDoNotWrap) {
  root.Write("big.TGA", "");
  ASSERT_EQ(truncate((root / "big.TGA").c_str(), (1L << 32) + 57618), 0);
  LinuxHost host;
  ffblk block;
  ASSERT_EQ(host.FindFirst("C:\\BIG.TGA", &block, FA_NORMAL), 0);
  EXPECT_EQ(block.ff_fsize, (1L << 32) + 57618);
}

TEST_F(LinuxHostFiles, CompletePictureLookupReadsNoFolderListing) {
  // The resume check stays flat only while an exactly named picture costs
  // the same in a folder of 5 or of 2000 pictures.
  for (int frame = 0; frame < 2000; ++frame) {
    char name[64];
    std::snprintf(name, sizeof name, "BASE0768/TEST_/TEST_%03d.TGA", frame);
    root.Write(name, "");
  }
  LinuxHost host;
  ffblk block;
  const long before = DirectoryScanCount();
  for (const char* picture : {"C:\\BASE0768\\TEST_\\TEST_000.TGA",
                              "C:\\BASE0768\\TEST_\\TEST_1999.TGA"})
    EXPECT_EQ(host.FindFirst(picture, &block, FA_NORMAL), 0);
  EXPECT_EQ(DirectoryScanCount(), before);
}

TEST_F(LinuxHostFiles, OpenExistingNeverCreatesOrTruncates) {
  root.Write("BASE/QTX/DAY1_.POV", "0123456789");
  root.MakeFolder("BASE/QTX/ground.inc");
  ASSERT_EQ(symlink("nowhere.inc", (root / "BASE/QTX/human.inc").c_str()), 0);
  LinuxHost host;

  const int handle = host.OpenExisting("C:\\BASE\\QTX\\day1_.pov");
  ASSERT_GT(handle, 0);
  std::string error;
  EXPECT_EQ(host.WriteAt(handle, 2, "abc", 3, &error), 3);
  host.Close(handle);
  EXPECT_EQ(root.Read("BASE/QTX/DAY1_.POV"), "01abc56789");

  EXPECT_EQ(host.OpenExisting("C:\\BASE\\QTX\\nature.inc"), -1);
  EXPECT_EQ(host.OpenExisting("C:\\BASE\\QTX\\ground.inc"), -1);
  EXPECT_EQ(host.OpenExisting("C:\\BASE\\QTX\\human.inc"), -1);
  EXPECT_FALSE(std::filesystem::exists(root / "BASE/QTX/nature.inc"));
  EXPECT_FALSE(std::filesystem::exists(root / "BASE/QTX/nowhere.inc"));
}

TEST_F(LinuxHostFiles, PutEnvReplacesAnInheritedEntry) {
  setenv("POVRAYOPT", "inherited", 1);
  LinuxHost host;
  host.PutEnv("POVRAYOPT=+c +v1 -A +H120 +W160");
  EXPECT_STREQ(getenv("POVRAYOPT"), "+c +v1 -A +H120 +W160");
  unsetenv("POVRAYOPT");
}

}  // namespace
