#include "scenes/scene_handlers.h"

double ZavIE(double Second) { return Second; }
