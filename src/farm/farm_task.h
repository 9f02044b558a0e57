// The hidden task mode: korvald on a cluster node, started by Slurm as
// `korvald --farm-task=<manifest>`, renders the frames of its array task.
#pragma once

#include <string_view>

inline constexpr std::string_view Farm_Task_Option = "--farm-task=";

// Renders the frames of task $SLURM_ARRAY_TASK_ID listed in the manifest,
// one after another, then writes the task's status file. Returns the exit
// status: 0 when every frame's renderer succeeded, 1 otherwise, 2 when the
// task could not start at all (no manifest, no task ID).
int Farm_Task_Main(std::string_view manifest_path);
