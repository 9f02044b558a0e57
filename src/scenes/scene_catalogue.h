// The scene catalogue: one descriptor per scene, the only place a scene's
// facts are written down. The run records (`Scenes`), the list of every
// variable file and the scene list of the usage text are made from it.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "records/records.h"
#include "scenes/scene_handlers.h"

// The most variable files one scene's script writes; room to grow.
constexpr std::size_t Max_Scene_Variable_Files = 6;

struct Scene_Descriptor {
  // Names the scene's target folder, its pictures, its scene file
  // "C:\BASE\QTX\<name>.POV" and the option S<name>.
  const char* Short_Name;
  // The console line before the scene's frames and the frame header's
  // first field, exactly as printed.
  const char* Long_Name;
  double Second_Start;
  double Second_End;
  Scene_Handler_Typ Script;
  // The files of the project folder that the script opens, named exactly
  // as it names them; the unused places are null. A test runs every script
  // and holds this list to what it opens.
  std::array<const char*, Max_Scene_Variable_Files> Variable_Files;

  constexpr std::span<const char* const> Files() const {
    std::size_t count = 0;
    while (count < Variable_Files.size() && Variable_Files[count] != nullptr) ++count;
    return {Variable_Files.data(), count};
  }
};

// In the order the walk renders them.
inline constexpr Scene_Descriptor Scene_Catalogue[] = {
    {"EARTH", "first excersie: earth is tunring", 0, 5, Earth, {}},
    {"DAY1_", "first day in a QUIREN village   ", 0, 20, Day1_,
     {"nature.inc", "human.inc", "day1_.pov"}},
    {"STRUC", "demonstraiting structure of city", 0, 30, Struc,
     {"nature.inc", "human.inc", "ground.inc", "Struc.POV"}},
    {"ZAVIE", "ZAVI prodly presents, Services..", 0, 36, ZavIE,
     {"nature.inc", "ZAVE.inc", "ZAVIE.POV"}},
    {"ZASYM", "ZAVE Symbol - shiny rotateing...", 0, 24, ZaSym, {"nature.inc"}},
    {"TEST_", "Quick testing for new objects   ", 0, 75, Test_, {"nature.inc", "human.inc"}},
    {"_HUMA", "Test the Human goeing around    ", 0, 1, _HUMA, {"nature.inc", "HUMAN.POV"}},
    {"_ZAVE", "Test the ZAVE char set          ", 0, 1, _ZAVE, {"nature.inc"}},
};

namespace scene_catalogue_detail {

// Files are found without regard to letter case, so names that differ only
// in case are one file.
constexpr bool Same_File(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    const char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 'a' + 'A') : b[i];
    if (x != y) return false;
  }
  return true;
}

// Whether `name` is declared by a scene before `scene`, or earlier in it.
constexpr bool Declared_Before(std::size_t scene, std::size_t place, const char* name) {
  for (std::size_t s = 0; s <= scene; ++s) {
    const auto files = Scene_Catalogue[s].Files();
    const std::size_t end = s == scene ? place : files.size();
    for (std::size_t f = 0; f < end; ++f)
      if (Same_File(files[f], name)) return true;
  }
  return false;
}

constexpr std::size_t Distinct_File_Count() {
  std::size_t count = 0;
  for (std::size_t s = 0; s < std::size(Scene_Catalogue); ++s) {
    const auto files = Scene_Catalogue[s].Files();
    for (std::size_t f = 0; f < files.size(); ++f) count += !Declared_Before(s, f, files[f]);
  }
  return count;
}

constexpr auto All_Variable_Files() {
  std::array<const char*, Distinct_File_Count()> names{};
  std::size_t next = 0;
  for (std::size_t s = 0; s < std::size(Scene_Catalogue); ++s) {
    const auto files = Scene_Catalogue[s].Files();
    for (std::size_t f = 0; f < files.size(); ++f)
      if (!Declared_Before(s, f, files[f])) names[next++] = files[f];
  }
  return names;
}

constexpr bool Names_Fit_The_Records() {
  for (const Scene_Descriptor& scene : Scene_Catalogue) {
    if (std::string_view(scene.Short_Name).empty() || std::string_view(scene.Long_Name).empty())
      return false;
    if (std::string_view(scene.Short_Name).size() >= sizeof(Scene_Typ::Filename)) return false;
    if (std::string_view(scene.Long_Name).size() >= sizeof(Scene_Typ::Fullname)) return false;
  }
  return true;
}

// The target folders are found without regard to case as well.
constexpr bool Short_Names_Distinct() {
  for (std::size_t a = 0; a < std::size(Scene_Catalogue); ++a)
    for (std::size_t b = a + 1; b < std::size(Scene_Catalogue); ++b)
      if (Same_File(Scene_Catalogue[a].Short_Name, Scene_Catalogue[b].Short_Name)) return false;
  return true;
}

}  // namespace scene_catalogue_detail

// The run records hold the catalogue and its empty terminator.
static_assert(std::size(Scene_Catalogue) + 1 == Scene_Count);
// An empty name would end the records' catalogue early; a long one would be
// cut in its field.
static_assert(scene_catalogue_detail::Names_Fit_The_Records());
static_assert(scene_catalogue_detail::Short_Names_Distinct());

// Every variable file that some scene's script writes, each once, in the
// order the catalogue first names them. A frame rendered while later frames
// are computed must see all of them as they stood after its own script, not
// only the ones its scene writes: STRUC's scene reads ZAVE.inc, which the
// next scene's script rewrites.
inline constexpr auto Variable_File_Names = scene_catalogue_detail::All_Variable_Files();

// Puts the catalogue into the run records `Scenes`, with the terminator.
void Load_Scene_Records();

// The short names in catalogue order, with `separator` between them.
std::string Scene_Short_Names(const char* separator);
