#include "farm/slurm_dispatcher.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "farm/chunking.h"
#include "farm/farm_task.h"
#include "farm/sbatch.h"
#include "layout/root_layout.h"
#include "platform/dos_path.h"
#include "platform/host.h"
#include "render/frame_record.h"
#include "render/progress.h"
#include "render/render.h"
#include "snapshot/snapshot.h"

namespace korvald_farm {
namespace {

// Frames wait this long for more frames to share an array, so that a walk
// that finds many frames at once submits few arrays, and the first frames
// still start soon.
constexpr double Submit_After_Seconds = 0.3;
// Without a throttle, an array is submitted once this many tasks wait.
constexpr int Submit_Tasks_At_Once = 64;
// Status files are cheap to look for; squeue is asked less often.
constexpr double Status_Look_Seconds = 0.2;
constexpr double Queue_Look_Seconds = 2.0;
constexpr double Wait_Step_Seconds = 0.1;
constexpr double Earlier_Arrays_Look_Seconds = 1.0;
// Frame times kept per scene for the chunk choice.
constexpr std::size_t Scene_Times_Kept = 32;
// sinfo, for the nodes up: often enough to say within seconds that none is.
constexpr double Nodes_Look_Seconds = 5.0;

volatile sig_atomic_t Caught_Signal = 0;
// What SIGINT and SIGTERM did before the farm took them (the keyboard's
// terminal restore), done once this run's tasks are cancelled.
struct sigaction Earlier_Interrupt_Action, Earlier_Terminate_Action;

void On_Signal(int signal_number) { Caught_Signal = signal_number; }

void Say(const std::string& line) { CurrentHost().PrintError(line); }

std::string Job_List(const std::vector<std::int64_t>& jobs) {
  std::string text;
  for (const std::int64_t job : jobs) text += (text.empty() ? "" : ", ") + std::to_string(job);
  return text;
}

Command_End As_Command_End(const FrameEnd& end) {
  Command_End command;
  command.code = end.code;
  command.how = end.how == "exited"      ? Command_End::How::Exited
                : end.how == "signalled" ? Command_End::How::Signalled
                                         : Command_End::How::Not_Started;
  return command;
}

int Running_Tasks(const std::vector<QueuedJob>& queue) {
  int running = 0;
  for (const QueuedJob& queued : queue)
    if (queued.state == "RUNNING") running += queued.tasks.empty() ? 1 : static_cast<int>(queued.tasks.size());
  return running;
}

const QueuedJob* Find_In_Queue(const std::vector<QueuedJob>& queue, std::int64_t job, int index) {
  for (const QueuedJob& queued : queue) {
    if (queued.job_id != job) continue;
    if (queued.tasks.empty()) return &queued;
    for (const TaskRange& range : queued.tasks)
      if (index >= range.first && index <= range.last &&
          (index - range.first) % (range.step < 1 ? 1 : range.step) == 0)
        return &queued;
  }
  return nullptr;
}

bool In_Queue(const std::vector<QueuedJob>& queue, std::int64_t job, int index) {
  return Find_In_Queue(queue, job, index) != nullptr;
}

std::string Counted(long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "2 up, 1 down", leaving out what is none.
std::string Node_Counts(int up, int down, int drained) {
  std::string text;
  for (const auto& [count, word] : {std::pair{up, "up"}, {down, "down"}, {drained, "drained"}})
    if (count > 0) text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + word;
  return text;
}

bool Write_File(const std::string& path, const std::string& text, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.flush();
  if (!out) {
    *error = "write(" + path + "): " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string This_Program() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  return std::string(path, static_cast<std::size_t>(length));
}

}  // namespace

Slurm_Dispatcher::Slurm_Dispatcher(Farm_Settings settings, Cluster& cluster, Clock& clock)
    : settings_(std::move(settings)), cluster_(cluster), clock_(clock) {}

Slurm_Dispatcher::~Slurm_Dispatcher() {
  if (!signals_taken_) return;
  sigaction(SIGINT, &Earlier_Interrupt_Action, nullptr);
  sigaction(SIGTERM, &Earlier_Terminate_Action, nullptr);
}

std::int16_t Slurm_Dispatcher::Failure_Code() const {
  return any_failed_ ? Stop_Renderer_Failed : Stop_Go_On;
}

// A signal stops the walk as a key does; Finish then cancels the run.
std::int16_t Slurm_Dispatcher::Walk_Code() const {
  return Caught_Signal != 0 ? Stop_Key_Waiting : Failure_Code();
}

void Slurm_Dispatcher::Frame_Ended(int number, Outcome outcome) {
  Frame& frame = frames_[static_cast<std::size_t>(number)];
  if (frame.ended) return;
  frame.ended = true;
  if (outcome == Outcome::Rendered) Progress_Frame_Rendered();
  else if (outcome == Outcome::Failed) Progress_Frame_Failed();
  else Progress_Frame_Given_Up();
  std::string error;
  if (!Remove_Snapshot(settings_.Root, number, &error)) Say(error);
}

void Slurm_Dispatcher::Frame_Failed(int number, const std::string& line, const std::string& log) {
  if (frames_[static_cast<std::size_t>(number)].ended) return;
  any_failed_ = true;
  Say(line);
  Show_Log_Tail(log);
  Frame_Ended(number, Outcome::Failed);
}

// A failed submission is told once: the same cause would fail every frame
// behind it, and none is handed over after it.
void Slurm_Dispatcher::Fail_Frames(const std::vector<int>& numbers, const std::string& why) {
  if (!submit_failed_)
    Say(why + "; no more frames are handed to the cluster (" + std::to_string(numbers.size()) +
        (numbers.size() == 1 ? " frame" : " frames") + " not submitted)");
  submit_failed_ = true;
  any_failed_ = true;
  for (const int number : numbers) Frame_Ended(number, Outcome::Failed);
}

// The picture decides, as always: a renderer that said it succeeded but left
// no picture of the right size did not.
bool Slurm_Dispatcher::Picture_Complete(const Frame& frame) const {
  struct stat info;
  if (stat(frame.picture_file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return info.st_size == frame.request.Expected_Size && Picture_Replaced(frame.request, frame.picture_file);
}

std::string Slurm_Dispatcher::Host_Renderer() const { return CurrentRunner().HostPath(Renderer_Path); }

// The task's log on that node; with no node known, the pattern of its logs
// on every node.
std::string Slurm_Dispatcher::Task_Log(const Task& task, const std::string& node) const {
  return TaskLogPath(settings_.Root, job_name_, task.job, task.index, IsNodeName(node) ? node : "*");
}

void Slurm_Dispatcher::Take_Status(Task& task, const std::string& text) {
  const StatusResult status = ParseStatus(text);
  const std::string task_log = Task_Log(task, status.node.empty() ? task.node : status.node);
  task.ended = true;
  for (const int number : task.frames) {
    const Frame& frame = frames_[static_cast<std::size_t>(number)];
    const FrameEnd* end = nullptr;
    for (const FrameEnd& each : status.ends)
      if (each.frame == number) end = &each;
    if (end == nullptr) {
      Frame_Failed(number, frame.request.Picture + ": its task left no word of it" +
                               (status.error.empty() ? "" : " (" + status.error + ")"),
                   task_log);
      continue;
    }
    const std::string failure = Judge_Frame_End(frame.request, As_Command_End(*end),
                                                end->how == "exited" && Picture_Complete(frame));
    if (failure.empty() && !end->host.empty()) {
      std::vector<double>& times = scene_seconds_[frame.request.Scene];
      if (times.size() == Scene_Times_Kept) times.erase(times.begin());
      times.push_back(static_cast<double>(end->wall_microseconds) / 1e6);
    }
    if (failure.empty()) {
      // Recorded as its status arrives, with what the task measured.
      Record_Rendered_Frame(frame.request, {static_cast<double>(end->wall_microseconds) / 1e6,
                                            static_cast<double>(end->cpu_microseconds) / 1e6,
                                            end->host, end->ended_at});
      Frame_Ended(number, Outcome::Rendered);
    } else {
      Frame_Failed(number, failure, end->how == "not-started" ? task_log : frame.log);
    }
  }
}

bool Slurm_Dispatcher::Read_Status(const Task& task, std::string* text) const {
  std::ifstream in(TaskStatusPath(settings_.Root, job_name_, task.job, task.index), std::ios::binary);
  if (!in) return false;
  std::ostringstream read;
  read << in.rdbuf();
  *text = read.str();
  return true;
}

// Takes the ends of the tasks that ended; with `ask_queue`, a task that is
// neither queued nor has a status file is taken as lost.
void Slurm_Dispatcher::Look_For_Ends(bool ask_queue) {
  last_status_look_ = clock_.Now();
  bool waiting = false;
  std::string text;
  for (Task& task : tasks_) {
    if (task.ended) continue;
    if (!task.requeued && Read_Status(task, &text)) {
      // A task that ended ran on a node: the run said that none was up, and
      // says now that some are, however soon the rest end.
      if (told_no_node_ && last_nodes_look_ < last_status_look_) Look_At_Nodes();
      Take_Status(task, text);
    } else {
      waiting = true;
    }
  }
  if (!waiting || !ask_queue) return;
  last_queue_look_ = clock_.Now();
  const JobsResult queue = cluster_.Queue(job_name_);
  if (!queue.error.empty()) {
    // The controller may be busy for a moment; the next look tries again.
    Say(queue.error);
    return;
  }
  running_seen_ = std::max(running_seen_, Running_Tasks(queue.jobs));
  // While no node is up, every look at the queue looks at the nodes too.
  if (!nodes_looked_ || told_no_node_ || clock_.Now() - last_nodes_look_ >= Nodes_Look_Seconds)
    Look_At_Nodes();
  Notice_Requeued_Tasks(queue.jobs);
  bool back_to_queue = false;
  for (Task& task : tasks_) {
    if (task.ended || In_Queue(queue.jobs, task.job, task.index)) continue;
    // The status may have come between the two looks.
    if (Read_Status(task, &text)) {
      Take_Status(task, text);
      continue;
    }
    if (Back_To_Queue_With_Its_Node(task)) {
      back_to_queue = true;
      continue;
    }
    task.ended = true;
    const std::string task_log = Task_Log(task, task.node);
    for (const int number : task.frames) {
      // Its frames rendered before the end count: the picture decides.
      if (Picture_Complete(frames_[static_cast<std::size_t>(number)])) {
        Frame_Ended(number, Outcome::Rendered);
        continue;
      }
      if (cancelled_pending_ || Caught_Signal != 0) {
        Frame_Ended(number, Outcome::Given_Up);
        continue;
      }
      Frame_Failed(number,
                   frames_[static_cast<std::size_t>(number)].request.Picture + ": its task " +
                       std::to_string(task.job) + "_" + std::to_string(task.index) +
                       " ended without a status (cancelled, killed by the cluster, or its node failed)",
                   task_log);
    }
  }
  // Submitted only now: a submission adds to the tasks gone through above.
  if (back_to_queue) Submit_Pending();
  Show_Cluster(queue.jobs);
}

// A task that the queue showed running on a node and now shows waiting, or
// running on another node, was requeued: by Slurm when its node was taken
// for lost, or by hand. Its frames without a picture go back to the queue
// with it, which is said once per node.
void Slurm_Dispatcher::Notice_Requeued_Tasks(const std::vector<QueuedJob>& queue) {
  std::vector<std::pair<std::string, std::vector<int>>> back;
  for (Task& task : tasks_) {
    if (task.ended) continue;
    const QueuedJob* queued = Find_In_Queue(queue, task.job, task.index);
    if (queued == nullptr) continue;
    const std::string now_on = queued->state == "PENDING" ? std::string() : queued->node;
    if (!task.node.empty() && now_on != task.node) {
      task.requeued = true;
      auto node = std::find_if(back.begin(), back.end(), [&](const auto& each) { return each.first == task.node; });
      if (node == back.end()) node = back.insert(back.end(), {task.node, {}});
      for (const int number : task.frames) {
        const Frame& frame = frames_[static_cast<std::size_t>(number)];
        if (!frame.ended && !Picture_Complete(frame)) node->second.push_back(number);
      }
    }
    task.node = now_on;
  }
  if (back.empty()) return;
  // The line tells the node's state as it is now.
  if (last_nodes_look_ < last_queue_look_) Look_At_Nodes();
  for (const auto& [node, numbers] : back) Say_Frames_Back(node, numbers);
}

// A task that left the queue without a status while its node is not up
// ended with its node (Slurm requeues such a task unless it may not): its
// frames without a picture go back to the queue in an array of their own.
bool Slurm_Dispatcher::Back_To_Queue_With_Its_Node(Task& task) {
  if (task.node.empty() || cancelled_pending_ || Caught_Signal != 0 || submit_failed_) return false;
  if (last_nodes_look_ < last_queue_look_) Look_At_Nodes();
  const NodeState* node = Node_Named(task.node);
  if (node == nullptr || UseOfNode(node->state) == NodeUse::Up) return false;
  task.ended = true;
  std::vector<int> back;
  for (const int number : task.frames) {
    const Frame& frame = frames_[static_cast<std::size_t>(number)];
    if (frame.ended) continue;
    if (Picture_Complete(frame))
      Frame_Ended(number, Outcome::Rendered);
    else
      back.push_back(number);
  }
  Say_Frames_Back(task.node, back);
  if (pending_.empty()) oldest_pending_ = clock_.Now();
  pending_.insert(pending_.end(), back.begin(), back.end());
  return true;
}

void Slurm_Dispatcher::Say_Frames_Back(const std::string& node, const std::vector<int>& numbers) {
  if (numbers.empty()) return;
  const NodeState* state = Node_Named(node);
  std::string line;
  if (state != nullptr && UseOfNode(state->state) == NodeUse::Up)
    line = "tasks on node " + node + " (" + state->state + ") were requeued: ";
  else
    line = "node " + node + " is lost" + (state != nullptr ? " (" + state->state + ")" : std::string()) + ": ";
  line += Counted(static_cast<long>(numbers.size()), "frame goes", "frames go") + " back to the queue:";
  for (std::size_t at = 0; at < numbers.size(); ++at)
    line += (at == 0 ? " " : ", ") + frames_[static_cast<std::size_t>(numbers[at])].request.Picture;
  Say(line);
}

const NodeState* Slurm_Dispatcher::Node_Named(const std::string& node) const {
  for (const NodeState& each : nodes_)
    if (each.node == node) return &each;
  return nullptr;
}

int Slurm_Dispatcher::Frames_Waiting() const {
  int waiting = 0;
  for (const Frame& frame : frames_)
    if (!frame.ended) ++waiting;
  return waiting;
}

// The nodes of the tasks' partitions: what the progress line shows, and a
// line when none of them is up, and again when some are.
void Slurm_Dispatcher::Look_At_Nodes() {
  last_nodes_look_ = clock_.Now();
  nodes_looked_ = true;
  NodesResult looked = cluster_.Nodes();
  if (!looked.error.empty()) {
    // Told once: the frames render all the same.
    if (!nodes_failed_) Say(looked.error + "; the state of the nodes is not known");
    nodes_failed_ = true;
    nodes_known_ = false;
    nodes_.clear();
    return;
  }
  nodes_failed_ = false;
  nodes_known_ = true;
  nodes_.clear();
  for (NodeState& node : looked.nodes) {
    const bool ours = partitions_.empty()
                          ? node.default_partition
                          : std::find(partitions_.begin(), partitions_.end(), node.partition) != partitions_.end();
    // A node of two of the partitions counts once.
    if (ours && Node_Named(node.node) == nullptr) nodes_.push_back(std::move(node));
  }
  if (nodes_.empty()) return;
  int up = 0, down = 0, drained = 0;
  for (const NodeState& node : nodes_) {
    switch (UseOfNode(node.state)) {
      case NodeUse::Up: ++up; break;
      case NodeUse::Down: ++down; break;
      case NodeUse::Drained: ++drained; break;
    }
  }
  std::string partition = partitions_.empty() ? nodes_.front().partition : std::string();
  for (const std::string& name : partitions_) partition += (partition.empty() ? "" : ",") + name;
  const std::string waiting = Counted(Frames_Waiting(), "frame waiting", "frames waiting");
  if (up == 0 && !told_no_node_) {
    Say("no node of partition " + partition + " is up (" + Node_Counts(up, down, drained) + "); " + waiting);
    told_no_node_ = true;
  } else if (up > 0 && told_no_node_) {
    Say("nodes of partition " + partition + " are up again (" + Node_Counts(up, down, drained) + "); " +
        waiting);
    told_no_node_ = false;
  }
}

void Slurm_Dispatcher::Show_Cluster(const std::vector<QueuedJob>& queue) {
  int running = 0, waiting = 0;
  for (const Task& task : tasks_) {
    if (task.ended) continue;
    if (!task.node.empty()) ++running;
    else if (In_Queue(queue, task.job, task.index)) ++waiting;
  }
  int up = 0;
  for (const NodeState& node : nodes_)
    if (UseOfNode(node.state) == NodeUse::Up) ++up;
  Progress_Cluster(up, nodes_known_ && !nodes_.empty() ? static_cast<int>(nodes_.size()) : -1, running,
                   waiting);
}

void Slurm_Dispatcher::Look_For_Ends_Now_And_Then() {
  const double now = clock_.Now();
  if (now - last_status_look_ < Status_Look_Seconds) return;
  Look_For_Ends(now - last_queue_look_ >= Queue_Look_Seconds);
}

// One array of consecutive tasks: its manifest, then sbatch.
void Slurm_Dispatcher::Submit_Array(const std::vector<std::vector<int>>& tasks, std::size_t first,
                                    int count) {
  std::vector<int> numbers;
  // A task renders only on snapshots marked with this run's identity.
  Manifest manifest{settings_.Root, job_name_, {}, Run_Identity()};
  for (int index = 0; index < count; ++index) {
    for (const int number : tasks[first + static_cast<std::size_t>(index)]) {
      ManifestFrame entry = frames_[static_cast<std::size_t>(number)].task_frame;
      entry.task = index;
      manifest.frames.push_back(entry);
      numbers.push_back(number);
    }
  }
  if (submit_failed_) {
    Fail_Frames(numbers, "");
    return;
  }
  const std::string path = Farm_Log_Folder(settings_.Root) + "/" + job_name_ + "-" +
                           std::to_string(getpid()) + "-" + std::to_string(manifests_++) +
                           ".manifest";
  std::string error;
  if (!Write_File(path, FormatManifest(manifest), &error)) {
    Fail_Frames(numbers, error);
    return;
  }
  SbatchRequest request;
  request.root = settings_.Root;
  request.job_name = job_name_;
  request.task_count = count;
  if (settings_.Throttle > 0) request.throttle = settings_.Throttle;
  request.user_arguments = settings_.Sbatch_Arguments;
  request.command = {settings_.Program, std::string(Farm_Task_Option) + path};
  const ArgumentsResult arguments = SbatchArguments(request);
  if (!arguments.error.empty()) {
    Fail_Frames(numbers, arguments.error);
    return;
  }
  const SubmitResult submitted = cluster_.Submit(arguments.arguments);
  if (!submitted.error.empty()) {
    Fail_Frames(numbers, submitted.error);
    return;
  }
  jobs_.push_back(submitted.job);
  for (int index = 0; index < count; ++index) {
    Task task;
    task.job = submitted.job;
    task.index = index;
    task.frames = tasks[first + static_cast<std::size_t>(index)];
    tasks_.push_back(std::move(task));
  }
}

void Slurm_Dispatcher::Submit_Pending() {
  if (pending_.empty()) return;
  const std::vector<int> pending = std::move(pending_);
  pending_.clear();
  const ChunksResult chunks = Cut_Into_Tasks(pending);
  if (!chunks.error.empty()) {
    Fail_Frames(pending, chunks.error);
    return;
  }
  const ArraysResult arrays = SplitIntoArrays(static_cast<int>(chunks.tasks.size()), max_array_size_);
  if (!arrays.error.empty()) {
    Fail_Frames(pending, arrays.error);
    return;
  }
  for (const ArrayPart& part : arrays.arrays)
    Submit_Array(chunks.tasks, static_cast<std::size_t>(part.first_task), part.task_count);
}

// Runs of frames of one scene, each cut as its scene's times say, or all in
// tasks of the fixed chunk.
ChunksResult Slurm_Dispatcher::Cut_Into_Tasks(const std::vector<int>& pending) {
  if (settings_.Chunk != kAutoChunk) return ChunkFrames(pending, settings_.Chunk);
  ChunksResult all;
  for (std::size_t first = 0; first < pending.size();) {
    const std::string& scene = frames_[static_cast<std::size_t>(pending[first])].request.Scene;
    std::size_t end = first;
    while (end < pending.size() && frames_[static_cast<std::size_t>(pending[end])].request.Scene == scene) ++end;
    ChunkInputs inputs;
    inputs.frame_seconds = scene_seconds_[scene];
    if (inputs.frame_seconds.empty() && settings_.Recorded_Seconds)
      inputs.frame_seconds = settings_.Recorded_Seconds(scene);
    inputs.frames = static_cast<int>(end - first);
    inputs.untimed_tasks_before = untimed_tasks_[scene];
    inputs.task_slots = settings_.Throttle > 0 ? settings_.Throttle : running_seen_;
    const std::vector<int> sizes = TaskSizes(inputs);
    if (inputs.frame_seconds.empty()) untimed_tasks_[scene] += static_cast<int>(sizes.size());
    ChunksResult cut = CutFrames(std::vector<int>(pending.begin() + static_cast<std::ptrdiff_t>(first),
                                                  pending.begin() + static_cast<std::ptrdiff_t>(end)),
                                 sizes);
    if (!cut.error.empty()) return cut;
    for (std::vector<int>& task : cut.tasks) all.tasks.push_back(std::move(task));
    first = end;
  }
  return all;
}

void Slurm_Dispatcher::Submit_When_Due() {
  if (pending_.empty()) return;
  // With auto, tasks are counted as one frame each: the most there can be.
  const long chunk = settings_.Chunk > 0 ? settings_.Chunk : 1;
  const long tasks = (static_cast<long>(pending_.size()) + chunk - 1) / chunk;
  // With a throttle, arrays are as few as possible: it holds per array.
  const bool full = settings_.Throttle > 0 ? tasks >= max_array_size_ : tasks >= Submit_Tasks_At_Once;
  if (full || (settings_.Throttle == 0 && clock_.Now() - oldest_pending_ >= Submit_After_Seconds))
    Submit_Pending();
}

bool Slurm_Dispatcher::All_Ended() const {
  for (const Task& task : tasks_)
    if (!task.ended) return false;
  return true;
}

void Slurm_Dispatcher::Drop_Pending() {
  for (const int number : pending_) Frame_Ended(number, Outcome::Given_Up);
  pending_.clear();
}

// Ctrl-C or SIGTERM: every task of this run is cancelled, and korvald ends
// as the signal says.
void Slurm_Dispatcher::Cancel_And_Die() {
  const int signal_number = Caught_Signal;
  const std::string error = cluster_.Cancel(jobs_, false);
  if (!error.empty()) Say(error);
  else if (!jobs_.empty()) Say("cancelled jobs " + Job_List(jobs_));
  Progress_End();
  std::fflush(stdout);
  sigaction(SIGINT, &Earlier_Interrupt_Action, nullptr);
  sigaction(SIGTERM, &Earlier_Terminate_Action, nullptr);
  raise(signal_number);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
  std::_Exit(128 + signal_number);
}

void Slurm_Dispatcher::Cancel_Pending_Tasks() {
  cancelled_pending_ = true;
  Drop_Pending();
  const std::string error = cluster_.Cancel(jobs_, true);
  if (!error.empty()) Say(error);
}

// Waits for the arrays a killed run left on this root: their frames must not
// be rendered twice at once, and their pictures count once they are there.
// A key cancels them instead.
bool Slurm_Dispatcher::Wait_For_Earlier_Arrays() {
  bool told = false, cancelled = false;
  for (;;) {
    const JobsResult queue = cluster_.Queue(job_name_);
    if (!queue.error.empty()) {
      Say(queue.error);
      return false;
    }
    // squeue lists an array's pending tasks and each running one apart.
    std::vector<std::int64_t> jobs;
    for (const QueuedJob& job : queue.jobs)
      if (std::find(jobs.begin(), jobs.end(), job.job_id) == jobs.end()) jobs.push_back(job.job_id);
    if (jobs.empty()) {
      if (told) Say(cancelled ? "the earlier arrays are gone; submitting" : "the earlier arrays ended; submitting");
      return true;
    }
    if (!told) {
      Say("jobs " + Job_List(jobs) + " of an earlier run on this root (" + job_name_ +
          ") are still queued or running; waiting for them to end (a key cancels them)");
      told = true;
    }
    if (!cancelled && CurrentHost().KeyWaiting()) {
      CurrentHost().TakeKeys();
      const std::string error = cluster_.Cancel(jobs, false);
      if (!error.empty()) {
        Say(error);
        return false;
      }
      Say("cancelled jobs " + Job_List(jobs) + " of the earlier run");
      cancelled = true;
    }
    if (Caught_Signal != 0) return false;
    clock_.Sleep(Earlier_Arrays_Look_Seconds);
  }
}

bool Slurm_Dispatcher::Begin() {
  Caught_Signal = 0;
  struct sigaction action {};
  action.sa_handler = On_Signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &Earlier_Interrupt_Action);
  sigaction(SIGTERM, &action, &Earlier_Terminate_Action);
  signals_taken_ = true;

  char* real = realpath(settings_.Root.c_str(), nullptr);
  if (real == nullptr) {
    Say("realpath(" + settings_.Root + "): " + std::strerror(errno));
    return false;
  }
  job_name_ = JobNameForRoot(real);
  std::free(real);
  if (settings_.Program.empty()) settings_.Program = This_Program();
  if (settings_.Program.empty()) {
    Say(std::string("readlink(/proc/self/exe): ") + std::strerror(errno));
    return false;
  }
  // The arguments are checked before anything is rendered, not at the
  // first submit.
  SbatchRequest trial{settings_.Root, job_name_, 1, std::nullopt, settings_.Sbatch_Arguments,
                      {settings_.Program}};
  if (settings_.Throttle > 0) trial.throttle = settings_.Throttle;
  const ArgumentsResult arguments = SbatchArguments(trial);
  if (!arguments.error.empty()) {
    Say(arguments.error);
    return false;
  }
  const LimitsResult limits = cluster_.Limits();
  if (!limits.error.empty()) {
    Say(limits.error);
    return false;
  }
  max_array_size_ = limits.limits.max_array_size;
  partitions_ = PartitionsNamed(settings_.Sbatch_Arguments);
  if (!Wait_For_Earlier_Arrays()) return false;

  std::string error;
  if (!Remove_All_Snapshots(settings_.Root, &error)) {
    Say(error);
    return false;
  }
  // Snapshots link to the log folder, so it must stand before them.
  const std::string log_folder = Log_Folder(settings_.Root);
  mkdir(log_folder.c_str(), 0755);
  const std::string logs = Farm_Log_Folder(settings_.Root);
  if (mkdir(logs.c_str(), 0755) != 0 && errno != EEXIST) {
    Say("mkdir(" + logs + "): " + std::strerror(errno));
    return false;
  }
  return true;
}

std::int16_t Slurm_Dispatcher::Wait_For_Picture(const std::string& picture) {
  for (std::size_t number = 0; number < frames_.size(); ++number) {
    if (frames_[number].ended || frames_[number].request.Picture != picture) continue;
    Submit_Pending();
    while (!frames_[number].ended && Caught_Signal == 0) {
      Look_For_Ends(clock_.Now() - last_queue_look_ >= Queue_Look_Seconds);
      if (!frames_[number].ended) clock_.Sleep(Wait_Step_Seconds);
    }
    break;
  }
  return Walk_Code();
}

std::int16_t Slurm_Dispatcher::Wait_For_Slot() {
  Look_For_Ends_Now_And_Then();
  return Walk_Code();
}

std::int16_t Slurm_Dispatcher::Start(Frame_Request request) {
  const int number = static_cast<int>(frames_.size());
  Frame frame;
  const auto picture_file = MapDosPath(settings_.Root, request.Picture);
  frame.picture_file = picture_file ? *picture_file : std::string();
  frame.log = Farm_Frame_Log_Path(settings_.Root, request.Picture);
  std::string error;
  request.Snapshot = Take_Snapshot(settings_.Root, number, Run_Identity(), &error);
  ManifestFrame& entry = frame.task_frame;
  entry.frame = number;
  entry.picture = request.Picture;
  entry.picture_file = frame.picture_file;
  entry.options = request.Options;
  entry.expected_size = request.Expected_Size;
  entry.log = frame.log;
  entry.program = Host_Renderer();
  entry.arguments = request.Arguments;
  entry.snapshot = request.Snapshot;
  entry.replaces = request.Replaces;
  frame.request = std::move(request);
  frames_.push_back(std::move(frame));
  const Frame& started = frames_.back();
  Progress_Frame_Started(started.request.Scene.c_str());
  if (started.request.Snapshot.empty()) {
    Frame_Failed(number, started.request.Picture + ": " + error, Farm_Log_Folder(settings_.Root));
    return Stop_Renderer_Failed;
  }
  if (started.task_frame.program.empty()) {
    Frame_Failed(number,
                 Renderer_Failure_Line(started.request.Picture, Renderer_Path, "",
                                       Command_End{0, Command_End::How::Not_Started, ENOENT}),
                 Farm_Log_Folder(settings_.Root));
    return Stop_Renderer_Failed;
  }
  Make_Folders_For(started.log);
  if (pending_.empty()) oldest_pending_ = clock_.Now();
  pending_.push_back(number);
  Submit_When_Due();
  return Walk_Code();
}

std::int16_t Slurm_Dispatcher::Poll() {
  Submit_When_Due();
  Look_For_Ends_Now_And_Then();
  return Walk_Code();
}

// A task cancelled while it wrote its status leaves the unfinished file
// ("<status>.part-<node>-<process>"); only those of this run's tasks go.
void Slurm_Dispatcher::Remove_Unfinished_Statuses() const {
  std::set<std::string> statuses;
  for (const Task& task : tasks_) {
    const std::string path = TaskStatusPath(settings_.Root, job_name_, task.job, task.index);
    statuses.insert(path.substr(path.rfind('/') + 1));
  }
  if (statuses.empty()) return;
  const std::string folder = Farm_Log_Folder(settings_.Root);
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  constexpr std::string_view kUnfinished = ".part";
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    const std::size_t part = name.rfind(".status.part");
    if (part == std::string::npos) continue;
    const std::string status = name.substr(0, part + std::string_view(".status").size());
    const std::string rest = name.substr(status.size());
    if (statuses.count(status) != 0 && (rest == kUnfinished || rest.starts_with(".part-")))
      unlink((folder + "/" + name).c_str());
  }
  closedir(listing);
}

std::int16_t Slurm_Dispatcher::Finish(std::int16_t stop) {
  if (Caught_Signal != 0) Cancel_And_Die();
  if (stop == Stop_Key_Waiting) {
    // The key that stopped the walk: tasks not started yet are given up,
    // running ones finish.
    CurrentHost().TakeKeys();
    Cancel_Pending_Tasks();
  } else {
    Submit_Pending();
  }
  bool cancelled_all = false;
  while (!All_Ended()) {
    Look_For_Ends(clock_.Now() - last_queue_look_ >= Queue_Look_Seconds);
    if (All_Ended()) break;
    if (Caught_Signal != 0) Cancel_And_Die();
    if (!cancelled_all && CurrentHost().KeyWaiting()) {
      CurrentHost().TakeKeys();
      if (!cancelled_pending_) {
        Cancel_Pending_Tasks();
        if (stop == Stop_Go_On) stop = Stop_Key_Waiting;
      } else {
        // A further key gives up the running tasks too.
        const std::string error = cluster_.Cancel(jobs_, false);
        if (!error.empty()) Say(error);
        cancelled_all = true;
      }
    }
    clock_.Sleep(Wait_Step_Seconds);
  }
  Remove_Unfinished_Statuses();
  if (stop != Stop_Go_On) return stop;
  return Failure_Code();
}

}  // namespace korvald_farm
