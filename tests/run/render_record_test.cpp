// The render record through the built program, on the demo's project
// folder with a stand-in renderer: which edits make which pictures stale,
// --rerender=stale rendering exactly those, damaged pictures found by
// --verify, --adopt, and a record that cannot be read.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

const char* const Scene_Names[] = {"EARTH", "DAY1_", "STRUC", "ZAVIE", "ZASYM", "TEST_", "_HUMA", "_ZAVE"};
const std::string Complete_Size = "57618";  // 160 x 120 x 3 + 18

// The demo's project folder, the stand-in renderer and every target folder.
void Lay_Out_Demo(const TempFolder& root) {
  root.MakeFolder("BASE/QTX");
  for (const auto& entry : std::filesystem::directory_iterator(std::string(KORVALD_SOURCE_DIR) + "/demo")) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".POV") || name.ends_with(".inc"))
      std::filesystem::copy_file(entry.path(), root / ("BASE/QTX/" + name));
  }
  for (const char* scene : Scene_Names) root.MakeFolder(std::string("BASE0160/") + scene);
  root.MakeFolder("ART/POV");
  std::filesystem::copy_file(FAKE_RENDERER_BINARY, root / "ART/POV/POVRAY.EXE");
}

test_support::Finished Korvald(const TempFolder& root, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), KORVALD_BINARY);
  return test_support::Run(arguments,
                           {{"KORVALD_ROOT", root.path()},
                            {"FAKE_RENDERER_LOG", root / "renderer.log"},
                            {"FAKE_RENDERER_SIZE", Complete_Size}},
                           root / "console");
}

// The frame numbers a --status=json report lists under `key`, by scene.
std::map<std::string, std::string> Listed(const std::string& report, const std::string& key) {
  std::map<std::string, std::string> lists;
  std::size_t at = 0;
  while ((at = report.find("{\"scene\":\"", at)) != std::string::npos) {
    const std::size_t name = at + 10;
    const std::string scene = report.substr(name, report.find('"', name) - name);
    const std::size_t end = report.find('\n', at);
    const std::string line = report.substr(at, end - at);
    const std::size_t list = line.find("\"" + key + "\":[");
    const std::size_t first = list + key.size() + 4;  // behind "key":[
    lists[scene] = list == std::string::npos ? "(none)" : line.substr(first, line.find(']', list) - first);
    at = name;
  }
  return lists;
}

std::map<std::string, std::string> Stale(const TempFolder& root, std::vector<std::string> options = {"E1"}) {
  options.insert(options.begin(), "--status=json");
  const auto report = Korvald(root, options);
  EXPECT_EQ(report.errors, "");
  return Listed(report.output, "stale_frames");
}

// Every scene with the frames given, the others with none.
std::map<std::string, std::string> Only(std::map<std::string, std::string> given) {
  for (const char* scene : Scene_Names) given.emplace(scene, "");
  return given;
}

const std::string All_Five = "0,1,2,3,4";

void Edit(const TempFolder& root, const std::string& name, const std::string& from, const std::string& to) {
  std::string text = root.Read("BASE/QTX/" + name);
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << name << " has no " << from;
  text.replace(at, from.size(), to);
  root.Write("BASE/QTX/" + name, text);
}

// The first second of every scene, rendered and recorded once for all
// tests; each test works on a copy of it.
class RenderRecord : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    rendered = std::make_unique<TempFolder>("korvald-record-template");
    Lay_Out_Demo(*rendered);
    const auto run = Korvald(*rendered, {"E1", "--jobs=4"});
    ASSERT_EQ(test_support::ExitStatus(run), 0) << run.errors;
    console_after_render = Korvald(*rendered, {"E1"}).output;
    std::filesystem::remove(*rendered / "renderer.log");
  }
  static void TearDownTestSuite() { rendered.reset(); }

  void SetUp() override {
    ASSERT_TRUE(rendered) << "the first render failed";
    std::filesystem::copy(rendered->path(), root.path(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
  }

  std::string Renderer_Calls() const { return root.Read("renderer.log"); }

  static std::unique_ptr<TempFolder> rendered;
  static std::string console_after_render;  // E1 on the rendered root: every picture Okay
  TempFolder root{"korvald-record"};
};

std::unique_ptr<TempFolder> RenderRecord::rendered;
std::string RenderRecord::console_after_render;

struct Rule {
  const char* what;
  std::function<void(const TempFolder&)> change;
  std::vector<std::string> options;  // of the status report
  std::map<std::string, std::string> stale;
};

// POVRAYOPT comes with the preset and cannot change from outside; the
// fingerprint's own table (tests/record) holds it.
TEST_F(RenderRecord, WhatMakesWhichPicturesStale) {
  const Rule rules[] = {
      {"nothing but the heads that later frames and scenes left in the files every scene reads",
       [](const TempFolder&) {}, {"E1"}, Only({})},
      {"a colour in the body of ground.inc, which STRUC alone includes",
       [](const TempFolder& root) { Edit(root, "ground.inc", "rgb <0.40, 0.38, 0.34>", "rgb <0.60, 0.30, 0.34>"); },
       {"E1"}, Only({{"STRUC", All_Five}})},
      {"a body edit of nature.inc, which every scene but EARTH includes",
       [](const TempFolder& root) { Edit(root, "nature.inc", "#version 3.7;", "#version 3.7;\r\n#declare Sky_Edit = 1;"); },
       {"E1"},
       Only({{"DAY1_", All_Five}, {"STRUC", All_Five}, {"ZAVIE", All_Five}, {"ZASYM", All_Five},
             {"TEST_", All_Five}, {"_HUMA", All_Five}, {"_ZAVE", All_Five}})},
      {"the renderer program replaced by another file",
       [](const TempFolder& root) { root.Write("ART/POV/POVRAY.EXE", "another renderer"); }, {"E1"},
       Only({{"EARTH", All_Five}, {"DAY1_", All_Five}, {"STRUC", All_Five}, {"ZAVIE", All_Five},
             {"ZASYM", All_Five}, {"TEST_", All_Five}, {"_HUMA", All_Five}, {"_ZAVE", All_Five}})},
      // EARTH writes no variable file, so no header of it counts.
      {"the script output: frame headers of a span that starts later", [](const TempFolder&) {},
       {"B0.4", "E1"},
       Only({{"DAY1_", "2,3,4"}, {"STRUC", "2,3,4"}, {"ZAVIE", "2,3,4"},
             {"ZASYM", "2,3,4"}, {"TEST_", "2,3,4"}, {"_HUMA", "2,3,4"}, {"_ZAVE", "2,3,4"}})},
      // The scenes after it that set no light of their own carry STRUC's.
      {"the script output: the light STRUC hands on, with STRUC left out",
       [](const TempFolder& root) { std::filesystem::rename(root / "BASE0160/STRUC", root / "STRUC-away"); },
       {"E1"}, Only({{"ZAVIE", All_Five}, {"ZASYM", All_Five}, {"TEST_", All_Five}, {"_HUMA", All_Five}})},
      {"a file nothing includes",
       [](const TempFolder& root) { root.Write("BASE/QTX/notes.inc", "#declare Unused = 1;\r\n"); }, {"E1"},
       Only({})},
  };
  for (const Rule& rule : rules) {
    SCOPED_TRACE(rule.what);
    TempFolder copy{"korvald-record-rule"};
    std::filesystem::copy(rendered->path(), copy.path(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    rule.change(copy);
    EXPECT_EQ(Stale(copy, rule.options), rule.stale);
  }
}

// A scene whose #include names its file only when it is parsed may read any
// file of the project folder, so an edit of any of them makes it stale.
TEST_F(RenderRecord, AComputedIncludeMakesTheSceneDependOnEveryFile) {
  root.Write("BASE/QTX/EARTH.POV", root.Read("BASE/QTX/EARTH.POV") +
                                       "\r\n#declare Part = \"colors\";\r\n#include concat(Part, \".inc\")\r\n");
  EXPECT_EQ(Stale(root), Only({{"EARTH", All_Five}}));
  ASSERT_EQ(test_support::ExitStatus(Korvald(root, {"E1", "--rerender=stale"})), 0);
  EXPECT_EQ(Stale(root), Only({}));
  Edit(root, "ground.inc", "rgb <0.40, 0.38, 0.34>", "rgb <0.60, 0.30, 0.34>");
  EXPECT_EQ(Stale(root), Only({{"EARTH", All_Five}, {"STRUC", All_Five}}));
}

TEST_F(RenderRecord, RerenderStaleRendersExactlyTheStaleFrames) {
  Edit(root, "ground.inc", "rgb <0.40, 0.38, 0.34>", "rgb <0.60, 0.30, 0.34>");
  // Without --rerender nothing changes: the same console, nothing rendered.
  const auto plain = Korvald(root, {"E1"});
  EXPECT_EQ(test_support::ExitStatus(plain), 0);
  EXPECT_EQ(plain.output, console_after_render);
  EXPECT_EQ(Renderer_Calls(), "");

  const auto run = Korvald(root, {"E1", "--rerender=stale"});
  EXPECT_EQ(test_support::ExitStatus(run), 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  // The console of the same run without the option, but for its echo and
  // the check line of each stale frame.
  std::string expected = console_after_render;
  expected.replace(expected.find("received 2 Arguments"), 20, "received 3 Arguments");
  expected.insert(expected.find("\r\nE1", expected.find("Arguments")) + 4, "\r\n--rerender=stale");
  for (const char* frame : {"000", "001", "002", "003", "004"}) {
    const std::string okay = std::string("STRUC\\STRUC") + frame + ".TGA is Okay as TGA file";
    ASSERT_NE(expected.find(okay), std::string::npos) << okay;
    expected.replace(expected.find(okay), okay.size(), std::string("STRUC\\STRUC") + frame + ".TGA is out of date");
  }
  EXPECT_EQ(run.output, expected);
  std::string calls;
  for (const char* frame : {"000", "001", "002", "003", "004"}) calls += std::string("+OC:\\BASE0160\\STRUC\\STRUC") + frame + ".TGA|";
  std::string rendered;
  const std::string log = Renderer_Calls();
  for (std::size_t at = 0; (at = log.find("+O", at)) != std::string::npos; at += 2)
    rendered += log.substr(at, log.find(' ', at) - at) + "|";
  EXPECT_EQ(rendered, calls);
  EXPECT_EQ(Stale(root), Only({}));
}

TEST_F(RenderRecord, VerifyFindsPicturesWithOtherBytesAndRerenderReplacesThem) {
  root.Write("BASE0160/DAY1_/DAY1_002.TGA", std::string(57618, 'x'));
  const auto report = Korvald(root, {"--status=json", "--verify", "E1"});
  EXPECT_EQ(Listed(report.output, "damaged_frames"), Only({{"DAY1_", "2"}}));
  EXPECT_EQ(Listed(report.output, "stale_frames"), Only({}));
  // Without --verify no picture is read, and none is told damaged.
  std::map<std::string, std::string> none;
  for (const char* scene : Scene_Names) none[scene] = "(none)";
  EXPECT_EQ(Listed(Korvald(root, {"--status=json", "E1"}).output, "damaged_frames"), none);

  EXPECT_EQ(test_support::ExitStatus(Korvald(root, {"E1", "--rerender=stale"})), 0);
  EXPECT_EQ(Renderer_Calls(), "");
  const auto run = Korvald(root, {"E1", "--rerender=stale", "--verify"});
  EXPECT_EQ(test_support::ExitStatus(run), 0) << run.errors;
  EXPECT_NE(run.output.find("\r\npicture C:\\BASE0160\\DAY1_\\DAY1_002.TGA is damaged\r\n"), std::string::npos);
  const std::string calls = Renderer_Calls();
  EXPECT_EQ(calls.find("+OC:\\BASE0160\\DAY1_\\DAY1_002.TGA"), calls.rfind("+O"));
  EXPECT_NE(root.Read("BASE0160/DAY1_/DAY1_002.TGA"), std::string(57618, 'x'));
  EXPECT_EQ(Listed(Korvald(root, {"--status=json", "--verify", "E1"}).output, "damaged_frames"), Only({}));
}

// Pictures made before the root had a record, or copied in, have no row:
// --adopt records them as they are, and they count as fresh from then on.
TEST_F(RenderRecord, AdoptRecordsTheUnrecordedPictures) {
  for (const char* file : {"korvald-record.sqlite", "korvald-record.sqlite-wal", "korvald-record.sqlite-shm"})
    std::filesystem::remove(root / (std::string("LOG/") + file));
  // A root without a record reports as it always did.
  const auto plain = Korvald(root, {"--status", "E1"});
  EXPECT_EQ(plain.output.substr(0, plain.output.find('\n', plain.output.find('\n') + 1) + 1),
            "pictures of 160 x 120, 5 frames per second\n"
            "scene   frames  complete  missing  wrong size\n");
  // One picture rendered again makes a record of one row.
  std::filesystem::remove(root / "BASE0160/EARTH/EARTH000.TGA");
  ASSERT_EQ(test_support::ExitStatus(Korvald(root, {"E1"})), 0);
  const auto before = Korvald(root, {"--status=json", "E1"});
  EXPECT_EQ(Listed(before.output, "unrecorded_frames"),
            Only({{"EARTH", "1,2,3,4"}, {"DAY1_", All_Five}, {"STRUC", All_Five}, {"ZAVIE", All_Five},
                  {"ZASYM", All_Five}, {"TEST_", All_Five}, {"_HUMA", All_Five}, {"_ZAVE", All_Five}}));

  const auto adopt = Korvald(root, {"--adopt", "E1"});
  EXPECT_EQ(test_support::ExitStatus(adopt), 0) << adopt.errors;
  EXPECT_EQ(adopt.output, "recorded 39 complete pictures that had no record\n");
  const auto after = Korvald(root, {"--status=json", "E1"});
  EXPECT_EQ(Listed(after.output, "unrecorded_frames"), Only({}));
  EXPECT_EQ(Listed(after.output, "stale_frames"), Only({}));
  EXPECT_EQ(Korvald(root, {"--adopt", "E1"}).output, "recorded 0 complete pictures that had no record\n");
}

// What cannot be read is said on stderr; the report and the run go on as
// for a root without a record.
TEST_F(RenderRecord, ARecordThatCannotBeReadChangesNoOutput) {
  const std::string report_without = [&] {
    TempFolder bare{"korvald-record-bare"};
    std::filesystem::copy(rendered->path(), bare.path(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    std::filesystem::remove_all(bare / "LOG");
    return Korvald(bare, {"--status", "E1"}).output;
  }();
  for (const char* file : {"korvald-record.sqlite-wal", "korvald-record.sqlite-shm"})
    std::filesystem::remove(root / (std::string("LOG/") + file));
  root.Write("LOG/korvald-record.sqlite", std::string(8192, 'g'));
  const auto report = Korvald(root, {"--status", "E1"});
  EXPECT_EQ(report.output, report_without);
  EXPECT_EQ(report.errors, "korvald: record(" + root / "LOG/korvald-record.sqlite" +
                               "): file is not a database\n");

  std::filesystem::remove(root / "BASE0160/EARTH/EARTH000.TGA");
  const auto run = Korvald(root, {"E1"});
  EXPECT_EQ(test_support::ExitStatus(run), 0);
  EXPECT_EQ(run.errors, "korvald: record(" + root / "LOG/korvald-record.sqlite" +
                            "): file is not a database; this run records no picture\n");
  EXPECT_EQ(root.Read("LOG/korvald-record.sqlite"), std::string(8192, 'g'));
}

}  // namespace
