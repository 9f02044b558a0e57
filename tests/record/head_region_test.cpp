// Head regions of variable files as the scene scripts really leave them:
// the demo project's files, the real frame header and every script.
#include <gtest/gtest.h>

#include <dirent.h>
#include <strings.h>

#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "layout/root_layout.h"
#include "record/head_region.h"
#include "render/render.h"
#include "run/catalogue.h"
#include "scenes/scene_catalogue.h"
#include "support/fake_host.h"
#include "support/project_layout.h"
#include "varfiles/variable_file.h"
#include "varfiles/write_switch.h"

namespace {

const std::string Demo_Folder = std::string(KORVALD_SOURCE_DIR) + "/demo";

// A demo file by the name a script gives it, matched without regard to case.
std::string Demo_File(const std::string& name) {
  DIR* dir = opendir(Demo_Folder.c_str());
  std::string found;
  while (const dirent* entry = dir != nullptr ? readdir(dir) : nullptr)
    if (strcasecmp(entry->d_name, name.c_str()) == 0) found = entry->d_name;
  if (dir != nullptr) closedir(dir);
  std::ifstream in(Demo_Folder + "/" + found, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Bytes no head holds: a file made of them shows how far a head reached.
const std::string Filler(9000, '\x01');

class RealHeads : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset_Run_Records();
    Set_Variable_File_Writes(true);
    host.AddFolder("C:\\BASE\\QTX");
    for (const char* name : Variable_File_Names) pristine[name] = Demo_File(name);
    Lay_Out_Pristine();
  }
  void TearDown() override { Close_Variable_File(); }

  void Lay_Out_Pristine() {
    for (const auto& [name, text] : pristine) Put(name, text);
  }
  void Put(const std::string& name, const std::string& text) {
    host.AddFile("C:\\BASE\\QTX\\" + name, text);
  }
  std::string Text(const std::string& name) const { return host.Content("C:\\BASE\\QTX\\" + name); }

  // Runs the script of catalogue scene `scene` for one frame, as the walk
  // does: the real header, then the script writing in place.
  void Run_Frame(std::size_t scene, double second, int width, int frame) {
    const std::string picture = Picture_Path(width, Scenes[scene].Filename, frame);
    const int length = Format_Frame_Header(PM.Header, sizeof PM.Header, Scenes[scene], second,
                                           picture.c_str());
    ASSERT_GT(length, 0);
    PM.Header_len = static_cast<std::int16_t>(length);
    Scenes[scene].Scene_Handler(second);
    Close_Variable_File();
  }

  // The exact heads one frame writes: every variable file starts as a head
  // written before (so the writer writes it whole) followed by filler.
  std::map<std::string, std::string> Heads_Of(std::size_t scene, double second, int width, int frame) {
    const std::string mark = "\r\n// ************************************************************\r\n";
    std::map<std::string, std::string> saved;
    for (const auto& [name, text] : pristine) {
      saved[name] = Text(name);
      Put(name, mark + Filler);
    }
    Run_Frame(scene, second, width, frame);
    std::map<std::string, std::string> heads;
    for (const char* name : Scene_Catalogue[scene].Files()) {
      const std::string text = Text(name);
      heads[name] = text.substr(0, text.find('\x01'));
    }
    for (const auto& [name, text] : saved) Put(name, text);
    return heads;
  }

  // Where the region of a head of `head_length` bytes ends in `text`: with
  // the rest of its last line when that line is the writer's "// ".
  static std::size_t Region_End(const std::string& text, std::size_t head_length) {
    if (head_length == 0 || text[head_length - 1] == '\n') return head_length;
    const std::size_t end = text.find('\n', head_length);
    return end == std::string::npos ? text.size() : end + 1;
  }

  // What counts of a file for the scenes that read it.
  static std::string Body(const std::string& text, const std::string& shape) {
    return text.substr(Variable_File_Body_Offset(text, shape));
  }

  FakeHost host;
  std::map<std::string, std::string> pristine;
};

// Every scene's files, written at a frame in the middle of its span, hold
// a head whose region is found from the head of another frame, of the
// first scene that writes the same file; behind it lies the file's own
// code, as in the file before any frame.
TEST_F(RealHeads, HeadOfAnyFrameAndSceneEndsWhereTheWriterStopped) {
  std::map<std::string, std::string> shapes;  // from the first scene that writes each file
  for (std::size_t scene = 0; scene < std::size(Scene_Catalogue); ++scene)
    for (const auto& [name, head] : Heads_Of(scene, Scenes[scene].Second_Start, 160, 0))
      shapes.emplace(name, head);

  for (std::size_t scene = 0; scene < std::size(Scene_Catalogue); ++scene) {
    SCOPED_TRACE(Scenes[scene].Filename);
    const double second = (Scenes[scene].Second_Start + Scenes[scene].Second_End) / 2;
    const int frame = static_cast<int>(second * 5);
    const auto heads = Heads_Of(scene, second, 160, frame);
    Lay_Out_Pristine();
    Run_Frame(scene, second, 160, frame);
    for (const auto& [name, head] : heads) {
      SCOPED_TRACE(name);
      const std::string text = Text(name);
      ASSERT_EQ(text.substr(0, head.size()), head);
      EXPECT_EQ(Head_Region_Length(text, shapes.at(name)), Region_End(text, head.size()));
      const std::string body = Body(text, shapes.at(name));
      EXPECT_EQ(body, Body(pristine.at(name), shapes.at(name)));
      EXPECT_EQ(body.rfind("#version 3.", 0), 0u) << body.substr(0, 80);
    }
  }
}

// Four-digit frame numbers make a header one byte longer; the next shorter
// head leaves that byte behind it, on the line its "// " opened.
TEST_F(RealHeads, LongerHeadLeftBeforeChangesNothingBehindTheRegion) {
  const std::size_t test_ = 5, day1_ = 1;
  ASSERT_STREQ(Scenes[test_].Filename, "TEST_");
  ASSERT_STREQ(Scenes[day1_].Filename, "DAY1_");
  const auto long_head = Heads_Of(test_, 74.96, 768, 1874).at("nature.inc");
  const auto short_head = Heads_Of(day1_, 1.0, 160, 5).at("nature.inc");
  ASSERT_EQ(long_head.size(), short_head.size() + 1);

  Run_Frame(test_, 74.96, 768, 1874);
  Run_Frame(day1_, 1.0, 160, 5);
  const std::string text = Text("nature.inc");
  ASSERT_EQ(text.substr(0, short_head.size()), short_head);
  ASSERT_NE(text[short_head.size()], pristine.at("nature.inc")[short_head.size()]);
  EXPECT_EQ(Head_Region_Length(text, long_head), Region_End(text, short_head.size()));
  EXPECT_EQ(Body(text, long_head), Body(pristine.at("nature.inc"), long_head));
}

// A file laid out without a reserved head: the written region falls on its
// comment lines, and its code behind them counts whole.
TEST_F(RealHeads, FileWithoutReservedHeadKeepsItsCode) {
  const std::string file = test_support::Reserved_Head + test_support::Tail;
  for (const char* name : Variable_File_Names) pristine[name] = file;
  Lay_Out_Pristine();
  const std::size_t struc = 2;
  const auto shape = Heads_Of(struc, 3.0, 160, 15).at("ground.inc");
  Run_Frame(struc, 10.0, 160, 50);
  EXPECT_EQ(Body(Text("ground.inc"), shape), test_support::Tail);
  EXPECT_EQ(Body(file, shape), test_support::Tail);
}

struct Mismatch {
  const char* what;
  std::string text;
};

// A text that does not start with a head of the shape gives no region, and
// what stands behind a shorter head than the text's is counted, never
// skipped: the region ends where the shape's lines end.
TEST(HeadRegion, OnlyAHeadOfTheSameShapeIsSkipped) {
  const std::string header = "\r\n// ****\r\n// frame header\r\n";
  const std::string shape = header + "\r\n#declare A = 1.00000\r\n\r\n// ";
  const Mismatch mismatches[] = {
      {"never written", "// reserved\r\n// reserved\r\n#declare A = 2\r\nsphere{0,1}\r\n"},
      {"another name declared", header + "\r\n#declare B = 1.00000\r\n\r\n// rest\r\n"},
      {"code where the shape has a comment", "\r\nsphere{0,1}\r\n// frame header\r\n"},
      {"cut short", header + "\r\n#declare A = 1"},
      {"tail not written", header + "\r\n#declare A = 1.00000\r\n\r\n#declare X = 3\r\n"},
  };
  for (const Mismatch& m : mismatches) {
    SCOPED_TRACE(m.what);
    EXPECT_EQ(Head_Region_Length(m.text, shape), 0u);
  }
  EXPECT_EQ(Head_Region_Length(header + "x", ""), 0u);

  // Written by a writer with a second block: the region is this shape's,
  // and the second block's declaration counts.
  const std::string longer =
      header + "\r\n#declare A = 7.00000\r\n\r\n// sky\r\n#declare B = 2\r\n\r\n// rest\r\nsphere{0,1}\r\n";
  EXPECT_EQ(longer.substr(Head_Region_Length(longer, shape)), "#declare B = 2\r\n\r\n// rest\r\nsphere{0,1}\r\n");
  EXPECT_EQ(longer.substr(Variable_File_Body_Offset(longer, shape)),
            "#declare B = 2\r\n\r\n// rest\r\nsphere{0,1}\r\n");

  // Code lines other than declarations may differ in their digits only.
  const std::string code_shape = header + "{ object { ZAVE_4 translate <-4.0,0,0> }\r\n// ";
  const std::string other_digit = header + "{ object { ZAVE_7 translate <-4.0,0,0> }\r\n// x\r\n";
  EXPECT_EQ(Head_Region_Length(other_digit + "A", code_shape), other_digit.size());
  EXPECT_EQ(Head_Region_Length(header + "{ object { ZAVE_n translate <-4.0,0,0> }\r\n// x\r\nA", code_shape), 0u);
}

// A report finds the region of thousands of frames by the key of each
// frame's shape: what the region depends on is in the key, nothing else.
TEST(HeadRegion, ShapesWithOneKeyFindOneRegion) {
  const std::string header = "\r\n// ****\r\n// frame header of DAY1_ at second 1\r\n";
  const std::string shape = header + "\r\n#declare A =    1.00000\r\n{ object { ZAVE_4 } }\r\n\r\n// ";
  const struct {
    const char* what;
    std::string other;
    bool same_key;
  } cases[] = {
      {"other values, another frame header", "\r\n// ****\r\n// frame header of ZASYM at second 12.4\r\n"
                                                "\r\n#declare A =   -7.25000\r\n{ object { ZAVE_9 } }\r\n\r\n// ", true},
      {"another name declared", header + "\r\n#declare B =    1.00000\r\n{ object { ZAVE_4 } }\r\n\r\n// ", false},
      {"code other than in its digits", header + "\r\n#declare A =    1.00000\r\n{ object { ZAVE_x } }\r\n\r\n// ", false},
      {"a comment where a blank line stood", header + "//\r\n#declare A =    1.00000\r\n{ object { ZAVE_4 } }\r\n\r\n// ", false},
      {"another last line", header + "\r\n#declare A =    1.00000\r\n{ object { ZAVE_4 } }\r\n\r\n", false},
  };
  const std::string file_text = "\r\n// ****\r\n// a head left before\r\n\r\n#declare A = 3.5\r\n{ object { ZAVE_7 } }\r\n"
                                "\r\n// rest\r\n#declare Body = 1;\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Head_Shape_Key(c.other) == Head_Shape_Key(shape), c.same_key);
    if (c.same_key) {
      EXPECT_EQ(Head_Region_Length(file_text, c.other), Head_Region_Length(file_text, shape));
    }
  }
  EXPECT_GT(Head_Region_Length(file_text, shape), 0u);
}

}  // namespace
