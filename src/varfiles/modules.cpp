#include "varfiles/modules.h"

void human_(double) {}
void GROUND_(double, double) {}
void ZAVE_(double, double, double) {}
