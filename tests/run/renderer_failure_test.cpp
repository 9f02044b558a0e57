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

}  // namespace
