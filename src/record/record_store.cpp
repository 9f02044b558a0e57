#include "record/record_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <utility>

#include "record/hash128.h"

namespace {

// "KRVD": tells a record from any other SQLite file.
constexpr int Application_Id = 0x4B525644;
constexpr int Schema_Version = 1;
// A status report may wait this long for a writer's checkpoint, and a run
// for a report that holds a read lock at the wrong moment.
constexpr int Busy_Timeout_Ms = 10000;

const char Schema[] =
    "CREATE TABLE pictures ("
    " picture TEXT NOT NULL PRIMARY KEY CHECK (length(picture) BETWEEN 1 AND 1024),"
    " width INTEGER NOT NULL CHECK (width BETWEEN 1 AND 65535),"
    " height INTEGER NOT NULL CHECK (height BETWEEN 1 AND 65535),"
    " scene TEXT NOT NULL CHECK (length(scene) <= 1024),"
    " frame INTEGER NOT NULL CHECK (frame BETWEEN 0 AND 2147483647),"
    " clock REAL NOT NULL,"
    " fingerprint TEXT NOT NULL CHECK (length(fingerprint) = 32),"
    " picture_hash TEXT NOT NULL CHECK (length(picture_hash) = 32),"
    " wall_seconds REAL NOT NULL CHECK (wall_seconds >= 0),"
    " cpu_seconds REAL NOT NULL CHECK (cpu_seconds >= 0),"
    " host TEXT NOT NULL CHECK (length(host) <= 1024),"
    " rendered_at TEXT NOT NULL CHECK (length(rendered_at) <= 1024)"
    ") STRICT, WITHOUT ROWID;"
    "CREATE INDEX pictures_by_scene ON pictures (scene, width, height, frame);";

const char Columns[] =
    "picture, width, height, scene, frame, clock, fingerprint, picture_hash,"
    " wall_seconds, cpu_seconds, host, rendered_at";

std::string Sqlite_Reason(sqlite3* db, int code) {
  return db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
}

// Runs a statement that returns at most one integer; -1 when it returns none.
int Query_Int(sqlite3* db, const char* sql, std::string* error) {
  sqlite3_stmt* statement = nullptr;
  int code = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  long long value = -1;
  if (code == SQLITE_OK) {
    code = sqlite3_step(statement);
    if (code == SQLITE_ROW) value = sqlite3_column_int64(statement, 0);
    if (code == SQLITE_ROW || code == SQLITE_DONE) code = SQLITE_OK;
  }
  if (code != SQLITE_OK) *error = Sqlite_Reason(db, code);
  sqlite3_finalize(statement);
  return static_cast<int>(value);
}

std::string Query_Text(sqlite3* db, const char* sql, std::string* error) {
  sqlite3_stmt* statement = nullptr;
  int code = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  std::string value;
  if (code == SQLITE_OK) {
    code = sqlite3_step(statement);
    if (code == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      if (text != nullptr) value = reinterpret_cast<const char*>(text);
    }
    if (code == SQLITE_ROW || code == SQLITE_DONE) code = SQLITE_OK;
  }
  if (code != SQLITE_OK) *error = Sqlite_Reason(db, code);
  sqlite3_finalize(statement);
  return value;
}

std::string Execute(sqlite3* db, const char* sql) {
  char* message = nullptr;
  const int code = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  std::string error;
  if (code != SQLITE_OK) error = message != nullptr ? message : sqlite3_errstr(code);
  sqlite3_free(message);
  return error;
}

// Whose file it is and which layout it has; "" when it is ours at this
// version. `version` is 0 for a file that holds no table yet.
std::string Check_Identity(sqlite3* db, int* version) {
  std::string error;
  const int id = Query_Int(db, "PRAGMA application_id", &error);
  if (!error.empty()) return error;
  *version = Query_Int(db, "PRAGMA user_version", &error);
  if (!error.empty()) return error;
  if (id != 0 && id != Application_Id) return "not a KORVALD render record";
  if (*version != 0 && *version != Schema_Version)
    return "record of version " + std::to_string(*version) + "; this program reads version " +
           std::to_string(Schema_Version);
  if (*version == Schema_Version && id != Application_Id) return "not a KORVALD render record";
  return "";
}

// Makes the table in one transaction: a run killed meanwhile leaves a file
// without it, which the next open completes.
std::string Create_Schema(sqlite3* db) {
  std::string error = Execute(db, "BEGIN IMMEDIATE");
  if (!error.empty()) return error;
  int version = 0;
  error = Check_Identity(db, &version);  // another process may have made it meanwhile
  if (error.empty() && version == 0) {
    error = Execute(db, Schema);
    if (error.empty())
      error = Execute(db, ("PRAGMA application_id = " + std::to_string(Application_Id) +
                           "; PRAGMA user_version = " + std::to_string(Schema_Version))
                              .c_str());
  }
  if (error.empty()) error = Execute(db, "COMMIT");
  if (!error.empty()) Execute(db, "ROLLBACK");
  return error;
}

std::string Text_Column(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  return text == nullptr ? std::string()
                         : std::string(reinterpret_cast<const char*>(text),
                                       static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

Picture_Row Read_Row(sqlite3_stmt* statement) {
  Picture_Row row;
  row.Picture = Text_Column(statement, 0);
  row.Width = sqlite3_column_int(statement, 1);
  row.Height = sqlite3_column_int(statement, 2);
  row.Scene = Text_Column(statement, 3);
  row.Frame = sqlite3_column_int(statement, 4);
  row.Clock = sqlite3_column_double(statement, 5);
  row.Fingerprint = Text_Column(statement, 6);
  row.Picture_Hash = Text_Column(statement, 7);
  row.Wall_Seconds = sqlite3_column_double(statement, 8);
  row.Cpu_Seconds = sqlite3_column_double(statement, 9);
  row.Host = Text_Column(statement, 10);
  row.Rendered_At = Text_Column(statement, 11);
  return row;
}

bool Bounded_Text(const std::string& text) {
  return text.size() <= Max_Record_Text && text.find('\0') == std::string::npos;
}

// Why the row cannot be stored; "" when it can.
std::string Row_Fault(const Picture_Row& row) {
  if (row.Picture.empty() || !Bounded_Text(row.Picture)) return "no picture path, or one too long";
  if (row.Width < 1 || row.Width > 65535 || row.Height < 1 || row.Height > 65535)
    return "size " + std::to_string(row.Width) + "x" + std::to_string(row.Height) + " out of range";
  if (!Bounded_Text(row.Scene) || !Bounded_Text(row.Host) || !Bounded_Text(row.Rendered_At))
    return "a text field is longer than " + std::to_string(Max_Record_Text) + " bytes";
  if (row.Frame < 0) return "negative frame";
  if (!Is_Hash_Hex(row.Fingerprint)) return "fingerprint is not 32 hex digits";
  if (!Is_Hash_Hex(row.Picture_Hash)) return "picture hash is not 32 hex digits";
  if (!std::isfinite(row.Clock)) return "clock is not a number";
  if (!std::isfinite(row.Wall_Seconds) || row.Wall_Seconds < 0 ||
      !std::isfinite(row.Cpu_Seconds) || row.Cpu_Seconds < 0)
    return "times must be finite and not negative";
  return "";
}

// Binds text without copying; the row outlives the step.
void Bind_Text(sqlite3_stmt* statement, int index, const std::string& text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

}  // namespace

Render_Record::Render_Record(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

Render_Record::Render_Record(Render_Record&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      path_(std::move(other.path_)),
      put_(std::exchange(other.put_, nullptr)),
      get_(std::exchange(other.get_, nullptr)),
      scene_rows_(std::exchange(other.scene_rows_, nullptr)),
      scene_times_(std::exchange(other.scene_times_, nullptr)),
      holding_(std::exchange(other.holding_, false)) {}

Render_Record& Render_Record::operator=(Render_Record&& other) noexcept {
  if (this != &other) {
    Close();
    db_ = std::exchange(other.db_, nullptr);
    path_ = std::move(other.path_);
    put_ = std::exchange(other.put_, nullptr);
    get_ = std::exchange(other.get_, nullptr);
    scene_rows_ = std::exchange(other.scene_rows_, nullptr);
    scene_times_ = std::exchange(other.scene_times_, nullptr);
    holding_ = std::exchange(other.holding_, false);
  }
  return *this;
}

Render_Record::~Render_Record() { Close(); }

void Render_Record::Close() {
  if (holding_) Commit_Rows();
  for (sqlite3_stmt* statement : {put_, get_, scene_rows_, scene_times_}) sqlite3_finalize(statement);
  put_ = get_ = scene_rows_ = scene_times_ = nullptr;
  // A writer leaves its log for the next one to checkpoint (see Open).
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

std::string Render_Record::Failure(const std::string& what) const {
  return "record(" + path_ + "): " + what;
}

Record_Open_Result Render_Record::Open(const std::string& path) {
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(path.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
  Render_Record record(db, path);  // closes the handle on every way out
  if (code != SQLITE_OK) return {std::nullopt, record.Failure(Sqlite_Reason(db, code))};
  sqlite3_busy_timeout(db, Busy_Timeout_Ms);
  // Closing would checkpoint the log into the database, and a checkpoint
  // waits for the disk twice: on a busy machine longer than a whole run of
  // small frames. The log stays beside the database (SQLite reads both),
  // and a later writer checkpoints it once it has grown to about 1000 pages.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

  int version = 0;
  std::string error = Check_Identity(db, &version);
  // WAL is a property of the file, kept once set; synchronous is the
  // connection's.
  if (error.empty()) {
    const std::string mode = Query_Text(db, "PRAGMA journal_mode = WAL", &error);
    if (error.empty() && mode != "wal") error = "journal mode stays " + mode + ", not wal";
  }
  if (error.empty()) error = Execute(db, "PRAGMA synchronous = NORMAL");
  if (error.empty() && version == 0) error = Create_Schema(db);
  if (error.empty()) {
    const std::string insert = std::string("INSERT OR REPLACE INTO pictures (") + Columns +
                               ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
    if (sqlite3_prepare_v3(db, insert.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &record.put_,
                           nullptr) != SQLITE_OK)
      error = sqlite3_errmsg(db);
  }
  if (error.empty()) error = record.Prepare_Reads();
  if (!error.empty()) return {std::nullopt, record.Failure(error)};
  return {std::move(record), ""};
}

Record_Open_Result Render_Record::Open_Read_Only_If_Present(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {std::nullopt, ""};
    return {std::nullopt, "record(" + path + "): " + std::strerror(errno)};
  }
  sqlite3* db = nullptr;
  const int code =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  Render_Record record(db, path);
  if (code != SQLITE_OK) return {std::nullopt, record.Failure(Sqlite_Reason(db, code))};
  sqlite3_busy_timeout(db, Busy_Timeout_Ms);
  int version = 0;
  std::string error = Check_Identity(db, &version);
  if (!error.empty()) return {std::nullopt, record.Failure(error)};
  // A run killed before it made the table left a record of nothing.
  if (version == 0) return {std::nullopt, ""};
  error = record.Prepare_Reads();
  if (!error.empty()) return {std::nullopt, record.Failure(error)};
  return {std::move(record), ""};
}

std::string Render_Record::Prepare_Reads() {
  const std::string select = std::string("SELECT ") + Columns + " FROM pictures ";
  const struct {
    std::string sql;
    sqlite3_stmt** statement;
  } reads[] = {
      {select + "WHERE picture = ?1", &get_},
      {select + "WHERE scene = ?1 AND width = ?2 AND height = ?3 ORDER BY frame, picture",
       &scene_rows_},
      {"SELECT frame, wall_seconds, cpu_seconds FROM pictures "
       "WHERE scene = ?1 AND width = ?2 AND height = ?3 ORDER BY frame, picture",
       &scene_times_},
  };
  for (const auto& read : reads)
    if (sqlite3_prepare_v3(db_, read.sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, read.statement,
                           nullptr) != SQLITE_OK)
      return sqlite3_errmsg(db_);
  return "";
}

std::string Render_Record::Put(const Picture_Row& row) {
  if (put_ == nullptr) return Failure("opened for reading only");
  const std::string fault = Row_Fault(row);
  if (!fault.empty()) return Failure("row of " + row.Picture + ": " + fault);
  Bind_Text(put_, 1, row.Picture);
  sqlite3_bind_int(put_, 2, row.Width);
  sqlite3_bind_int(put_, 3, row.Height);
  Bind_Text(put_, 4, row.Scene);
  sqlite3_bind_int(put_, 5, row.Frame);
  sqlite3_bind_double(put_, 6, row.Clock);
  Bind_Text(put_, 7, row.Fingerprint);
  Bind_Text(put_, 8, row.Picture_Hash);
  sqlite3_bind_double(put_, 9, row.Wall_Seconds);
  sqlite3_bind_double(put_, 10, row.Cpu_Seconds);
  Bind_Text(put_, 11, row.Host);
  Bind_Text(put_, 12, row.Rendered_At);
  // One statement outside a transaction commits on its own: all of the row
  // or none of it.
  const int code = sqlite3_step(put_);
  sqlite3_reset(put_);
  sqlite3_clear_bindings(put_);
  if (code != SQLITE_DONE) return Failure("row of " + row.Picture + ": " + sqlite3_errmsg(db_));
  return "";
}

std::string Render_Record::Hold_Rows() {
  if (put_ == nullptr) return Failure("opened for reading only");
  if (holding_) return "";
  const std::string error = Execute(db_, "BEGIN IMMEDIATE");
  if (!error.empty()) return Failure(error);
  holding_ = true;
  return "";
}

std::string Render_Record::Commit_Rows() {
  if (!holding_) return "";
  holding_ = false;
  const std::string error = Execute(db_, "COMMIT");
  if (error.empty()) return "";
  Execute(db_, "ROLLBACK");
  return Failure(error);
}

Row_Result Render_Record::Get(std::string_view picture) {
  Row_Result result;
  sqlite3_bind_text(get_, 1, picture.data(), static_cast<int>(picture.size()), SQLITE_TRANSIENT);
  const int code = sqlite3_step(get_);
  if (code == SQLITE_ROW)
    result.row = Read_Row(get_);
  else if (code != SQLITE_DONE)
    result.error = Failure(sqlite3_errmsg(db_));
  sqlite3_reset(get_);
  return result;
}

// Steps `statement`, whose parameters are a scene and a size, over its
// rows, handing each to `take`: "" once all were taken, else why not.
template <typename Take>
std::string Render_Record::Step_Scene(sqlite3_stmt* statement, std::string_view scene, int width,
                                      int height, Take take) {
  sqlite3_bind_text(statement, 1, scene.data(), static_cast<int>(scene.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(statement, 2, width);
  sqlite3_bind_int(statement, 3, height);
  int code;
  while ((code = sqlite3_step(statement)) == SQLITE_ROW) take(statement);
  const std::string error = code == SQLITE_DONE ? "" : Failure(sqlite3_errmsg(db_));
  sqlite3_reset(statement);
  return error;
}

Rows_Result Render_Record::Scene_Rows(std::string_view scene, int width, int height) {
  Rows_Result result;
  result.error = Step_Scene(scene_rows_, scene, width, height,
                            [&](sqlite3_stmt* row) { result.rows.push_back(Read_Row(row)); });
  if (!result.error.empty()) result.rows.clear();
  return result;
}

Times_Result Render_Record::Scene_Times(std::string_view scene, int width, int height) {
  Times_Result result;
  result.error = Step_Scene(scene_times_, scene, width, height, [&](sqlite3_stmt* row) {
    result.times.push_back(
        {sqlite3_column_int(row, 0), sqlite3_column_double(row, 1), sqlite3_column_double(row, 2)});
  });
  if (!result.error.empty()) result.times.clear();
  return result;
}

std::string Utc_Iso8601(long long seconds_since_epoch) {
  const std::time_t time = static_cast<std::time_t>(seconds_since_epoch);
  std::tm utc{};
  char text[32];
  if (gmtime_r(&time, &utc) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
    return "";
  return text;
}
