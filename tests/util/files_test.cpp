// Whole files and folders, with their failures as messages.
#include "util/files.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace {

using korvald_util::MakeFolders;
using korvald_util::MakeFoldersFor;
using korvald_util::ReadFile;
using korvald_util::WriteFile;

bool IsFolder(const std::string& path) { return std::filesystem::is_directory(path); }

TEST(Files, WriteThenReadGivesTheSameBytes) {
  TempFolder folder;
  // Longer than one read, with NUL bytes.
  std::string bytes(200000, 'a');
  bytes[7] = '\0';
  bytes.back() = '\n';
  ASSERT_TRUE(WriteFile(folder / "file", bytes).ok());
  EXPECT_EQ(*ReadFile(folder / "file").value, bytes);

  // Written again shorter, with the data on disk: nothing of the old stays.
  const auto rewritten = WriteFile(folder / "file", "short", korvald_util::Sync::ToDisk);
  EXPECT_TRUE(rewritten.ok()) << rewritten.error;
  EXPECT_EQ(*ReadFile(folder / "file").value, "short");
  ASSERT_TRUE(WriteFile(folder / "empty", "").ok());
  EXPECT_EQ(*ReadFile(folder / "empty").value, "");
}

TEST(Files, FailuresSayTheCallThePathAndWhy) {
  TempFolder folder;
  folder.MakeFolder("sub");
  const auto missing = ReadFile(folder / "missing");
  const auto read_folder = ReadFile(folder / "sub");
  const auto no_folder = WriteFile(folder / "missing/file", "x");
  const auto full = WriteFile("/dev/full", "x");
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.error, "open(" + folder / "missing" + "): No such file or directory");
  EXPECT_FALSE(read_folder.ok());
  EXPECT_EQ(read_folder.error, "read(" + folder / "sub" + "): Is a directory");
  EXPECT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error, "open(" + folder / "missing/file" + "): No such file or directory");
  EXPECT_FALSE(full.ok());
  EXPECT_EQ(full.error, "write(/dev/full): No space left on device");
}

TEST(Files, MakeFoldersMakesWhatIsMissingAndKeepsWhatIsThere) {
  TempFolder folder;
  folder.Write("old/kept", "kept");
  for (const char* made : {"a/b/c", "old/d", "e//f/", "old"})
    EXPECT_TRUE(MakeFolders(folder / made).ok()) << made;
  for (const char* there : {"a/b/c", "old/d", "e/f"}) EXPECT_TRUE(IsFolder(folder / there)) << there;
  EXPECT_EQ(folder.Read("old/kept"), "kept");

  EXPECT_TRUE(MakeFoldersFor(folder / "g/h/file.log").ok());
  EXPECT_TRUE(IsFolder(folder / "g/h"));
  EXPECT_FALSE(std::filesystem::exists(folder / "g/h/file.log"));
  EXPECT_TRUE(MakeFoldersFor("file-in-the-working-folder").ok());
}

TEST(Files, MakeFoldersStopsAtAFileInTheWay) {
  TempFolder folder;
  folder.Write("file", "");
  const std::vector<std::pair<korvald_util::Result<void>, std::string>> cases = {
      {MakeFolders(folder / "file"), "mkdir(" + folder / "file" + "): File exists"},
      {MakeFolders(folder / "file/sub"), "mkdir(" + folder / "file" + "): File exists"},
      {MakeFoldersFor(folder / "file/sub/x.log"), "mkdir(" + folder / "file" + "): File exists"},
  };
  for (const auto& [result, error] : cases) {
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error, error);
  }
}

}  // namespace
