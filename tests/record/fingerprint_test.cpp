// A frame's fingerprint over a project folder on disk: what changes it and
// what must not.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "record/fingerprint.h"
#include "support/temp_folder.h"

namespace {

const std::string Header = "\r\n// ****\r\n// frame header of DAY1_ at second 1\r\n";
const std::string Other_Header = "\r\n// ****\r\n// frame header of ZASYM at second 12\r\n";
const std::string Head = Header + "\r\n#declare V = 1.00000\r\n\r\n// ";
const std::string Reserved = [] {
  std::string reserved;
  for (int line = 0; line < 12; ++line) reserved += "// ..................\r\n";
  return reserved;
}();
const std::string Vars_Body = "#version 3.7;\r\n#ifndef (V) #declare V = 0; #end\r\n";

// Writes `head` over the start of `old`, in place, as the writer does.
std::string Over(const std::string& old, const std::string& head) {
  return head + old.substr(head.size());
}

class Fingerprint : public ::testing::Test {
 public:
  void SetUp() override {
    std::filesystem::remove_all(Project());
    Write("SCENE.POV",
          "// the scene\r\n#version 3.1; #include \"a.inc\"\r\n#version 3.1; #include \"Vars.inc\"\r\n"
          "sphere { 0, A + B + V }\r\n");
    Write("A.INC", "#include \"b.inc\"\r\n#declare A = 1;\r\n");
    Write("b.inc", "#declare B = 2;\r\n");
    Write("unrelated.inc", "#declare U = 3;\r\n");
    Write("vars.inc", Over(Reserved + Vars_Body, Head));
    inputs.Script_Output = {{"vars.inc", Head}};
    inputs.Arguments = {"-k00001.000", "+IC:\\BASE\\QTX\\SCENE.POV", "+OC:\\BASE0160\\SCENE\\SCENE005.TGA"};
    inputs.Options = "+W160 +H120 +FT";
    inputs.Renderer = Hash_Bytes("renderer 1");
    inputs.Scene_File = "SCENE.POV";
    inputs.Head_Shapes = {{"VARS.INC", Head}};
  }

  void Write(const std::string& name, const std::string& text) { folder.Write("BASE/QTX/" + name, text); }
  std::string Read(const std::string& name) { return folder.Read("BASE/QTX/" + name); }
  std::string Project() const { return folder / "BASE/QTX"; }

  Fingerprint_Result Build() { return Build_Fingerprint(inputs, Project(), cache); }
  std::string Hex() {
    const Fingerprint_Result result = Build();
    EXPECT_EQ(result.error, "");
    return Hash_Hex(result.Fingerprint);
  }

  TempFolder folder{"korvald-fingerprint"};
  Fingerprint_Inputs inputs;
  File_Hash_Cache cache;
};

TEST_F(Fingerprint, CoversTheSceneAndEveryFileItIncludes) {
  const Fingerprint_Result result = Build();
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.Files, (std::vector<std::string>{"A.INC", "b.inc", "SCENE.POV", "vars.inc"}));
  EXPECT_FALSE(result.Every_File);
}

struct Change {
  const char* what;
  std::function<void(Fingerprint&)> make;
  bool changes;
};

TEST_F(Fingerprint, ChangesWithWhatThePictureIsMadeFromOnly) {
  const Change changes[] = {
      {"an edit of the scene file", [](Fingerprint& f) { f.Write("SCENE.POV", f.Read("SCENE.POV") + "box{0,1}"); }, true},
      {"an edit of a file an included file includes",
       [](Fingerprint& f) { f.Write("b.inc", "#declare B = 3;\r\n"); }, true},
      {"an edit behind the variable file's head",
       [](Fingerprint& f) { f.Write("vars.inc", Over(Reserved + "#version 3.7;\r\n#declare V = 9;\r\n", Head)); }, true},
      {"the head another scene's frame left in the variable file",
       [](Fingerprint& f) {
         f.Write("vars.inc", Over(f.Read("vars.inc"), Other_Header + "\r\n#declare V = -7.25000\r\n\r\n// "));
       },
       false},
      {"a head one byte longer left before the frame's own",
       [](Fingerprint& f) {
         const std::string longer = Other_Header + "\r\n#declare V = 12.00000\r\n\r\n// ";
         f.Write("vars.inc", Over(Over(Reserved + Vars_Body, longer), Head));
       },
       false},
      {"the variable file as no frame has written it", [](Fingerprint& f) { f.Write("vars.inc", Reserved + Vars_Body); }, false},
      {"an edit of a file nothing includes", [](Fingerprint& f) { f.Write("unrelated.inc", "#declare U = 4;\r\n"); }, false},
      {"a new file nothing includes", [](Fingerprint& f) { f.Write("new.inc", "#declare N = 1;\r\n"); }, false},
      {"an included file renamed in another letter case",
       [](Fingerprint& f) {
         std::rename((f.Project() + "/A.INC").c_str(), (f.Project() + "/a.inc").c_str());
       },
       false},
      {"the script output", [](Fingerprint& f) {
         std::string& bytes = f.inputs.Script_Output[0].Bytes;
         bytes.replace(bytes.find("1.00000"), 7, "2.00000");
       }, true},
      {"the clock argument", [](Fingerprint& f) { f.inputs.Arguments[0] = "-k00001.200"; }, true},
      {"POVRAYOPT", [](Fingerprint& f) { f.inputs.Options = "+W160 +H120 +FT +A0.3"; }, true},
      {"the renderer program", [](Fingerprint& f) { f.inputs.Renderer = Hash_Bytes("renderer 2"); }, true},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    SetUp();
    const std::string before = Hex();
    change.make(*this);
    const std::string after = Hex();
    EXPECT_EQ(before != after, change.changes) << before << " then " << after;
  }
}

// The frame's own output tells where the heads of the files it writes end.
TEST_F(Fingerprint, ScriptOutputShapesTheFilesItWrote) {
  inputs.Head_Shapes.clear();
  const std::string before = Hex();
  Write("vars.inc", Over(Read("vars.inc"), Other_Header + "\r\n#declare V = -7.25000\r\n\r\n// "));
  EXPECT_EQ(Hex(), before);
  inputs.Script_Output.clear();
  const std::string unshaped = Hex();
  Write("vars.inc", Over(Read("vars.inc"), Head));
  EXPECT_NE(Hex(), unshaped);
}

TEST_F(Fingerprint, PiecesKeepTheirBoundaries) {
  inputs.Script_Output = {{"vars.inc", "AB"}, {"x.inc", "C"}};
  const std::string one = Hex();
  inputs.Script_Output = {{"vars.inc", "A"}, {"x.inc", "BC"}};
  EXPECT_NE(Hex(), one);
  inputs.Arguments = {"-k1", "+Ia"};
  const std::string two = Hex();
  inputs.Arguments = {"-k1+Ia"};
  EXPECT_NE(Hex(), two);
}

// A scene that names a file only when it is parsed may read any of them.
TEST_F(Fingerprint, ComputedIncludeCoversTheWholeFolder) {
  Write("SCENE.POV", "#declare Part = \"a\";\r\n#include concat(Part, \".inc\")\r\n");
  const Fingerprint_Result result = Build();
  EXPECT_EQ(result.error, "");
  EXPECT_TRUE(result.Every_File);
  EXPECT_EQ(result.Files,
            (std::vector<std::string>{"A.INC", "b.inc", "SCENE.POV", "unrelated.inc", "vars.inc"}));
  const std::string before = Hash_Hex(result.Fingerprint);
  Write("unrelated.inc", "#declare U = 4;\r\n");
  EXPECT_NE(Hex(), before);
}

TEST_F(Fingerprint, MissingSceneFileIsAnError) {
  inputs.Scene_File = "NOPE.POV";
  EXPECT_EQ(Build().error, "open(" + Project() + "/NOPE.POV): no such file in the project folder");
}

}  // namespace
