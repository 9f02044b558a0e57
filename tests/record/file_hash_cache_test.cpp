// File hashes: the same as hashing the bytes, and read again exactly when
// stat says the file may have changed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

#include "record/file_hash_cache.h"
#include "support/temp_folder.h"

namespace {

// Sets a file's modification time to an hour ago plus `nanoseconds`, long
// enough before any read for its hash to be kept.
void Age(const std::string& path, long nanoseconds = 0) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[0].tv_nsec = nanoseconds;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(Hash128, HexIsHighHalfFirst) {
  EXPECT_EQ(Hash_Hex({0x0123456789abcdefULL, 0x00000000000000ffULL}), "0123456789abcdef00000000000000ff");
  EXPECT_TRUE(Is_Hash_Hex("0123456789abcdef00000000000000ff"));
  EXPECT_FALSE(Is_Hash_Hex("0123456789ABCDEF00000000000000ff"));
  EXPECT_FALSE(Is_Hash_Hex("0123456789abcdef00000000000000f"));
  EXPECT_NE(Hash_Bytes("a"), Hash_Bytes("b"));
}

TEST(FileHashCache, ReadsAFileAgainOnlyWhenStatSaysItChanged) {
  TempFolder folder("korvald-hash");
  const std::string path = folder / "big.inc";
  folder.Write("big.inc", std::string(300000, 'x') + "#include \"b.inc\"");
  Age(path);
  File_Hash_Cache cache;

  const File_Includes_Result first = cache.Hash_And_Includes(path);
  EXPECT_EQ(first.error, "");
  EXPECT_EQ(first.Hash, Hash_Bytes(folder.Read("big.inc")));
  EXPECT_EQ(first.Includes.Names, std::vector<std::string>{"b.inc"});
  EXPECT_EQ(cache.Hash(path).Hash, first.Hash);
  EXPECT_EQ(cache.Hash_And_Includes(path).Hash, first.Hash);
  EXPECT_EQ(cache.Reads(), 1u);

  struct Step {
    const char* what;
    std::function<void()> make;
    std::string content;
  };
  const std::string same_size = std::string(300000, 'y') + "#include \"b.inc\"";
  const Step steps[] = {
      {"other bytes, same size, other time", [&] { folder.Write("big.inc", same_size); Age(path, 1); }, same_size},
      {"another size", [&] { folder.Write("big.inc", "short"); Age(path); }, "short"},
      {"another file renamed over it, same size and time",
       [&] {
         folder.Write("new.inc", "shorT");
         Age(folder / "new.inc");
         ASSERT_EQ(std::rename((folder / "new.inc").c_str(), path.c_str()), 0);
       },
       "shorT"},
  };
  std::uint64_t reads = cache.Reads();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.make();
    EXPECT_EQ(cache.Hash(path).Hash, Hash_Bytes(step.content));
    EXPECT_EQ(cache.Reads(), ++reads);
    EXPECT_EQ(cache.Hash(path).Hash, Hash_Bytes(step.content));
    EXPECT_EQ(cache.Reads(), reads);
  }
}

// A file changed a moment ago may change again within the same timestamp
// without changing its size: it is read every time until it has aged.
TEST(FileHashCache, RecentlyChangedFileIsNotTrusted) {
  TempFolder folder("korvald-hash");
  folder.Write("new.inc", "fresh");
  File_Hash_Cache cache;
  cache.Hash(folder / "new.inc");
  cache.Hash(folder / "new.inc");
  EXPECT_EQ(cache.Reads(), 2u);
}

TEST(FileHashCache, ErrorsNameTheCallAndThePath) {
  TempFolder folder("korvald-hash");
  File_Hash_Cache cache;
  EXPECT_EQ(cache.Hash(folder / "none.inc").error, "stat(" + (folder / "none.inc") + "): No such file or directory");
  folder.MakeFolder("dir.inc");
  EXPECT_EQ(cache.Hash(folder / "dir.inc").error, "open(" + (folder / "dir.inc") + "): not an ordinary file");
}

}  // namespace
