#include "render/frame_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>

#include "layout/root_layout.h"
#include "platform/dos_path.h"
#include "platform/host.h"
#include "record/fingerprint.h"
#include "record/record_store.h"
#include "render/render.h"
#include "scenes/scene_catalogue.h"
#include "util/files.h"
#include "varfiles/nature.h"
#include "varfiles/write_switch.h"

namespace {

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return folded;
}

// PM, the light and the write switch as they were, put back however the
// scripts run in between end.
class Records_Kept_Aside {
 public:
  Records_Kept_Aside() : pm_(PM), light_(Nature), writes_(Variable_File_Writes_On()) {}
  ~Records_Kept_Aside() {
    Capture_Variable_File_Heads(nullptr);
    PM = pm_;
    Nature = light_;
    Set_Variable_File_Writes(writes_);
  }
  Records_Kept_Aside(const Records_Kept_Aside&) = delete;
  Records_Kept_Aside& operator=(const Records_Kept_Aside&) = delete;

 private:
  PM_Typ pm_;
  Nature_Typ light_;
  bool writes_;
};

// A head of every variable file, for the files a frame reads without
// writing them: where their heads end is known from the shape of a head the
// same writer writes. Each is taken from the first scene that writes the
// file, on its first second, with nothing written.
std::vector<Named_Bytes> Take_Head_Shapes() {
  const Records_Kept_Aside kept;
  Set_Variable_File_Writes(false);
  std::vector<Named_Bytes> shapes;
  std::vector<Written_Head> output;
  const auto shaped = [&](const char* name) {
    for (const Named_Bytes& shape : shapes)
      if (Folded(shape.Name) == Folded(name)) return true;
    return false;
  };
  for (std::size_t index = 0; index < std::size(Scene_Catalogue); ++index) {
    const Scene_Descriptor& scene = Scene_Catalogue[index];
    bool wanted = false;
    for (const char* name : scene.Files()) wanted = wanted || !shaped(name);
    if (!wanted) continue;
    Scene_Typ typ{};
    std::snprintf(typ.Fullname, sizeof typ.Fullname, "%s", scene.Long_Name);
    std::snprintf(typ.Filename, sizeof typ.Filename, "%s", scene.Short_Name);
    typ.Second_Start = scene.Second_Start;
    typ.Second_End = scene.Second_End;
    char picture[64];
    Format_Picture_Path(picture, sizeof picture, 160, scene.Short_Name, 0);
    const int length = Format_Frame_Header(PM.Header, sizeof PM.Header, typ, scene.Second_Start, picture);
    PM.Header_len = static_cast<std::int16_t>(length < 0 ? 0 : length);
    Capture_Variable_File_Heads(&output);
    scene.Script(scene.Second_Start);
    Close_Variable_File();
    Capture_Variable_File_Heads(nullptr);
    for (Written_Head& head : output)
      if (!shaped(head.Name.c_str())) shapes.push_back({head.Name, std::move(head.Bytes)});
  }
  return shapes;
}

Fingerprint_Inputs Inputs_Of(const Frame_Request& frame, const std::vector<Written_Head>& output,
                             const Hash128& renderer, const std::vector<Named_Bytes>& shapes) {
  Fingerprint_Inputs inputs;
  for (const Written_Head& head : output) inputs.Script_Output.push_back({head.Name, head.Bytes});
  // Argument 0 is no input of the picture.
  if (frame.Arguments.size() > 1) inputs.Arguments.assign(frame.Arguments.begin() + 1, frame.Arguments.end());
  inputs.Options = frame.Options;
  inputs.Renderer = renderer;
  inputs.Scene_File = frame.Scene + ".POV";
  inputs.Head_Shapes = shapes;
  return inputs;
}

// The hash of a picture of the expected size; false for any other file.
bool Hash_Picture(const std::string& path, long expected_size, Hash128* hash, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "open(" + path + "): " + std::strerror(errno);
    return false;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != expected_size) {
    close(fd);
    return false;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Hash_Stream stream;
  static char buffer[1 << 18];
  long long total = 0;
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = "read(" + path + "): " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (got == 0) break;
    stream.Add(std::string_view(buffer, static_cast<std::size_t>(got)));
    total += got;
  }
  close(fd);
  *hash = stream.Digest();
  return total == expected_size;
}

std::string Host_Path(const std::string& root, const std::string& dos_path) {
  const auto path = MapDosPath(root, dos_path);
  return path ? *path : std::string();
}

// Rows of frames that render in a few milliseconds are committed together,
// at least every quarter second: one transaction each would cost a good
// part of such a frame. A kill then loses the rows held, of the last
// quarter second and of the render that follows them, never part of one.
// The row of a render of 10 ms or more (any real picture) is committed at
// once: its transaction costs under 1 % of it.
constexpr double Quick_Render_Seconds = 0.01;
constexpr double Longest_Hold_Seconds = 0.25;
constexpr int Most_Held_Rows = 256;

double Monotonic_Seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Run_State {
  std::string root;
  Record_Settings settings;
  bool open_tried = false;
  std::optional<Render_Record> record;
  std::string project_folder;  // host paths, mapped at the first fingerprint
  std::string renderer;
  File_Hash_Cache cache;
  bool shapes_taken = false;
  std::vector<Named_Bytes> shapes;
  std::string fingerprint_failure;
  bool fingerprint_failure_told = false;
  long rows_not_written = 0;
  int rows_held = 0;
  double held_since = 0;
};

std::unique_ptr<Run_State>& State() {
  static std::unique_ptr<Run_State> state;
  return state;
}

// The record of the run, opened at the first call; nullptr when none is kept.
Render_Record* Run_Record() {
  Run_State* state = State().get();
  if (state == nullptr || state->root.empty()) return nullptr;
  if (!state->open_tried) {
    state->open_tried = true;
    const std::string path = Record_Path(state->root);
    std::string error;
    if (const auto made = korvald_util::MakeFoldersFor(path); !made.ok()) error = made.error;
    if (error.empty()) {
      Record_Open_Result opened = Render_Record::Open(path);
      if (opened.record) state->record = std::move(opened.record);
      error = opened.error;
    }
    if (!error.empty()) CurrentHost().PrintError(error + "; this run records no picture");
  }
  return state->record ? &*state->record : nullptr;
}

// A fingerprint that could not be taken is told when its frame has
// rendered, once: a frame that fails (a renderer that is not there) says
// why on its own.
void Tell_Fingerprint_Failure(Run_State& state) {
  if (state.fingerprint_failure.empty() || state.fingerprint_failure_told) return;
  state.fingerprint_failure_told = true;
  CurrentHost().PrintError("fingerprint: " + state.fingerprint_failure +
                           "; the pictures rendered now are not recorded");
}

}  // namespace

std::string This_Host() {
  static const std::string host = [] {
    char name[256] = {};
    return gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
  }();
  return host;
}

void Record_Run_Begin(const std::string& root, const Record_Settings& settings) {
  State() = std::make_unique<Run_State>();
  State()->root = root;
  State()->settings = settings;
}

void Record_Run_End() {
  Run_State* state = State().get();
  if (state != nullptr && state->record && state->record->Holding_Rows()) {
    const std::string error = state->record->Commit_Rows();
    if (!error.empty()) {
      state->rows_not_written += state->rows_held;
      CurrentHost().PrintError(error);
    }
  }
  if (state != nullptr && state->rows_not_written > 1)
    CurrentHost().PrintError(std::to_string(state->rows_not_written) +
                             " rendered pictures could not be recorded");
  State().reset();
}

const Record_Settings& Record_Run_Settings() {
  static const Record_Settings none;
  return State() ? State()->settings : none;
}

bool Record_Kept() {
  const Run_State* state = State().get();
  return state != nullptr && !state->root.empty() && !(state->open_tried && !state->record);
}

std::string Frame_Fingerprint(const Frame_Request& frame, const std::vector<Written_Head>& output) {
  if (!Record_Kept()) return "";
  Run_State& state = *State();
  if (!state.shapes_taken) {
    state.shapes = Take_Head_Shapes();
    state.project_folder = Host_Path(state.root, Project_Folder);
    state.renderer = Host_Path(state.root, Renderer_Path);
    state.shapes_taken = true;
  }
  const File_Hash_Result renderer = state.cache.Hash(state.renderer);
  if (!renderer.error.empty()) {
    state.fingerprint_failure = renderer.error;
    return "";
  }
  const Fingerprint_Result result = Build_Fingerprint(
      Inputs_Of(frame, output, renderer.Hash, state.shapes), state.project_folder, state.cache);
  if (!result.error.empty()) {
    state.fingerprint_failure = result.error;
    return "";
  }
  return Hash_Hex(result.Fingerprint);
}

namespace {

// The row of a frame's complete picture, without what its render cost.
Picture_Row Row_Of(const Frame_Request& frame, const std::string& fingerprint, const Hash128& picture_hash) {
  Picture_Row row;
  row.Picture = frame.Picture;
  row.Width = frame.Width;
  row.Height = frame.Height;
  row.Scene = frame.Scene;
  row.Frame = frame.Frame_Number;
  row.Clock = frame.Clock;
  row.Fingerprint = fingerprint;
  row.Picture_Hash = Hash_Hex(picture_hash);
  return row;
}

}  // namespace

void Record_Rendered_Frame(const Frame_Request& frame, const Render_Cost& cost) {
  if (!Record_Kept()) return;
  if (frame.Fingerprint.empty()) {
    Tell_Fingerprint_Failure(*State());
    return;
  }
  // Opened with the first row, so that a run whose frames all fail leaves
  // the root as it was.
  Render_Record* record = Run_Record();
  if (record == nullptr) return;
  Run_State& state = *State();
  const std::string file = Host_Path(state.root, frame.Picture);
  Hash128 hash;
  std::string error;
  // Never a row for a picture that is not complete, or is still the old one.
  if (file.empty() || !Hash_Picture(file, frame.Expected_Size, &hash, &error) ||
      !Picture_Replaced(frame, file)) {
    if (!error.empty() && state.rows_not_written++ == 0) CurrentHost().PrintError(error);
    return;
  }
  Picture_Row row = Row_Of(frame, frame.Fingerprint, hash);
  row.Wall_Seconds = cost.Wall_Seconds > 0 ? cost.Wall_Seconds : 0;
  row.Cpu_Seconds = cost.Cpu_Seconds > 0 ? cost.Cpu_Seconds : 0;
  row.Host = cost.Host;
  row.Rendered_At = Utc_Iso8601(cost.Ended_At > 0 ? cost.Ended_At : static_cast<long long>(std::time(nullptr)));
  const bool quick = cost.Wall_Seconds < Quick_Render_Seconds;
  if (quick && !record->Holding_Rows() && record->Hold_Rows().empty()) {
    state.rows_held = 0;
    state.held_since = Monotonic_Seconds();
  }
  error = record->Put(row);
  if (!error.empty() && state.rows_not_written++ == 0) CurrentHost().PrintError(error);
  if (!record->Holding_Rows()) return;
  ++state.rows_held;
  if (!quick || state.rows_held >= Most_Held_Rows ||
      Monotonic_Seconds() - state.held_since >= Longest_Hold_Seconds) {
    error = record->Commit_Rows();
    if (!error.empty()) {
      state.rows_not_written += state.rows_held;
      CurrentHost().PrintError(error);
    }
  }
}

Picture_Standing Standing_Of_Picture(const Frame_Request& frame, const std::vector<Written_Head>& output) {
  Render_Record* record = Run_Record();
  if (record == nullptr) return Picture_Standing::Fresh;
  const std::string fingerprint = Frame_Fingerprint(frame, output);
  if (fingerprint.empty()) {
    Tell_Fingerprint_Failure(*State());
    return Picture_Standing::Fresh;
  }
  const Row_Result row = record->Get(frame.Picture);
  if (!row.error.empty()) {
    CurrentHost().PrintError(row.error);
    return Picture_Standing::Fresh;
  }
  if (!row.row) return Picture_Standing::Unrecorded;
  if (row.row->Fingerprint != fingerprint) return Picture_Standing::Out_Of_Date;
  if (State()->settings.Verify) {
    Hash128 hash;
    std::string error;
    const std::string file = Host_Path(State()->root, frame.Picture);
    if (!file.empty() && Hash_Picture(file, frame.Expected_Size, &hash, &error) &&
        Hash_Hex(hash) != row.row->Picture_Hash)
      return Picture_Standing::Damaged;
    if (!error.empty()) CurrentHost().PrintError(error);
  }
  return Picture_Standing::Fresh;
}

Record_Survey Survey_With_Record(std::int16_t Resolution_X, std::int16_t Resolution_Y,
                                 std::int16_t Frames_per_Sec, const char* Var_Part,
                                 const std::string& root, bool verify, bool adopt) {
  Record_Survey result;
  std::optional<Render_Record> record;
  if (!root.empty()) {
    const std::string path = Record_Path(root);
    Record_Open_Result opened;
    if (adopt) {
      if (const auto made = korvald_util::MakeFoldersFor(path); !made.ok())
        opened.error = made.error;
      else
        opened = Render_Record::Open(path);
    } else {
      opened = Render_Record::Open_Read_Only_If_Present(path);
    }
    if (opened.record) record = std::move(opened.record);
    result.error = opened.error;
  }
  if (!record) {
    result.Survey = Survey_Run(Resolution_X, Resolution_Y, Frames_per_Sec);
    return result;
  }
  result.Opened = true;

  File_Hash_Cache cache;
  // Nothing in the folder changes while the report looks: it is read once.
  Project_View view(Host_Path(root, Project_Folder), cache);
  const std::vector<Named_Bytes> shapes = Take_Head_Shapes();
  const std::string options = Renderer_Options_For(Var_Part);
  const File_Hash_Result renderer = cache.Hash(Host_Path(root, Renderer_Path));
  std::string failure = renderer.error;

  std::map<std::string, std::map<int, Picture_Row>> rows;  // by scene, then frame
  const auto rows_of = [&](const std::string& scene) -> std::map<int, Picture_Row>& {
    const auto [found, fresh] = rows.try_emplace(scene);
    if (fresh) {
      Rows_Result read = record->Scene_Rows(scene, Resolution_X, Resolution_Y);
      if (!read.error.empty() && result.error.empty()) result.error = read.error;
      for (Picture_Row& row : read.rows) found->second.emplace(row.Frame, std::move(row));
    }
    return found->second;
  };

  const Records_Kept_Aside kept;
  Set_Variable_File_Writes(false);
  std::vector<Written_Head> output;
  // Kept from frame to frame: only the script output and the arguments change.
  Fingerprint_Inputs inputs = Inputs_Of(Frame_Request{}, {}, renderer.Hash, shapes);
  inputs.Options = options;
  const auto visit = [&](Scene_Survey& row, const Scene_Typ& scene, std::int16_t Frame_Number,
                         double Frame_Second, bool complete) {
    std::map<int, Picture_Row>& recorded = rows_of(scene.Filename);
    const auto known = recorded.find(Frame_Number);
    if (known != recorded.end()) row.Cpu_Seconds += known->second.Cpu_Seconds;
    if (!complete) {
      // Only for the light it carries on.
      scene.Scene_Handler(Frame_Second);
      Close_Variable_File();
      return;
    }
    char picture[64];
    Format_Picture_Path(picture, sizeof picture, Resolution_X, scene.Filename, Frame_Number);
    const int length = Format_Frame_Header(PM.Header, sizeof PM.Header, scene, Frame_Second, picture);
    PM.Header_len = static_cast<std::int16_t>(length < 0 ? 0 : length);
    Capture_Variable_File_Heads(&output);
    const double k = scene.Scene_Handler(Frame_Second);
    Close_Variable_File();
    Capture_Variable_File_Heads(nullptr);
    if (!failure.empty()) return;
    const Frame_Request frame = Describe_Frame(scene, Resolution_X, Resolution_Y, Frame_Number, k, options);
    inputs.Script_Output.clear();
    for (Written_Head& head : output) inputs.Script_Output.push_back({std::move(head.Name), std::move(head.Bytes)});
    inputs.Arguments.assign(frame.Arguments.begin() + 1, frame.Arguments.end());
    inputs.Scene_File = frame.Scene + ".POV";
    const Fingerprint_Result fingerprint = Build_Fingerprint(inputs, view);
    if (!fingerprint.error.empty()) {
      failure = fingerprint.error;
      return;
    }
    const std::string hex = Hash_Hex(fingerprint.Fingerprint);
    const bool read_picture = known == recorded.end() ? adopt : verify;
    Hash128 hash;
    std::string error;
    const std::string file = read_picture ? Host_Path(root, frame.Picture) : std::string();
    const bool hashed = read_picture && Hash_Picture(file, frame.Expected_Size, &hash, &error);
    if (!error.empty() && result.error.empty()) result.error = error;
    if (known == recorded.end()) {
      row.Unrecorded.push_back(Frame_Number);
      if (!hashed) return;
      // Adopted as it is: nothing is known of how it was made.
      Picture_Row adopted = Row_Of(frame, hex, hash);
      struct stat info;
      adopted.Rendered_At = Utc_Iso8601(stat(file.c_str(), &info) == 0 ? info.st_mtim.tv_sec : std::time(nullptr));
      const std::string put = record->Put(adopted);
      if (!put.empty()) {
        if (result.error.empty()) result.error = put;
        return;
      }
      row.Unrecorded.pop_back();
      ++result.Adopted;
      return;
    }
    if (known->second.Fingerprint != hex) row.Stale.push_back(Frame_Number);
    if (hashed && Hash_Hex(hash) != known->second.Picture_Hash) row.Damaged.push_back(Frame_Number);
  };
  result.Survey = Survey_Run(Resolution_X, Resolution_Y, Frames_per_Sec, visit);
  result.Survey.Recorded = true;
  result.Survey.Verified = verify;
  for (Scene_Survey& scene : result.Survey.Scenes) {
    double cpu = 0;
    long timed = 0;
    for (const auto& [frame, row] : rows_of(scene.Scene))
      if (row.Cpu_Seconds > 0) {
        cpu += row.Cpu_Seconds;
        ++timed;
      }
    if (timed > 0) scene.Cpu_Seconds_per_Frame = cpu / static_cast<double>(timed);
  }
  if (!failure.empty()) {
    // Without a fingerprint nothing can be told stale: the report is the
    // plain one.
    result.error = "fingerprint: " + failure + "; stale pictures cannot be told";
    Run_Survey plain = std::move(result.Survey);
    for (Scene_Survey& scene : plain.Scenes) {
      scene.Stale.clear();
      scene.Unrecorded.clear();
      scene.Damaged.clear();
    }
    plain.Recorded = false;
    plain.Verified = false;
    result.Survey = std::move(plain);
  }
  return result;
}

std::vector<std::pair<std::string, double>> Recorded_Seconds_per_Frame(const std::string& root,
                                                                       int width, int height) {
  std::vector<std::pair<std::string, double>> seconds;
  if (root.empty()) return seconds;
  Record_Open_Result opened = Render_Record::Open_Read_Only_If_Present(Record_Path(root));
  if (!opened.record) return seconds;
  for (const Scene_Descriptor& scene : Scene_Catalogue) {
    const Times_Result times = opened.record->Scene_Times(scene.Short_Name, width, height);
    double wall = 0;
    long timed = 0;
    for (const Frame_Time& time : times.times)
      if (time.Wall_Seconds > 0) {
        wall += time.Wall_Seconds;
        ++timed;
      }
    if (timed > 0) seconds.emplace_back(scene.Short_Name, wall / static_cast<double>(timed));
  }
  return seconds;
}
