// The render record: one row per picture, saying what it was made from (its
// fingerprint) and what making it cost. An SQLite database in the root
// (Record_Path), in WAL mode so that a status report reads while a run
// writes.
//
// Durability: every row is a transaction of its own, committed with
// synchronous=NORMAL, unless rows are held to be committed together
// (Hold_Rows). A process killed at any moment, however, loses no
// committed row and leaves no half row; the database opens and passes its
// integrity check. A power loss or a kernel crash may lose the rows
// committed since the last checkpoint of the write-ahead log (at most about
// 1000 pages of it), never the database's consistency: those pictures then
// count as made from unknown inputs, as if never recorded. A writer does not
// checkpoint when it closes: the log stays beside the database until a
// later writer's grows to about 1000 pages.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

struct Picture_Row {
  std::string Picture;       // DOS path, the key
  int Width = 0;             // the preset's size
  int Height = 0;
  std::string Scene;         // short name
  int Frame = 0;
  double Clock = 0;          // the renderer's -k value
  std::string Fingerprint;   // 32 hex digits (Hash_Hex)
  std::string Picture_Hash;  // 32 hex digits: XXH3-128 of the picture's bytes
  double Wall_Seconds = 0;
  double Cpu_Seconds = 0;
  std::string Host;          // where it was rendered
  std::string Rendered_At;   // UTC, ISO 8601: "2026-12-13T09:05:00Z"
  bool operator==(const Picture_Row&) const = default;
};

struct Frame_Time {
  int Frame = 0;
  double Wall_Seconds = 0;
  double Cpu_Seconds = 0;
  bool operator==(const Frame_Time&) const = default;
};

// The longest text a field may hold; longer ones are refused, not cut.
inline constexpr std::size_t Max_Record_Text = 1024;

struct Row_Result {
  std::optional<Picture_Row> row;  // empty when the picture has no row
  std::string error;
};

struct Rows_Result {
  std::vector<Picture_Row> rows;
  std::string error;
};

struct Times_Result {
  std::vector<Frame_Time> times;
  std::string error;
};

// Errors are values: "record(path): reason".
struct Record_Open_Result;

class Render_Record {
 public:
  // Opens the record for writing, creating the file (not its folder) when
  // it is missing.
  static Record_Open_Result Open(const std::string& path);
  // Opens an existing record for reading only. A missing file is no error:
  // the result holds no record, and none is made.
  static Record_Open_Result Open_Read_Only_If_Present(const std::string& path);

  Render_Record(Render_Record&& other) noexcept;
  Render_Record& operator=(Render_Record&& other) noexcept;
  Render_Record(const Render_Record&) = delete;
  Render_Record& operator=(const Render_Record&) = delete;
  ~Render_Record();

  // Writes the picture's row, replacing the one it had. "" or the error.
  std::string Put(const Picture_Row& row);
  // The rows put from Hold_Rows until Commit_Rows are committed together,
  // in one transaction, which costs much less than one each when many
  // pictures end at once; a process killed in between loses all of them,
  // never part of one. Closing the record commits them. "" or the error.
  std::string Hold_Rows();
  std::string Commit_Rows();
  bool Holding_Rows() const { return holding_; }
  Row_Result Get(std::string_view picture);
  // The rows of one scene at one size, by frame.
  Rows_Result Scene_Rows(std::string_view scene, int width, int height);
  // The time each recorded frame of one scene at one size took, by frame.
  Times_Result Scene_Times(std::string_view scene, int width, int height);

 private:
  Render_Record(sqlite3* db, std::string path);
  std::string Failure(const std::string& what) const;
  template <typename Take>
  std::string Step_Scene(sqlite3_stmt* statement, std::string_view scene, int width, int height,
                         Take take);
  std::string Prepare_Reads();
  void Close();

  sqlite3* db_ = nullptr;
  std::string path_;
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* scene_rows_ = nullptr;
  sqlite3_stmt* scene_times_ = nullptr;
  bool holding_ = false;
};

struct Record_Open_Result {
  std::optional<Render_Record> record;  // empty on error, or when absent
  std::string error;
};

// "YYYY-MM-DDThh:mm:ssZ" of a time in seconds since the epoch.
std::string Utc_Iso8601(long long seconds_since_epoch);
