// The sbatch argument vector for one array of frame tasks.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "farm/sbatch.h"
#include "farm/shell_words.h"
#include "layout/root_layout.h"

namespace korvald_farm {
namespace {

// The options a user may give: where and how the tasks run, nothing that
// names a file, a program, the job or when it starts. Long options are
// taken in their exact spelling only (sbatch takes abbreviations, which
// would let "--outp" through), short ones as sbatch spells them.
enum class Value { Required, Optional, None };
struct Allowed_Option {
  std::string_view long_name;
  char short_name;  // 0: none
  Value value;
};
constexpr Allowed_Option Allowed_Options[] = {
    {"partition", 'p', Value::Required},  {"account", 'A', Value::Required},
    {"qos", 'q', Value::Required},        {"time", 't', Value::Required},
    {"mem", 0, Value::Required},          {"mem-per-cpu", 0, Value::Required},
    {"cpus-per-task", 'c', Value::Required}, {"constraint", 'C', Value::Required},
    {"nodelist", 'w', Value::Required},   {"exclude", 'x', Value::Required},
    {"gres", 0, Value::Required},         {"reservation", 0, Value::Required},
    // Their values are optional, so only "--nice=5" may carry one: a word
    // behind "--nice" would be sbatch's script.
    {"nice", 0, Value::Optional},         {"comment", 0, Value::Required},
    {"exclusive", 0, Value::Optional},
};

const Allowed_Option* Long_Option(std::string_view name) {
  for (const Allowed_Option& option : Allowed_Options)
    if (option.long_name == name) return &option;
  return nullptr;
}

const Allowed_Option* Short_Option(char name) {
  for (const Allowed_Option& option : Allowed_Options)
    if (option.short_name != 0 && option.short_name == name) return &option;
  return nullptr;
}

std::string Allowed_List() {
  std::string list;
  for (const Allowed_Option& option : Allowed_Options) {
    list += (list.empty() ? "--" : ", --") + std::string(option.long_name);
    if (option.short_name != 0) list += std::string(" (-") + option.short_name + ")";
  }
  return list;
}

bool IsSafeJobName(std::string_view name) {
  return !name.empty() && name.find_first_not_of(
                              "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                              "0123456789._-") == std::string_view::npos;
}

}  // namespace

std::string CheckUserSbatchArguments(const std::vector<std::string>& words) {
  const auto refuse = [](const std::string& word, const std::string& why) {
    return "KORVALD_SBATCH_ARGS: \"" + word + "\" " + why + "; it takes only " + Allowed_List();
  };
  for (std::size_t at = 0; at < words.size(); ++at) {
    const std::string& word = words[at];
    const Allowed_Option* option = nullptr;
    bool value_given = false;
    if (word.size() > 2 && word.starts_with("--")) {
      const std::size_t equals = word.find('=');
      option = Long_Option(std::string_view(word).substr(2, equals == std::string::npos ? std::string::npos : equals - 2));
      value_given = equals != std::string::npos;
      if (option == nullptr) return refuse(word, "is not an option it takes");
      if (value_given && option->value == Value::None) return refuse(word, "takes no value");
      if (value_given && equals + 1 == word.size()) return refuse(word, "has an empty value");
    } else if (word.size() >= 2 && word[0] == '-' && word[1] != '-') {
      option = Short_Option(word[1]);
      value_given = word.size() > 2;
      if (option == nullptr) return refuse(word, "is not an option it takes");
    } else {
      return refuse(word, "is no option (sbatch would run it as the batch script)");
    }
    if (value_given || option->value != Value::Required) continue;
    // The value is the next word.
    if (at + 1 == words.size() || words[at + 1].empty()) return refuse(word, "needs a value");
    ++at;
  }
  return {};
}

std::vector<std::string> PartitionsNamed(const std::vector<std::string>& words) {
  std::string list;
  bool named = false;
  for (std::size_t at = 0; at < words.size(); ++at) {
    const std::string& word = words[at];
    const bool next_is_value = at + 1 < words.size();
    if (word.starts_with("--partition=")) {
      list = word.substr(12);
    } else if (word == "--partition" && next_is_value) {
      list = words[++at];
    } else if (word == "-p" && next_is_value) {
      list = words[++at];
    } else if (word.starts_with("-p") && !word.starts_with("--")) {
      list = word.substr(2);
    } else {
      // Another option's value is the next word: it is never a partition.
      const Allowed_Option* option =
          word.starts_with("--") ? (word.find('=') == std::string::npos ? Long_Option(word.substr(2)) : nullptr)
          : word.size() == 2 && word[0] == '-' ? Short_Option(word[1])
                                               : nullptr;
      if (option != nullptr && option->value == Value::Required) ++at;
      continue;
    }
    named = true;
  }
  std::vector<std::string> partitions;
  if (!named) return partitions;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    if (comma > start) partitions.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return partitions;
}

ArgumentsResult SbatchArguments(const SbatchRequest& request) {
  if (request.root.empty()) return {{}, "the root folder is empty"};
  // Slurm reads '%' in --output as a pattern and turns off every pattern
  // when the name holds a backslash, which would put all tasks in one log.
  if (request.root.find('\\') != std::string::npos)
    return {{}, "the root folder \"" + request.root +
                    "\" holds a backslash, which Slurm's log names cannot carry"};
  if (!IsSafeJobName(request.job_name))
    return {{}, "job name \"" + request.job_name + "\" is empty or holds other characters than letters, digits, '.', '_' and '-'"};
  if (request.command.empty()) return {{}, "no task command"};
  const TextResult array = ArrayIndexText(request.task_count, request.throttle);
  if (!array.error.empty()) return {{}, array.error};
  const std::string refused = CheckUserSbatchArguments(request.user_arguments);
  if (!refused.empty()) return {{}, refused};

  std::string log_pattern;
  for (char c : Farm_Log_Folder(request.root)) log_pattern += c == '%' ? std::string("%%") : std::string(1, c);
  // %N: the node, so that a task requeued onto another one keeps the log of
  // its first run; appended to, for one requeued onto the same node.
  log_pattern += "/" + request.job_name + "-%A_%a-%N.log";

  std::string wrap = "exec";
  for (const std::string& word : request.command) wrap += " " + QuoteForShell(word);

  ArgumentsResult result;
  result.arguments = {"--parsable", "--job-name=" + request.job_name, "--array=" + array.text,
                      "--output=" + log_pattern, "--open-mode=append"};
  result.arguments.insert(result.arguments.end(), request.user_arguments.begin(),
                          request.user_arguments.end());
  result.arguments.push_back("--requeue");
  result.arguments.push_back("--wrap=" + wrap);
  return result;
}

}  // namespace korvald_farm
