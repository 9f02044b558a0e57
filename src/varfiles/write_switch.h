// Whether the variable-file writer writes at all. Off, every variable file
// is taken as missing: the scene scripts compute their frame (and the light
// they carry on) without touching a file.
#pragma once

void Set_Variable_File_Writes(bool on);
bool Variable_File_Writes_On();
