// --farm=slurm: the frames the walk hands over are rendered as Slurm job
// arrays instead of here. The walk stays exactly as with --jobs: each frame
// gets a snapshot of the project folder (numbered by its place in the run,
// since it must live until its task has ended), frames are cut into array
// tasks, and every task's end is learned from its status file; a task that
// left the queue without one failed.
#pragma once

#include "render/frame_dispatch.h"

// Reads the cluster's limits and KORVALD_FARM_CHUNK / KORVALD_SBATCH_ARGS at
// Begin, and waits there for the arrays a killed run left on this root;
// Begin returns false (and says why on stderr) when the run cannot go on.
// Dispatch_Settings::Remote takes it for --farm=slurm.
Remote_Dispatcher& Slurm_Farm();
