#include "varfiles/write_switch.h"

namespace {
bool writes_on = true;
}

void Set_Variable_File_Writes(bool on) { writes_on = on; }
bool Variable_File_Writes_On() { return writes_on; }
