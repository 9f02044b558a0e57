// A root's render record as a user's sqlite3 shell sees it: its integrity
// check and its rows, read with SQLite itself, not through the program.
#pragma once

#include <sqlite3.h>

#include <map>
#include <string>

namespace test_support {

struct Recorded_Picture {
  std::string fingerprint;
  std::string picture_hash;
  std::string host;
  double wall_seconds = 0;
  double cpu_seconds = 0;
  std::string rendered_at;
};

struct Record_Rows {
  std::string integrity;  // what PRAGMA integrity_check says: "ok"
  bool has_table = false;
  std::map<std::string, Recorded_Picture> pictures;  // by DOS path
  std::string error;
};

inline Record_Rows Read_Record(const std::string& path) {
  Record_Rows rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    rows.error = db != nullptr ? sqlite3_errmsg(db) : "cannot open";
    sqlite3_close(db);
    return rows;
  }
  sqlite3_busy_timeout(db, 10000);
  const auto text = [](sqlite3_stmt* statement, int column) {
    const unsigned char* value = sqlite3_column_text(statement, column);
    return value != nullptr ? std::string(reinterpret_cast<const char*>(value)) : std::string();
  };
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW)
    rows.integrity = text(statement, 0);
  sqlite3_finalize(statement);
  statement = nullptr;
  // A run killed between making the file and its table left an empty
  // database: it opens, and holds no row.
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE name = 'pictures'", -1,
                         &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW)
    rows.has_table = sqlite3_column_int(statement, 0) == 1;
  sqlite3_finalize(statement);
  statement = nullptr;
  if (!rows.has_table) {
    sqlite3_close(db);
    return rows;
  }
  if (sqlite3_prepare_v2(db,
                         "SELECT picture, fingerprint, picture_hash, host, wall_seconds, cpu_seconds,"
                         " rendered_at FROM pictures",
                         -1, &statement, nullptr) != SQLITE_OK) {
    rows.error = sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(statement) == SQLITE_ROW)
      rows.pictures[text(statement, 0)] = {text(statement, 1), text(statement, 2), text(statement, 3),
                                           sqlite3_column_double(statement, 4),
                                           sqlite3_column_double(statement, 5), text(statement, 6)};
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

// The fingerprint of every recorded picture.
inline std::map<std::string, std::string> Recorded_Fingerprints(const std::string& path) {
  std::map<std::string, std::string> fingerprints;
  for (const auto& [picture, row] : Read_Record(path).pictures) fingerprints[picture] = row.fingerprint;
  return fingerprints;
}

}  // namespace test_support
