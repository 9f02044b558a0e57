// The render record on disk: rows in and out, reading beside a writer, and
// a writer killed at any moment.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "layout/root_layout.h"
#include "record/hash128.h"
#include "record/record_store.h"
#include "support/temp_folder.h"

namespace {

Picture_Row Row(const std::string& scene, int frame, int width = 160, int height = 120) {
  char picture[64];
  std::snprintf(picture, sizeof picture, "C:\\BASE%04d\\%s\\%s%03d.TGA", width, scene.c_str(),
                scene.c_str(), frame);
  Picture_Row row;
  row.Picture = picture;
  row.Width = width;
  row.Height = height;
  row.Scene = scene;
  row.Frame = frame;
  row.Clock = frame / 5.0;
  row.Fingerprint = Hash_Hex(Hash_Bytes("inputs " + std::to_string(frame)));
  row.Picture_Hash = Hash_Hex(Hash_Bytes("picture " + std::to_string(frame)));
  row.Wall_Seconds = 0.7 + frame;
  row.Cpu_Seconds = 0.5 + frame;
  row.Host = "node-1";
  row.Rendered_At = "2026-12-13T09:05:00Z";
  return row;
}

// One statement's single text answer, over a connection of the test's own.
std::string Ask(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* statement = nullptr;
  std::string answer = "(error)";
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW)
    answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return answer;
}

class RecordStore : public ::testing::Test {
 protected:
  Render_Record Open() {
    Record_Open_Result opened = Render_Record::Open(path);
    EXPECT_EQ(opened.error, "");
    return std::move(*opened.record);
  }

  TempFolder folder{"korvald-record"};
  std::string path = folder / "korvald-record.sqlite";
};

TEST(RecordPath, LivesWithTheLogs) {
  EXPECT_EQ(Record_Path("/srv/video"), "/srv/video/LOG/korvald-record.sqlite");
  EXPECT_EQ(Record_Path("/"), "/LOG/korvald-record.sqlite");
}

TEST_F(RecordStore, PutGetAndReplace) {
  {
    Render_Record record = Open();
    for (const Picture_Row& row : {Row("EARTH", 2), Row("EARTH", 0), Row("EARTH", 1, 240, 180), Row("DAY1_", 0)})
      ASSERT_EQ(record.Put(row), "");
    Picture_Row again = Row("EARTH", 2);
    again.Fingerprint = Hash_Hex(Hash_Bytes("edited inputs"));
    again.Wall_Seconds = 9.5;
    again.Host = "node-2";
    ASSERT_EQ(record.Put(again), "");
    EXPECT_EQ(record.Get(again.Picture).row, again);
    EXPECT_EQ(record.Get("C:\\BASE0160\\EARTH\\EARTH007.TGA").row, std::nullopt);
  }
  // Everything is there when the file is opened again.
  Render_Record record = Open();
  Picture_Row again = Row("EARTH", 2);
  again.Fingerprint = Hash_Hex(Hash_Bytes("edited inputs"));
  again.Wall_Seconds = 9.5;
  again.Host = "node-2";
  const Rows_Result rows = record.Scene_Rows("EARTH", 160, 120);
  EXPECT_EQ(rows.error, "");
  EXPECT_EQ(rows.rows, (std::vector<Picture_Row>{Row("EARTH", 0), again}));
  const Times_Result times = record.Scene_Times("EARTH", 160, 120);
  EXPECT_EQ(times.error, "");
  EXPECT_EQ(times.times, (std::vector<Frame_Time>{{0, 0.7, 0.5}, {2, 9.5, 2.5}}));
  EXPECT_EQ(record.Scene_Rows("EARTH", 240, 180).rows, std::vector<Picture_Row>{Row("EARTH", 1, 240, 180)});
  EXPECT_EQ(Ask(path, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(Ask(path, "SELECT count(*) FROM pictures"), "4");
}

TEST_F(RecordStore, RefusesRowsItCannotHoldWhole) {
  Render_Record record = Open();
  struct Bad {
    std::function<void(Picture_Row&)> make;
    std::string error;
  };
  const std::string prefix = "record(" + path + "): row of C:\\BASE0160\\EARTH\\EARTH000.TGA: ";
  const Bad bad[] = {
      {[](Picture_Row& r) { r.Fingerprint = "abc"; }, prefix + "fingerprint is not 32 hex digits"},
      {[](Picture_Row& r) { r.Picture_Hash[0] = 'G'; }, prefix + "picture hash is not 32 hex digits"},
      {[](Picture_Row& r) { r.Width = 0; }, prefix + "size 0x120 out of range"},
      {[](Picture_Row& r) { r.Frame = -1; }, prefix + "negative frame"},
      {[](Picture_Row& r) { r.Host = std::string(1025, 'h'); }, prefix + "a text field is longer than 1024 bytes"},
      {[](Picture_Row& r) { r.Cpu_Seconds = -1; }, prefix + "times must be finite and not negative"},
      {[](Picture_Row& r) { r.Clock = std::numeric_limits<double>::quiet_NaN(); }, prefix + "clock is not a number"},
      {[](Picture_Row& r) { r.Picture.clear(); }, "record(" + path + "): row of : no picture path, or one too long"},
  };
  for (const Bad& b : bad) {
    Picture_Row row = Row("EARTH", 0);
    b.make(row);
    EXPECT_EQ(record.Put(row), b.error);
  }
  EXPECT_EQ(Ask(path, "SELECT count(*) FROM pictures"), "0");
}

// --status must leave a root without a record as it found it.
TEST_F(RecordStore, ReadOnlyOpenMakesNothingAndWritesNothing) {
  const Record_Open_Result absent = Render_Record::Open_Read_Only_If_Present(path);
  EXPECT_EQ(absent.error, "");
  EXPECT_FALSE(absent.record.has_value());
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

  ASSERT_EQ(Open().Put(Row("EARTH", 0)), "");
  Record_Open_Result present = Render_Record::Open_Read_Only_If_Present(path);
  ASSERT_EQ(present.error, "");
  ASSERT_TRUE(present.record.has_value());
  EXPECT_EQ(present.record->Get(Row("EARTH", 0).Picture).row, Row("EARTH", 0));
  EXPECT_EQ(present.record->Put(Row("EARTH", 1)), "record(" + path + "): opened for reading only");
}

TEST_F(RecordStore, OtherFilesAreNoRecord) {
  folder.Write("text.sqlite", std::string(4096, 'x'));
  EXPECT_EQ(Render_Record::Open(folder / "text.sqlite").error,
            "record(" + (folder / "text.sqlite") + "): file is not a database");
  sqlite3* db = nullptr;
  sqlite3_open((folder / "other.sqlite").c_str(), &db);
  sqlite3_exec(db, "PRAGMA application_id = 7; CREATE TABLE pictures (x)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  for (const auto& open : {Render_Record::Open, Render_Record::Open_Read_Only_If_Present})
    EXPECT_EQ(open(folder / "other.sqlite").error,
              "record(" + (folder / "other.sqlite") + "): not a KORVALD render record");
}

// A status report reads while a run is in the middle of writing: WAL lets
// readers go on past a writer's exclusive lock.
TEST_F(RecordStore, ReaderGoesOnWhileAWriterHoldsItsTransaction) {
  ASSERT_EQ(Open().Put(Row("EARTH", 0)), "");
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE; UPDATE pictures SET host = 'half'", nullptr, nullptr, nullptr),
            SQLITE_OK);

  Record_Open_Result reader = Render_Record::Open_Read_Only_If_Present(path);
  ASSERT_EQ(reader.error, "");
  const Row_Result row = reader.record->Get(Row("EARTH", 0).Picture);
  EXPECT_EQ(row.error, "");
  EXPECT_EQ(row.row, Row("EARTH", 0));
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
}

// The row the child writes as its `count`-th: 40 pictures rewritten over
// and over, every field of a row made from the same (picture, round).
Picture_Row Kill_Row(int count) {
  const int frame = count % 40, round = count / 40;
  Picture_Row row = Row("KILL_", frame);
  row.Fingerprint = Hash_Hex(Hash_Bytes("inputs " + std::to_string(count)));
  row.Picture_Hash = Hash_Hex(Hash_Bytes("picture " + std::to_string(count)));
  row.Wall_Seconds = round;
  row.Cpu_Seconds = round;
  row.Host = "round " + std::to_string(round);
  return row;
}

// A writer killed with SIGKILL once it has told of `committed` rows, at
// whatever point of its loop it has reached by then (nearly all of its time
// goes into writing), leaves a database that opens,
// passes its integrity check, holds every row it committed and no half row.
TEST_F(RecordStore, WriterKilledAtAnyMomentLeavesAWholeDatabase) {
  for (const int committed : {0, 1, 3, 17, 40, 41, 150, 400}) {
    SCOPED_TRACE(committed);
    std::filesystem::remove_all(folder.path());
    std::filesystem::create_directories(folder.path());
    int done[2];
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(done[0]);
      Record_Open_Result opened = Render_Record::Open(path);
      if (!opened.record) _exit(2);
      for (int count = 0; count < 1000000; ++count) {
        if (!opened.record->Put(Kill_Row(count)).empty()) _exit(3);
        if (write(done[1], "+", 1) != 1) _exit(4);
      }
      _exit(5);
    }
    close(done[1]);
    // Kill it as soon as it has told of `committed` rows; with 0, most
    // likely while it opens and makes the file.
    int told = 0;
    char byte;
    while (told < committed && read(done[0], &byte, 1) == 1) ++told;
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(done[0]);
    ASSERT_EQ(told, committed);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);

    if (committed == 0 && !std::filesystem::exists(path)) continue;  // killed before it made one
    {
      Record_Open_Result reader = Render_Record::Open_Read_Only_If_Present(path);
      EXPECT_EQ(reader.error, "");
    }
    Render_Record record = Open();
    EXPECT_EQ(Ask(path, "PRAGMA integrity_check"), "ok");
    const Rows_Result rows = record.Scene_Rows("KILL_", 160, 120);
    ASSERT_EQ(rows.error, "");
    // Each row is one whole write, and none that the child told of is lost:
    // a picture holds its last write told of, or a later one.
    EXPECT_GE(rows.rows.size(), static_cast<std::size_t>(std::min(40, committed)));
    for (const Picture_Row& row : rows.rows) {
      const int count = static_cast<int>(row.Wall_Seconds) * 40 + row.Frame;
      EXPECT_EQ(row, Kill_Row(count));
      if (row.Frame < committed) {
        const int last_told = row.Frame + 40 * ((committed - 1 - row.Frame) / 40);
        EXPECT_GE(count, last_told);
      }
    }
  }
}

// Rows held to be committed together reach the record with the commit; a
// writer killed while it holds rows loses them, and only them.
TEST_F(RecordStore, HeldRowsArriveTogetherOrNotAtAll) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    Record_Open_Result opened = Render_Record::Open(path);
    if (!opened.record) _exit(2);
    Render_Record& record = *opened.record;
    if (!record.Put(Row("EARTH", 0)).empty()) _exit(3);
    if (!record.Hold_Rows().empty() || !record.Put(Row("EARTH", 1)).empty() ||
        !record.Put(Row("EARTH", 2)).empty() || !record.Commit_Rows().empty())
      _exit(4);
    if (!record.Hold_Rows().empty() || !record.Put(Row("EARTH", 3)).empty() ||
        !record.Put(Row("EARTH", 4)).empty())
      _exit(5);
    if (write(ready[1], "+", 1) != 1) _exit(6);
    pause();
    _exit(7);
  }
  close(ready[1]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  // A reader sees what was committed while the writer holds more.
  {
    Record_Open_Result reader = Render_Record::Open_Read_Only_If_Present(path);
    ASSERT_TRUE(reader.record) << reader.error;
    EXPECT_EQ(reader.record->Scene_Rows("EARTH", 160, 120).rows.size(), 3u);
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);

  {
    Render_Record record = Open();
    EXPECT_EQ(Ask(path, "PRAGMA integrity_check"), "ok");
    const Rows_Result rows = record.Scene_Rows("EARTH", 160, 120);
    ASSERT_EQ(rows.error, "");
    EXPECT_EQ(rows.rows, (std::vector<Picture_Row>{Row("EARTH", 0), Row("EARTH", 1), Row("EARTH", 2)}));
    // Held and closed without a commit: closing commits.
    ASSERT_EQ(record.Hold_Rows(), "");
    ASSERT_EQ(record.Put(Row("EARTH", 5)), "");
  }
  EXPECT_EQ(Open().Scene_Rows("EARTH", 160, 120).rows.size(), 4u);
}

}  // namespace
