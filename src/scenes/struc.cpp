#include "scenes/scene_handlers.h"

double Struc(double Second) { return Second; }
