// The built program against a real folder, with the stand-in renderer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

const std::string Banner_Tail = "\r\n--------------------------------------\n\r  KORVALD received ";

std::string Count_Lines(const std::string& text) {
  return std::to_string(std::count(text.begin(), text.end(), '\n'));
}

class EndToEnd : public ::testing::Test {
 protected:
  EndToEnd() {
    root.Write("BASE/QTX/EARTH.POV", "// the globe\r\n");
    root.MakeFolder("BASE0160/EARTH");
    root.MakeFolder("ART/POV");
    std::filesystem::copy_file(FAKE_RENDERER_BINARY, root / "ART/POV/POVRAY.EXE");
  }
  // Runs korvald in the root; `keys` wait on its standard input.
  test_support::Finished Korvald(const std::vector<std::string>& arguments,
                                 test_support::Environment env = {},
                                 const std::string& keys = "") {
    env.emplace("KORVALD_ROOT", root.path());
    env.emplace("FAKE_RENDERER_LOG", root / "renderer.log");
    std::string input = "/dev/null";
    if (!keys.empty()) {
      logs.Write("keys", keys);
      input = logs / "keys";
    }
    std::vector<std::string> argv{KORVALD_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test_support::Run(argv, env, logs / "korvald", input);
  }
  std::string Picture(int frame) const {
    char name[64];
    std::snprintf(name, sizeof name, "C:\\BASE0160\\EARTH\\EARTH%03d.TGA", frame);
    return name;
  }
  TempFolder root;
  TempFolder logs;
};

TEST_F(EndToEnd, RendersEarthThenResumesWithNothingLeft) {
  const auto first = Korvald({"R0", "SEARTH"}, {{"FAKE_RENDERER_SIZE", "57618"},
                                                {"POVRAYOPT", "inherited"}});
  EXPECT_EQ(test_support::ExitStatus(first), 0) << first.errors;
  const std::string log = root.Read("renderer.log");
  EXPECT_EQ(Count_Lines(log), "25");
  EXPECT_EQ(log.substr(0, log.find('\n')),
            "argv0=[ ] -k-0000.000 +IC:\\BASE\\QTX\\EARTH.POV +OC:\\BASE0160\\EARTH\\EARTH000.TGA "
            "POVRAYOPT=[+c +v1 +ft +x -mb -b16 -q9 +lLc:\\art\\pov\\include\\ +Lc:\\base\\qtx\\ "
            "-A +H120 +W160]");
  EXPECT_EQ(std::filesystem::file_size(root / "BASE0160/EARTH/EARTH024.TGA"), 57618u);

  const auto second = Korvald({"R0", "SEARTH"});
  EXPECT_EQ(test_support::ExitStatus(second), 0);
  EXPECT_EQ(Count_Lines(root.Read("renderer.log")), "25");  // nothing started
  std::string okay;
  for (int frame : {0, 5, 10, 15, 20})
    okay += "\r\npicture " + Picture(frame) + " is Okay as TGA file";
  for (int frame = 1; frame < 25; ++frame)
    if (frame % 5 != 0) okay += "\r\npicture " + Picture(frame) + " is Okay as TGA file";
  const std::string tail = Banner_Tail + "3 Arguments\r\n" KORVALD_BINARY "\r\nR0\r\nSEARTH"
                           "\r\nfirst excersie: earth is tunring...workeing on" +
                           okay + "\r\n******   KORVALD finished   ******";
  EXPECT_EQ(second.output.substr(second.output.find(Banner_Tail)), tail);
}

TEST_F(EndToEnd, ConsoleOrderHoldsWithTheRendererWritingToTheSamePipe) {
  const auto run = Korvald({"E0.2", "SEARTH"}, {{"FAKE_RENDERER_SAY", "[renderer]"}, {"FAKE_RENDERER_SIZE", "57618"}});
  EXPECT_EQ(test_support::ExitStatus(run), 0);
  EXPECT_EQ(run.output.substr(run.output.find("...workeing on")),
            "...workeing on\r\nno file " + Picture(0) + " found[renderer]\n"
            "\r\n******   KORVALD finished   ******");
}

TEST_F(EndToEnd, StopCodesBecomeTheExitStatus) {
  struct Case {
    const char* what;
    test_support::Environment env;
    std::string keys;
    int exit_status;
    const char* renders;
  } cases[] = {
      {"a key waiting", {{"FAKE_RENDERER_SIZE", "57618"}}, "x", 255, "1"},
      {"a failing renderer", {{"FAKE_RENDERER_EXIT", "3"}}, "", 32, "1"},
      {"a root that does not exist", {{"KORVALD_ROOT", "/nonexistent"}}, "", 0, "0"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(root / "renderer.log");
    std::filesystem::remove(root / "BASE0160/EARTH/EARTH000.TGA");
    const auto run = Korvald({"SEARTH"}, c.env, c.keys);
    EXPECT_EQ(test_support::ExitStatus(run), c.exit_status) << c.what;
    EXPECT_EQ(Count_Lines(root.Read("renderer.log")), c.renders) << c.what;
  }
  std::filesystem::remove(root / "BASE0160/EARTH/EARTH000.TGA");
  std::filesystem::remove(root / "ART/POV/POVRAY.EXE");
  const auto missing = Korvald({"SEARTH"});
  EXPECT_EQ(test_support::ExitStatus(missing), 32);
  EXPECT_EQ(missing.output.substr(missing.output.find("...workeing on")),
            "...workeing on\r\nno file " + Picture(0) + " found"
            "\r\n******   KORVALD finished   ******");
}

TEST_F(EndToEnd, TargetFolderThatIsAFilePassesTheCheck) {
  std::filesystem::remove(root / "BASE0160/EARTH");
  root.Write("BASE0160/EARTH", "not a folder");
  const auto run = Korvald({"SEARTH"}, {{"FAKE_RENDERER_EXIT", "1"}});
  EXPECT_EQ(test_support::ExitStatus(run), 32);
  EXPECT_NE(run.output.find("...workeing on\r\nno file " + Picture(0) + " found"), std::string::npos);
}

}  // namespace
