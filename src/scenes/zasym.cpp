#include "scenes/scene_handlers.h"

double ZaSym(double Second) { return Second; }
