#include "scenes/scene_handlers.h"

double Test_(double Second) { return Second; }
