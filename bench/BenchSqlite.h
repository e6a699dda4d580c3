// The bare sqlite3 reference of the database benchmarks: a plain connection to the benchmark's
// database file with the pragmas the program sets, and the check of a call's result.
#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>

// Raises on any result but OK, DONE and ROW, with SQLite's message.
inline void CheckSqlite(sqlite3* Db, int Code) {
  if (Code != SQLITE_OK && Code != SQLITE_DONE && Code != SQLITE_ROW)
    throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(Db));
}

// A connection of its own to Path with the program's foreign-key and synchronous pragmas.
inline sqlite3* OpenBareDatabase(const std::string& Path) {
  sqlite3* Db = nullptr;
  CheckSqlite(Db, sqlite3_open(Path.c_str(), &Db));
  CheckSqlite(Db, sqlite3_exec(Db, "PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr));
  return Db;
}
