#include "support/fake_cluster.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "farm/farm_task.h"
#include "farm/shell_words.h"

using namespace korvald_farm;

namespace {

std::string Value_Of(const std::vector<std::string>& arguments, const std::string& option) {
  for (const std::string& argument : arguments)
    if (argument.rfind(option, 0) == 0) return argument.substr(option.size());
  return {};
}

void Write_Whole(const std::string& path, const std::string& text) {
  // As the adapter and the task do: the file appears whole, by a rename.
  const std::string partial = path + ".part";
  std::ofstream(partial, std::ios::binary) << text;
  std::filesystem::rename(partial, path);
}

}  // namespace

LimitsResult TestCluster::Limits() {
  if (!limits_error.empty()) return {{}, limits_error};
  return {{max_array_size, 300}, {}};
}

SubmitResult TestCluster::Submit(const std::vector<std::string>& sbatch_arguments) {
  ++submits_tried;
  if (!submit_error.empty()) return {0, submit_error};
  Array array;
  array.job = next_job_++;
  array.arguments = sbatch_arguments;
  array.name = Value_Of(sbatch_arguments, "--job-name=");
  // "0-K" or "0-K%T"
  const std::string indices = Value_Of(sbatch_arguments, "--array=");
  const std::size_t dash = indices.find('-');
  const int last = dash == std::string::npos ? 0 : std::atoi(indices.substr(dash + 1).c_str());
  if (indices.find('%') != std::string::npos)
    array.throttle = std::atoi(indices.substr(indices.find('%') + 1).c_str());
  array.tasks.assign(static_cast<std::size_t>(last + 1), State::Pending);
  array.nodes.assign(array.tasks.size(), "");
  // The task command: exec '<korvald>' '--farm-task=<manifest>'.
  const WordsResult words = SplitShellWords(Value_Of(sbatch_arguments, "--wrap="));
  const std::string& task_option = words.words.back();
  array.manifest_path = task_option.substr(Farm_Task_Option.size());
  std::ifstream in(array.manifest_path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  array.manifest = ParseManifest(text.str()).manifest;
  arrays.push_back(std::move(array));
  return {arrays.back().job, {}};
}

JobsResult TestCluster::Queue(const std::string& job_name) {
  JobsResult result;
  for (const Array& array : arrays) {
    if (array.name != job_name) continue;
    // As squeue lists them: the pending tasks in one line, each running
    // task in a line of its own.
    QueuedJob pending{array.job, {}, array.throttle, "PENDING", ""};
    for (std::size_t task = 0; task < array.tasks.size(); ++task) {
      const int index = static_cast<int>(task);
      if (array.tasks[task] == State::Pending) pending.tasks.push_back({index, index, 1});
      if (array.tasks[task] == State::Running)
        result.jobs.push_back({array.job, {{index, index, 1}}, std::nullopt, "RUNNING", array.nodes[task]});
    }
    if (!pending.tasks.empty()) result.jobs.push_back(pending);
  }
  return result;
}

NodesResult TestCluster::Nodes() {
  ++node_looks;
  if (!nodes_error.empty()) return {{}, nodes_error};
  return {nodes, {}};
}

std::string TestCluster::Cancel(const std::vector<std::int64_t>& jobs, bool pending_only) {
  cancels.push_back({jobs, pending_only});
  for (const std::int64_t job : jobs) {
    Array* array = Find(job);
    if (array == nullptr) continue;
    for (State& state : array->tasks)
      if (state == State::Pending || (!pending_only && state == State::Running)) state = State::Gone;
  }
  return {};
}

std::int64_t TestCluster::Add_Foreign_Array(const std::string& name, int tasks) {
  Array array;
  array.job = next_job_++;
  array.name = name;
  array.tasks.assign(static_cast<std::size_t>(tasks), State::Pending);
  array.nodes.assign(array.tasks.size(), "");
  arrays.push_back(std::move(array));
  return arrays.back().job;
}

TestCluster::Array* TestCluster::Find(std::int64_t job) {
  for (Array& array : arrays)
    if (array.job == job) return &array;
  return nullptr;
}

void TestCluster::Start(std::int64_t job, int task, const std::string& node) {
  Find(job)->tasks.at(static_cast<std::size_t>(task)) = State::Running;
  Find(job)->nodes.at(static_cast<std::size_t>(task)) = node;
}

void TestCluster::Write_Pictures(std::int64_t job, int task) {
  for (const ManifestFrame& frame : Find(job)->manifest.frames)
    if (frame.task == task)
      Write_Whole(frame.picture_file, std::string(static_cast<std::size_t>(frame.expected_size), 'p'));
}

void TestCluster::Finish(std::int64_t job, int task, int exit_code, bool write_pictures) {
  Array& array = *Find(job);
  if (write_pictures && exit_code == 0) Write_Pictures(job, task);
  std::vector<FrameEnd> ends;
  // As a task on node "node-<task>" measures them: the frame's number
  // tenths of a second of wall time, half of it CPU.
  for (const ManifestFrame& frame : array.manifest.frames)
    if (frame.task == task)
      ends.push_back({frame.frame, "exited", exit_code, "node-" + std::to_string(task),
                      frame_milliseconds >= 0 ? frame_milliseconds * 1000 : (frame.frame + 1) * 100000,
                      (frame.frame + 1) * 50000, 1797155097 + frame.frame});
  // A task that was never started ran on the first node.
  const std::string& node = array.nodes.at(static_cast<std::size_t>(task));
  if (!array.manifest.root.empty())
    Write_Whole(TaskStatusPath(array.manifest.root, array.manifest.job_name, job, task),
                FormatStatus(ends, node.empty() ? "n1" : node));
  array.tasks.at(static_cast<std::size_t>(task)) = State::Gone;
  array.nodes.at(static_cast<std::size_t>(task)).clear();
}

void TestCluster::Lose(std::int64_t job, int task) {
  Find(job)->tasks.at(static_cast<std::size_t>(task)) = State::Gone;
  Find(job)->nodes.at(static_cast<std::size_t>(task)).clear();
}

void TestCluster::Requeue(std::int64_t job, int task) {
  Find(job)->tasks.at(static_cast<std::size_t>(task)) = State::Pending;
  Find(job)->nodes.at(static_cast<std::size_t>(task)).clear();
}

void TestCluster::Set_Node_State(const std::string& node, const std::string& state) {
  for (NodeState& each : nodes)
    if (each.node == node) each.state = state;
}

void TestCluster::Fail_Node(const std::string& node, bool requeue) {
  Set_Node_State(node, "down*");
  for (Array& array : arrays)
    for (std::size_t task = 0; task < array.tasks.size(); ++task)
      if (array.tasks[task] == State::Running && array.nodes[task] == node) {
        array.tasks[task] = requeue ? State::Pending : State::Gone;
        array.nodes[task].clear();
      }
}

void TestCluster::Finish_All() {
  for (Array& array : arrays)
    for (std::size_t task = 0; task < array.tasks.size(); ++task)
      if (array.tasks[task] != State::Gone) Finish(array.job, static_cast<int>(task));
}
