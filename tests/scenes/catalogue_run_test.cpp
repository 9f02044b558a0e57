// Whole runs through the program's entry on the fake drive: the renderer, at
// each spawn, looks at the variable files as it would read them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "run/korvald.h"
#include "run/catalogue.h"
#include "varfiles/writer_fixture.h"

namespace {

const std::vector<std::string> kVariableFiles = {"nature.inc", "human.inc", "ground.inc",
                                                 "ZAVE.inc",   "HUMAN.POV", "DAY1_.POV",
                                                 "STRUC.POV",  "ZAVIE.POV"};

// What the renderer was given and what it found.
struct Frame {
  std::string scene;
  std::string header;
  std::string picture;
  std::vector<std::string> opened;  // names as the scripts passed them
  int open_files = 0;
  std::map<std::string, std::string> files;
};

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class CatalogueRun : public ::testing::Test {
 protected:
  void Lay_Out(const std::vector<std::string>& scenes) {
    Reset_Run_Records();
    host.AddProject(scenes);
    host.AddTargets(160, scenes);
    for (const auto& name : kVariableFiles) {
      old[Upper(name)] = Old_Body(name) + Old_Body(name + " more");
      host.AddFile("C:\\BASE\\QTX\\" + name, old[Upper(name)]);
    }
    host.on_spawn = [this](const FakeHost::Spawn& spawn) {
      Frame frame;
      const std::string& input = spawn.arguments.at(2);  // "+I...\NAME.POV"
      frame.scene = input.substr(input.rfind('\\') + 1, 5);
      frame.picture = spawn.arguments.at(3).substr(2);
      frame.header.assign(PM.Header, static_cast<std::size_t>(PM.Header_len));
      for (std::size_t i = opened_before; i < host.opened.size(); ++i)
        frame.opened.push_back(host.opened[i].substr(host.opened[i].rfind('\\') + 1));
      opened_before = host.opened.size();
      frame.open_files = host.open_files;
      for (const auto& name : kVariableFiles)
        frame.files[Upper(name)] = host.Content("C:\\BASE\\QTX\\" + name);
      frames.push_back(frame);
    };
  }

  std::int16_t Run(std::vector<const char*> arguments) {
    return Korvald_Main(static_cast<int>(arguments.size()), arguments.data());
  }

  int Count(const std::string& scene) const {
    int count = 0;
    for (const auto& frame : frames) count += frame.scene == scene;
    return count;
  }

  FakeHost host;
  std::map<std::string, std::string> old;
  std::vector<Frame> frames;
  std::size_t opened_before = 0;
};

bool Digit(const std::string& text, std::size_t at) {
  return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

// Every number, with the blanks and the sign before it, becomes '#': what
// is left is the fixed text of a block.
std::string Shape(const std::string& text) {
  std::string shape;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && text[end] == ' ') ++end;
    if (end < text.size() && text[end] == '-') ++end;
    if (!Digit(text, end)) {
      shape += text[at++];
      continue;
    }
    while (Digit(text, end)) ++end;
    if (end < text.size() && text[end] == '.' && Digit(text, end + 1)) {
      ++end;
      while (Digit(text, end)) ++end;
    }
    shape += '#';
    at = end;
  }
  return shape;
}

// The scene's blocks for each file it writes, in the order written, with
// sample values of the printed widths.
std::vector<std::pair<std::string, std::string>> Script_Blocks(const std::string& scene) {
  const std::string f = "   0.00000";
  const std::string wide = "     0.00000";
  const std::string nature =
      Nature_Blocks({f, f, {"0.000", "0.000", "0.000"}, {"0.000", "0.000", "0.000"}, f, f, f, f});
  if (scene == "EARTH") return {};
  if (scene == "DAY1_")
    return {{"nature.inc", nature}, {"human.inc", Human_Block(f)}, {"day1_.pov", Day1_Block(f, f)}};
  if (scene == "STRUC")
    return {{"nature.inc", nature},
            {"human.inc", Human_Block(f)},
            {"ground.inc", Ground_Block(f, f)},
            {"Struc.POV", Struc_Blocks({f, f, f, f, f}, "000")}};
  if (scene == "ZAVIE")
    return {{"nature.inc", nature},
            {"ZAVE.inc", Zave_Block(f, f, f)},
            {"ZAVIE.POV", Zavie_Block({wide, wide, wide, wide, wide, wide, wide})}};
  if (scene == "ZASYM" || scene == "_ZAVE") return {{"nature.inc", nature}};
  if (scene == "TEST_") return {{"nature.inc", nature}, {"human.inc", Human_Block(f)}};
  if (scene == "_HUMA") return {{"nature.inc", nature}, {"HUMAN.POV", ""}};
  ADD_FAILURE() << "unknown scene " << scene;
  return {};
}

TEST_F(CatalogueRun, EveryScriptWritesHeaderAndBlocksBeforeItsFrameIsRendered) {
  const std::vector<std::string> all = {"EARTH", "DAY1_", "STRUC", "ZAVIE",
                                        "ZASYM", "TEST_", "_HUMA", "_ZAVE"};
  Lay_Out(all);

  ASSERT_EQ(Run({"korvald", "R0", "E1"}), 0);

  // One second at five frames a second, for every scene.
  for (const auto& scene : all) EXPECT_EQ(Count(scene), 5) << scene;
  for (const auto& frame : frames) {
    SCOPED_TRACE(frame.scene + " " + frame.picture);
    EXPECT_NE(frame.header.find("// to create Frame : " + frame.picture + "\r\n"),
              std::string::npos);
    EXPECT_EQ(frame.open_files, 0);
    const auto blocks = Script_Blocks(frame.scene);
    ASSERT_EQ(frame.opened.size(), blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const auto& [name, sample] = blocks[i];
      EXPECT_EQ(frame.opened[i], name);
      const std::string& content = frame.files.at(Upper(name));
      const std::string& before = old.at(Upper(name));
      ASSERT_GE(content.size(), frame.header.size() + sample.size()) << name;
      EXPECT_EQ(content.substr(0, frame.header.size()), frame.header) << name;
      const std::string region = content.substr(frame.header.size(), sample.size());
      EXPECT_EQ(Shape(region), Shape(sample)) << name;
      EXPECT_EQ(content, Overwritten(before, frame.header + region)) << name;
    }
  }
}

// STRUC's light changes between seconds 5.5 and 7, so the run goes to second
// 7: its last computed frame is 6.8 (the last in-between frame). ZAVIE
// sets no colour and prints what that frame left; _ZAVE adds its own
// ambient to the same colours.
TEST_F(CatalogueRun, LaterScenesCarryTheLightOfTheLastStrucFrame) {
  Lay_Out({"STRUC", "ZAVIE", "_ZAVE"});

  ASSERT_EQ(Run({"korvald", "R0", "E7"}), 0);

  ASSERT_EQ(Count("STRUC"), 35);
  EXPECT_EQ(frames[34].scene, "STRUC");
  EXPECT_NE(frames[34].header.find("// Frame for Second:     6.800\r\n"), std::string::npos);
  const Colour sun = {"1.000", "0.913", "0.827"};
  const Colour sky = {"0.693", "0.693", "0.693"};
  const std::string zero = "   0.00000";
  ASSERT_EQ(Count("ZAVIE"), 35);
  ASSERT_EQ(Count("_ZAVE"), 5);
  for (const auto& frame : frames) {
    if (frame.scene == "STRUC") continue;
    SCOPED_TRACE(frame.scene + " " + frame.picture);
    const std::string blocks =
        frame.scene == "ZAVIE"
            ? Nature_Blocks({" 180.00000", "  -0.00000", sun, sky, "   0.01333", zero, zero, zero})
            : Nature_Blocks({zero, " -90.00000", sun, sky, "   0.10000", zero, zero, zero});
    EXPECT_EQ(frame.files.at("NATURE.INC"), Overwritten(old.at("NATURE.INC"), frame.header + blocks));
  }
}

}  // namespace
