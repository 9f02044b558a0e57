#include "varfiles/nature.h"

#include <cmath>

#include "varfiles/variable_file.h"

Nature_Typ Nature = {1, 1, 1, 0, 0, 0, 0, 0, 0};

void Reset_Nature() { Nature = Nature_Typ{1, 1, 1, 0, 0, 0, 0, 0, 0}; }

void Nature_(double Broad_Degree, double Deklination, double Day_Second,
             double Nature_tm_Sky_B1, double Nature_tm_Sky_B2,
             double Nature_tm_Sky_Turbo) {
  Start_with_File("nature.inc");

  // 240 seconds of time per degree of hour angle; the angle is not brought
  // into 0 to 360, the scene files expect it to grow with the day.
  Nature.yr_Sun_Horizontal = Day_Second / 240;
  const double latitude = Broad_Degree / 57.29577951;
  const double declination = Deklination / 57.29577951;
  const double hour_angle = (Day_Second / 240) / 57.29577951;
  double s = std::sin(latitude) * std::sin(declination) +
             std::cos(latitude) * std::cos(declination) * std::cos(hour_angle);
  // Rounding can carry s a hair past 1 when latitude equals declination at
  // hour angle 0; the sun is then at the zenith, not undefined.
  if (s > 1) s = 1;
  if (s < -1) s = -1;
  Nature.xr_Sun_Vertikal = -std::asin(s) * 57.29577951;

  Write_Block(
      "\r\n// angels to set the sun in the right direction\r\n#declare Nature_yr_Sun_Horizontal = %10.5lf\r\n#declare Nature_xr_Sun_Vertical   = %10.5lf\r\n#declare Nature_c_Sun_direct      = color red %5.3lf green %5.3lf blue %5.3lf\r\n#declare Nature_c_Sky_diffuse     = color red %5.3lf green %5.3lf blue %5.3lf\r\n#declare Nature_m_ambient_add     = %10.5lf\r\n",
      Nature.yr_Sun_Horizontal, Nature.xr_Sun_Vertikal, Nature.c_Sun_direct_red,
      Nature.c_Sun_direct_green, Nature.c_Sun_direct_blue, Nature.c_Sky_diffuse_red,
      Nature.c_Sky_diffuse_green, Nature.c_Sky_diffuse_blue, Nature.m_ambient_add);

  Write_Block(
      "\r\n// sky and clauds modulation section\r\n// changes quantiy and apperance of clauds\r\n// make wind by translate < clock...>\r\n#declare Nature_tm_Sky_B1   = %10.5lf\r\n#declare Nature_tm_Sky_B2   = %10.5lf\r\n#declare Nature_tm_Sky_Turbo= %10.5lf\r\n\r\n// ",
      Nature_tm_Sky_B1, Nature_tm_Sky_B2, Nature_tm_Sky_Turbo);
}
