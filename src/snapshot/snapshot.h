// Snapshots of the project folder, one per frame in flight. The scene
// scripts rewrite the variable files in place for every frame, so a renderer
// that runs while later frames are computed reads a private root instead:
//
//   <root>/SNAPSHOTS/<slot>/.korvald-snapshot   the mark: the run that made it
//   <root>/SNAPSHOTS/<slot>/BASE/QTX/   copies of the variable files, links
//                                       to every other file of the project
//   <root>/SNAPSHOTS/<slot>/<entry>     links to every other entry of the
//                                       root (target folders, ART, LOG)
//
// Drive C: of the renderer is the snapshot, so its scene, its include path
// and its picture all resolve as in the real root, with the variable files
// frozen as this frame's script left them.
//
// KORVALD removes only what it made: a slot folder that carries the mark,
// or an empty one (a killed run's first step). The mark is written before
// anything else goes into a slot and removed after everything else, so a
// slot that a killed run left half made or half removed is still known.
#pragma once

#include <string>

#include "layout/root_layout.h"

// The name of the mark inside every snapshot.
inline constexpr char Snapshot_Mark_Name[] = ".korvald-snapshot";

// This run's identity: process, start time and random bits, as text. Made
// once, when first asked for; each korvald process is one run.
const std::string& Run_Identity();
// A fresh identity, as Run_Identity makes it.
std::string New_Run_Identity();

// Makes the snapshot of `slot` (removing the one of KORVALD that stood
// there) from `root`, an absolute host path, marked with `run`. Returns the
// snapshot's root, or "" with `error` set.
std::string Take_Snapshot(const std::string& root, int slot, const std::string& run,
                          std::string* error);

// Marks the folder `snapshot` as made by `run`; it must hold no mark yet.
bool Mark_Snapshot(const std::string& snapshot, const std::string& run, std::string* error);

// The run whose mark `snapshot` carries. False with `error` set when it has
// none, or only half of one.
bool Read_Snapshot_Run(const std::string& snapshot, std::string* run, std::string* error);

// Removes a snapshot of KORVALD, never following its links. Returns false
// with `error` set when something could not be removed, or is not KORVALD's.
bool Remove_Snapshot(const std::string& root, int slot, std::string* error);

// Removes the snapshots a killed run left, before a run takes its own. When
// SNAPSHOTS is no folder, or holds anything KORVALD did not make, removes
// nothing and returns false with `error` set to one line that says what to
// move. The folder itself stays.
bool Remove_All_Snapshots(const std::string& root, std::string* error);
