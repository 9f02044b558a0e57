#include "scenes/scene_handlers.h"
#include "varfiles/nature.h"

// The character set is looked at with a little more ambient light.
double _ZAVE(double Second) {
  Nature.m_ambient_add = 0.1;
  Nature_(0, 0, 0, 0, 0, 0);
  return Second;
}
