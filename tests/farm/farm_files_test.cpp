// The files between korvald and its array tasks: manifests and status files
// survive any path or option, broken ones are refused, and the small
// readings the farm makes of its environment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "farm/farm_files.h"
#include "layout/root_layout.h"

namespace {

using namespace korvald_farm;

ManifestFrame Awkward_Frame() {
  ManifestFrame frame;
  frame.task = 3;
  frame.frame = 17;
  frame.picture = "C:\\BASE0160\\EARTH\\EARTH017.TGA";
  frame.picture_file = "/srv/a b/BASE0160/EARTH/EARTH017.TGA";
  frame.expected_size = 57618;
  frame.snapshot = "/srv/a b/SNAPSHOTS/17";
  frame.log = "/srv/a b/LOG/farm/BASE0160/EARTH/EARTH017.log";
  frame.program = "/srv/a b/ART/POV/POVRAY.EXE";
  // Fields that would break a line- or blank-separated format.
  frame.options = "+W160 +H120\n12:x";
  frame.arguments = {" ", "", "-k00003.400", "+O3:\n\\"};
  return frame;
}

TEST(FarmManifest, ReadsBackWhatWasWritten) {
  ManifestFrame replacing = Awkward_Frame();
  replacing.replaces = "2049:1234:57618:1797155097.123456789";
  const Manifest manifest{"/srv/a b", "korvald-0123456789abcdef",
                          {Awkward_Frame(), ManifestFrame{}, replacing},
                          "4711-1718000000.000000001-0123456789abcdef"};
  const ManifestResult read = ParseManifest(FormatManifest(manifest));
  EXPECT_EQ(read.error, "");
  EXPECT_EQ(read.manifest, manifest);
}

TEST(FarmManifest, WritesEveryFieldWithItsLength) {
  ManifestFrame frame;
  frame.task = 1;
  frame.frame = 2;
  frame.picture = "C:\\P.TGA";
  frame.options = "+W1 +H1";
  frame.arguments = {" ", "-k1"};
  EXPECT_EQ(FormatManifest({"/r", "j", {frame}, "run\n1"}),
            "23:korvald-farm-manifest 22:/r1:j5:run\n1\n"
            "1:11:28:C:\\P.TGA0:2:-10:0:0:7:+W1 +H10:1: 3:-k1\n");
}

TEST(FarmManifest, RefusesBrokenText) {
  const std::string header = "23:korvald-farm-manifest 22:/r1:j1:r\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "not a korvald farm manifest"},
      {"3:abc\n", "not a korvald farm manifest"},
      {"23:korvald-farm-manifest 2\n", "not a korvald farm manifest"},
      // The version before runs had identities: its tasks could render on
      // another run's snapshots.
      {"23:korvald-farm-manifest 12:/r1:j\n", "not a korvald farm manifest"},
      {header + "1:1", "the last record has no end of line"},
      {header + "x:1\n", "broken field at byte 37"},
      {header + "9:1\n", "field at byte 39 runs past the end"},
      // Fewer fields than a frame has, and a task that is no number.
      {header + "1:11:2\n", "record 1 is no frame"},
      {header + "1:x1:28:C:\\P.TGA0:2:-10:0:0:7:+W1 +H11: \n", "record 1 is no frame"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(ParseManifest(text).error, error) << text;
}

TEST(FarmStatus, ReadsBackEveryKindOfEndAndRefusesOthers) {
  const std::vector<FrameEnd> ends = {{0, "exited", 0}, {5, "exited", 1}, {6, "signalled", 9},
                                      {7, "not-started", 2}, {8, "exited", 0}};
  const StatusResult read = ParseStatus(FormatStatus(ends));
  EXPECT_EQ(read.error, "");
  EXPECT_EQ(read.ends, ends);
  EXPECT_EQ(FormatStatus({{4, "exited", 0}}), "21:korvald-farm-status 2\n1:46:exited1:00:1:01:01:0\n");
  EXPECT_EQ(ParseStatus("").error, "not a korvald farm status");
  EXPECT_EQ(ParseStatus("21:korvald-farm-status 1\n1:44:gone1:0\n").error, "record 1 is no frame's end");
  EXPECT_EQ(ParseStatus("21:korvald-farm-status 1\n1:46:exited1:02:-1\n").error, "record 1 is no frame's end");
  EXPECT_EQ(ParseStatus("21:korvald-farm-status 1\n1:46:exited1:01:51:5\n").error, "record 1 is no frame's end");
  // A task cut off while writing leaves no status at all, never half a one.
  EXPECT_EQ(ParseStatus("21:korvald-farm-status 1\n1:46:exi").error, "field at byte 30 runs past the end");
}

// The node a task ran on is in its status, and only as a name that can
// stand in a file name (its log's).
TEST(FarmStatus, NamesTheNodeTheTaskRanOn) {
  EXPECT_EQ(FormatStatus({{4, "exited", 0}}, "node-07.rack2"),
            "21:korvald-farm-status 213:node-07.rack2\n1:46:exited1:00:1:01:01:0\n");
  const StatusResult read = ParseStatus(FormatStatus({{4, "exited", 0}}, "n3"));
  EXPECT_EQ(read.error, "");
  EXPECT_EQ(read.node, "n3");
  EXPECT_EQ(read.ends, (std::vector<FrameEnd>{{4, "exited", 0}}));
  EXPECT_EQ(ParseStatus(FormatStatus({{4, "exited", 0}})).node, "");
  for (const std::string& node : std::vector<std::string>{"../x", "-n", ".n", "n 1", "n/1", std::string(65, 'n')}) {
    EXPECT_FALSE(IsNodeName(node)) << node;
    EXPECT_EQ(ParseStatus(FormatStatus({{4, "exited", 0}}, node)).error, "no node name in the status") << node;
  }
  EXPECT_TRUE(IsNodeName(std::string(64, 'n')));
  EXPECT_EQ(ParseStatus("21:korvald-farm-status 22:n12:n2\n").error, "not a korvald farm status");
}

// What a task measured of each frame comes back whole; a status of the
// first version, without it, is still read; a figure that is no count of
// microseconds, or a host name longer than any, is refused.
TEST(FarmStatus, CarriesHostAndTimesAndReadsTheFirstVersion) {
  const std::vector<FrameEnd> ends = {{3, "exited", 0, "node-7.render", 680512, 81234, 1797155097},
                                      {4, "exited", 0}};
  const StatusResult read = ParseStatus(FormatStatus(ends));
  EXPECT_EQ(read.error, "");
  EXPECT_EQ(read.ends, ends);
  const StatusResult first = ParseStatus("21:korvald-farm-status 1\n1:46:exited1:0\n1:59:signalled1:9\n");
  EXPECT_EQ(first.error, "");
  EXPECT_EQ(first.ends, (std::vector<FrameEnd>{{4, "exited", 0}, {5, "signalled", 9}}));
  const std::string header = "21:korvald-farm-status 2\n";
  const std::vector<std::string> refused = {
      header + "1:46:exited1:01:h2:-11:01:0\n",
      header + "1:46:exited1:01:h1:01:x1:0\n",
      header + "1:46:exited1:01:h1:01:020:" + std::string(20, '9') + "1:0\n",
      header + "1:46:exited1:0256:" + std::string(256, 'h') + "1:01:01:0\n",
      // A first-version record under the second version's heading.
      header + "1:46:exited1:0\n",
  };
  for (const std::string& text : refused) EXPECT_EQ(ParseStatus(text).error, "record 1 is no frame's end") << text;
}

TEST(FarmPaths, LogsAndStatusesStayUnderTheFarmLogFolder) {
  EXPECT_EQ(Farm_Frame_Log_Path("/srv/root", "C:\\BASE0160\\EARTH\\EARTH000.TGA"),
            "/srv/root/LOG/farm/BASE0160/EARTH/EARTH000.log");
  EXPECT_EQ(Farm_Frame_Log_Path("/srv/root/", "C:\\BASE.X\\NAME"), "/srv/root/LOG/farm/BASE.X/NAME.log");
  EXPECT_EQ(TaskStatusPath("/srv/root", "korvald-ab", 123, 4), "/srv/root/LOG/farm/korvald-ab-123_4.status");
  EXPECT_EQ(TaskLogPath("/srv/root", "korvald-ab", 123, 4, "n2"), "/srv/root/LOG/farm/korvald-ab-123_4-n2.log");
}

TEST(FarmSettings, ChunkFromItsText) {
  const std::vector<std::pair<const char*, int>> chunks = {
      {nullptr, kAutoChunk}, {"", kAutoChunk}, {"auto", kAutoChunk}, {"1", 1}, {"1000", 1000},
      {"0", -1}, {"1001", -1}, {"-2", -1}, {"4x", -1}, {" 4", -1}, {"AUTO", -1},
      {"99999999999999999999", -1}};
  for (const auto& [text, chunk] : chunks)
    EXPECT_EQ(ChunkFromEnvironment(text), chunk) << (text ? text : "(unset)");
}

}  // namespace
