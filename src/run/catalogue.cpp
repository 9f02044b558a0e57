#include "run/catalogue.h"

#include <cstring>

#include "render/frame_dispatcher.h"
#include "scenes/scene_catalogue.h"
#include "varfiles/nature.h"

namespace {

// The records start as they would in a fresh program.
struct Initial_Records {
  Initial_Records() { Reset_Run_Records(); }
} initial_records;

}  // namespace

void Reset_Run_Records() {
  std::memset(&PM, 0, sizeof PM);
  Load_Scene_Records();
  Reset_Nature();
  Set_Current_Dispatcher(nullptr);
}
