// THostwatchDB: the program's one SQLite database "Hostwatch.db" in the data folder, with its
// tables, indexes, pragmas and the version 0 -> 1 migration. Every statement of the engine runs
// through it under the database lock (TSQLiteDBEx). DB() is the process-wide instance.
#pragma once

#include <string>
#include <vector>

#include "core/General.SQLiteDB.h"

class THostwatchDB : public TSQLiteDBEx {
 public:
  static constexpr int32_t SCHEMA_VERSION = 1;

  // Creates the data folder (mode 0700, missing parents included) and opens the file there.
  THostwatchDB();
  // Opens the database file at FileName (its folder must exist).
  explicit THostwatchDB(std::string FileName);

  // "<data folder>/Hostwatch.db".
  static std::string DefaultFileName();

  // Creates the indexes on the start columns of PING_STATS_HOURLY and PING_STATS_MINUTE where
  // they are missing, under the database lock; not in a file of a later schema version. The
  // schema step does so for files with few statistics rows; on a large file that lacks them this
  // takes a while (the purge calls it off the main thread).
  void CreateStatsTimeIndexes();

 protected:
  void InitSchema() override;
  // Version 0 (before EXTRA_CHECKS) and 1; the schema step migrates the older one.
  std::optional<std::vector<std::string>> RestoreSchema(int32_t Version) const override;
  // A configuration is taken only when every host and tag keeps the limits the host dialog and
  // the host import keep (Core.HostImport): addresses (CheckHostAddress), display and tag names
  // (CheckHostName), at most MAX_TAGS_PER_HOST tags per host. The first row that breaks one is
  // named; the live database stays as it is.
  std::string CheckRestoreContent(const TCandidateQuery& Query) const override;
  // The time indexes: files written before them do not have them.
  std::vector<std::string> OptionalRestoreSchema(int32_t Version) const override;
};

// Creates every missing folder of Path with mode 0700; raises EOSError on failure.
void ForceFolders(const std::string& Path);

// The process-wide database, opened on the first call.
THostwatchDB& DB();
// Frees the process-wide database (program end, after the settings store); the next DB() opens
// it again.
void FreeDB();
