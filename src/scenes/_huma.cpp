#include "scenes/scene_handlers.h"
#include "varfiles/nature.h"
#include "varfiles/variable_file.h"

// The figure at noon; "HUMAN.POV" gets the frame header only, so that the
// figure's own scene file names the frame it was last rendered for.
double _HUMA(double Second) {
  Nature_(48, 0, 43200, 0, 0, 0);
  Start_with_File("HUMAN.POV");
  return Second;
}
