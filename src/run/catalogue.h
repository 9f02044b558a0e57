// The reset of every run record to its state at program start; the scenes
// come from the catalogue in scenes/scene_catalogue.h.
#pragma once

#include "records/records.h"

// Puts PM, Scenes and Nature back to their state at program start.
void Reset_Run_Records();
