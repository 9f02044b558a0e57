// The sun and sky module: "nature.inc".
#pragma once

struct Nature_Typ {
  double c_Sun_direct_red;
  double c_Sun_direct_green;
  double c_Sun_direct_blue;
  double c_Sky_diffuse_red;
  double c_Sky_diffuse_green;
  double c_Sky_diffuse_blue;
  double m_ambient_add;
  double yr_Sun_Horizontal;
  double xr_Sun_Vertikal;
};

// Lives for the whole run: the colours and the ambient addition keep what a
// scene script stored last, across frames and scenes.
extern Nature_Typ Nature;

void Reset_Nature();

// Computes the sun angles for the frame into Nature and writes "nature.inc".
void Nature_(double Broad_Degree, double Deklination, double Day_Second,
             double Nature_tm_Sky_B1, double Nature_tm_Sky_B2,
             double Nature_tm_Sky_Turbo);
