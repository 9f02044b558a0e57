// A renderer that cannot be started or fails is named on standard error,
// with what became of it; the console says what it always said.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/console_texts.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

using test_support::Banner;

TEST(RendererFailure, OneLineSaysWhatBecameOfTheRenderer) {
  struct Case {
    const char* what;
    std::function<void(const TempFolder& root, const std::string& renderer)> lay_out;
    test_support::Environment env;
    std::string cause;
  } cases[] = {
      {"missing: a link to nothing",
       [](const TempFolder& root, const std::string& renderer) {
         std::filesystem::create_symlink(root / "gone", renderer);
       },
       {},
       "could not start: No such file or directory"},
      {"not executable",
       [](const TempFolder&, const std::string& renderer) {
         std::filesystem::copy_file(FAKE_RENDERER_BINARY, renderer);
         chmod(renderer.c_str(), 0644);
       },
       {},
       "could not start: Permission denied"},
      {"exits 3",
       [](const TempFolder&, const std::string& renderer) {
         std::filesystem::copy_file(FAKE_RENDERER_BINARY, renderer);
       },
       {{"FAKE_RENDERER_EXIT", "3"}},
       "exit code 3"},
      {"killed by a signal",
       [](const TempFolder& root, const std::string& renderer) {
         root.Write("ART/POV/POVRAY.EXE", "#!/bin/sh\nkill -TERM $$\n");
         chmod(renderer.c_str(), 0755);
       },
       {},
       "killed by signal 15 (Terminated)"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder root;
    TempFolder logs;
    root.Write("BASE/QTX/EARTH.POV", "// the globe\r\n");
    root.MakeFolder("BASE0160/EARTH");
    root.MakeFolder("ART/POV");
    const std::string renderer = root / "ART/POV/POVRAY.EXE";
    c.lay_out(root, renderer);
    c.env.emplace("KORVALD_ROOT", root.path());

    const auto run = test_support::Run({KORVALD_BINARY, "SEARTH"}, c.env, logs / "korvald");

    EXPECT_EQ(test_support::ExitStatus(run), 32);
    EXPECT_EQ(run.errors, "korvald: C:\\BASE0160\\EARTH\\EARTH000.TGA: renderer "
                          "C:\\ART\\POV\\POVRAY.EXE (" + renderer + ") " + c.cause + "\n");
    EXPECT_EQ(run.output, Banner + "2 Arguments\r\n" KORVALD_BINARY "\r\nSEARTH"
                          "\r\nfirst excersie: earth is tunring...workeing on"
                          "\r\nno file C:\\BASE0160\\EARTH\\EARTH000.TGA found"
                          "\r\n******   KORVALD finished   ******");
  }
}

// The picture decides: a renderer that ends well without leaving a complete
// picture has failed, one frame at a time and side by side alike.
TEST(RendererFailure, ASuccessWithoutACompletePictureIsAFailure) {
  const std::string missing =
      "korvald: C:\\BASE0160\\EARTH\\EARTH000.TGA: the renderer succeeded but the picture is "
      "missing or of the wrong size\n";
  struct Case {
    const char* what;
    std::function<void(const TempFolder& root)> lay_out;
    test_support::Environment env;
  } cases[] = {
      {"no picture", [](const TempFolder&) {}, {}},
      {"a picture of 1000 bytes", [](const TempFolder&) {}, {{"FAKE_RENDERER_SIZE", "1000"}}},
      {"the picture path is a folder",
       [](const TempFolder& root) { root.MakeFolder("BASE0160/EARTH/EARTH000.TGA"); },
       {{"FAKE_RENDERER_SIZE", "57618"}}},
  };
  for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + jobs);
      TempFolder root;
      TempFolder logs;
      root.Write("BASE/QTX/EARTH.POV", "// the globe\r\n");
      root.MakeFolder("BASE0160/EARTH");
      root.MakeFolder("ART/POV");
      std::filesystem::copy_file(FAKE_RENDERER_BINARY, root / "ART/POV/POVRAY.EXE");
      c.lay_out(root);
      test_support::Environment env = c.env;
      env["KORVALD_ROOT"] = root.path();

      const auto run = test_support::Run({KORVALD_BINARY, "SEARTH", "E0.2", jobs}, env, logs / "korvald");

      EXPECT_EQ(test_support::ExitStatus(run), 32);
      // Side by side, the frame's log follows, as for every failed frame.
      EXPECT_EQ(run.errors.substr(0, missing.size()), missing);
      if (std::string(jobs) == "--jobs=1") {
        EXPECT_EQ(run.errors, missing);
      }
      EXPECT_EQ(run.output.substr(run.output.find("\r\nfirst excersie")),
                "\r\nfirst excersie: earth is tunring...workeing on"
                "\r\nno file C:\\BASE0160\\EARTH\\EARTH000.TGA found"
                "\r\n******   KORVALD finished   ******");
    }
  }
}

}  // namespace
