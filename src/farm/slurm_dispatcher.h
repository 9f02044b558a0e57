// --farm=slurm: the frames the walk hands over are rendered as Slurm job
// arrays instead of here. The walk stays exactly as with --jobs: each frame
// gets a snapshot of the project folder (numbered by its place in the run,
// since it must live until its task has ended), frames are cut into array
// tasks, and every task's end is learned from its status file; a task that
// left the queue without one failed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "farm/cluster.h"
#include "farm/farm_files.h"
#include "farm/tasks.h"
#include "render/frame_dispatcher.h"

namespace korvald_farm {

// The farm's settings, read and checked before the run begins.
struct Farm_Settings {
  std::string Root;    // the host folder of drive C:, absolute, seen by every node
  int Throttle = 0;    // most tasks running at once; 0: no limit
  int Chunk = kAutoChunk;  // frames per array task; kAutoChunk: from the frames' times
  // Wall seconds of finished frames of a scene at the run's size from the
  // render record, for scenes that have none in this run yet; unset: none.
  std::function<std::vector<double>(const std::string& scene)> Recorded_Seconds;
  std::vector<std::string> Sbatch_Arguments;  // KORVALD_SBATCH_ARGS, split and checked
  std::string Program;  // the korvald a task runs; "" for this very program
};

class Slurm_Dispatcher final : public Frame_Dispatcher {
 public:
  Slurm_Dispatcher(Farm_Settings settings, Cluster& cluster, Clock& clock);
  ~Slurm_Dispatcher() override;

  // Asks the cluster for its limits and waits for the arrays a killed run
  // left on this root.
  bool Begin() override;
  std::int16_t Wait_For_Picture(const std::string& picture) override;
  std::int16_t Wait_For_Slot() override;
  std::int16_t Start(Frame_Request frame) override;
  std::int16_t Poll() override;
  std::int16_t Finish(std::int16_t stop) override;

  // The job name of this root's arrays (after Begin).
  const std::string& Job_Name() const { return job_name_; }

 private:
  struct Frame {
    Frame_Request request;
    std::string picture_file;
    std::string log;
    ManifestFrame task_frame;
    bool ended = false;
  };
  struct Task {
    std::int64_t job = 0;
    int index = 0;
    std::vector<int> frames;
    bool ended = false;
    std::string node;  // where the queue last showed it running; "" while it waits
    // Seen back in the queue after it ran: its first run may go on, on a
    // node taken for lost, so only its leaving the queue ends it.
    bool requeued = false;
  };
  enum class Outcome { Rendered, Failed, Given_Up };

  std::int16_t Failure_Code() const;
  std::int16_t Walk_Code() const;
  void Frame_Ended(int number, Outcome outcome);
  void Frame_Failed(int number, const std::string& line, const std::string& log);
  void Fail_Frames(const std::vector<int>& numbers, const std::string& why);
  bool Picture_Complete(const Frame& frame) const;
  void Take_Status(Task& task, const std::string& text);
  bool Read_Status(const Task& task, std::string* text) const;
  void Look_For_Ends(bool ask_queue);
  void Notice_Requeued_Tasks(const std::vector<QueuedJob>& queue);
  bool Back_To_Queue_With_Its_Node(Task& task);
  void Say_Frames_Back(const std::string& node, const std::vector<int>& numbers);
  void Look_At_Nodes();
  const NodeState* Node_Named(const std::string& node) const;
  int Frames_Waiting() const;
  void Show_Cluster(const std::vector<QueuedJob>& queue);
  std::string Task_Log(const Task& task, const std::string& node) const;
  void Look_For_Ends_Now_And_Then();
  void Submit_Array(const std::vector<std::vector<int>>& tasks, std::size_t first, int count);
  ChunksResult Cut_Into_Tasks(const std::vector<int>& pending);
  void Submit_Pending();
  void Submit_When_Due();
  bool All_Ended() const;
  void Remove_Unfinished_Statuses() const;
  void Drop_Pending();
  void Cancel_Pending_Tasks();
  [[noreturn]] void Cancel_And_Die();
  bool Wait_For_Earlier_Arrays();
  std::string Host_Renderer() const;

  Farm_Settings settings_;
  Cluster& cluster_;
  Clock& clock_;
  std::string job_name_;
  long max_array_size_ = kDefaultMaxArraySize;
  std::vector<Frame> frames_;
  std::vector<int> pending_;  // frames not submitted yet
  double oldest_pending_ = 0;
  std::vector<Task> tasks_;
  std::vector<std::int64_t> jobs_;
  int manifests_ = 0;
  bool any_failed_ = false;
  // A submission failed: the cluster takes no more, so no frame is handed
  // over after it.
  bool submit_failed_ = false;
  // Tasks that leave the queue without a status after this are no failure:
  // they were cancelled on purpose.
  bool cancelled_pending_ = false;
  double last_status_look_ = 0;
  double last_queue_look_ = 0;
  // The partitions the tasks go to ("" for the cluster's default one), their
  // nodes at the last look, and whether the run said that none is up.
  std::vector<std::string> partitions_;
  std::vector<NodeState> nodes_;
  bool nodes_known_ = false;
  bool nodes_failed_ = false;
  double last_nodes_look_ = 0;
  bool nodes_looked_ = false;
  bool told_no_node_ = false;
  bool signals_taken_ = false;
  // For KORVALD_FARM_CHUNK=auto: the latest frame times of each scene, the
  // tasks cut for it before it had one, and the most tasks seen running.
  std::map<std::string, std::vector<double>> scene_seconds_;
  std::map<std::string, int> untimed_tasks_;
  int running_seen_ = 0;
};

}  // namespace korvald_farm
