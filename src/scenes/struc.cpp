#include <cmath>
#include <cstdio>

#include "scenes/scene_handlers.h"
#include "varfiles/modules.h"
#include "varfiles/nature.h"
#include "varfiles/variable_file.h"

// The city seen at noon while the latitude swings between 40 and 55 degrees;
// the ground step and the shadow follow the sun, and a numeric display shows
// the latitude.
double Struc(double Second) {
  static char North_South_Buffer[8];

  const double North_South = std::sin(Second * 15 / 57.29577951) * 7.5 + 47.5;

  // Three light regimes; the middle one blends the first into the third.
  if (Second < 5.5) {
    Nature.c_Sun_direct_red = 1;
    Nature.c_Sun_direct_green = 1;
    Nature.c_Sun_direct_blue = 1;
    Nature.c_Sky_diffuse_red = 0;
    Nature.c_Sky_diffuse_green = 0;
    Nature.c_Sky_diffuse_blue = 0;
    Nature.m_ambient_add = 0.1;
  } else if (Second < 7) {
    const double Transient = (Second - 5.5) / 1.5;
    Nature.c_Sun_direct_red = 1;
    Nature.c_Sun_direct_green = 1 - Transient * 0.1;
    Nature.c_Sun_direct_blue = 1 - Transient * 0.2;
    Nature.c_Sky_diffuse_red = Transient * 0.8;
    Nature.c_Sky_diffuse_green = Transient * 0.8;
    Nature.c_Sky_diffuse_blue = Transient * 0.8;
    Nature.m_ambient_add = 0.1 - Transient * 0.1;
  } else {
    Nature.c_Sun_direct_red = 1;
    Nature.c_Sun_direct_green = 0.9;
    Nature.c_Sun_direct_blue = 0.8;
    Nature.c_Sky_diffuse_red = 0.8;
    Nature.c_Sky_diffuse_green = 0.8;
    Nature.c_Sky_diffuse_blue = 0.8;
    Nature.m_ambient_add = 0;
  }

  Nature_(North_South, 23.45, 43200, 1.8 - North_South / 40, 1.75 - North_South / 50, 0.5);
  human_((55 - North_South) / 150);

  // The sun's vertical angle of this frame, just stored by Nature_, stays
  // between about 11.55 and 26.55 degrees: its tangent is positive.
  double GROUND_y_Raw_Step =
      7.965063509 - std::tan(Nature.xr_Sun_Vertikal / 57.29577951) * 10.588457284;
  if (GROUND_y_Raw_Step < 3.5)
    GROUND_y_Raw_Step = 3.5;
  else
    GROUND_y_Raw_Step = GROUND_y_Raw_Step - (GROUND_y_Raw_Step - 3.5) / 2;
  const double Struc_y_4_Raw = GROUND_y_Raw_Step * 3 + 7.965063509;
  const double Struc_z_4_Shadow = Struc_y_4_Raw / std::tan(Nature.xr_Sun_Vertikal / 57.29577951);
  double Struc_z_4_Total = Struc_z_4_Shadow + 46.765371852 + 5;
  if (Struc_z_4_Total < 100) Struc_z_4_Total = 100;

  GROUND_(GROUND_y_Raw_Step, 5.196152428);
  Start_with_File("Struc.POV");

  Write_Block(
      "\r\n#declare Struc_y_NS_sin    \t= %10.5lf\r\n#declare Struc_yr_Camera   \t= %10.5lf\r\n#declare Struc_yr_Earth\t\t= %10.5lf\r\n#declare Struc_z_4_Shadow  \t= %10.5lf\r\n#declare Struc_z_4_Total   \t= %10.5lf\r\n",
      std::sin(North_South / 57.29577951), Second * 6, Second * 30, Struc_z_4_Shadow,
      Struc_z_4_Total);

  // The latitude in tenths is 400 to 550: three digits ("nan" for a NaN
  // second). "%3.0lf" never gives fewer than three characters; the bound
  // keeps any longer text inside the buffer.
  std::snprintf(North_South_Buffer, sizeof North_South_Buffer, "%3.0lf", North_South * 10);

  Write_Block(
      "\r\n#include \"ZAVE.inc\"\r\n\r\n#declare Struc_NS_Numeric_Display = union\r\n{ object { ZAVE_%c translate <-4.0,0,0> }\r\n  object { ZAVE_%c translate <-0.5,0,0> }\r\n  object { box { <1.50, ZAVE_y_bottom,    ZAVE_z_rear >\r\n\t\t <2.75, ZAVE_y_bottom_in, ZAVE_z_front> } }\r\n  object { ZAVE_%c translate < 4.75,0,0> }\r\n  object { cylinder\r\n\t   { < 6.5+ZAVE_x_fat/2,ZAVE_y_top-ZAVE_x_fat/2,ZAVE_z_rear >\r\n\t     < 6.5+ZAVE_x_fat/2,ZAVE_y_top-ZAVE_x_fat/2,ZAVE_z_front>\r\n\t     ZAVE_x_fat/2\r\n\t   }  // cylinder\r\n\t }  // object\r\n  bounded_by { box { <-5.75,-2.5,-1>\r\n\t\t     < 7.75, 2.5, 1> } }\r\n}  // union\r\n\r\n// ",
      North_South_Buffer[0], North_South_Buffer[1], North_South_Buffer[2]);
  return Second;
}
