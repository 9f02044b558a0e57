// The catalogue of the eight scenes with their scripts, and the reset of
// every run record to its state at program start.
#pragma once

#include "records/records.h"

// Puts PM, Scenes and Nature back to their state at program start.
void Reset_Run_Records();
