// The frame check, the frame header and the renderer call.
#include <gtest/gtest.h>

#include <string>

#include "render/render.h"
#include "run/catalogue.h"
#include "support/run_korvald.h"
#include "varfiles/variable_file.h"

namespace {

const char Picture[] = "C:\\BASE0160\\EARTH\\EARTH000.TGA";

// Stands in for a scene script: writes one block into "nature.inc".
double Writing_Handler(double Second) {
  Start_with_File("nature.inc");
  Write_Block("\r\n#declare Test_Second = %10.5lf\r\n\r\n// ", Second);
  return Second;
}

class PictureMaker : public ::testing::Test {
 protected:
  PictureMaker() {
    host.AddProject({"EARTH"});
    host.AddTargets(160, {"EARTH"});
    host.AddFile("C:\\BASE\\QTX\\nature.inc", std::string(2000, '/'));
  }
  // The first EARTH frame only, with the writing handler in place.
  std::int16_t Run_First_Frame() {
    Reset_Run_Records();
    Scenes[0].Scene_Handler = Writing_Handler;
    std::snprintf(PM.Source_File_Path, sizeof PM.Source_File_Path, "C:\\BASE\\QTX\\EARTH.POV");
    return Picture_Maker(&Scenes[0], 160, 120, 0, 0.2);
  }
  FakeHost host;
};

TEST_F(PictureMaker, CompleteOnlyAtTheExactSize) {
  struct Case {
    long size;  // -1: no picture
    const char* message;
    bool rendered;
  } cases[] = {
      {-1, "\r\nno file C:\\BASE0160\\EARTH\\EARTH000.TGA found", true},
      {57617, "\r\nwrong length 57617 at C:\\BASE0160\\EARTH\\EARTH000.TGA, not 57618", true},
      {57619, "\r\nwrong length 57619 at C:\\BASE0160\\EARTH\\EARTH000.TGA, not 57618", true},
      {0, "\r\nwrong length 0 at C:\\BASE0160\\EARTH\\EARTH000.TGA, not 57618", true},
      {57618, "\r\npicture C:\\BASE0160\\EARTH\\EARTH000.TGA is Okay as TGA file", false},
  };
  for (const auto& c : cases) {
    FakeHost fresh;
    fresh.AddProject({"EARTH"});
    fresh.AddTargets(160, {"EARTH"});
    if (c.size >= 0) fresh.AddFile(Picture, std::string(static_cast<std::size_t>(c.size), 't'));
    Reset_Run_Records();
    EXPECT_EQ(Picture_Maker(&Scenes[0], 160, 120, 0, 0), 0);
    EXPECT_EQ(fresh.console, c.message);
    EXPECT_EQ(fresh.spawns.size(), c.rendered ? 1u : 0u) << c.size;
    EXPECT_EQ(fresh.Content(Picture).size(), 57618u);
  }
}

TEST_F(PictureMaker, HeaderWrittenAtTheHeadOfEveryVariableFile) {
  std::string seen;
  host.on_spawn = [&](const FakeHost::Spawn&) { seen = host.Content("C:\\BASE\\QTX\\nature.inc"); };
  EXPECT_EQ(Run_First_Frame(), 0);
  const std::string header =
      "\r\n"
      "// ************************************************************\r\n"
      "// KORVALD renders a video frame by frame; every file that holds\r\n"
      "// a frame's variables starts with this header, rewritten in\r\n"
      "// place for each frame. Edit behind the header only.\r\n"
      "// File header by KORVALD for the variables in the scene:\r\n"
      "// long  scene name: first excersie: earth is tunring\r\n"
      "// short scene name: EARTH\r\n"
      "// start Second    :     0.000\r\n"
      "// end   Second    :     5.000\r\n"
      "// Frame for Second:     0.200\r\n"
      "// to create Frame : C:\\BASE0160\\EARTH\\EARTH000.TGA\r\n"
      "// ============================================================\r\n"
      "// modul_x_name,  modul_y_name,  modul_z_name:  coordinates\r\n"
      "// modul_xr_name, modul_yr_name, modul_zr_name: rotations\r\n"
      "// modul_c_name : color\r\n"
      "// modul_m_name : modifier general\r\n"
      "// modul_t_name : texture\r\n"
      "// modul_tm_name: texture modifier\r\n"
      "// ************************************************************\r\n";
  const std::string block = "\r\n#declare Test_Second =    0.20000\r\n\r\n// ";
  EXPECT_EQ(std::string(PM.Header, static_cast<std::size_t>(PM.Header_len)), header);
  // The variable file is closed before the renderer starts and holds the
  // new head in front of its old bytes.
  EXPECT_EQ(host.open_files, 0);
  EXPECT_EQ(seen, header + block + std::string(2000 - header.size() - block.size(), '/'));
  EXPECT_EQ(host.spawns.at(0).arguments.at(1), "-k00000.200");
}

TEST_F(PictureMaker, FourDigitFramesWidenThePathAndTheHeader) {
  Reset_Run_Records();
  host.picture_size = 768 * 576 * 3 + 18;
  Picture_Maker(&Scenes[0], 768, 576, 1000, 40);
  EXPECT_EQ(host.spawns.at(0).arguments.at(3), "+OC:\\BASE0768\\EARTH\\EARTH1000.TGA");
  const int three_digit_length = PM.Header_len;
  Picture_Maker(&Scenes[0], 768, 576, 999, 40);
  EXPECT_EQ(three_digit_length, PM.Header_len + 1);
}

TEST_F(PictureMaker, RendererFailureStopsWithVariableFilesWritten) {
  host.picture_size = -1;  // a failing renderer leaves no picture
  for (int exit_code : {1, 2, 255}) {
    host.renderer_exit = exit_code;
    EXPECT_EQ(Run_First_Frame(), 32) << exit_code;
  }
  FakeHost no_renderer;
  no_renderer.AddFolder("C:\\BASE\\QTX");
  no_renderer.AddFile("C:\\BASE\\QTX\\EARTH.POV", "");
  no_renderer.AddTargets(160, {"EARTH"});
  no_renderer.AddFile("C:\\BASE\\QTX\\nature.inc", "");
  EXPECT_EQ(Run_First_Frame(), 32);
  EXPECT_EQ(no_renderer.Content("C:\\BASE\\QTX\\nature.inc").substr(0, PM.Header_len),
            std::string(PM.Header, static_cast<std::size_t>(PM.Header_len)));
}

TEST_F(PictureMaker, ShortWriteRendersNothingAndNamesTheFile) {
  host.short_write_file = "C:\\BASE\\QTX\\NATURE.INC";
  host.short_write_limit = 100;
  EXPECT_EQ(Run_First_Frame(), 32);
  EXPECT_TRUE(host.spawns.empty());
  EXPECT_EQ(host.errors,
            (std::vector<std::string>{"write(C:\\BASE\\QTX\\nature.inc): File too large"}));
  // Nothing is cut: the file keeps its length and the bytes behind the
  // written ones.
  const std::string after = host.Content("C:\\BASE\\QTX\\nature.inc");
  EXPECT_EQ(after.size(), 2000u);
  EXPECT_EQ(after.substr(100), std::string(1900, '/'));

  // The next frame starts clean.
  host.short_write_file.clear();
  EXPECT_EQ(Run_First_Frame(), 0);
  EXPECT_EQ(host.spawns.size(), 1u);
}

TEST_F(PictureMaker, KeyStopsTheRunBetweenFrames) {
  // A key after a rendered frame.
  host.keys = {true};
  EXPECT_EQ(Run_Korvald({"korvald", "SEARTH"}), -1);
  EXPECT_EQ(host.spawns.size(), 1u);
  EXPECT_EQ(host.console.substr(host.console.find("...workeing on")),
            "...workeing on\r\nno file C:\\BASE0160\\EARTH\\EARTH000.TGA found"
            "\r\n******   KORVALD finished   ******");

  // A key after a complete frame: nothing rendered, nothing more visited.
  host.spawns.clear();
  host.key_polls = 0;
  host.console.clear();
  EXPECT_EQ(Run_Korvald({"korvald"}), -1);
  EXPECT_TRUE(host.spawns.empty());
  EXPECT_EQ(host.console.substr(host.console.find("...workeing on")),
            "...workeing on\r\npicture C:\\BASE0160\\EARTH\\EARTH000.TGA is Okay as TGA file"
            "\r\n******   KORVALD finished   ******");
}

}  // namespace
