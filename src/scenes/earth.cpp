#include "scenes/scene_handlers.h"

// The globe turns once in the scene's five seconds; the renderer gets the
// angle as its clock. No variable file is written.
double Earth(double Second) { return Second * -72; }
