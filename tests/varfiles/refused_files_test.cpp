// Variable files that must not take a head: entries that are no ordinary
// files, files that refuse writing, names that stand for several files, and
// files whose scene code a head would overwrite. Each is named on standard
// error, the frame's other files are written, and the frame is not rendered;
// the refused file keeps every byte, so the next run refuses it again.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "run/catalogue.h"
#include "support/child_process.h"
#include "support/run_korvald.h"
#include "support/temp_folder.h"
#include "varfiles/variable_file.h"
#include "varfiles/writer_fixture.h"

namespace {

const std::string kMark = "\r\n// " + std::string(60, '*') + "\r\n";  // a head written before

// Comment lines longer than any head, then scene code.
const std::string kCommentHead = Old_Body("head") + Old_Body("more");
const std::string kMacro = "#macro Human(Skin)\r\n  sphere { 0, Skin }\r\n#end\r\n";
const std::string kSceneCode = "camera { location <0, 2, -5> }\r\n";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// What the project folder holds for the row's file: the lines of stderr are
// the same from the fake and the real host.
const std::string kFolderLine = "open(C:\\BASE\\QTX\\human.inc): a folder, not an ordinary file";
const std::string kFifoLine = "open(C:\\BASE\\QTX\\human.inc): a FIFO, not an ordinary file";
const std::string kLinkLine =
    "open(C:\\BASE\\QTX\\human.inc): a symbolic link, not an ordinary file";
const std::string kReadOnlyLine = "open(C:\\BASE\\QTX\\human.inc): Permission denied";
const std::string kTwinsLine =
    "open(C:\\BASE\\QTX\\day1_.pov): 2 files in the folder differ only in letter case: "
    "DAY1_.POV, day1_.pov";
const std::string kHardLinkLine =
    "open(C:\\BASE\\QTX\\human.inc): a file with 2 hard links, not one; writing it would "
    "change its other names too";

// Comment lines that hold the header and the first block of the sun module,
// but not the second: then a macro. The head goes in whole or not at all.
std::string Sun_Module_With_A_Macro() {
  std::string text;
  for (int line = 0; line < 29; ++line) {
    char comment[64];
    std::snprintf(comment, sizeof comment, "// comment line %02d of the sun and sky module\r\n",
                  line);
    text += comment;
  }
  return text + "#macro SunMacro(X)\r\n  sphere { 0, X }\r\n#end\r\n";
}

enum class After { Untouched, Head_Written, Absent };

struct KindCase {
  const char* kind;
  std::function<void(FakeHost&)> lay_out;  // puts the row's entry in place
  std::string subject;                     // the DOS path whose bytes are looked at
  std::string before;
  After after;
  std::string error;  // "" for none; "{region}" stands for the head's length
};
// Listings and failure reports show the row by its kind, not as bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.kind; }

class VariableFileKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(VariableFileKinds, WrittenOrNamedAndTheFrameHeldBack) {
  const KindCase& c = GetParam();
  FakeHost host;
  host.AddProject({"DAY1_"});
  host.AddTargets(160, {"DAY1_"});
  host.AddFile("C:\\BASE\\QTX\\nature.inc", kCommentHead);
  host.AddFile("C:\\BASE\\QTX\\DAY1_.POV", kCommentHead + kSceneCode);
  c.lay_out(host);

  const int status = Run_Korvald({"korvald", "SDAY1_", "E0.1"});

  const std::string header(PM.Header, static_cast<std::size_t>(PM.Header_len));
  const std::string region = header + (c.subject == "C:\\BASE\\QTX\\human.inc"
                                           ? Human_Block("   0.00000")
                                           : Day1_Block("   0.00000", "   0.00000"));
  const bool fails = !c.error.empty();
  EXPECT_EQ(status, fails ? 32 : 0);
  EXPECT_EQ(host.spawns.size(), fails ? 0u : 1u);
  EXPECT_EQ(host.errors,
            fails ? std::vector<std::string>{Replaced(c.error, "{region}",
                                                      std::to_string(region.size()))}
                  : std::vector<std::string>{});
  // The frame's other files take their heads all the same.
  EXPECT_EQ(host.Content("C:\\BASE\\QTX\\nature.inc").substr(0, header.size()), header);
  switch (c.after) {
    case After::Untouched:
      EXPECT_EQ(host.Content(c.subject), c.before);
      break;
    case After::Head_Written:
      EXPECT_EQ(host.Content(c.subject), Overwritten(c.before, region));
      break;
    case After::Absent:
      EXPECT_FALSE(host.Exists(c.subject));
      break;
  }
}

const char Human[] = "C:\\BASE\\QTX\\human.inc";

std::function<void(FakeHost&)> Human_File(const std::string& content) {
  return [content](FakeHost& host) { host.AddFile(Human, content); };
}

std::string Declare_Lines() {
  std::string lines = "\t#declare human_m_old = 1\r\n   \r\n\n  // indented note\r\n";
  for (int i = 0; i < 60; ++i) lines += "#declare human_m_old_" + std::to_string(i) + " = 0\r\n";
  return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, VariableFileKinds,
    ::testing::Values(
        KindCase{"Missing", [](FakeHost&) {}, Human, "", After::Absent, ""},
        KindCase{"Folder", [](FakeHost& host) { host.AddFolder(Human); }, Human, "",
                 After::Untouched, kFolderLine},
        KindCase{"Fifo",
                 [](FakeHost& host) { host.AddOddEntry(Human, FakeHost::Odd_Kind::Fifo); },
                 Human, "", After::Untouched, kFifoLine},
        KindCase{"SymbolicLink",
                 [](FakeHost& host) {
                   host.AddOddEntry(Human, FakeHost::Odd_Kind::Symbolic_Link);
                 },
                 Human, "", After::Untouched, kLinkLine},
        KindCase{"ReadOnly",
                 [](FakeHost& host) {
                   host.AddFile(Human, kCommentHead);
                   host.MakeReadOnly(Human);
                 },
                 Human, kCommentHead, After::Untouched, kReadOnlyLine},
        KindCase{"CaseTwins",
                 [](FakeHost& host) {
                   host.AddFile(Human, kCommentHead);
                   host.AddCaseTwins("C:\\BASE\\QTX", {"day1_.pov", "DAY1_.POV"});
                 },
                 "C:\\BASE\\QTX\\DAY1_.POV", kCommentHead + kSceneCode, After::Untouched,
                 kTwinsLine},
        KindCase{"TooLittleCommentHead", Human_File("// the figure\r\n" + kMacro + kCommentHead),
                 Human, "// the figure\r\n" + kMacro + kCommentHead, After::Untouched,
                 "write(C:\\BASE\\QTX\\human.inc): not written, the head would overwrite line 2 "
                 "\"#macro Human(Skin)\"; the file needs {region} bytes of comment lines at its "
                 "start"},
        KindCase{"HeadWrittenBefore", Human_File(kMark + kMacro), Human, kMark + kMacro,
                 After::Head_Written, ""},
        KindCase{"DeclareLinesAtTheTop", Human_File(Declare_Lines() + kMacro), Human,
                 Declare_Lines() + kMacro, After::Head_Written, ""},
        KindCase{"EmptyFile", Human_File(""), Human, "", After::Head_Written, ""}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.kind); });

// The guard line by line, with the small header of the writer tests.
class HeadGuard : public ProjectFolderTest {
 protected:
  // One frame into nature.inc: the header and a block of each given length.
  void Write_Frame(const std::vector<std::string>& blocks) {
    Start_with_File("nature.inc");
    for (const auto& block : blocks) Write_Block("%s", block.c_str());
    Close_Variable_File();
  }
  static std::string Total(const std::vector<std::string>& blocks) {
    std::string region = kHeader;
    for (const auto& block : blocks) region += block;
    return region;
  }
  std::string Refusal(int line, const std::string& text, std::size_t region) const {
    return "write(C:\\BASE\\QTX\\nature.inc): not written, the head would overwrite line " +
           std::to_string(line) + " \"" + text + "\"; the file needs " +
           std::to_string(region) + " bytes of comment lines at its start";
  }
};

const std::string kBlock = "\r\n#declare V =    1.50000\r\n\r\n// ";

TEST_F(HeadGuard, OnlyCommentBlankAndDeclareLinesMayBeCovered) {
  const std::string region = Total({kBlock});
  const std::string padding(region.size(), '/');  // one comment line longer than the head
  struct Case {
    std::string before;
    std::string error;  // "" when the head goes in; otherwise no byte does
  } cases[] = {
      {" \t// indented\r\n\t \r\n\n\r\n   #declare Old = 1;\r\n" + padding + "\r\n" + kSceneCode,
       ""},
      {"// first\r\n#include \"old.inc\"\r\n" + padding, Refusal(2, "#include \"old.inc\"", region.size())},
      {"/ not quite a comment\r\n" + padding, Refusal(1, "/ not quite a comment", region.size())},
      {"// a\r\n// b\r\n# declare X = 1\r\n" + padding, Refusal(3, "# declare X = 1", region.size())},
      {"//\r\n\x01" + std::string(100, 'x') + "\tend\r\n",
       Refusal(2, "?" + std::string(59, 'x') + "...", region.size())},
      // The head ends on the comment line's last byte: the code stays apart.
      {std::string(region.size() - 2, '/') + "\r\n" + kSceneCode, ""},
      // One byte more reaches the scene code: the header alone would fit,
      // but the head goes in whole or not at all.
      {std::string(region.size() - 3, '/') + "\r\n" + kSceneCode,
       Refusal(2, "camera { location <0, 2, -5> }", region.size())},
  };
  for (const auto& c : cases) {
    host.errors.clear();
    host.writes = 0;
    Reset_Run_Records();
    std::memcpy(PM.Header, kHeader.data(), kHeader.size());
    PM.Header_len = static_cast<std::int16_t>(kHeader.size());
    AddFile("nature.inc", c.before);
    Write_Frame({kBlock});
    if (c.error.empty()) {
      EXPECT_EQ(Content("nature.inc"), Overwritten(c.before, region)) << c.before;
      EXPECT_TRUE(host.errors.empty()) << c.before;
      EXPECT_EQ(PM.Write_Failure[0], '\0');
      EXPECT_EQ(host.writes, 1);  // the header and the block in one go
    } else {
      EXPECT_EQ(Content("nature.inc"), c.before);
      EXPECT_EQ(host.writes, 0);
      EXPECT_EQ(host.errors, std::vector<std::string>{c.error});
      EXPECT_EQ(std::string(PM.Write_Failure), c.error);
    }
  }
}

TEST_F(HeadGuard, RefusedHeadLeavesTheFileAsItWasFrameAfterFrame) {
  // The header fits the comment lines, the first block would cover the code,
  // the second block would fall on comment lines again: none of them goes
  // in, so the next frame finds the same file and refuses it again.
  const std::string first(200, 'a'), second(100, 'b');
  const std::string code = "object { Old }\r\n";
  const std::string old = "//" + std::string(kHeader.size(), '-') + "\r\n" + code + kCommentHead;
  AddFile("nature.inc", old);
  const std::string refusal = Refusal(2, "object { Old }", Total({first, second}).size());
  for (int frame = 1; frame <= 2; ++frame) {
    host.errors.clear();
    Write_Frame({first, second});
    EXPECT_EQ(Content("nature.inc"), old) << frame;
    EXPECT_EQ(host.errors, std::vector<std::string>{refusal}) << frame;
  }
  EXPECT_EQ(host.writes, 0);
}

TEST_F(HeadGuard, BytesPastTheEndCoverNothing) {
  for (const char* old : {"// short\r\n", "#declare A = 1"}) {
    AddFile("nature.inc", old);
    Write_Frame({kBlock});
    EXPECT_EQ(Content("nature.inc"), Total({kBlock})) << old;
  }
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(HeadGuard, HeadBeyondTheCheckedBytesOfALongerFile) {
  // Seven blocks reach past the 8192 bytes whose lines are checked. A file
  // that ends before that is written whole; a longer one cannot be vouched
  // for and is left alone.
  const std::vector<std::string> blocks(7, "//" + std::string(1198, 'v'));
  const std::string region = Total(blocks);
  std::string comments;
  while (comments.size() < 5000) comments += "// comment line of the short file\r\n";
  AddFile("nature.inc", comments);
  Write_Frame(blocks);
  EXPECT_EQ(Content("nature.inc"), region);
  EXPECT_TRUE(host.errors.empty());

  std::string long_comments;
  while (long_comments.size() < 20000) long_comments += "// comment line of the long file\r\n";
  AddFile("nature.inc", long_comments);
  Write_Frame(blocks);
  EXPECT_EQ(Content("nature.inc"), long_comments);
  EXPECT_EQ(host.errors,
            std::vector<std::string>{"write(C:\\BASE\\QTX\\nature.inc): not written, the head of " +
                                     std::to_string(region.size()) +
                                     " bytes reaches past the first 8192 bytes, the most whose "
                                     "lines are checked"});
}

TEST_F(HeadGuard, RegionBeyondWhatAFrameMayWriteIsRefusedWhole) {
  // Fourteen blocks are more than the 16384 bytes a frame may write to one
  // file, even to a file with a head written before or an empty one.
  const std::vector<std::string> blocks(14, "//" + std::string(1198, 'v'));
  const std::string region = Total(blocks);
  for (const std::string& old : {std::string(), kMark + kMacro}) {
    host.errors.clear();
    AddFile("nature.inc", old);
    Write_Frame(blocks);
    EXPECT_EQ(Content("nature.inc"), old);
    EXPECT_EQ(host.errors,
              std::vector<std::string>{"write(C:\\BASE\\QTX\\nature.inc): not written, the head "
                                       "of " + std::to_string(region.size()) +
                                       " bytes is more than the 16384 bytes a frame may write "
                                       "to one file"});
  }
  // One block less fits and goes in whole.
  host.errors.clear();
  AddFile("nature.inc", "");
  const std::vector<std::string> fewer(blocks.begin(), blocks.end() - 1);
  Write_Frame(fewer);
  EXPECT_EQ(Content("nature.inc"), Total(fewer));
  EXPECT_TRUE(host.errors.empty());
}

// The same kinds on a real folder, with the program run as a child.
struct RealCase {
  const char* kind;
  std::function<void(const TempFolder& root, const TempFolder& outside)> lay_out;
  std::vector<std::string> untouched;  // under the root, or "outside.inc" for the link's target
  std::string error;
  bool needs_unprivileged = false;  // root writes to read-only files
};
void PrintTo(const RealCase& c, std::ostream* os) { *os << c.kind; }

class RealFolderKinds : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealFolderKinds, NamedWithoutWritingOrHanging) {
  const RealCase& c = GetParam();
  TempFolder root, outside, logs;
  root.Write("BASE/QTX/nature.inc", kCommentHead);
  root.Write("BASE/QTX/DAY1_.POV", kCommentHead + kSceneCode);
  root.MakeFolder("BASE0160/DAY1_");
  root.MakeFolder("ART/POV");
  std::filesystem::copy_file(FAKE_RENDERER_BINARY, root / "ART/POV/POVRAY.EXE");
  c.lay_out(root, outside);
  std::vector<std::string> before;
  for (const auto& file : c.untouched)
    before.push_back(file == "outside.inc" ? outside.Read(file) : root.Read(file));

  std::vector<std::string> command = {KORVALD_BINARY, "SDAY1_", "E0.1"};
  std::size_t program = 0;  // where KORVALD_BINARY stands in the command
  if (c.needs_unprivileged && geteuid() == 0) {
    // Root passes every permission check: run as nobody, in a tree that
    // nobody may write, but for the read-only file.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path()))
      chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
    chmod(root.path().c_str(), 0755);
    chmod((root / "ART/POV/POVRAY.EXE").c_str(), 0755);
    chmod((root / "BASE/QTX/human.inc").c_str(), 0444);
    command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                     "--clear-groups"});
    program = 4;
  }
  const bool nature_refused =
      std::find(c.untouched.begin(), c.untouched.end(), "BASE/QTX/nature.inc") != c.untouched.end();
  // A refused file stays as it was, so the next run refuses it again, one
  // frame at a time or side by side.
  for (const char* jobs : {"", "--jobs=4"}) {
    std::vector<std::string> this_run = command;
    if (*jobs != '\0') this_run.insert(this_run.begin() + static_cast<long>(program) + 1, jobs);
    // A run that blocks on a FIFO is ended, and fails, instead of hanging the suite.
    const auto run = test_support::Wait(
        test_support::Start(this_run,
                            {{"KORVALD_ROOT", root.path()},
                             {"FAKE_RENDERER_LOG", logs / "renderer.log"},
                             {"FAKE_RENDERER_SIZE", "57618"}},
                            logs / "korvald"),
        logs / "korvald", 30);

    EXPECT_FALSE(run.timed_out) << jobs;
    EXPECT_EQ(test_support::ExitStatus(run), 32) << jobs;
    EXPECT_EQ(run.errors, "korvald: " + c.error + "\n") << jobs;
    EXPECT_FALSE(std::filesystem::exists(logs / "renderer.log")) << jobs;
    if (!nature_refused) {
      EXPECT_EQ(root.Read("BASE/QTX/nature.inc").substr(0, kMark.size()), kMark) << jobs;
    }
    for (std::size_t i = 0; i < c.untouched.size(); ++i) {
      const std::string& file = c.untouched[i];
      EXPECT_EQ(file == "outside.inc" ? outside.Read(file) : root.Read(file), before[i])
          << file << " " << jobs;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RealFolderKinds,
    ::testing::Values(
        RealCase{"Folder",
                 [](const TempFolder& root, const TempFolder&) {
                   root.MakeFolder("BASE/QTX/human.inc");
                 },
                 {}, kFolderLine},
        RealCase{"Fifo",
                 [](const TempFolder& root, const TempFolder&) {
                   ASSERT_EQ(mkfifo((root / "BASE/QTX/human.inc").c_str(), 0644), 0);
                 },
                 {}, kFifoLine},
        RealCase{"SymbolicLinkOutOfTheRoot",
                 [](const TempFolder& root, const TempFolder& outside) {
                   outside.Write("outside.inc", kMacro);
                   ASSERT_EQ(symlink((outside / "outside.inc").c_str(),
                                     (root / "BASE/QTX/human.inc").c_str()),
                             0);
                 },
                 {"outside.inc"}, kLinkLine},
        RealCase{"HardLinkOutOfTheRoot",
                 [](const TempFolder& root, const TempFolder& outside) {
                   // Comment lines only: the head itself would be welcome.
                   outside.Write("outside.inc", kCommentHead);
                   ASSERT_EQ(link((outside / "outside.inc").c_str(),
                                  (root / "BASE/QTX/human.inc").c_str()),
                             0);
                 },
                 {"outside.inc", "BASE/QTX/human.inc"}, kHardLinkLine},
        RealCase{"HeadRefusedInTheMiddleOfTheFile",
                 [](const TempFolder& root, const TempFolder&) {
                   root.Write("BASE/QTX/nature.inc", Sun_Module_With_A_Macro());
                   root.Write("BASE/QTX/human.inc", kCommentHead);
                 },
                 {"BASE/QTX/nature.inc"},
                 "write(C:\\BASE\\QTX\\nature.inc): not written, the head would overwrite "
                 "line 30 \"#macro SunMacro(X)\"; the file needs 1516 bytes of comment lines at "
                 "its start"},
        RealCase{"ReadOnly",
                 [](const TempFolder& root, const TempFolder&) {
                   root.Write("BASE/QTX/human.inc", kCommentHead);
                   chmod((root / "BASE/QTX/human.inc").c_str(), 0444);
                 },
                 {"BASE/QTX/human.inc"}, kReadOnlyLine, true},
        RealCase{"CaseTwins",
                 [](const TempFolder& root, const TempFolder&) {
                   root.Write("BASE/QTX/human.inc", kCommentHead);
                   root.Write("BASE/QTX/day1_.pov", kCommentHead + "// the other one\r\n");
                 },
                 {"BASE/QTX/day1_.pov", "BASE/QTX/DAY1_.POV"}, kTwinsLine}),
    [](const ::testing::TestParamInfo<RealCase>& info) { return std::string(info.param.kind); });

}  // namespace
