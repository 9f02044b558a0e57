#include "farm/farm_dispatch.h"

#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sstream>
#include <vector>

#include "farm/farm.h"
#include "farm/farm_files.h"
#include "farm/farm_task.h"
#include "farm/slurm_commands.h"
#include "platform/dos_path.h"
#include "platform/host.h"
#include "render/frame_dispatch.h"
#include "render/progress.h"
#include "render/render.h"
#include "snapshot/snapshot.h"

namespace {

using namespace korvald_farm;

const char Renderer_Path[] = "C:\\ART\\POV\\POVRAY.EXE";
// Frames wait this long for more frames to share an array, so that a walk
// that finds many frames at once submits few arrays, and the first frames
// still start soon.
constexpr double Submit_After_Seconds = 0.3;
// Without a throttle, an array is submitted once this many tasks wait.
constexpr int Submit_Tasks_At_Once = 64;
// Status files are cheap to look for; squeue is asked less often.
constexpr double Status_Look_Seconds = 0.2;
constexpr double Queue_Look_Seconds = 2.0;
constexpr int Wait_Step_Milliseconds = 100;

struct Farm_Settings {
  std::string Root;  // the host folder of drive C:, absolute, seen by every node
  int Throttle = 0;  // --jobs: most tasks running at once; 0: no limit
};

struct Frame {
  std::string picture;
  std::string picture_file;
  std::string log;
  std::string scene;
  ManifestFrame task_frame;
  int task = -1;  // index into Tasks once submitted
  bool ended = false;
};

struct Task {
  std::int64_t job = 0;
  int index = 0;
  std::vector<int> frames;
  bool ended = false;
};

struct Farm_Run {
  Farm_Settings settings;
  std::string job_name;
  std::string program;  // this korvald, which the task runs
  int chunk = kDefaultChunk;
  long max_array_size = kDefaultMaxArraySize;
  std::vector<std::string> user_arguments;
  std::vector<Frame> frames;
  std::vector<int> pending;  // frames not submitted yet
  double oldest_pending = 0;
  std::vector<Task> tasks;
  std::vector<std::int64_t> jobs;
  int manifests = 0;
  bool any_failed = false;
  // Tasks that leave the queue without a status after this are no failure:
  // they were cancelled on purpose.
  bool cancelled_pending = false;
  double last_status_look = 0;
  double last_queue_look = 0;
};

Farm_Run Run;
volatile sig_atomic_t Caught_Signal = 0;
// What SIGINT and SIGTERM did before the farm took them (the keyboard's
// terminal restore), done once this run's tasks are cancelled.
struct sigaction Earlier_Interrupt_Action, Earlier_Terminate_Action;

void On_Signal(int signal_number) { Caught_Signal = signal_number; }

double Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void Sleep_A_Step() { usleep(Wait_Step_Milliseconds * 1000); }

void Say(const std::string& line) { CurrentHost().PrintError(line); }

std::string Job_List(const std::vector<std::int64_t>& jobs) {
  std::string text;
  for (const std::int64_t job : jobs) text += (text.empty() ? "" : ", ") + std::to_string(job);
  return text;
}

std::int16_t Failure_Code() { return Run.any_failed ? Stop_Renderer_Failed : Stop_Go_On; }

// A signal stops the walk as a key does; Farm_Finish then cancels the run.
std::int16_t Walk_Code() { return Caught_Signal != 0 ? Stop_Key_Waiting : Failure_Code(); }

enum class Outcome { Rendered, Failed, Given_Up };

void Frame_Ended(int number, Outcome outcome) {
  Frame& frame = Run.frames[static_cast<std::size_t>(number)];
  if (frame.ended) return;
  frame.ended = true;
  if (outcome == Outcome::Rendered) Progress_Frame_Rendered();
  else if (outcome == Outcome::Failed) Progress_Frame_Failed();
  else Progress_Frame_Given_Up();
  std::string error;
  if (!Remove_Snapshot(Run.settings.Root, number, &error)) CurrentHost().PrintError(error);
}

void Frame_Failed(int number, const std::string& line, const std::string& log) {
  Frame& frame = Run.frames[static_cast<std::size_t>(number)];
  if (frame.ended) return;
  Run.any_failed = true;
  CurrentHost().PrintError(line);
  Show_Log_Tail(log);
  Frame_Ended(number, Outcome::Failed);
}

Command_End As_Command_End(const FrameEnd& end) {
  Command_End command;
  command.code = end.code;
  command.how = end.how == "exited"      ? Command_End::How::Exited
                : end.how == "signalled" ? Command_End::How::Signalled
                                         : Command_End::How::Not_Started;
  return command;
}

// The picture decides, as always: a renderer that said it succeeded but left
// no picture of the right size did not.
bool Picture_Complete(const Frame& frame) {
  struct stat info;
  if (stat(frame.picture_file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return frame.task_frame.expected_size < 0 || info.st_size == frame.task_frame.expected_size;
}

std::string Host_Renderer() { return CurrentRunner().HostPath(Renderer_Path); }

void Take_Status(Task& task, const std::string& text) {
  const std::string task_log = TaskLogPath(Run.settings.Root, Run.job_name, task.job, task.index);
  const StatusResult status = ParseStatus(text);
  task.ended = true;
  for (const int number : task.frames) {
    const Frame& frame = Run.frames[static_cast<std::size_t>(number)];
    const FrameEnd* end = nullptr;
    for (const FrameEnd& each : status.ends)
      if (each.frame == number) end = &each;
    if (end == nullptr) {
      Frame_Failed(number, frame.picture + ": its task left no word of it" +
                               (status.error.empty() ? "" : " (" + status.error + ")"),
                   task_log);
    } else if (end->how != "exited" || end->code != 0) {
      Frame_Failed(number,
                   Renderer_Failure_Line(frame.picture.c_str(), Renderer_Path, Host_Renderer(),
                                         As_Command_End(*end)),
                   end->how == "not-started" ? task_log : frame.log);
    } else if (!Picture_Complete(frame)) {
      Frame_Failed(number, frame.picture + ": the renderer succeeded but the picture is missing or of the wrong size",
                   frame.log);
    } else {
      Frame_Ended(number, Outcome::Rendered);
    }
  }
}

bool Read_Status(const Task& task, std::string* text) {
  std::ifstream in(TaskStatusPath(Run.settings.Root, Run.job_name, task.job, task.index),
                   std::ios::binary);
  if (!in) return false;
  std::ostringstream read;
  read << in.rdbuf();
  *text = read.str();
  return true;
}

bool In_Queue(const std::vector<QueuedJob>& queue, const Task& task) {
  for (const QueuedJob& job : queue) {
    if (job.job_id != task.job) continue;
    if (job.tasks.empty()) return true;
    for (const TaskRange& range : job.tasks)
      if (task.index >= range.first && task.index <= range.last &&
          (task.index - range.first) % (range.step < 1 ? 1 : range.step) == 0)
        return true;
  }
  return false;
}

// Takes the ends of the tasks that ended; with `ask_queue`, a task that is
// neither queued nor has a status file is taken as lost.
void Look_For_Ends(bool ask_queue) {
  Run.last_status_look = Now();
  bool waiting = false;
  std::string text;
  for (Task& task : Run.tasks) {
    if (task.ended) continue;
    if (Read_Status(task, &text))
      Take_Status(task, text);
    else
      waiting = true;
  }
  if (!waiting || !ask_queue) return;
  Run.last_queue_look = Now();
  const JobsResult queue = QueuedJobsNamed(Run.job_name);
  if (!queue.error.empty()) {
    // The controller may be busy for a moment; the next look tries again.
    Say(queue.error);
    return;
  }
  for (Task& task : Run.tasks) {
    if (task.ended || In_Queue(queue.jobs, task)) continue;
    // The status may have come between the two looks.
    if (Read_Status(task, &text)) {
      Take_Status(task, text);
      continue;
    }
    task.ended = true;
    const std::string task_log = TaskLogPath(Run.settings.Root, Run.job_name, task.job, task.index);
    for (const int number : task.frames) {
      // Its frames rendered before the end count: the picture decides.
      if (Picture_Complete(Run.frames[static_cast<std::size_t>(number)])) {
        Frame_Ended(number, Outcome::Rendered);
        continue;
      }
      if (Run.cancelled_pending || Caught_Signal != 0) {
        Frame_Ended(number, Outcome::Given_Up);
        continue;
      }
      Frame_Failed(number,
                   Run.frames[static_cast<std::size_t>(number)].picture +
                       ": its task " + std::to_string(task.job) + "_" + std::to_string(task.index) +
                       " ended without a status (cancelled, killed by the cluster, or its node failed)",
                   task_log);
    }
  }
}

void Look_For_Ends_Now_And_Then() {
  const double now = Now();
  if (now - Run.last_status_look < Status_Look_Seconds) return;
  Look_For_Ends(now - Run.last_queue_look >= Queue_Look_Seconds);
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

void Fail_Frames(const std::vector<int>& numbers, const std::string& why) {
  for (const int number : numbers)
    Frame_Failed(number, Run.frames[static_cast<std::size_t>(number)].picture + ": " + why,
                 FarmLogFolder(Run.settings.Root));
}

// One array of consecutive tasks: its manifest, then sbatch.
void Submit_Array(const std::vector<std::vector<int>>& tasks, std::size_t first, int count) {
  std::vector<int> numbers;
  Manifest manifest{Run.settings.Root, Run.job_name, {}};
  for (int index = 0; index < count; ++index) {
    for (const int number : tasks[first + static_cast<std::size_t>(index)]) {
      ManifestFrame entry = Run.frames[static_cast<std::size_t>(number)].task_frame;
      entry.task = index;
      manifest.frames.push_back(entry);
      numbers.push_back(number);
    }
  }
  const std::string path = FarmLogFolder(Run.settings.Root) + "/" + Run.job_name + "-" +
                           std::to_string(getpid()) + "-" + std::to_string(Run.manifests++) +
                           ".manifest";
  std::string error;
  if (!Write_File(path, FormatManifest(manifest), &error)) {
    Fail_Frames(numbers, error);
    return;
  }
  SbatchRequest request;
  request.root = Run.settings.Root;
  request.job_name = Run.job_name;
  request.task_count = count;
  if (Run.settings.Throttle > 0) request.throttle = Run.settings.Throttle;
  request.user_arguments = Run.user_arguments;
  request.command = {Run.program, std::string(Farm_Task_Option) + path};
  const ArgumentsResult arguments = SbatchArguments(request);
  if (!arguments.error.empty()) {
    Fail_Frames(numbers, arguments.error);
    return;
  }
  const SubmitResult submitted = SubmitArray(arguments.arguments);
  if (!submitted.error.empty()) {
    Fail_Frames(numbers, submitted.error);
    return;
  }
  Run.jobs.push_back(submitted.job);
  for (int index = 0; index < count; ++index) {
    Task task;
    task.job = submitted.job;
    task.index = index;
    task.frames = tasks[first + static_cast<std::size_t>(index)];
    for (const int number : task.frames)
      Run.frames[static_cast<std::size_t>(number)].task = static_cast<int>(Run.tasks.size());
    Run.tasks.push_back(std::move(task));
  }
}

void Submit_Pending() {
  if (Run.pending.empty()) return;
  const std::vector<int> pending = std::move(Run.pending);
  Run.pending.clear();
  const ChunksResult chunks = ChunkFrames(pending, Run.chunk);
  if (!chunks.error.empty()) {
    Fail_Frames(pending, chunks.error);
    return;
  }
  const ArraysResult arrays = SplitIntoArrays(static_cast<int>(chunks.tasks.size()), Run.max_array_size);
  if (!arrays.error.empty()) {
    Fail_Frames(pending, arrays.error);
    return;
  }
  for (const ArrayPart& part : arrays.arrays)
    Submit_Array(chunks.tasks, static_cast<std::size_t>(part.first_task), part.task_count);
}

void Submit_When_Due() {
  if (Run.pending.empty()) return;
  const long tasks = (static_cast<long>(Run.pending.size()) + Run.chunk - 1) / Run.chunk;
  // With a throttle, arrays are as few as possible: it holds per array.
  const bool full = Run.settings.Throttle > 0 ? tasks >= Run.max_array_size
                                              : tasks >= Submit_Tasks_At_Once;
  if (full || (Run.settings.Throttle == 0 && Now() - Run.oldest_pending >= Submit_After_Seconds))
    Submit_Pending();
}

bool All_Ended() {
  for (const Task& task : Run.tasks)
    if (!task.ended) return false;
  return true;
}

void Drop_Pending() {
  for (const int number : Run.pending) Frame_Ended(number, Outcome::Given_Up);
  Run.pending.clear();
}

// Ctrl-C or SIGTERM: every task of this run is cancelled, and korvald ends
// as the signal says.
[[noreturn]] void Cancel_And_Die() {
  const int signal_number = Caught_Signal;
  const std::string error = CancelJobs(Run.jobs, false);
  if (!error.empty()) Say(error);
  else if (!Run.jobs.empty()) Say("cancelled jobs " + Job_List(Run.jobs));
  Progress_End();
  std::fflush(stdout);
  sigaction(SIGINT, &Earlier_Interrupt_Action, nullptr);
  sigaction(SIGTERM, &Earlier_Terminate_Action, nullptr);
  raise(signal_number);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
  std::_Exit(128 + signal_number);
}

void Cancel_Pending_Tasks() {
  Run.cancelled_pending = true;
  Drop_Pending();
  const std::string error = CancelJobs(Run.jobs, true);
  if (!error.empty()) Say(error);
}

// Waits for the arrays a killed run left on this root: their frames must not
// be rendered twice at once, and their pictures count once they are there.
// A key cancels them instead.
bool Wait_For_Earlier_Arrays() {
  bool told = false, cancelled = false;
  for (;;) {
    const JobsResult queue = QueuedJobsNamed(Run.job_name);
    if (!queue.error.empty()) {
      Say(queue.error);
      return false;
    }
    std::vector<std::int64_t> jobs;
    for (const QueuedJob& job : queue.jobs)
      if (jobs.empty() || jobs.back() != job.job_id) jobs.push_back(job.job_id);
    if (jobs.empty()) {
      if (told) Say(cancelled ? "the earlier arrays are gone; submitting" : "the earlier arrays ended; submitting");
      return true;
    }
    if (!told) {
      Say("jobs " + Job_List(jobs) + " of an earlier run on this root (" + Run.job_name +
          ") are still queued or running; waiting for them to end (a key cancels them)");
      told = true;
    }
    if (!cancelled && CurrentHost().KeyWaiting()) {
      CurrentHost().TakeKeys();
      const std::string error = CancelJobs(jobs, false);
      if (!error.empty()) {
        Say(error);
        return false;
      }
      Say("cancelled jobs " + Job_List(jobs) + " of the earlier run");
      cancelled = true;
    }
    if (Caught_Signal != 0) return false;
    usleep(1000 * 1000);
  }
}

std::string This_Program() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  return std::string(path, static_cast<std::size_t>(length));
}

bool Farm_Begin(const Farm_Settings& settings) {
  Run = Farm_Run{};
  Run.settings = settings;
  Caught_Signal = 0;
  struct sigaction action {};
  action.sa_handler = On_Signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &Earlier_Interrupt_Action);
  sigaction(SIGTERM, &action, &Earlier_Terminate_Action);

  Run.chunk = ChunkFromEnvironment(std::getenv("KORVALD_FARM_CHUNK"));
  if (Run.chunk == 0) {
    Say(std::string("KORVALD_FARM_CHUNK=") + std::getenv("KORVALD_FARM_CHUNK") +
        ": give the frames per array task, 1 to " + std::to_string(kMaxChunk));
    return false;
  }
  const char* sbatch_text = std::getenv("KORVALD_SBATCH_ARGS");
  const WordsResult words = SplitShellWords(sbatch_text != nullptr ? sbatch_text : "");
  if (!words.error.empty()) {
    Say("KORVALD_SBATCH_ARGS: " + words.error);
    return false;
  }
  Run.user_arguments = words.words;
  char* real = realpath(settings.Root.c_str(), nullptr);
  if (real == nullptr) {
    Say("realpath(" + settings.Root + "): " + std::strerror(errno));
    return false;
  }
  Run.job_name = JobNameForRoot(real);
  std::free(real);
  Run.program = This_Program();
  if (Run.program.empty()) {
    Say(std::string("readlink(/proc/self/exe): ") + std::strerror(errno));
    return false;
  }
  // The arguments are checked before anything is rendered, not at the
  // first submit.
  SbatchRequest trial{settings.Root, Run.job_name, 1, std::nullopt, Run.user_arguments, {Run.program}};
  if (settings.Throttle > 0) trial.throttle = settings.Throttle;
  const ArgumentsResult arguments = SbatchArguments(trial);
  if (!arguments.error.empty()) {
    Say(arguments.error);
    return false;
  }
  const LimitsResult limits = AskClusterLimits();
  if (!limits.error.empty()) {
    Say(limits.error);
    return false;
  }
  Run.max_array_size = limits.limits.max_array_size;
  if (!Wait_For_Earlier_Arrays()) return false;

  std::string error;
  if (!Remove_All_Snapshots(settings.Root, &error)) {
    CurrentHost().PrintError(error);
    return false;
  }
  // Snapshots link to the log folder, so it must stand before them.
  mkdir((settings.Root + "/LOG").c_str(), 0755);
  const std::string logs = FarmLogFolder(settings.Root);
  if (mkdir(logs.c_str(), 0755) != 0 && errno != EEXIST) {
    Say("mkdir(" + logs + "): " + std::strerror(errno));
    return false;
  }
  return true;
}

std::int16_t Farm_Wait_For_Picture(const char* picture) {
  for (std::size_t number = 0; number < Run.frames.size(); ++number) {
    const Frame& frame = Run.frames[number];
    if (frame.ended || frame.picture != picture) continue;
    Submit_Pending();
    while (!Run.frames[number].ended && Caught_Signal == 0) {
      Look_For_Ends(Now() - Run.last_queue_look >= Queue_Look_Seconds);
      if (!Run.frames[number].ended) Sleep_A_Step();
    }
    break;
  }
  return Walk_Code();
}

std::int16_t Farm_Wait_For_Slot() {
  Look_For_Ends_Now_And_Then();
  return Walk_Code();
}

std::int16_t Farm_Start(const char* picture, const char* scene, const char* const argv[]) {
  const int number = static_cast<int>(Run.frames.size());
  Frame frame;
  frame.picture = picture;
  frame.scene = scene;
  const auto picture_file = MapDosPath(Run.settings.Root, picture);
  frame.picture_file = picture_file ? *picture_file : std::string();
  frame.log = FarmFrameLogPath(Run.settings.Root, picture);
  ManifestFrame& entry = frame.task_frame;
  entry.frame = number;
  entry.picture = picture;
  entry.picture_file = frame.picture_file;
  const char* options = std::getenv("POVRAYOPT");
  entry.options = options != nullptr ? options : "";
  entry.expected_size = PictureSizeFromOptions(entry.options);
  entry.log = frame.log;
  entry.program = Host_Renderer();
  for (const char* const* argument = argv; *argument != nullptr; ++argument)
    entry.arguments.push_back(*argument);
  std::string error;
  entry.snapshot = Take_Snapshot(Run.settings.Root, number, &error);
  Run.frames.push_back(frame);
  Progress_Frame_Started(scene);
  if (entry.snapshot.empty()) {
    Frame_Failed(number, std::string(picture) + ": " + error, FarmLogFolder(Run.settings.Root));
    return Stop_Renderer_Failed;
  }
  if (entry.program.empty()) {
    Frame_Failed(number, Renderer_Failure_Line(picture, Renderer_Path, "", Command_End{0, Command_End::How::Not_Started, ENOENT}),
                 FarmLogFolder(Run.settings.Root));
    return Stop_Renderer_Failed;
  }
  Make_Folders_For(frame.log);
  if (Run.pending.empty()) Run.oldest_pending = Now();
  Run.pending.push_back(number);
  Submit_When_Due();
  return Walk_Code();
}

std::int16_t Farm_Poll() {
  Submit_When_Due();
  Look_For_Ends_Now_And_Then();
  return Walk_Code();
}

std::int16_t Farm_Finish(std::int16_t stop) {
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
    Look_For_Ends(Now() - Run.last_queue_look >= Queue_Look_Seconds);
    if (All_Ended()) break;
    if (Caught_Signal != 0) Cancel_And_Die();
    if (!cancelled_all && CurrentHost().KeyWaiting()) {
      CurrentHost().TakeKeys();
      if (!Run.cancelled_pending) {
        Cancel_Pending_Tasks();
        if (stop == Stop_Go_On) stop = Stop_Key_Waiting;
      } else {
        // A further key gives up the running tasks too.
        const std::string error = CancelJobs(Run.jobs, false);
        if (!error.empty()) Say(error);
        cancelled_all = true;
      }
    }
    Sleep_A_Step();
  }
  if (stop != Stop_Go_On) return stop;
  return Failure_Code();
}

class Slurm_Farm_Dispatcher final : public Remote_Dispatcher {
 public:
  bool Begin(const std::string& root, int jobs) override { return Farm_Begin({root, jobs}); }
  std::int16_t Wait_For_Picture(const char* picture) override { return Farm_Wait_For_Picture(picture); }
  std::int16_t Wait_For_Slot() override { return Farm_Wait_For_Slot(); }
  std::int16_t Start(const char* picture, const char* scene, const char* const argv[]) override {
    return Farm_Start(picture, scene, argv);
  }
  std::int16_t Poll() override { return Farm_Poll(); }
  std::int16_t Finish(std::int16_t stop) override { return Farm_Finish(stop); }
};

}  // namespace

Remote_Dispatcher& Slurm_Farm() {
  static Slurm_Farm_Dispatcher farm;
  return farm;
}
