// Every file of the project folder that a scene script rewrites. A frame
// rendered while later frames are computed must see all of them as they
// stood after its own script, not only the ones its scene writes: STRUC's
// scene reads ZAVE.inc, which the next scene's script rewrites.
#pragma once

constexpr const char* Variable_File_Names[] = {
    "nature.inc", "human.inc", "ground.inc", "ZAVE.inc",
    "HUMAN.POV",  "Struc.POV", "ZAVIE.POV",  "day1_.pov",
};
