// The catalogue's variable files against what the scripts really open. A
// file that a script opens and no scene declares would be linked, not
// copied, into every snapshot: a frame rendered side by side would read the
// values of frames computed after it.
#include <gtest/gtest.h>

#include <strings.h>

#include <cstring>
#include <set>
#include <string>

#include "scenes/scene_catalogue.h"
#include "support/project_layout.h"
#include "varfiles/variable_file.h"
#include "varfiles/write_switch.h"
#include "varfiles/writer_fixture.h"

namespace {

using Names = std::set<std::string>;

class SceneCatalogue : public ProjectFolderTest {
 protected:
  void SetUp() override {
    ProjectFolderTest::SetUp();
    Set_Variable_File_Writes(true);
    for (const char* name : Variable_File_Names)
      AddFile(name, test_support::Reserved_Head + test_support::Tail);
  }
  void TearDown() override { Close_Variable_File(); }

  // The names the script passed to Start_with_File for one frame.
  Names Opened_By(const Scene_Descriptor& scene, double second) {
    host.opened.clear();
    scene.Script(second);
    Close_Variable_File();
    Names names;
    const std::string folder = "C:\\BASE\\QTX\\";
    for (const std::string& path : host.opened)
      names.insert(path.rfind(folder, 0) == 0 ? path.substr(folder.size()) : "outside: " + path);
    return names;
  }
};

// Every frame of the densest preset (25 a second) over the whole span, so
// that a file opened only in part of a scene counts too.
TEST_F(SceneCatalogue, EveryScriptOpensExactlyTheFilesItsSceneDeclares) {
  for (const Scene_Descriptor& scene : Scene_Catalogue) {
    SCOPED_TRACE(scene.Short_Name);
    const Names declared(scene.Files().begin(), scene.Files().end());
    EXPECT_EQ(declared.size(), scene.Files().size()) << "a file declared twice";
    for (int frame = 0; scene.Second_Start + frame / 25.0 < scene.Second_End; ++frame) {
      const double second = scene.Second_Start + frame / 25.0;
      const Names opened = Opened_By(scene, second);
      EXPECT_EQ(opened, declared) << "at second " << second;
      if (opened != declared) break;  // one frame tells it for the scene
    }
  }
}

// Snapshots copy a file by its name without regard to case: the list holds
// every declared file, each once, and nothing else.
TEST_F(SceneCatalogue, VariableFileNamesHoldEveryDeclaredFileOnce) {
  const auto count_in_list = [](const char* name) {
    int count = 0;
    for (const char* listed : Variable_File_Names) count += strcasecmp(listed, name) == 0;
    return count;
  };
  for (const Scene_Descriptor& scene : Scene_Catalogue)
    for (const char* name : scene.Files()) EXPECT_EQ(count_in_list(name), 1) << name;
  for (const char* listed : Variable_File_Names) {
    bool declared = false;
    for (const Scene_Descriptor& scene : Scene_Catalogue)
      for (const char* name : scene.Files()) declared = declared || std::strcmp(name, listed) == 0;
    EXPECT_TRUE(declared) << listed;
  }
}

}  // namespace
