// What the cluster tells: its limits from scontrol, and our queued arrays
// from squeue.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "farm/cluster_text.h"
#include "util/numbers.h"

namespace korvald_farm {
namespace {

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The whole text as a number, or nothing (no sign, no blanks, no overflow).
template <typename Number>
std::optional<Number> WholeNumber(std::string_view text) {
  return korvald_util::ParseInteger<Number>(text, 0, std::numeric_limits<Number>::max());
}

// Calls `line_handler` with every line of `text`, trimmed, without its end.
template <typename Handler>
void ForEachLine(std::string_view text, Handler line_handler) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    line_handler(Trim(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

LimitsResult ParseClusterLimits(std::string_view scontrol_output) {
  std::optional<std::string_view> max_array_text, min_job_age_text;
  ForEachLine(scontrol_output, [&](std::string_view line) {
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return;
    const auto key = Trim(line.substr(0, equals));
    const auto value = Trim(line.substr(equals + 1));
    if (key == "MaxArraySize") max_array_text = value;
    if (key == "MinJobAge") min_job_age_text = value;
  });
  if (!max_array_text) return {{}, "no MaxArraySize in the output of scontrol show config"};
  if (!min_job_age_text) return {{}, "no MinJobAge in the output of scontrol show config"};

  LimitsResult result;
  const auto max_array_size = WholeNumber<long>(*max_array_text);
  if (!max_array_size)
    return {{}, "MaxArraySize \"" + std::string(*max_array_text) + "\" is not a number"};
  result.limits.max_array_size = *max_array_size;

  std::string_view age = *min_job_age_text;
  constexpr std::string_view kSeconds = " sec";
  if (age.ends_with(kSeconds)) age.remove_suffix(kSeconds.size());
  const auto min_job_age = WholeNumber<long>(age);
  if (!min_job_age)
    return {{}, "MinJobAge \"" + std::string(*min_job_age_text) + "\" is not a number of seconds"};
  result.limits.min_job_age_seconds = *min_job_age;
  return result;
}

std::string JobNameForRoot(std::string_view real_root) {
  // FNV-1a: std::hash may differ between builds, and the name must not.
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (unsigned char byte : real_root) {
    hash ^= byte;
    hash *= 0x100000001b3u;
  }
  constexpr char kHex[] = "0123456789abcdef";
  std::string name = "korvald-";
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(hash >> shift) & 0xf];
  return name;
}

namespace {

// "4-9,12,20-30:5" (the inside of "[...]" without its throttle) into ranges.
bool ParseTaskList(std::string_view list, std::vector<TaskRange>* ranges) {
  while (true) {
    const auto comma = list.find(',');
    auto item = list.substr(0, comma);
    std::optional<int> step = 1;
    if (const auto colon = item.find(':'); colon != std::string_view::npos) {
      step = WholeNumber<int>(item.substr(colon + 1));
      item = item.substr(0, colon);
    }
    const auto dash = item.find('-');
    const auto first = WholeNumber<int>(item.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : WholeNumber<int>(item.substr(dash + 1));
    if (!first || !last || !step || *last < *first || *step < 1) return false;
    ranges->push_back({*first, *last, *step});
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

std::optional<QueuedJob> ParseQueueLine(std::string_view line) {
  const auto bar = line.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  QueuedJob job;
  auto state = line.substr(bar + 1);
  if (const auto node_bar = state.find('|'); node_bar != std::string_view::npos) {
    job.node = std::string(Trim(state.substr(node_bar + 1)));
    state = state.substr(0, node_bar);
  }
  job.state = std::string(Trim(state));
  const auto id = Trim(line.substr(0, bar));
  if (job.state.empty()) return std::nullopt;

  const auto underscore = id.find('_');
  const auto job_id = WholeNumber<std::int64_t>(id.substr(0, underscore));
  if (!job_id) return std::nullopt;
  job.job_id = *job_id;
  if (underscore == std::string_view::npos) return job;

  auto tasks = id.substr(underscore + 1);
  if (tasks.starts_with('[')) {
    if (!tasks.ends_with(']')) return std::nullopt;
    tasks = tasks.substr(1, tasks.size() - 2);
    const auto percent = tasks.find('%');
    if (percent != std::string_view::npos) {
      job.throttle = WholeNumber<int>(tasks.substr(percent + 1));
      if (!job.throttle) return std::nullopt;
      tasks = tasks.substr(0, percent);
    }
  }
  if (!ParseTaskList(tasks, &job.tasks)) return std::nullopt;
  return job;
}

}  // namespace

QueueResult ParseQueue(std::string_view squeue_output) {
  QueueResult result;
  ForEachLine(squeue_output, [&](std::string_view line) {
    if (line.empty() || !result.error.empty()) return;
    // Slurm cuts a task list longer than SLURM_BITSTR_LEN (64 by default)
    // and drops its closing bracket: "241_[1-2,4,7,11,16,22,29,37,46,|PENDING".
    const auto bar = line.find('|');
    const auto id = line.substr(0, bar);
    if (id.find("_[") != std::string_view::npos && !id.ends_with(']')) {
      result.error = "squeue cut the task list short (\"" + std::string(line) +
                     "\"); run it with SLURM_BITSTR_LEN=0";
      return;
    }
    if (auto job = ParseQueueLine(line))
      result.jobs.push_back(std::move(*job));
    else
      result.error = "cannot read squeue line \"" + std::string(line) + "\"";
  });
  if (!result.error.empty()) result.jobs.clear();
  return result;
}

NodesResult ParseNodes(std::string_view sinfo_output) {
  NodesResult result;
  ForEachLine(sinfo_output, [&](std::string_view line) {
    if (line.empty() || !result.error.empty()) return;
    NodeState node;
    const auto first_bar = line.find('|');
    const auto second_bar = first_bar == std::string_view::npos ? first_bar : line.find('|', first_bar + 1);
    if (second_bar != std::string_view::npos) {
      node.node = std::string(Trim(line.substr(0, first_bar)));
      std::string_view partition = Trim(line.substr(first_bar + 1, second_bar - first_bar - 1));
      // sinfo marks the default partition with a star.
      if (partition.ends_with('*')) {
        node.default_partition = true;
        partition.remove_suffix(1);
      }
      node.partition = std::string(partition);
      node.state = std::string(Trim(line.substr(second_bar + 1)));
    }
    if (node.node.empty() || node.partition.empty() || node.state.empty() ||
        node.state.find('|') != std::string::npos) {
      result.error = "cannot read sinfo line \"" + std::string(line) + "\"";
      return;
    }
    result.nodes.push_back(std::move(node));
  });
  if (!result.error.empty()) result.nodes.clear();
  return result;
}

NodeUse UseOfNode(std::string_view state) {
  // A star: the node does not answer, whatever the rest says.
  if (state.ends_with('*')) return NodeUse::Down;
  // The other marks (powered down or up to save energy, a reboot asked for)
  // leave a node that takes tasks.
  while (!state.empty() && std::string_view("~#!%$@^-+").find(state.back()) != std::string_view::npos)
    state.remove_suffix(1);
  if (state.starts_with("drain")) return NodeUse::Drained;
  for (const std::string_view up : {"idle", "mixed", "allocated", "completing", "planned", "reserved"})
    if (state == up) return NodeUse::Up;
  return NodeUse::Down;
}

}  // namespace korvald_farm
