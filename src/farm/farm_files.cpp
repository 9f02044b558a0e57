// Manifests and status files: records of length-prefixed fields, one record
// a line, "<length>:<bytes>" after one another.
#include "farm/farm_files.h"

#include <cctype>
#include <cstddef>
#include <limits>
#include <string>

#include "farm/sbatch.h"
#include "layout/root_layout.h"
#include "util/numbers.h"

namespace korvald_farm {
namespace {

// Version 2 carries the run's identity and what each frame replaces; a task
// refuses a manifest of version 1, whose snapshots it could not tell from
// another run's.
constexpr std::string_view kManifestMagic = "korvald-farm-manifest 2";
constexpr std::string_view kStatusMagic = "korvald-farm-status 2";
// A status without host and times.
constexpr std::string_view kStatusMagicOne = "korvald-farm-status 1";

void Put(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

// Reads the records of `text`; false with `error` set when one is broken.
bool Records(std::string_view text, std::vector<std::vector<std::string>>* records,
             std::string* error) {
  std::size_t at = 0;
  std::vector<std::string> record;
  while (at < text.size()) {
    if (text[at] == '\n') {
      records->push_back(std::move(record));
      record.clear();
      ++at;
      continue;
    }
    std::size_t length = 0;
    std::size_t digits = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && digits < 9) {
      length = length * 10 + static_cast<std::size_t>(text[at] - '0');
      ++at;
      ++digits;
    }
    if (digits == 0 || at >= text.size() || text[at] != ':') {
      *error = "broken field at byte " + std::to_string(at);
      return false;
    }
    ++at;
    if (length > text.size() - at) {
      *error = "field at byte " + std::to_string(at) + " runs past the end";
      return false;
    }
    record.emplace_back(text.substr(at, length));
    at += length;
  }
  if (!record.empty()) {
    *error = "the last record has no end of line";
    return false;
  }
  return true;
}

// A field as a number of the field's type, negative ones included.
template <typename Number>
bool Read(const std::string& text, Number* value) {
  const auto number = korvald_util::ParseInteger<Number>(text, -std::numeric_limits<Number>::max(),
                                                         std::numeric_limits<Number>::max());
  if (number) *value = *number;
  return number.has_value();
}

constexpr std::size_t kFixedFrameFields = 10;
constexpr std::size_t kStatusFieldsOne = 3;
constexpr std::size_t kStatusFields = 7;
// A day of rendering per frame is far beyond any; the bound keeps sums safe.
constexpr std::int64_t kMostMicroseconds = 1000LL * 86400 * 1000000;

}  // namespace

std::string FormatManifest(const Manifest& manifest) {
  std::string out;
  Put(out, kManifestMagic);
  Put(out, manifest.root);
  Put(out, manifest.job_name);
  Put(out, manifest.run);
  out += '\n';
  for (const ManifestFrame& frame : manifest.frames) {
    for (const std::string& field :
         {std::to_string(frame.task), std::to_string(frame.frame), frame.picture, frame.picture_file,
          std::to_string(frame.expected_size), frame.snapshot, frame.log, frame.program,
          frame.options, frame.replaces})
      Put(out, field);
    for (const std::string& argument : frame.arguments) Put(out, argument);
    out += '\n';
  }
  return out;
}

ManifestResult ParseManifest(std::string_view text) {
  ManifestResult result;
  std::vector<std::vector<std::string>> records;
  if (!Records(text, &records, &result.error)) return result;
  if (records.empty() || records[0].size() != 4 || records[0][0] != kManifestMagic) {
    result.error = "not a korvald farm manifest";
    return result;
  }
  const std::size_t fixed = kFixedFrameFields;
  result.manifest.root = records[0][1];
  result.manifest.job_name = records[0][2];
  result.manifest.run = records[0][3];
  for (std::size_t index = 1; index < records.size(); ++index) {
    const std::vector<std::string>& fields = records[index];
    ManifestFrame frame;
    if (fields.size() < fixed || !Read(fields[0], &frame.task) ||
        !Read(fields[1], &frame.frame) || !Read(fields[4], &frame.expected_size)) {
      result.error = "record " + std::to_string(index) + " is no frame";
      return result;
    }
    frame.picture = fields[2];
    frame.picture_file = fields[3];
    frame.snapshot = fields[5];
    frame.log = fields[6];
    frame.program = fields[7];
    frame.options = fields[8];
    frame.replaces = fields[9];
    frame.arguments.assign(fields.begin() + static_cast<std::ptrdiff_t>(fixed), fields.end());
    result.manifest.frames.push_back(std::move(frame));
  }
  return result;
}

std::string FormatStatus(const std::vector<FrameEnd>& ends, std::string_view node) {
  std::string out;
  Put(out, kStatusMagic);
  if (!node.empty()) Put(out, node);
  out += '\n';
  for (const FrameEnd& end : ends) {
    Put(out, std::to_string(end.frame));
    Put(out, end.how);
    Put(out, std::to_string(end.code));
    Put(out, end.host);
    Put(out, std::to_string(end.wall_microseconds));
    Put(out, std::to_string(end.cpu_microseconds));
    Put(out, std::to_string(end.ended_at));
    out += '\n';
  }
  return out;
}

StatusResult ParseStatus(std::string_view text) {
  StatusResult result;
  std::vector<std::vector<std::string>> records;
  if (!Records(text, &records, &result.error)) return result;
  if (records.empty() || records[0].empty() || records[0].size() > 2 ||
      (records[0][0] != kStatusMagic && records[0][0] != kStatusMagicOne)) {
    result.error = "not a korvald farm status";
    return result;
  }
  if (records[0].size() == 2) {
    if (!IsNodeName(records[0][1])) {
      result.error = "no node name in the status";
      return result;
    }
    result.node = records[0][1];
  }
  const std::size_t count = records[0][0] == kStatusMagic ? kStatusFields : kStatusFieldsOne;
  for (std::size_t index = 1; index < records.size(); ++index) {
    const std::vector<std::string>& fields = records[index];
    FrameEnd end;
    bool times = true;
    if (count == kStatusFields && fields.size() == count) {
      end.host = fields[3];
      const auto wall = korvald_util::ParseInteger<std::int64_t>(fields[4], 0, kMostMicroseconds);
      const auto cpu = korvald_util::ParseInteger<std::int64_t>(fields[5], 0, kMostMicroseconds);
      const auto ended = korvald_util::ParseInteger<std::int64_t>(fields[6], 0, std::numeric_limits<std::int64_t>::max());
      times = wall && cpu && ended && end.host.size() <= kMaxHostName;
      if (times) {
        end.wall_microseconds = *wall;
        end.cpu_microseconds = *cpu;
        end.ended_at = *ended;
      }
    }
    if (fields.size() != count || !times || !Read(fields[0], &end.frame) || !Read(fields[2], &end.code) ||
        (fields[1] != "exited" && fields[1] != "signalled" && fields[1] != "not-started")) {
      result.error = "record " + std::to_string(index) + " is no frame's end";
      result.ends.clear();
      return result;
    }
    end.how = fields[1];
    result.ends.push_back(std::move(end));
  }
  return result;
}

std::string TaskStatusPath(std::string_view root, std::string_view job_name, std::int64_t job,
                           int task) {
  return Farm_Log_Folder(root) + "/" + std::string(job_name) + "-" + std::to_string(job) + "_" +
         std::to_string(task) + ".status";
}

std::string TaskLogPath(std::string_view root, std::string_view job_name, std::int64_t job,
                        int task, std::string_view node) {
  return Farm_Log_Folder(root) + "/" + std::string(job_name) + "-" + std::to_string(job) + "_" +
         std::to_string(task) + "-" + std::string(node) + ".log";
}

bool IsNodeName(std::string_view name) {
  return !name.empty() && name.size() <= 64 && name.front() != '.' && name.front() != '-' &&
         name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                "0123456789._-") == std::string_view::npos;
}

int ChunkFromEnvironment(const char* text) {
  if (text == nullptr || text[0] == '\0' || std::string_view(text) == "auto") return kAutoChunk;
  return korvald_util::ParseInteger<int>(text, 1, kMaxChunk).value_or(-1);
}

}  // namespace korvald_farm
