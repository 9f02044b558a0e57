#include "scenes/scene_handlers.h"
#include "varfiles/modules.h"
#include "varfiles/nature.h"

// Three days at one hour per second: equinox, then both solstices, to look
// at new objects in every light.
double Test_(double Second) {
  if (Second < 24)
    Nature_(48, 0, Second * 3600, 0, 0, 0);
  else if (Second < 48)
    Nature_(48, 23.45, (Second - 24) * 3600, 0, 0, 0);
  else
    Nature_(48, -23.45, (Second - 48) * 3600, 0, 0, 0);
  human_(0);
  return Second;
}
