#include "scenes/scene_handlers.h"

double _HUMA(double Second) { return Second; }
