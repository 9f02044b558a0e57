#include "records/records.h"

PM_Typ PM;
Scene_Typ Scenes[Scene_Count];
