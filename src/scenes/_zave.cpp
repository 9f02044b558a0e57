#include "scenes/scene_handlers.h"

double _ZAVE(double Second) { return Second; }
