// Overwriting the head of a variable file in place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "run/catalogue.h"
#include "support/fake_host.h"
#include "varfiles/variable_file.h"
#include "varfiles/write_switch.h"

namespace {

const char Nature_Path[] = "C:\\BASE\\QTX\\nature.inc";

class StartWithFile : public ::testing::Test {
 protected:
  StartWithFile() {
    Reset_Run_Records();
    host.AddFolder("C:\\BASE\\QTX");
    std::strcpy(PM.Header, "\r\n// header\r\n");
    PM.Header_len = static_cast<std::int16_t>(std::strlen(PM.Header));
  }
  void Write_Frame(const char* name, double value) {
    Start_with_File(name);
    Write_Block("\r\n#declare V = %10.5lf\r\n\r\n// ", value);
    Close_Variable_File();
  }
  FakeHost host;
};

TEST_F(StartWithFile, RegionReplacesTheHeadAndKeepsTheRest) {
  const std::string region = "\r\n// header\r\n\r\n#declare V =    1.50000\r\n\r\n// ";
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {"", region},
      {"#declare Old = 1;", region},  // shorter file grows to the region
      {"//" + std::string(region.size() - 2, '*') + "\r\nobject { Old }\r\n",
       region + "\r\nobject { Old }\r\n"},
      {std::string(200, '/') + "tail", region + std::string(200 - region.size(), '/') + "tail"},
  };
  for (const auto& c : cases) {
    host.AddFile(Nature_Path, c.before);
    Write_Frame("nature.inc", 1.5);
    EXPECT_EQ(host.Content(Nature_Path), c.after);
  }
}

TEST_F(StartWithFile, ShorterRegionLeavesTheOldTailAsComment) {
  host.AddFile(Nature_Path, "");
  Write_Frame("nature.inc", 10000.5);  // one character wider than its field
  Write_Frame("nature.inc", 1.5);
  EXPECT_EQ(host.Content(Nature_Path),
            "\r\n// header\r\n\r\n#declare V =    1.50000\r\n\r\n// " " ");
}

TEST_F(StartWithFile, MissingFileIsNotCreatedAndNothingIsClosed) {
  Start_with_File("human.inc");
  EXPECT_EQ(PM.Handle, -1);
  Write_Block("\r\n#declare V = %10.5lf\r\n\r\n// ", 1.0);
  EXPECT_FALSE(host.Exists("C:\\BASE\\QTX\\human.inc"));
  EXPECT_EQ(PM.Write_Failure[0], '\0');  // silent, as for any missing file
  host.AddFile(Nature_Path, "");
  Start_with_File("nature.inc");
  EXPECT_GT(PM.Handle, 0);
  Close_Variable_File();
  EXPECT_EQ(host.open_files, 0);
}

TEST_F(StartWithFile, OneFileOpenAtATimeWithTheSameHeader) {
  host.AddFile("C:\\BASE\\QTX\\HUMAN.INC", "");
  host.AddFile("C:\\BASE\\QTX\\GROUND.INC", "");
  Start_with_File("human.inc");
  Start_with_File("ground.inc");
  EXPECT_EQ(host.open_files, 1);
  Close_Variable_File();
  EXPECT_EQ(host.max_open_files, 1);
  EXPECT_EQ(host.Content("C:\\BASE\\QTX\\HUMAN.INC"), "\r\n// header\r\n");
  EXPECT_EQ(host.Content("C:\\BASE\\QTX\\GROUND.INC"), "\r\n// header\r\n");
  EXPECT_EQ(host.opened, (std::vector<std::string>{"C:\\BASE\\QTX\\human.inc",
                                                   "C:\\BASE\\QTX\\ground.inc"}));
}

TEST_F(StartWithFile, NameTooLongForThePathIsNotOpened) {
  const std::string name(90, 'n');
  host.AddFile("C:\\BASE\\QTX\\" + name.substr(0, 83), "");
  Start_with_File(name.c_str());
  EXPECT_EQ(PM.Handle, -1);
  EXPECT_TRUE(host.opened.empty());
}

// What the record fingerprints a frame by: each file's header and blocks
// as the writer writes them, also for a file that is not there, and the
// same with writes switched off, when nothing is opened at all.
TEST_F(StartWithFile, CapturedHeadsAreTheBytesWrittenWithWritesOnOrOff) {
  host.AddFile(Nature_Path, std::string(300, '/'));
  const auto script = [] {
    Start_with_File("nature.inc");
    Write_Block("\r\n#declare V = %10.5lf\r\n", 1.5);
    Write_Block("\r\n// sky\r\n");
    Start_with_File("missing.inc");
    Write_Block("\r\n#declare W = %i\r\n", 7);
    Close_Variable_File();
  };
  std::vector<Written_Head> written;
  Capture_Variable_File_Heads(&written);
  script();
  Capture_Variable_File_Heads(nullptr);
  const std::string nature_head = "\r\n// header\r\n\r\n#declare V =    1.50000\r\n\r\n// sky\r\n";
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].Name, "nature.inc");
  EXPECT_EQ(written[0].Bytes, nature_head);
  EXPECT_EQ(written[1].Name, "missing.inc");
  EXPECT_EQ(written[1].Bytes, "\r\n// header\r\n\r\n#declare W = 7\r\n");
  EXPECT_EQ(host.Content(Nature_Path).substr(0, nature_head.size()), nature_head);

  const int opened = static_cast<int>(host.opened.size());
  std::vector<Written_Head> without_writes;
  Set_Variable_File_Writes(false);
  Capture_Variable_File_Heads(&without_writes);
  script();
  Capture_Variable_File_Heads(nullptr);
  Set_Variable_File_Writes(true);
  EXPECT_EQ(static_cast<int>(host.opened.size()), opened);
  ASSERT_EQ(without_writes.size(), 2u);
  for (std::size_t file = 0; file < 2; ++file) {
    EXPECT_EQ(without_writes[file].Name, written[file].Name);
    EXPECT_EQ(without_writes[file].Bytes, written[file].Bytes);
  }
}

}  // namespace
