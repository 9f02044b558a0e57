// A project folder on the fake drive with a small known frame header, and
// the declaration blocks as the renderer must read them, spelled out from
// the printed value texts. Shared by the module and the scene script tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "run/catalogue.h"
#include "support/fake_host.h"
#include "varfiles/variable_file.h"

inline const std::string kHeader = "\r\n// frame header for the test\r\n";

class ProjectFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset_Run_Records();
    host.AddFolder("C:\\BASE\\QTX");
    std::memcpy(PM.Header, kHeader.data(), kHeader.size());
    PM.Header_len = static_cast<std::int16_t>(kHeader.size());
  }

  void AddFile(const std::string& name, const std::string& content = "") {
    host.AddFile("C:\\BASE\\QTX\\" + name, content);
  }
  // The file as the renderer reads it: the writer's last file is closed
  // first, as the frame walk closes it after the script, since a file's
  // region goes out only then.
  std::string Content(const std::string& name) const {
    Close_Variable_File();
    return host.Content("C:\\BASE\\QTX\\" + name);
  }
  bool Exists(const std::string& name) const { return host.Exists("C:\\BASE\\QTX\\" + name); }
  std::string Opened(std::size_t index) const {
    return index < host.opened.size() ? host.opened[index] : std::string("(none)");
  }

  FakeHost host;
};

// A test name for a table row keyed by its second: 11.5 gives "Second_11_5".
struct Named_By_Second {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    std::string name = "Second_" + ::testing::PrintToString(info.param.second);
    for (char& c : name)
      if (c == '.') c = '_';
    return name;
  }
};

// Old content standing behind a written region: whole lines, longer than
// any region, so that a test sees which bytes were left alone.
inline std::string Old_Body(const std::string& tag) {
  std::string body;
  for (int line = 0; line < 40; ++line)
    body += "// old " + tag + " line " + std::to_string(line) + " of the project file\r\n";
  return body;
}

// The file after a write over `old`: the region, then the old bytes behind.
inline std::string Overwritten(const std::string& old, const std::string& region) {
  return region + (old.size() > region.size() ? old.substr(region.size()) : std::string());
}

using Colour = std::array<std::string, 3>;
inline const Colour kWhiteSun = {"1.000", "1.000", "1.000"};
inline const Colour kNoSky = {"0.000", "0.000", "0.000"};

struct NatureText {
  std::string yr, xr;
  Colour sun, sky;
  std::string ambient, b1, b2, turbo;
};

inline std::string Nature_Blocks(const NatureText& t) {
  return "\r\n// angels to set the sun in the right direction\r\n"
         "#declare Nature_yr_Sun_Horizontal = " + t.yr + "\r\n"
         "#declare Nature_xr_Sun_Vertical   = " + t.xr + "\r\n"
         "#declare Nature_c_Sun_direct      = color red " + t.sun[0] + " green " + t.sun[1] +
         " blue " + t.sun[2] + "\r\n"
         "#declare Nature_c_Sky_diffuse     = color red " + t.sky[0] + " green " + t.sky[1] +
         " blue " + t.sky[2] + "\r\n"
         "#declare Nature_m_ambient_add     = " + t.ambient + "\r\n"
         "\r\n// sky and clauds modulation section\r\n"
         "// changes quantiy and apperance of clauds\r\n"
         "// make wind by translate < clock...>\r\n"
         "#declare Nature_tm_Sky_B1   = " + t.b1 + "\r\n"
         "#declare Nature_tm_Sky_B2   = " + t.b2 + "\r\n"
         "#declare Nature_tm_Sky_Turbo= " + t.turbo + "\r\n"
         "\r\n// ";
}

inline std::string Human_Block(const std::string& skin) {
  return "\r\n#declare human_m_human_skin       = " + skin + "\r\n\r\n// ";
}

inline std::string Ground_Block(const std::string& step, const std::string& raster) {
  return "\r\n#declare GROUND_y_Raw_Step  = " + step + "\r\n"
         "#declare GROUND_z_Raster    = " + raster + "\r\n\r\n// ";
}

inline std::string Zave_Block(const std::string& i_to_e, const std::string& i_str,
                              const std::string& e_str) {
  return "\r\n// changes ZAVE_IE from ZAVI to ZAVE sign\r\n"
         "// to dim out INTERGALACTIC\r\n"
         "// to dim in  EARTH\r\n"
         "#declare ZAVE_m_I_to_E\t= " + i_to_e + "\r\n"
         "#declare ZAVE_m_I_str\t= " + i_str + "\r\n"
         "#declare ZAVE_m_E_str\t= " + e_str + "\r\n\r\n// ";
}

inline std::string Day1_Block(const std::string& low, const std::string& high) {
  return "\r\n// open and close the QUIRE house windows\r\n"
         "#declare DAY1_yr_low_Window     = " + low + "\r\n"
         "#declare DAY1_yr_high_Window    = " + high + "\r\n\r\n// ";
}

// The values block (sin, camera, earth, shadow, total) and the latitude
// display with its three digit characters.
inline std::string Struc_Blocks(const std::array<std::string, 5>& v, const std::string& digits) {
  return "\r\n#declare Struc_y_NS_sin    \t= " + v[0] + "\r\n"
         "#declare Struc_yr_Camera   \t= " + v[1] + "\r\n"
         "#declare Struc_yr_Earth\t\t= " + v[2] + "\r\n"
         "#declare Struc_z_4_Shadow  \t= " + v[3] + "\r\n"
         "#declare Struc_z_4_Total   \t= " + v[4] + "\r\n"
         "\r\n#include \"ZAVE.inc\"\r\n"
         "\r\n#declare Struc_NS_Numeric_Display = union\r\n"
         "{ object { ZAVE_" + digits.substr(0, 1) + " translate <-4.0,0,0> }\r\n"
         "  object { ZAVE_" + digits.substr(1, 1) + " translate <-0.5,0,0> }\r\n"
         "  object { box { <1.50, ZAVE_y_bottom,    ZAVE_z_rear >\r\n"
         "\t\t <2.75, ZAVE_y_bottom_in, ZAVE_z_front> } }\r\n"
         "  object { ZAVE_" + digits.substr(2, 1) + " translate < 4.75,0,0> }\r\n"
         "  object { cylinder\r\n"
         "\t   { < 6.5+ZAVE_x_fat/2,ZAVE_y_top-ZAVE_x_fat/2,ZAVE_z_rear >\r\n"
         "\t     < 6.5+ZAVE_x_fat/2,ZAVE_y_top-ZAVE_x_fat/2,ZAVE_z_front>\r\n"
         "\t     ZAVE_x_fat/2\r\n"
         "\t   }  // cylinder\r\n"
         "\t }  // object\r\n"
         "  bounded_by { box { <-5.75,-2.5,-1>\r\n"
         "\t\t     < 7.75, 2.5, 1> } }\r\n"
         "}  // union\r\n"
         "\r\n// ";
}

// Camera x, y, z, the constant start x, T12Q, T18Q, T30Q.
inline std::string Zavie_Block(const std::array<std::string, 7>& v) {
  return "\r\n#declare Camera_x\t   \t= " + v[0] + "\r\n"
         "#declare Camera_y\t   \t= " + v[1] + "\r\n"
         "#declare Camera_z\t\t= " + v[2] + "\r\n"
         "#declare Camera_xb              = " + v[3] + "\r\n"
         "#declare T12Q\t\t\t= " + v[4] + "\r\n"
         "#declare T18Q\t\t\t= " + v[5] + "\r\n"
         "#declare T30Q\t\t\t= " + v[6] + "\r\n"
         "\r\n\r\n// ";
}
