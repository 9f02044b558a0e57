// The korvald-povray executable against a stand-in POV-Ray (a shell script
// named by KORVALD_POVRAY): its command line, exit codes, work files, log,
// lock and signals.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "povray/render_run.h"
#include "povray/test_support.h"

namespace {

using namespace korvald_povray;
using povray_test::Environment;
using povray_test::FolderEntries;
using povray_test::ReadFile;

// Logs its arguments, standard input, POVINI and the work files it finds in
// FAKE_LOG, writes a line to standard output, one to standard error and
// FAKE_ERRORS there too, then copies FAKE_PICTURE to its "+O" file; with
// FAKE_WAIT it writes a state file as POV-Ray does, says so in FAKE_WAIT and
// renders until a signal ends it with POV-Ray's code 2. Its start and its end
// by a signal are noted in FAKE_ORDER, shared by stand-ins running at once.
constexpr char kFakePovray[] = R"sh(#!/bin/sh
out=
for a in "$@"; do
  case "$a" in +O*) out=${a#+O}; out=${out#\"}; out=${out%\"} ;; esac
done
state="${out%.tga}.pov-state"
note() { if [ -n "$FAKE_ORDER" ]; then echo "$1 ${out##*/}" >> "$FAKE_ORDER"; fi; }
note start
echo "stand-in POV-Ray to stdout"
echo "Parse Warning: stand-in POV-Ray to stderr" >&2
if [ -n "$FAKE_ERRORS" ]; then printf '%s' "$FAKE_ERRORS" >&2; fi
{
  for a in "$@"; do echo "arg: $a"; done
  echo "stdin: $(readlink /proc/$$/fd/0)"
  echo "povini: $POVINI"
  cat "$POVINI"
  for f in "$out" "$state"; do if [ -e "$f" ]; then echo "stale: $f"; fi; done
} > "$FAKE_LOG"
if [ -n "$FAKE_PICTURE" ]; then cp "$FAKE_PICTURE" "$out"; fi
if [ -n "$FAKE_WAIT" ]; then
  trap 'echo "got TERM" >> "$FAKE_LOG"; note end; exit 2' TERM
  trap 'echo "got INT" >> "$FAKE_LOG"; note end; exit 2' INT
  : > "$state"
  echo rendering > "$FAKE_WAIT"
  while :; do sleep 0.02; done
fi
exit "${FAKE_EXIT:-0}"
)sh";

// How long a test waits for an event before it gives up: generous, as a busy
// machine may starve the processes; it is reached only when the test fails.
constexpr double kDeadlineSeconds = 60;

constexpr char kPovrayopt[] =
    "+c +v1 +ft +x -mb -b16 -q9 +lLc:\\art\\pov\\include\\ +Lc:\\base\\qtx\\ -A +H3 +W5";
constexpr char kOldPicture[] = "an old picture of the wrong length";

// Whether the process holds `path` open and sleeps in a nanosleep: an
// adapter with its picture's log open sleeps only between two tries of the
// lock (while its POV-Ray runs it waits in waitid).
bool SleepsWithTheLogOpen(pid_t pid, const std::string& path) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code error;
  const std::filesystem::path log = std::filesystem::canonical(path, error);
  if (error) return false;
  bool holds = false;
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", error)) {
    std::error_code gone;  // a descriptor closed meanwhile
    if (std::filesystem::read_symlink(entry.path(), gone) == log) holds = true;
  }
  if (!holds) return false;
  // The first field is the number of the system call the process is in.
  const std::string call = ReadFile(proc + "/syscall").value_or("");
  char* end = nullptr;
  const long number = std::strtol(call.c_str(), &end, 10);
  if (end == call.c_str()) return false;  // "running"
  return number == SYS_clock_nanosleep || number == SYS_nanosleep;
}

// Lines in the stand-ins' order file that begin with "start".
int Starts(const std::string& order) {
  int starts = 0;
  const std::string text = ReadFile(order).value_or("");
  for (std::size_t at = 0; (at = text.find("start ", at)) != std::string::npos; ++at)
    if (at == 0 || text[at - 1] == '\n') ++starts;
  return starts;
}

enum class Waited { kForTheLock, kStarted, kNeither };

// Waits until the adapter `pid` waits for the picture's lock, or until a
// second stand-in has started (which only a missing lock allows).
Waited WaitForTheLockOrAStart(pid_t pid, const std::string& log, const std::string& order) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(kDeadlineSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (SleepsWithTheLogOpen(pid, log)) return Waited::kForTheLock;
    if (Starts(order) >= 2) return Waited::kStarted;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return Waited::kNeither;
}

class PovrayAdapter : public ::testing::Test {
 protected:
  void SetUp() override {
    povray_test::MakeFolders(root_.path() + "/BASE/QTX");
    povray_test::MakeFolders(folder_);
    povray_test::WriteFile(picture_, kOldPicture);
    povray_test::WriteFile(fake_, kFakePovray);
    chmod(fake_.c_str(), 0755);
  }

  Environment Env(Environment extra = {}) const {
    Environment env = {{"KORVALD_ROOT", root_.path()},
                       {"POVRAYOPT", kPovrayopt},
                       {"KORVALD_POVRAY", fake_},
                       {"KORVALD_POVRAY_VERBOSE", std::nullopt},
                       {"POVINI", "/nowhere/user.ini"},
                       {"FAKE_LOG", log_}};
    for (auto& [name, value] : extra) env[name] = value;
    return env;
  }
  std::vector<std::string> Argv(const std::string& picture = "EARTH000.TGA") const {
    return {KORVALD_POVRAY_BINARY, "-k00012.500", "+IC:\\BASE\\QTX\\EARTH.POV",
            "+OC:\\BASE0005\\EARTH\\" + picture};
  }
  povray_test::Finished RunAdapter(const Environment& env,
                                   const std::string& input = "/dev/null") const {
    return povray_test::Run(Argv(), env, tools_.path() + "/adapter", input);
  }
  // The picture path as it was, and not one work file beside it.
  void ExpectPictureUntouched() const {
    EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"EARTH000.TGA"});
    EXPECT_EQ(ReadFile(picture_), kOldPicture);
  }
  // A file beside the stand-in.
  std::string ToolFile(const std::string& name, const std::string& bytes) const {
    const std::string path = tools_.path() + "/" + name;
    povray_test::WriteFile(path, bytes);
    return path;
  }

  povray_test::ScratchFolder root_{"korvald adapter root"};
  povray_test::ScratchFolder tools_{"korvald fake povray"};
  const std::string folder_ = root_.path() + "/BASE0005/EARTH";
  const std::string picture_ = folder_ + "/EARTH000.TGA";
  const std::string fake_ = tools_.path() + "/povray";
  const std::string log_ = tools_.path() + "/povray.log";
  // Where the adapter puts the stand-in's output.
  const std::string povray_log_ = root_.path() + "/LOG/BASE0005/EARTH/EARTH000.povray.log";
};

constexpr char kStandInOutput[] =
    "stand-in POV-Ray to stdout\n"
    "Parse Warning: stand-in POV-Ray to stderr\n";

// The one line on stderr that says why.
void ExpectOneReason(const std::string& errors, const std::string& reason) {
  EXPECT_EQ(errors.rfind("korvald-povray: ", 0), 0u) << errors;
  EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
  EXPECT_NE(errors.find(reason), std::string::npos) << errors << "expected to hold " << reason;
}

// The line that says why, then where POV-Ray's output is.
void ExpectReasonAndLog(const std::string& errors, const std::string& reason,
                        const std::string& log) {
  const std::size_t first_end = errors.find('\n');
  ASSERT_NE(first_end, std::string::npos) << errors;
  ExpectOneReason(errors.substr(0, first_end + 1), reason);
  EXPECT_EQ(errors.substr(first_end + 1), "  POV-Ray's log: " + log + "\n");
}

TEST_F(PovrayAdapter, RendersIntoAWorkFileAndPutsThePlainPictureInPlace) {
  // A killed run left its work files, and an earlier render a longer log.
  const std::string work = picture_ + ".part";
  povray_test::WriteFile(work + ".tga", povray_test::PlainTga(5, 3, 9));
  povray_test::WriteFile(work + ".pov-state", "state of another size");
  povray_test::WriteFile(work + ".ini", "Width=77\n");
  povray_test::MakeFolders(root_.path() + "/LOG/BASE0005/EARTH");
  povray_test::WriteFile(povray_log_, std::string(500, 'x') + "\nRender failed\n");

  // The program's keys must stay with the program.
  const std::string keys = ToolFile("keys", "q");
  const auto run = RunAdapter(
      Env({{"FAKE_PICTURE", ToolFile("out.tga", povray_test::ExtendedTga(5, 3))}}), keys);
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == kExitRendered) << run.errors;
  // A quiet console: POV-Ray's output is in its log only.
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(ReadFile(povray_log_), kStandInOutput);
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"EARTH000.TGA"});
  EXPECT_EQ(ReadFile(picture_), povray_test::PlainTga(5, 3));

  const std::string root = root_.path();
  const std::string expected_log =
      "arg: +V\n"
      "arg: +x\n"
      "arg: -mb\n"
      "arg: +Q9\n"
      "arg: +L\"" + root + "/art/pov/include\"\n"
      "arg: +L\"" + root + "/BASE/QTX\"\n"
      "arg: -A\n"
      "arg: +H3\n"
      "arg: +W5\n"
      "arg: +K00012.500\n"
      "arg: +I\"" + root + "/BASE/QTX/EARTH.POV\"\n"
      "arg: -D\n"
      "arg: +FT\n"
      "arg: +O\"" + work + ".tga\"\n"
      "stdin: /dev/null\n"
      "povini: " + work + ".ini\n"
      "; korvald-povray: the settings of one render, removed when it ends.\n"
      "Library_Path=\"/usr/share/povray-3.7/include\"\n"
      "Version=3.1\n";
  EXPECT_EQ(ReadFile(log_), expected_log);
}

TEST_F(PovrayAdapter, AFailedRenderLeavesThePictureAsItWas) {
  const struct {
    const char* name;
    const char* exit_code;
    std::string picture;  // what the stand-in writes; empty: nothing
    int expected;
    const char* reason;
  } cases[] = {
      {"parse error", "1", "", kExitRendererFailed, "exited with code 1"},
      {"error after a complete picture", "1", povray_test::PlainTga(5, 3), kExitRendererFailed,
       "exited with code 1"},
      {"no picture", "0", "", kExitBadPicture, "open("},
      {"32-bit", "0", povray_test::TgaBytes(5, 3, {.bits = 32, .descriptor = 0x28}, 60),
       kExitBadPicture, "32-bit"},
      {"compressed", "0", povray_test::TgaBytes(5, 3, {.image_type = 10}, 20), kExitBadPicture,
       "compressed"},
      {"another size", "0", povray_test::ExtendedTga(3, 5), kExitBadPicture, "3x5, not 5x3"},
      {"truncated", "0", povray_test::PlainTga(5, 3).substr(0, 40), kExitBadPicture, "truncated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Environment env = Env({{"FAKE_EXIT", c.exit_code}});
    if (!c.picture.empty()) env["FAKE_PICTURE"] = ToolFile("out.tga", c.picture);
    const auto run = RunAdapter(env);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), c.expected);
    EXPECT_EQ(run.output, "");
    ExpectReasonAndLog(run.errors, c.reason, povray_log_);
    ExpectPictureUntouched();
  }
}

// What real POV-Ray 3.7 writes after its banner for a scene that does not
// parse, wrapped at 80 columns as it does.
constexpr char kParseErrorOutput[] =
    "==== [Parsing...] ==========================================================\n"
    "File '/scenes/EARTH.POV' line 2: Parse Error: No matching } in 'sphere', End of\n"
    " File found instead\n"
    "Fatal error in parser: Cannot parse input.\n"
    "Render failed\n";

TEST_F(PovrayAdapter, AFailedRenderShowsPovraysErrorsAndTheLog) {
  const auto run = RunAdapter(Env({{"FAKE_EXIT", "1"}, {"FAKE_ERRORS", kParseErrorOutput}}));
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), kExitRendererFailed);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors,
            "korvald-povray: " + picture_ + ": " + fake_ + " exited with code 1\n"
            "  File '/scenes/EARTH.POV' line 2: Parse Error: No matching } in 'sphere', "
            "End of File found instead\n"
            "  Fatal error in parser: Cannot parse input.\n"
            "  POV-Ray's log: " + povray_log_ + "\n");
  EXPECT_EQ(ReadFile(povray_log_), std::string(kStandInOutput) + kParseErrorOutput);
  ExpectPictureUntouched();
}

// KORVALD_POVRAY_VERBOSE=1: POV-Ray's output as it comes, and the adapter's
// own line alone when it fails.
TEST_F(PovrayAdapter, VerbosePassesPovraysOutputThrough) {
  const struct {
    const char* name;
    const char* exit_code;
    std::string picture;
    std::string expected_errors;
  } cases[] = {
      {"rendered", "0", povray_test::ExtendedTga(5, 3),
       "Parse Warning: stand-in POV-Ray to stderr\n" + std::string(kParseErrorOutput)},
      {"failed", "1", "",
       "Parse Warning: stand-in POV-Ray to stderr\n" + std::string(kParseErrorOutput) +
           "korvald-povray: " + picture_ + ": " + fake_ + " exited with code 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Environment env = Env({{"KORVALD_POVRAY_VERBOSE", "1"},
                           {"FAKE_EXIT", c.exit_code},
                           {"FAKE_ERRORS", kParseErrorOutput}});
    if (!c.picture.empty()) env["FAKE_PICTURE"] = ToolFile("out.tga", c.picture);
    const auto run = RunAdapter(env);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), std::stoi(c.exit_code));
    EXPECT_EQ(run.output, "stand-in POV-Ray to stdout\n");
    EXPECT_EQ(run.errors, c.expected_errors);
  }
}

// No render without its log: the log is also the lock of the picture.
TEST_F(PovrayAdapter, ALogThatCannotBeMadeStopsTheRender) {
  const struct {
    const char* name;
    std::string in_the_way;  // a folder, or a file where a folder must go
    bool folder;
    std::string expected_errors;
  } cases[] = {
      {"a folder at the log's path", povray_log_, true,
       "korvald-povray: open(" + povray_log_ + "): Is a directory\n"},
      {"a file at the log folder's path", root_.path() + "/LOG", false,
       "korvald-povray: mkdir(" + root_.path() + "/LOG/BASE0005): Not a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(root_.path() + "/LOG");
    if (c.folder)
      povray_test::MakeFolders(c.in_the_way);
    else
      povray_test::WriteFile(c.in_the_way, "");
    const auto run = RunAdapter(Env());
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), kExitFileError);
    EXPECT_EQ(run.errors, c.expected_errors);
    EXPECT_FALSE(ReadFile(log_)) << "the stand-in ran";
    ExpectPictureUntouched();
  }
}

TEST_F(PovrayAdapter, RequestsThatCannotRunStartNoRenderer) {
  const std::string broken = ToolFile("broken", "#!/nowhere/sh\n");
  chmod(broken.c_str(), 0755);
  const struct {
    const char* name;
    Environment env;
    int expected;
    const char* reason;
  } cases[] = {
      {"no size", {{"POVRAYOPT", "+c +v1 +ft"}}, kExitBadRequest, "+W"},
      {"no POVRAYOPT", {{"POVRAYOPT", std::nullopt}}, kExitBadRequest, "+W"},
      {"picture outside the root", {{"POVRAYOPT", std::string(kPovrayopt) + " +OD:\\X.TGA"}},
       kExitBadRequest, "drive C:"},
      {"renderer path missing", {{"KORVALD_POVRAY", "/nowhere/povray"}}, kExitNoRenderer,
       "no executable file"},
      {"renderer name not on PATH", {{"KORVALD_POVRAY", "korvald-no-such-povray"}},
       kExitNoRenderer, "not found on PATH"},
      {"renderer cannot start", {{"KORVALD_POVRAY", broken}}, kExitNoRenderer, "execve("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = RunAdapter(Env(c.env));
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), c.expected);
    ExpectOneReason(run.errors, c.reason);
    EXPECT_FALSE(ReadFile(log_)) << "the stand-in ran";
    ExpectPictureUntouched();
  }
}

TEST_F(PovrayAdapter, StopSignalsReachPovrayAndEndTheAdapter) {
  for (const int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    const std::string marker = tools_.path() + "/rendering";
    unlink(marker.c_str());
    const std::string logs = tools_.path() + "/adapter";
    const pid_t adapter = povray_test::Start(Argv(), Env({{"FAKE_WAIT", marker}}), logs);
    ASSERT_TRUE(povray_test::WaitForFile(marker, kDeadlineSeconds));
    kill(adapter, signal_number);
    const auto run = povray_test::Wait(adapter, logs, kDeadlineSeconds);

    ASSERT_FALSE(run.timed_out) << "the adapter went on after the signal";
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.errors;
    EXPECT_EQ(WTERMSIG(run.status), signal_number);
    EXPECT_NE(ReadFile(log_).value_or("").find(signal_number == SIGTERM ? "got TERM" : "got INT"),
              std::string::npos);
    ExpectOneReason(run.errors, "stopped by signal " + std::to_string(signal_number));
    ExpectPictureUntouched();
  }
}

// Frames of one scene render side by side: a render of another picture of
// the same folder starts while the first one still renders.
TEST_F(PovrayAdapter, PicturesOfOneFolderRenderAtTheSameTime) {
  const std::string first_marker = tools_.path() + "/first rendering";
  const std::string second_marker = tools_.path() + "/second rendering";
  const std::string order = tools_.path() + "/order";
  const pid_t first = povray_test::Start(
      Argv("EARTH000.TGA"),
      Env({{"FAKE_WAIT", first_marker}, {"FAKE_ORDER", order}}), tools_.path() + "/first");
  ASSERT_TRUE(povray_test::WaitForFile(first_marker, kDeadlineSeconds));
  const pid_t second = povray_test::Start(
      Argv("EARTH001.TGA"),
      Env({{"FAKE_WAIT", second_marker}, {"FAKE_ORDER", order},
           {"FAKE_LOG", tools_.path() + "/second.log"}}),
      tools_.path() + "/second");
  EXPECT_TRUE(povray_test::WaitForFile(second_marker, kDeadlineSeconds))
      << "the second picture waited for the first";
  kill(first, SIGTERM);
  kill(second, SIGTERM);
  povray_test::Wait(first, tools_.path() + "/first", kDeadlineSeconds);
  povray_test::Wait(second, tools_.path() + "/second", kDeadlineSeconds);
  EXPECT_EQ(ReadFile(order).value_or("").rfind(
                "start EARTH000.TGA.part.tga\nstart EARTH001.TGA.part.tga\n", 0),
            0u)
      << "the second began only after the first ended";
  ExpectPictureUntouched();
}

// A render of a picture started while the adapter of a killed run of the same
// picture still cancels waits for it, so that neither removes the other's
// work files.
TEST_F(PovrayAdapter, RendersOfOnePictureWaitForEachOther) {
  const std::string marker = tools_.path() + "/rendering";
  const std::string order = tools_.path() + "/order";
  const pid_t killed = povray_test::Start(
      Argv(), Env({{"FAKE_WAIT", marker}, {"FAKE_ORDER", order}}), tools_.path() + "/killed");
  ASSERT_TRUE(povray_test::WaitForFile(marker, kDeadlineSeconds));
  const pid_t again = povray_test::Start(
      Argv(),
      Env({{"FAKE_PICTURE", ToolFile("out.tga", povray_test::ExtendedTga(5, 3))},
           {"FAKE_ORDER", order},
           {"FAKE_LOG", tools_.path() + "/again.log"}}),
      tools_.path() + "/again");
  // The first one is killed only once the second waits for the lock: were
  // there none, the second's stand-in would have started by then.
  if (WaitForTheLockOrAStart(again, povray_log_, order) == Waited::kNeither) {
    for (const pid_t adapter : {killed, again}) {
      kill(-adapter, SIGKILL);
      povray_test::Wait(adapter, tools_.path() + "/ended", kDeadlineSeconds);
    }
    FAIL() << "the second adapter neither waited for the picture's lock nor started its "
              "POV-Ray within " << kDeadlineSeconds << " s";
  }
  kill(killed, SIGTERM);
  const auto killed_run = povray_test::Wait(killed, tools_.path() + "/killed", kDeadlineSeconds);
  const auto run = povray_test::Wait(again, tools_.path() + "/again", kDeadlineSeconds);

  EXPECT_TRUE(WIFSIGNALED(killed_run.status)) << killed_run.errors;
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == kExitRendered) << run.errors;
  EXPECT_EQ(ReadFile(order), "start EARTH000.TGA.part.tga\n"
                             "end EARTH000.TGA.part.tga\n"
                             "start EARTH000.TGA.part.tga\n");
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"EARTH000.TGA"});
  EXPECT_EQ(ReadFile(picture_), povray_test::PlainTga(5, 3));
  EXPECT_EQ(ReadFile(povray_log_), kStandInOutput);
}

// The program that started the adapter is killed outright: the render must
// not go on unwatched.
TEST_F(PovrayAdapter, TheParentsDeathCancelsTheRender) {
  // Orphans come to this process, so that the adapter's end can be seen.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::string marker = tools_.path() + "/rendering";
  const std::string pid_file = tools_.path() + "/adapter.pid";
  std::vector<std::string> argv = {"/bin/sh", "-c",
                                   "\"$0\" \"$@\" & echo $! > \"$PID_FILE\"; wait"};
  const std::vector<std::string> adapter_argv = Argv();
  argv.insert(argv.end(), adapter_argv.begin(), adapter_argv.end());
  const std::string logs = tools_.path() + "/parent";
  const pid_t parent =
      povray_test::Start(argv, Env({{"FAKE_WAIT", marker}, {"PID_FILE", pid_file}}), logs);
  ASSERT_TRUE(povray_test::WaitForFile(marker, kDeadlineSeconds));
  const pid_t adapter = std::stoi(ReadFile(pid_file).value_or("0"));
  ASSERT_GT(adapter, 0);

  kill(parent, SIGKILL);
  povray_test::Wait(parent, logs);

  int status = 0;
  pid_t ended = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(kDeadlineSeconds);
  while ((ended = waitpid(adapter, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (ended == 0) {
    kill(adapter, SIGKILL);
    waitpid(adapter, &status, 0);
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);

  ASSERT_EQ(ended, adapter) << "the adapter did not end with its parent";
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_NE(ReadFile(log_).value_or("").find("got TERM"), std::string::npos);
  ExpectPictureUntouched();
}

}  // namespace
