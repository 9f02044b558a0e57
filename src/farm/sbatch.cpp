// The sbatch argument vector for one array of frame tasks.
#include <string>
#include <string_view>
#include <vector>

#include "farm/farm.h"

namespace korvald_farm {
namespace {

// Options that the farm sets itself: a user's value would lose the arrays
// to the next run (--job-name), break the task numbering (--array), mix the
// task logs (--output) or replace the task (--wrap).
std::string ReservedOption(std::string_view word) {
  for (std::string_view long_option : {"--job-name", "--array", "--output", "--wrap"}) {
    if (word == long_option ||
        (word.starts_with(long_option) && word.size() > long_option.size() &&
         word[long_option.size()] == '='))
      return std::string(long_option);
  }
  if (word.size() >= 2 && word[0] == '-' && (word[1] == 'J' || word[1] == 'a' || word[1] == 'o'))
    return std::string(word.substr(0, 2));
  return {};
}

bool IsSafeJobName(std::string_view name) {
  return !name.empty() && name.find_first_not_of(
                              "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                              "0123456789._-") == std::string_view::npos;
}

}  // namespace

std::string FarmLogFolder(std::string_view root) {
  std::string folder(root);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder != "/") folder += '/';
  return folder + "LOG/farm";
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
  for (const std::string& word : request.user_arguments) {
    const std::string reserved = ReservedOption(word);
    if (!reserved.empty())
      return {{}, "KORVALD_SBATCH_ARGS may not set " + reserved + " (\"" + word +
                      "\"): the farm sets it itself"};
  }

  std::string log_pattern;
  for (char c : FarmLogFolder(request.root)) log_pattern += c == '%' ? std::string("%%") : std::string(1, c);
  log_pattern += "/" + request.job_name + "-%A_%a.log";

  std::string wrap = "exec";
  for (const std::string& word : request.command) wrap += " " + QuoteForShell(word);

  ArgumentsResult result;
  result.arguments = {"--parsable", "--job-name=" + request.job_name, "--array=" + array.text,
                      "--output=" + log_pattern};
  result.arguments.insert(result.arguments.end(), request.user_arguments.begin(),
                          request.user_arguments.end());
  result.arguments.push_back("--requeue");
  result.arguments.push_back("--wrap=" + wrap);
  return result;
}

}  // namespace korvald_farm
