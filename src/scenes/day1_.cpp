#include <cmath>

#include "scenes/scene_handlers.h"
#include "varfiles/modules.h"
#include "varfiles/nature.h"
#include "varfiles/variable_file.h"

// A day in the village from 07:00 to 17:00, half an hour per second, with
// drifting clouds and two house windows that open and close.
double Day1_(double Second) {
  // The second itself is the angle in radians: a slow, irregular drift.
  const double Sky_B1 = std::sin(Second) * 0.05 + 0.6;
  const double Sky_B2 = Sky_B1 + 0.1;
  const double Sky_Turbo = std::cos(Second * 3) * 0.05 + 0.6;

  Nature_(48, 0, Second * 1800 + 25200, Sky_B1, Sky_B2, Sky_Turbo);
  human_(0);
  Start_with_File("day1_.pov");

  double DAY1_yr_low_window = 0;
  double DAY1_yr_high_window = 0;
  // Independent tests over intervals open below and closed above; each
  // window's intervals do not overlap, so the angles are continuous.
  if (4 < Second && Second <= 5) DAY1_yr_low_window = (Second - 4) * 45;
  if (5 < Second && Second <= 11) DAY1_yr_low_window = 45;
  if (11 < Second && Second <= 12) DAY1_yr_low_window = (12 - Second) * 45;
  if (8 < Second && Second <= 10) DAY1_yr_high_window = (Second - 8) * 22.5;
  if (10 < Second && Second <= 11) DAY1_yr_high_window = 45;
  if (11 < Second && Second <= 13) DAY1_yr_high_window = (13 - Second) * 22.5;

  Write_Block(
      "\r\n// open and close the QUIRE house windows\r\n#declare DAY1_yr_low_Window     = %10.5lf\r\n#declare DAY1_yr_high_Window    = %10.5lf\r\n\r\n// ",
      DAY1_yr_low_window, DAY1_yr_high_window);
  return Second;
}
