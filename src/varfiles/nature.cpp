#include "varfiles/nature.h"

Nature_Typ Nature = {1, 1, 1, 0, 0, 0, 0, 0, 0};

void Reset_Nature() { Nature = Nature_Typ{1, 1, 1, 0, 0, 0, 0, 0, 0}; }

void Nature_(double, double, double, double, double, double) {}
