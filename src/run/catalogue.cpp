#include "run/catalogue.h"

#include <cstring>

#include "render/frame_dispatcher.h"
#include "scenes/scene_handlers.h"
#include "varfiles/nature.h"


namespace {

const Scene_Typ Catalogue[Scene_Count] = {
    {"first excersie: earth is tunring", "EARTH", 0, 5, Earth, {}, {}},
    {"first day in a QUIREN village   ", "DAY1_", 0, 20, Day1_, {}, {}},
    {"demonstraiting structure of city", "STRUC", 0, 30, Struc, {}, {}},
    {"ZAVI prodly presents, Services..", "ZAVIE", 0, 36, ZavIE, {}, {}},
    {"ZAVE Symbol - shiny rotateing...", "ZASYM", 0, 24, ZaSym, {}, {}},
    {"Quick testing for new objects   ", "TEST_", 0, 75, Test_, {}, {}},
    {"Test the Human goeing around    ", "_HUMA", 0, 1, _HUMA, {}, {}},
    {"Test the ZAVE char set          ", "_ZAVE", 0, 1, _ZAVE, {}, {}},
    {"", "", 0, 0, nullptr, {}, {}},
};

// The records start as they would in a fresh program.
struct Initial_Records {
  Initial_Records() { Reset_Run_Records(); }
} initial_records;

}  // namespace

void Reset_Run_Records() {
  std::memset(&PM, 0, sizeof PM);
  std::memcpy(Scenes, Catalogue, sizeof Scenes);
  Reset_Nature();
  Set_Current_Dispatcher(nullptr);
}
