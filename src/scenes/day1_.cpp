#include "scenes/scene_handlers.h"

double Day1_(double Second) { return Second; }
