// Progress of a run on stderr: frames rendered of frames to render, the
// pictures that were complete before, the scene, seconds per frame and the
// time left. Nothing of it reaches the console protocol on stdout.
#pragma once

#include <string>
#include <utility>
#include <vector>

enum class Progress_Mode { Off, Terminal, Plain };

struct Progress_Figures {
  long To_Render = 0;
  long Rendered = 0;
  long Failed = 0;
  long Complete_Before = 0;
  int In_Flight = 0;
  std::string Scene;
  double Seconds_per_Frame = -1;  // negative: not known yet
  int Auto_Jobs = 0;  // frames at once as --jobs=auto has it now; 0: not auto
  // On a cluster: the nodes of its partition that are up, of all of them
  // (negative: not on a cluster, or not known), and this run's tasks that
  // run or wait there.
  int Nodes_Up = 0;
  int Nodes = -1;
  int Tasks_Running = 0;
  int Tasks_Waiting = 0;
};

// The status line, e.g.
// "12/160 rendered, 40 complete before, DAY1_, 0.68 s/frame, 1:49 left", and
// on a cluster "12/160 rendered, 40 complete before, 24 in flight, 2/3 nodes
// up, 4 tasks running, 2 waiting, DAY1_, ...".
std::string Format_Progress(const Progress_Figures& figures);

void Progress_Begin(Progress_Mode mode, long to_render, long complete_before);
// The render record's mean wall seconds per frame of each scene at the
// run's preset: while the run has rendered few frames of its own, the
// seconds per frame and the time left come from them (shared out over the
// frames in flight).
void Progress_Recorded_Seconds(std::vector<std::pair<std::string, double>> seconds);
void Progress_Frame_Started(const char* scene);
// --jobs=auto changed the number of frames at once.
void Progress_Auto_Jobs(int frames_at_once);
void Progress_Frame_Rendered();
void Progress_Frame_Failed();
// A frame given up on purpose (a key, a cancelled task): no longer in
// flight, and neither rendered nor failed.
void Progress_Frame_Given_Up();
// The cluster's figures as the farm last saw them.
void Progress_Cluster(int nodes_up, int nodes, int tasks_running, int tasks_waiting);
// Takes the status line off the terminal at the end of the run.
void Progress_End();
