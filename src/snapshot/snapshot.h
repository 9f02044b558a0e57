// Snapshots of the project folder, one per frame in flight. The scene
// scripts rewrite the variable files in place for every frame, so a renderer
// that runs while later frames are computed reads a private root instead:
//
//   <root>/SNAPSHOTS/<slot>/BASE/QTX/   copies of the variable files, links
//                                       to every other file of the project
//   <root>/SNAPSHOTS/<slot>/<entry>     links to every other entry of the
//                                       root (target folders, ART, LOG)
//
// Drive C: of the renderer is the snapshot, so its scene, its include path
// and its picture all resolve as in the real root, with the variable files
// frozen as this frame's script left them.
#pragma once

#include <string>

#include "layout/root_layout.h"


// Makes the snapshot of `slot` (removing what stood there) from `root`, an
// absolute host path. Returns the snapshot's root, or "" with `error` set.
std::string Take_Snapshot(const std::string& root, int slot, std::string* error);

// Removes a snapshot, never following its links. Returns false with `error`
// set when something could not be removed.
bool Remove_Snapshot(const std::string& root, int slot, std::string* error);

// Removes the snapshots folder with everything a killed run left there.
bool Remove_All_Snapshots(const std::string& root, std::string* error);
