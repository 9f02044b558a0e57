// --farm=slurm: the frames the walk hands over are rendered as Slurm job
// arrays instead of here. The walk stays exactly as with --jobs: each frame
// gets a snapshot of the project folder (numbered by its place in the run,
// since it must live until its task has ended), frames are cut into array
// tasks, and every task's end is learned from its status file; a task that
// left the queue without one failed.
#pragma once

#include <cstdint>
#include <string>

#include "render/frame_dispatch.h"

struct Farm_Settings {
  std::string Root;  // the host folder of drive C:, absolute, seen by every node
  int Throttle = 0;  // --jobs: most tasks running at once; 0: no limit
};

// Reads the cluster's limits and KORVALD_FARM_CHUNK / KORVALD_SBATCH_ARGS,
// and waits for the arrays a killed run left on this root. Returns false
// (and says why on stderr) when the run cannot go on.
bool Farm_Begin(const Farm_Settings& settings);
std::int16_t Farm_Wait_For_Picture(const char* picture);
std::int16_t Farm_Wait_For_Slot();
std::int16_t Farm_Start(const char* picture, const char* scene, const char* const argv[]);
std::int16_t Farm_Poll();
std::int16_t Farm_Finish(std::int16_t stop);

// The walk's view of the above (Dispatch_Settings::Remote).
Remote_Dispatcher& Slurm_Farm();
