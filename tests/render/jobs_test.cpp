// Several frames in flight (--jobs): the same video as one frame at a time,
// and keys, failures and bad values handled while renderers run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "snapshot/snapshot.h"
#include "support/child_process.h"
#include "support/project_layout.h"
#include "support/record_rows.h"
#include "support/temp_folder.h"

namespace {

const char* const Scene_Names[] = {"EARTH", "DAY1_", "STRUC", "ZAVIE", "ZASYM", "TEST_", "_HUMA", "_ZAVE"};
using test_support::Reserved_Head;
using test_support::Tail;
using test_support::Variable_Files;
const std::string Complete_Size = "57618";  // 160 x 120 x 3 + 18
const std::string Complete_Before(57618, 'c');

void Install_Renderer(const TempFolder& root) {
  root.MakeFolder("ART/POV");
  std::filesystem::copy_file(FAKE_RENDERER_BINARY, root / "ART/POV/POVRAY.EXE");
}

// Every scene of the catalogue with its target folder, every variable file
// with room for its head.
void Lay_Out_Catalogue(const TempFolder& root) {
  for (const char* scene : Scene_Names) {
    root.MakeFolder(std::string("BASE0160/") + scene);
    root.Write(std::string("BASE/QTX/") + scene + ".POV", Reserved_Head + Tail);
  }
  for (const char* name : Variable_Files) root.Write(std::string("BASE/QTX/") + name, Reserved_Head + Tail);
  Install_Renderer(root);
}

// A run stopped earlier: some pictures complete, some cut short. STRUC is
// complete, so the light its script hands on to the later scenes must come
// from running it without writes.
void Lay_Out_Stopped_Run(const TempFolder& root) {
  for (int frame = 0; frame < 10; ++frame)
    root.Write("BASE0160/STRUC/STRUC00" + std::to_string(frame) + ".TGA", Complete_Before);
  root.Write("BASE0160/EARTH/EARTH005.TGA", Complete_Before);
  root.Write("BASE0160/_HUMA/_HUMA002.TGA", Complete_Before);
  root.Write("BASE0160/DAY1_/DAY1_003.TGA", "cut short");
  root.Write("BASE0160/ZASYM/ZASYM000.TGA", Complete_Before.substr(1));
  root.Write("BASE0160/TEST_/TEST_007.TGA", Complete_Before + "!");
}

// Every file under a folder of the root, by its path there, with its bytes.
std::map<std::string, std::string> Files_Under(const TempFolder& root, const std::string& folder) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(root / folder)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder))
    if (entry.is_regular_file()) {
      const std::string relative = std::filesystem::relative(entry.path(), root.path()).string();
      files[relative] = root.Read(relative);
    }
  return files;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// What is left under SNAPSHOTS: nothing, once a run has ended.
std::vector<std::string> Snapshot_Entries(const TempFolder& root) {
  std::vector<std::string> entries;
  if (std::filesystem::exists(root / "SNAPSHOTS"))
    for (const auto& entry : std::filesystem::directory_iterator(root / "SNAPSHOTS"))
      entries.push_back(entry.path().filename().string());
  return entries;
}

test_support::Finished Korvald(const TempFolder& root, std::vector<std::string> arguments,
                               test_support::Environment env) {
  env.emplace("KORVALD_ROOT", root.path());
  env.emplace("FAKE_RENDERER_LOG", root / "renderer.log");
  env.emplace("FAKE_RENDERER_SIZE", Complete_Size);
  arguments.insert(arguments.begin(), KORVALD_BINARY);
  return test_support::Run(arguments, env, root / "console");
}

TEST(Jobs, SideBySideRendersWhatOneAtATimeRenders) {
  struct Case {
    const char* what;
    const char* span_start;
    void (*lay_out_pictures)(const TempFolder&);
  } cases[] = {
      {"a fresh root", "B0", [](const TempFolder&) {}},
      {"a resumed run", "B0", Lay_Out_Stopped_Run},
      // The frames of the first pass come round again in the second, while
      // they may still be rendering.
      {"a span that starts between whole seconds", "B0.5", [](const TempFolder&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder one_at_a_time_root, side_by_side_root;
    for (const TempFolder* root : {&one_at_a_time_root, &side_by_side_root}) {
      Lay_Out_Catalogue(*root);
      c.lay_out_pictures(*root);
    }
    // Short renders, so that frames of several scenes overlap.
    const test_support::Environment env = {{"FAKE_RENDERER_HASH", "1"},
                                           {"FAKE_RENDERER_SLEEP_MS", "10"}};
    const auto one_at_a_time = Korvald(one_at_a_time_root, {c.span_start, "E2"}, env);
    const auto side_by_side = Korvald(side_by_side_root, {c.span_start, "E2", "--jobs=8"}, env);
    ASSERT_EQ(test_support::ExitStatus(one_at_a_time), 0) << one_at_a_time.errors;
    ASSERT_EQ(test_support::ExitStatus(side_by_side), 0) << side_by_side.errors;
    EXPECT_EQ(side_by_side.errors, "");

    // The console differs only in the echoed option and the count of arguments.
    std::string console = side_by_side.output;
    const std::string echoed = "\r\n--jobs=8";
    ASSERT_NE(console.find(echoed), std::string::npos);
    console.erase(console.find(echoed), echoed.size());
    const std::string count = "received 4 Arguments";
    ASSERT_NE(console.find(count), std::string::npos);
    console.replace(console.find(count), count.size(), "received 3 Arguments");
    EXPECT_EQ(console, one_at_a_time.output);

    // Every renderer saw the arguments, options and project files that the
    // one-at-a-time renderer of its frame saw; only the order of starts may differ.
    auto expected_calls = Lines(one_at_a_time_root.Read("renderer.log"));
    auto calls = Lines(side_by_side_root.Read("renderer.log"));
    EXPECT_GT(expected_calls.size(), 30u);
    std::sort(expected_calls.begin(), expected_calls.end());
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, expected_calls);

    EXPECT_EQ(Files_Under(side_by_side_root, "BASE0160"), Files_Under(one_at_a_time_root, "BASE0160"));
    EXPECT_EQ(Files_Under(side_by_side_root, "BASE/QTX"), Files_Under(one_at_a_time_root, "BASE/QTX"));
    EXPECT_EQ(Snapshot_Entries(side_by_side_root), std::vector<std::string>{});

    // Every frame rendered has the one fingerprint either way, and neither
    // run left a picture that the record calls stale.
    const auto recorded = test_support::Recorded_Fingerprints(one_at_a_time_root / "LOG/korvald-record.sqlite");
    EXPECT_EQ(recorded.size(), expected_calls.size());
    EXPECT_EQ(test_support::Recorded_Fingerprints(side_by_side_root / "LOG/korvald-record.sqlite"), recorded);
    for (const TempFolder* root : {&one_at_a_time_root, &side_by_side_root}) {
      const auto report = Korvald(*root, {"--status=json", c.span_start, "E2"}, {});
      const std::string total = report.output.substr(report.output.find("\"total\":"));
      EXPECT_NE(total.find(",\"stale\":0,"), std::string::npos) << total;
    }
  }
}

// A scene of ten frames whose renderers wait at a gate that the test opens,
// with standard input a pipe that the test presses keys into: the test, not
// the clock, decides what is in flight when.
class Frames_In_Flight {
 public:
  Frames_In_Flight() {
    root.Write("BASE/QTX/EARTH.POV", "// the globe\r\n");
    root.MakeFolder("BASE0160/EARTH");
    Install_Renderer(root);
    if (mkfifo((logs / "keys").c_str(), 0600) != 0) std::abort();
    // Opened for reading too, so that neither end waits for the other.
    keyboard_ = open((logs / "keys").c_str(), O_RDWR | O_CLOEXEC);
    if (keyboard_ < 0) std::abort();
  }
  ~Frames_In_Flight() {
    // Whatever the outcome, no renderer is left waiting at the gate.
    for (const pid_t group : started_) kill(-group, SIGKILL);
    close(keyboard_);
  }

  void Start(std::vector<std::string> arguments, test_support::Environment env = {}) {
    env.emplace("KORVALD_ROOT", root.path());
    env.emplace("FAKE_RENDERER_LOG", root / "renderer.log");
    env.emplace("FAKE_RENDERER_SIZE", Complete_Size);
    env.emplace("FAKE_RENDERER_GATE", logs / "gate");
    arguments.insert(arguments.begin(), KORVALD_BINARY);
    started_.push_back(test_support::Start(arguments, env, logs / "korvald", logs / "keys"));
  }
  test_support::Finished Wait() { return test_support::Wait(started_.back(), logs / "korvald"); }

  void Press_Key() { ASSERT_EQ(write(keyboard_, "k", 1), 1); }
  void Open_Gate() const { logs.Write("gate", ""); }

  // True once the program has read every key pressed.
  bool Keys_Taken() {
    return Eventually([&] {
      int waiting = 0;
      return ioctl(keyboard_, FIONREAD, &waiting) == 0 && waiting == 0;
    });
  }
  bool Renderers_Started(std::size_t count) {
    return Eventually([&] { return Renderer_Calls() >= count; });
  }
  bool Errors_Contain(const std::string& text) {
    return Eventually([&] { return logs.Read("korvald.err").find(text) != std::string::npos; });
  }
  std::size_t Renderer_Calls() const { return Lines(root.Read("renderer.log")).size(); }

  // The pictures there are, by name, with their sizes.
  std::map<std::string, std::uintmax_t> Pictures() const {
    std::map<std::string, std::uintmax_t> pictures;
    for (const auto& entry : std::filesystem::directory_iterator(root / "BASE0160/EARTH"))
      pictures[entry.path().filename().string()] = entry.file_size();
    return pictures;
  }

  TempFolder root;
  TempFolder logs;

 private:
  template <class Condition>
  static bool Eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  int keyboard_ = -1;
  std::vector<pid_t> started_;
};

TEST(JobsInFlight, KeyStopsStartingFramesAndThoseInFlightFinish) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::map<std::string, std::uintmax_t> pictures;
  } cases[] = {
      {"key while the walk waits for a free slot",
       {"SEARTH", "E2", "--jobs=2"},
       {{"EARTH000.TGA", 57618}, {"EARTH005.TGA", 57618}}},
      {"key after the walk has started its last frame",
       {"SEARTH", "E0.4", "--jobs=4"},
       {{"EARTH000.TGA", 57618}, {"EARTH001.TGA", 57618}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Frames_In_Flight run;
    run.Start(c.arguments);
    ASSERT_TRUE(run.Renderers_Started(c.pictures.size()));
    run.Press_Key();
    ASSERT_TRUE(run.Keys_Taken());
    run.Open_Gate();
    const auto finished = run.Wait();
    EXPECT_EQ(test_support::ExitStatus(finished), 255) << finished.errors;
    EXPECT_EQ(run.Renderer_Calls(), c.pictures.size());
    EXPECT_EQ(run.Pictures(), c.pictures);
    EXPECT_EQ(Snapshot_Entries(run.root), std::vector<std::string>{});
  }
}

TEST(JobsInFlight, SecondKeyGivesUpTheFramesInFlight) {
  Frames_In_Flight run;
  run.root.Write("BASE0160/EARTH/EARTH005.TGA", "cut short");
  run.Start({"SEARTH", "E2", "--jobs=3"});
  ASSERT_TRUE(run.Renderers_Started(3));
  run.Press_Key();
  ASSERT_TRUE(run.Keys_Taken());
  run.Press_Key();
  // The gate stays shut: only giving the renderers up ends this run.
  const auto cancelled = run.Wait();
  ASSERT_FALSE(cancelled.timed_out);
  EXPECT_EQ(test_support::ExitStatus(cancelled), 255) << cancelled.errors;
  EXPECT_EQ(cancelled.errors, "");
  EXPECT_EQ(run.Renderer_Calls(), 3u);
  EXPECT_EQ(run.Pictures(), (std::map<std::string, std::uintmax_t>{{"EARTH005.TGA", 9}}));
  EXPECT_EQ(Snapshot_Entries(run.root), std::vector<std::string>{});

  // The next run finds every frame of the cancelled ones still to be made.
  run.Open_Gate();
  run.Start({"SEARTH", "E2", "--jobs=3"});
  const auto resumed = run.Wait();
  EXPECT_EQ(test_support::ExitStatus(resumed), 0) << resumed.errors;
  std::string checks;
  for (const int frame : {0, 5, 1, 2, 3, 4, 6, 7, 8, 9}) {
    const std::string picture = "C:\\BASE0160\\EARTH\\EARTH00" + std::to_string(frame) + ".TGA";
    checks += frame == 5 ? "\r\nwrong length 9 at " + picture + ", not 57618"
                         : "\r\nno file " + picture + " found";
  }
  const std::string walk = "...workeing on";
  ASSERT_NE(resumed.output.find(walk), std::string::npos);
  EXPECT_EQ(resumed.output.substr(resumed.output.find(walk)),
            walk + checks + "\r\n******   KORVALD finished   ******");
  EXPECT_EQ(run.Pictures().size(), 10u);
}

TEST(JobsInFlight, FailedRendererStopsStartsAndIsToldWithItsLog) {
  Frames_In_Flight run;
  run.Start({"SEARTH", "E2", "--jobs=2"},
            {{"FAKE_RENDERER_FAIL_PICTURE", "EARTH005.TGA"}, {"FAKE_RENDERER_EXIT", "3"}});
  // EARTH000 waits at the gate while EARTH005 fails; it is let go only then.
  ASSERT_TRUE(run.Errors_Contain("  log: "));
  run.Open_Gate();
  const auto finished = run.Wait();
  EXPECT_EQ(test_support::ExitStatus(finished), 32);
  const std::string root = std::filesystem::canonical(run.root.path()).string();
  EXPECT_EQ(finished.errors,
            "korvald: C:\\BASE0160\\EARTH\\EARTH005.TGA: renderer C:\\ART\\POV\\POVRAY.EXE (" +
                run.root.path() + "/ART/POV/POVRAY.EXE) exit code 3\n"
                "korvald:   Parsing +IC:\\BASE\\QTX\\EARTH.POV\n"
                "korvald:   Fatal error in EARTH005.TGA\n"
                "korvald:   Render failed\n"
                "korvald:   log: " + root + "/LOG/BASE0160/EARTH/EARTH005.log\n");
  EXPECT_EQ(run.Renderer_Calls(), 2u);
  EXPECT_EQ(run.Pictures(), (std::map<std::string, std::uintmax_t>{{"EARTH000.TGA", 57618}}));
  EXPECT_EQ(Snapshot_Entries(run.root), std::vector<std::string>{});
}

// Every entry under the root, by its path there, as a link's target, a
// file's bytes or a folder; the console files of the run aside.
std::map<std::string, std::string> Everything(const TempFolder& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path())) {
    const std::string relative = std::filesystem::relative(entry.path(), root.path()).string();
    if (relative.rfind("console.", 0) == 0) continue;
    entries[relative] = entry.is_symlink()        ? "-> " + std::filesystem::read_symlink(entry.path()).string()
                        : entry.is_regular_file() ? root.Read(relative)
                                                  : "(folder)";
  }
  return entries;
}

// A leftover of a killed run, as Take_Snapshot made it.
void Take_Leftover(const TempFolder& root, int slot) {
  std::string error;
  if (Take_Snapshot(std::filesystem::canonical(root.path()), slot, New_Run_Identity(), &error).empty())
    FAIL() << error;
}

// What a run did not make under SNAPSHOTS stays exactly as it is: the run
// says what to move and renders nothing.
TEST(Jobs, SnapshotsFolderThatHoldsWhatKorvaldDidNotMakeIsLeftAlone) {
  struct Case {
    const char* what;
    void (*lay_out)(const TempFolder&);
    std::string told;  // after "<root>/SNAPSHOTS"
  } cases[] = {
      {"a file named SNAPSHOTS", [](const TempFolder& root) { root.Write("SNAPSHOTS", "my notes"); },
       " is a file, not a folder: korvald keeps its snapshots there; move it elsewhere"},
      {"a link named SNAPSHOTS",
       [](const TempFolder& root) {
         root.Write("mine/notes.txt", "mine");
         ASSERT_EQ(symlink((root / "mine").c_str(), (root / "SNAPSHOTS").c_str()), 0);
       },
       " is a symbolic link, not a folder: korvald keeps its snapshots there; move it elsewhere"},
      {"a user's file inside", [](const TempFolder& root) { root.Write("SNAPSHOTS/notes.txt", "mine"); },
       " holds notes.txt, which korvald did not make: korvald keeps its snapshots there; move "
       "notes.txt elsewhere"},
      // A folder named as a slot, beside leftovers of korvald's that stay too.
      {"a user's folder inside",
       [](const TempFolder& root) {
         Take_Leftover(root, 0);
         root.Write("SNAPSHOTS/2/mine.pov", "mine");
       },
       " holds 2, which korvald did not make: korvald keeps its snapshots there; move 2 elsewhere"},
      {"several of the user's",
       [](const TempFolder& root) {
         root.Write("SNAPSHOTS/b", "");
         root.MakeFolder("SNAPSHOTS/a");
         root.Write("SNAPSHOTS/c/.korvald-snapshot", "");
         root.Write("SNAPSHOTS/d", "");
       },
       " holds 4 entries korvald did not make (a, b, c, ...): korvald keeps its snapshots there; "
       "move them elsewhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder root;
    Lay_Out_Catalogue(root);
    c.lay_out(root);
    const auto before = Everything(root);
    const auto run = Korvald(root, {"SEARTH", "E1", "--jobs=4"}, {});
    EXPECT_EQ(test_support::ExitStatus(run), 32);
    EXPECT_EQ(run.errors, "korvald: " + std::filesystem::canonical(root.path()).string() + "/SNAPSHOTS" +
                              c.told + "\n");
    EXPECT_EQ(run.output.substr(run.output.rfind("\r\n")), "\r\n******   KORVALD finished   ******");
    EXPECT_EQ(Everything(root), before);
  }
}

// A killed run leaves slots whole, half made and half removed: the next
// run knows them by their marks and removes them, never following a link.
TEST(Jobs, LeftoversOfAKilledRunAreRemoved) {
  TempFolder root;
  Lay_Out_Catalogue(root);
  Take_Leftover(root, 0);
  Take_Leftover(root, 11);
  // Killed between making a slot and marking it.
  root.MakeFolder("SNAPSHOTS/5");
  // Killed while taking a slot, and while removing one: the mark goes last.
  std::string error;
  root.MakeFolder("SNAPSHOTS/6");
  ASSERT_TRUE(Mark_Snapshot(root / "SNAPSHOTS/6", New_Run_Identity(), &error)) << error;
  ASSERT_EQ(symlink((root / "BASE0160").c_str(), (root / "SNAPSHOTS/6/BASE0160").c_str()), 0);
  root.MakeFolder("SNAPSHOTS/7");
  ASSERT_TRUE(Mark_Snapshot(root / "SNAPSHOTS/7", New_Run_Identity(), &error)) << error;
  root.Write("BASE0160/EARTH/EARTH009.TGA", Complete_Before);

  const auto run = Korvald(root, {"SEARTH", "E1", "--jobs=4"}, {});
  EXPECT_EQ(test_support::ExitStatus(run), 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(Snapshot_Entries(root), std::vector<std::string>{});
  // What the leftovers linked to is all there, and the frames rendered.
  EXPECT_EQ(Lines(root.Read("renderer.log")).size(), 5u);
  EXPECT_EQ(Files_Under(root, "BASE0160").size(), 6u);
  EXPECT_EQ(root.Read("BASE0160/EARTH/EARTH009.TGA"), Complete_Before);
  EXPECT_TRUE(std::filesystem::exists(root / "ART/POV/POVRAY.EXE"));
}

TEST(Jobs, BadValuesAreRefusedBeforeAnythingIsDone) {
  struct Case {
    std::vector<std::string> arguments;
    test_support::Environment env;
    std::string told;
  } cases[] = {
      {{"--jobs=0"}, {}, "--jobs=0"},
      {{"--jobs=x"}, {}, "--jobs=x"},
      {{"--jobs=100000"}, {}, "--jobs=100000"},
      {{"--jobs="}, {}, "--jobs="},
      {{"--jobs=257"}, {}, "--jobs=257"},
      {{"--jobs=-2"}, {}, "--jobs=-2"},
      {{"--jobs=2x"}, {}, "--jobs=2x"},
      {{"--jobs=99999999999999999999"}, {}, "--jobs=99999999999999999999"},
      {{"SEARTH"}, {{"KORVALD_JOBS", "none"}}, "KORVALD_JOBS=none"},
      {{"--jobs=x"}, {{"KORVALD_JOBS", "4"}}, "--jobs=x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    TempFolder root;
    Lay_Out_Catalogue(root);
    const auto run = Korvald(root, c.arguments, c.env);
    EXPECT_EQ(test_support::ExitStatus(run), 64);
    EXPECT_EQ(run.errors, "korvald: " + c.told +
                              ": give the number of frames to render at once, 1 to 256, or auto\n");
    EXPECT_EQ(run.output, "");
    EXPECT_FALSE(std::filesystem::exists(root / "renderer.log"));
    EXPECT_FALSE(std::filesystem::exists(root / "LOG"));
    EXPECT_FALSE(std::filesystem::exists(root / "SNAPSHOTS"));
  }
}

// A root that cannot be resolved once put the logs and snapshots of a run
// with several jobs under the host's "/".
TEST(Jobs, RootThatDoesNotExistLeavesTheHostAlone) {
  const char* const host_folders[] = {"/LOG", "/SNAPSHOTS"};
  for (const char* folder : host_folders)
    if (std::filesystem::exists(folder)) GTEST_SKIP() << folder << " is there already";
  TempFolder logs;
  const auto run = test_support::Run({KORVALD_BINARY, "SEARTH", "--jobs=2"},
                                     {{"KORVALD_ROOT", "/nonexistent-korvald-root"}}, logs / "korvald");
  EXPECT_EQ(test_support::ExitStatus(run), 0) << run.errors;
  for (const char* folder : host_folders) {
    EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
    std::error_code ignored;
    std::filesystem::remove(folder, ignored);  // only an empty one, made by the fault
  }
}

}  // namespace
