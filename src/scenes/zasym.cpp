#include <cmath>

#include "scenes/scene_handlers.h"
#include "varfiles/nature.h"

// The ZAVE symbol under a sun that circles the pole: one full swing of the
// declination while six days pass.
double ZaSym(double Second) {
  const double Degree = std::sin((Second * 15) / 57.29577951) * 23.45;
  Nature_(90, Degree, Second * 21600, 0, 0, 0);
  return Second;
}
