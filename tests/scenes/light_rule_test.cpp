// The light (the sun and sky colours and the ambient) is carried from STRUC's
// frames into the scenes behind it. A run that finds some of STRUC's
// pictures complete must still light those scenes as an uninterrupted run
// does, without opening a file for a complete frame; a frame that the second
// pass comes back to runs nothing at all.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/run_korvald.h"
#include "varfiles/writer_fixture.h"

namespace {

const std::vector<std::string> kScenes = {"STRUC", "ZAVIE", "ZASYM", "TEST_", "_HUMA", "_ZAVE"};
const std::vector<std::string> kVariableFiles = {"nature.inc", "human.inc", "ground.inc",
                                                 "ZAVE.inc",   "HUMAN.POV", "STRUC.POV",
                                                 "ZAVIE.POV"};
// STRUC's light changes between seconds 5.5 and 7; at 5 frames a second its
// frames are 0 to 34.
constexpr int kStrucFrames = 35;

struct Run_Record {
  // nature.inc as the renderer found it, by picture.
  std::map<std::string, std::string> nature;
  std::vector<std::string> pictures;  // rendered, in order
  std::vector<std::string> opened;    // every file the run opened, in order
  std::size_t opened_by_struc = 0;    // how many of them STRUC's frames opened
};

// Runs the program over a fresh project whose STRUC pictures `complete`
// names are there already.
Run_Record Run_Project(const std::vector<std::string>& arguments,
               const std::function<bool(int)>& complete) {
  FakeHost host;
  host.AddProject(kScenes);
  host.AddTargets(160, kScenes);
  for (const auto& name : kVariableFiles)
    host.AddFile("C:\\BASE\\QTX\\" + name, Old_Body(name));
  for (int frame = 0; frame < kStrucFrames; ++frame)
    if (complete(frame)) host.AddFile(Picture_Path(160, "STRUC", frame), std::string(57618, 'p'));
  Run_Record record;
  host.on_spawn = [&](const FakeHost::Spawn& spawn) {
    const std::string picture = spawn.arguments.at(3).substr(2);
    record.nature[picture] = host.Content("C:\\BASE\\QTX\\nature.inc");
    if (picture.find("\\STRUC\\") != std::string::npos) record.opened_by_struc = host.opened.size();
  };
  EXPECT_EQ(Run_Korvald(arguments), 0);
  record.pictures = Rendered_Pictures(host);
  record.opened = host.opened;
  return record;
}

bool Behind_Struc(const std::string& picture) {
  return picture.find("\\STRUC\\") == std::string::npos;
}

TEST(LightRule, CompleteStrucFramesLightLaterScenesAsAnUninterruptedRun) {
  const Run_Record uninterrupted = Run_Project({"korvald", "E7"}, [](int) { return false; });
  ASSERT_EQ(uninterrupted.pictures.size(), 35u + 35 + 35 + 35 + 5 + 5);

  struct Case {
    const char* what;
    std::function<bool(int)> complete;
  } cases[] = {
      {"every STRUC picture", [](int) { return true; }},
      {"STRUC's in-between pictures", [](int frame) { return frame % 5 != 0; }},
      {"all STRUC pictures but the first", [](int frame) { return frame > 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Run_Record resumed = Run_Project({"korvald", "E7"}, c.complete);

    std::vector<std::string> expected_pictures;
    for (const auto& picture : uninterrupted.pictures) {
      const std::string number = picture.substr(picture.size() - 7, 3);
      if (Behind_Struc(picture) || !c.complete(std::stoi(number)))
        expected_pictures.push_back(picture);
    }
    ASSERT_EQ(resumed.pictures, expected_pictures);
    for (const auto& picture : resumed.pictures)
      EXPECT_EQ(resumed.nature.at(picture), uninterrupted.nature.at(picture)) << picture;
  }

  // Complete frames open nothing: with all of STRUC done, the run opens
  // exactly what the uninterrupted run opened behind STRUC.
  const Run_Record struc_done = Run_Project({"korvald", "E7"}, [](int) { return true; });
  const std::vector<std::string> behind_struc(
      uninterrupted.opened.begin() + static_cast<long>(uninterrupted.opened_by_struc),
      uninterrupted.opened.end());
  EXPECT_EQ(struc_done.opened, behind_struc);
}

// B5.6: the whole-second pass renders 5.6 and 6.6; the second pass comes
// back to both and renders 5.8, 6.2 and 6.4 between them. The light behind
// STRUC is that of 6.4, the last frame whose script ran; had the revisit of
// 6.6 run its script, it would be 6.6's.
TEST(LightRule, RevisitedFramesRunNothing) {
  const Run_Record run = Run_Project({"korvald", "B5.6", "E6.7", "SSTRUC"}, [](int) { return false; });
  const std::vector<std::string> struc = {
      Picture_Path(160, "STRUC", 28), Picture_Path(160, "STRUC", 33),
      Picture_Path(160, "STRUC", 29), Picture_Path(160, "STRUC", 31),
      Picture_Path(160, "STRUC", 32)};
  ASSERT_EQ(run.pictures, struc);
  // Five frames, four files each: the revisits opened nothing.
  EXPECT_EQ(run.opened.size(), 20u);

  const Run_Record behind = Run_Project({"korvald", "B5.6", "E6.7"}, [](int) { return false; });
  ASSERT_EQ(behind.pictures.size(), 5u * 4);  // _HUMA and _ZAVE end before 5.6
  const std::string zavie = Picture_Path(160, "ZAVIE", 28);
  const std::string nature = behind.nature.at(zavie);
  const std::string header_end = "// ************************************************************\r\n";
  const std::size_t blocks = nature.rfind(header_end) + header_end.size();
  const std::string expected = Nature_Blocks({" 180.00000", "  -0.00000", {"1.000", "0.940", "0.880"},
                                              {"0.480", "0.480", "0.480"}, "   0.04000",
                                              "   0.00000", "   0.00000", "   0.00000"});
  EXPECT_EQ(nature.substr(blocks, expected.size()), expected);
}

}  // namespace
