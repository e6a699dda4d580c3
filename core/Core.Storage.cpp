#include "core/Core.Storage.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <iterator>
#include <memory>
#include <mutex>

#include "core/Core.HostImport.h"
#include "core/OSUtil.h"

namespace {

// SQLite keeps foreign_keys per connection, so it is set on each opening; without it the ON DELETE
// CASCADE clauses below could have no effect. It must run outside a transaction, because inside
// one SQLite ignores it.
constexpr const char* PRAGMA_STATEMENTS[] = {
    "PRAGMA foreign_keys = ON",
    "PRAGMA synchronous = NORMAL",
    "PRAGMA journal_mode = DELETE",
};

// The tables and indexes of a version 0 file; the migration then makes version 1.
constexpr const char* TABLE_STATEMENTS[] = {
    "CREATE TABLE IF NOT EXISTS SETTING (NAME TEXT PRIMARY KEY, VALUE TEXT)",
    "CREATE TABLE IF NOT EXISTS HOST (ID INTEGER PRIMARY KEY, ADDRESS TEXT NOT NULL, "
    "DISPLAY_NAME TEXT, ENABLED INTEGER DEFAULT 1, PAUSED INTEGER DEFAULT 0, SORT_ORDER INTEGER "
    "DEFAULT 0, CREATED_AT TEXT DEFAULT (datetime('now')), USE_CUSTOM_SETTINGS INTEGER DEFAULT 0, "
    "THRESHOLD_GOOD INTEGER, THRESHOLD_DEGRADED INTEGER, THRESHOLD_CRITICAL INTEGER)",
    "CREATE INDEX IF NOT EXISTS IDX_HOST_ADDRESS ON HOST(ADDRESS)",
    "CREATE TABLE IF NOT EXISTS PING_STATS_HOURLY (ID INTEGER PRIMARY KEY, HOST_ID INTEGER NOT "
    "NULL, HOUR_START TEXT NOT NULL, SAMPLE_COUNT INTEGER NOT NULL DEFAULT 0, SUCCESS_COUNT "
    "INTEGER NOT NULL DEFAULT 0, LATENCY_SUM INTEGER, LATENCY_MIN INTEGER, LATENCY_MAX INTEGER, "
    "FOREIGN KEY (HOST_ID) REFERENCES HOST(ID) ON DELETE CASCADE, UNIQUE(HOST_ID, HOUR_START))",
    "CREATE INDEX IF NOT EXISTS IDX_PING_STATS_HOURLY_HOST_TIME ON PING_STATS_HOURLY(HOST_ID, "
    "HOUR_START)",
    "CREATE TABLE IF NOT EXISTS PING_STATS_MINUTE (ID INTEGER PRIMARY KEY, HOST_ID INTEGER NOT "
    "NULL, MINUTE_START TEXT NOT NULL, SAMPLE_COUNT INTEGER NOT NULL DEFAULT 0, SUCCESS_COUNT "
    "INTEGER NOT NULL DEFAULT 0, LATENCY_SUM INTEGER, LATENCY_MIN INTEGER, LATENCY_MAX INTEGER, "
    "FOREIGN KEY (HOST_ID) REFERENCES HOST(ID) ON DELETE CASCADE, UNIQUE(HOST_ID, MINUTE_START))",
    "CREATE INDEX IF NOT EXISTS IDX_PING_STATS_MINUTE_HOST_TIME ON PING_STATS_MINUTE(HOST_ID, "
    "MINUTE_START)",
    "CREATE TABLE IF NOT EXISTS TAG (ID INTEGER PRIMARY KEY, NAME TEXT NOT NULL UNIQUE, COLOR "
    "INTEGER NOT NULL, LEAD_ICON TEXT, TRAIL_ICON TEXT, SORT_ORDER INTEGER DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS HOST_TAG (HOST_ID INTEGER NOT NULL, TAG_ID INTEGER NOT NULL, "
    "PRIMARY KEY (HOST_ID, TAG_ID), FOREIGN KEY (HOST_ID) REFERENCES HOST(ID) ON DELETE CASCADE, "
    "FOREIGN KEY (TAG_ID) REFERENCES TAG(ID) ON DELETE CASCADE)",
    "CREATE INDEX IF NOT EXISTS IDX_HOST_TAG_TAG ON HOST_TAG(TAG_ID)",
};

// EXTRA_CHECKS must stay out of the CREATE statement for HOST above: a new file starts at version
// 0 and gets the column from here, and SQLite rejects adding a column that already exists.
constexpr const char* MIGRATION_TO_1 = "ALTER TABLE HOST ADD COLUMN EXTRA_CHECKS TEXT";

// After deleting host by host, the purge looks for old rows of no host by their start alone;
// without these it would read every row of the table. Files written before them lack them until
// they are opened.
constexpr const char* STATS_TIME_INDEX_STATEMENTS[] = {
    "CREATE INDEX IF NOT EXISTS IDX_PING_STATS_HOURLY_TIME ON PING_STATS_HOURLY(HOUR_START)",
    "CREATE INDEX IF NOT EXISTS IDX_PING_STATS_MINUTE_TIME ON PING_STATS_MINUTE(MINUTE_START)",
};

// Opening a file builds the missing time indexes at once only while the statistics tables hold
// at most this many rows (a tenth of a second of sorting); a larger file gets them from the
// first purge, on the thread that purges.
constexpr int64_t INDEX_AT_OPEN_MAX_ROWS = 100000;

std::string DataFolder() { return GOSUtil().GetDataPath("Quentara", "Hostwatch"); }

std::unique_ptr<THostwatchDB>& Instance() {
  static std::unique_ptr<THostwatchDB> DBInstance;
  return DBInstance;
}

std::mutex& InstanceMutex() {
  static std::mutex M;
  return M;
}

}  // namespace

void ForceFolders(const std::string& Path) {
  if (Path.empty()) return;
  std::size_t Pos = 0;
  while (Pos != std::string::npos) {
    // Searching from Pos + 1 steps over a leading slash: "/a/b" gives "/a", then, with no slash
    // left, the whole "/a/b". Parents are thus made before their children.
    Pos = Path.find('/', Pos + 1);
    const std::string Part = Path.substr(0, Pos);
    if (Part.empty()) continue;
    if (::mkdir(Part.c_str(), 0700) != 0 && errno != EEXIST)
      RaiseOSError(errno, "cannot create folder '" + Part + "'");
  }
  // mkdir reports EEXIST for a plain file of that name too, so this final check makes sure that
  // the path is a folder.
  struct stat St {};
  if (::stat(Path.c_str(), &St) != 0) RaiseOSError(errno, "cannot create folder '" + Path + "'");
  if (!S_ISDIR(St.st_mode)) RaiseOSError(ENOTDIR, "cannot create folder '" + Path + "'");
}

std::string THostwatchDB::DefaultFileName() { return DataFolder() + "/Hostwatch.db"; }

// The comma expression creates the folder before the base class receives the file name. Open()
// runs in the body, where virtual calls reach this class's overrides; from the base constructor
// they would not.
THostwatchDB::THostwatchDB() : TSQLiteDBEx((ForceFolders(DataFolder()), DefaultFileName())) {
  Open();
}

THostwatchDB::THostwatchDB(std::string FileName) : TSQLiteDBEx(std::move(FileName)) { Open(); }

void THostwatchDB::InitSchema() {
  TDBLockGuard Guard(*this);
  EmptyStringAsNull = true;
  SetBusyTimeout(10000);
  for (const char* Statement : PRAGMA_STATEMENTS) ExecSQL(Statement);
  for (const char* Statement : TABLE_STATEMENTS) ExecSQL(Statement);
  // New files and files from before EXTRA_CHECKS both have version 0. CREATE TABLE IF NOT EXISTS
  // leaves an existing table as it is, so an old file gets the column from this step.
  if (GetVersion() == 0) {
    // One transaction: a crash between the two steps must not leave a file that can never be
    // opened again.
    RunInTransaction(*this, [this] {
      ExecSQL(MIGRATION_TO_1);
      SetVersion(SCHEMA_VERSION);
    });
  }
  // The largest row id bounds the row count without reading the rows.
  FetchTable("SELECT MAX((SELECT COALESCE(MAX(ID), 0) FROM PING_STATS_HOURLY), "
             "(SELECT COALESCE(MAX(ID), 0) FROM PING_STATS_MINUTE))");
  // Stays 0 if the text holds no number, and the indexes are then created. Largest ids of 60000
  // and 90000 give 90000, so they are made now; 100001 leaves them to the purge, even if deletions
  // have left few rows.
  int64_t Rows = 0;
  const std::string Largest = GetResultSet(1);
  std::from_chars(Largest.data(), Largest.data() + Largest.size(), Rows);
  if (Rows <= INDEX_AT_OPEN_MAX_ROWS) CreateStatsTimeIndexes();
}

void THostwatchDB::CreateStatsTimeIndexes() {
  // Nests inside the guard that InitSchema holds, so the database lock has to be re-entrant.
  TDBLockGuard Guard(*this);
  // A file of a later version is left as that version made it.
  if (GetVersion() > SCHEMA_VERSION) return;
  for (const char* Statement : STATS_TIME_INDEX_STATEMENTS) ExecSQL(Statement);
}

std::optional<std::vector<std::string>> THostwatchDB::RestoreSchema(int32_t Version) const {
  // Version 0 yields the ten table and index statements; version 1 adds the migration as the
  // eleventh, after the HOST table it alters. A negative version or 2 yields no list.
  if (Version < 0 || Version > SCHEMA_VERSION) return std::nullopt;
  std::vector<std::string> Statements(std::begin(TABLE_STATEMENTS), std::end(TABLE_STATEMENTS));
  if (Version >= 1) Statements.emplace_back(MIGRATION_TO_1);
  return Statements;
}

std::string THostwatchDB::CheckRestoreContent(const TCandidateQuery& Query) const {
  // "host 5 has a display name longer than 256 characters"
  const auto Problem = [](THostFieldProblem P, const std::string& Row, const char* Field, const std::string& Limit) {
    switch (P) {
      case THostFieldProblem::hpNone:
        return std::string();
      case THostFieldProblem::hpInvalidText:
        return Row + " has " + Field + " that is not UTF-8 text";
      case THostFieldProblem::hpTooLong:
        return Row + " has " + Field + " longer than " + Limit;
      case THostFieldProblem::hpInvalidAddress:
        break;
    }
    return Row + " has " + Field + " that is neither an IP address nor a host name";
  };
  const std::string NameLimit = std::to_string(MAX_HOST_NAME_LENGTH) + " characters";
  const std::string AddressLimit = std::to_string(MAX_HOST_ADDRESS_LENGTH) + " bytes";
  // Holds the first problem found. The callbacks return nothing that could stop the query, so the
  // empty test keeps later rows from replacing it.
  std::string Why;
  Query("SELECT ID, ADDRESS, DISPLAY_NAME FROM HOST ORDER BY ID", [&](const std::vector<std::string>& Row) {
    if (Why.empty()) Why = Problem(CheckHostAddress(Row[1]), "host " + Row[0], "an address", AddressLimit);
    if (Why.empty()) Why = Problem(CheckHostName(Row[2]), "host " + Row[0], "a display name", NameLimit);
  });
  if (!Why.empty()) return Why;
  Query("SELECT ID, NAME FROM TAG ORDER BY ID", [&](const std::vector<std::string>& Row) {
    if (Why.empty()) Why = Problem(CheckHostName(Row[1]), "tag " + Row[0], "a name", NameLimit);
  });
  if (!Why.empty()) return Why;
  // SQL does the counting, so at most one row comes back: with a limit of 8, host 3 with 9 tags
  // gives "host 3 has 9 tags, more than 8".
  const std::string TooMany = "SELECT HOST_ID, COUNT(*) FROM HOST_TAG GROUP BY HOST_ID HAVING COUNT(*) > " +
                              std::to_string(MAX_TAGS_PER_HOST) + " ORDER BY HOST_ID LIMIT 1";
  Query(TooMany.c_str(), [&](const std::vector<std::string>& Row) {
    Why = "host " + Row[0] + " has " + Row[1] + " tags, more than " + std::to_string(MAX_TAGS_PER_HOST);
  });
  return Why;
}

std::vector<std::string> THostwatchDB::OptionalRestoreSchema(int32_t) const {
  return {std::begin(STATS_TIME_INDEX_STATEMENTS), std::end(STATS_TIME_INDEX_STATEMENTS)};
}

THostwatchDB& DB() {
  std::lock_guard<std::mutex> G(InstanceMutex());
  auto& P = Instance();
  // Runs under the mutex, so two first callers cannot open the file twice. If the constructor
  // throws, the slot stays empty and the next call tries again. The returned reference is valid
  // until FreeDB.
  if (!P) P = std::make_unique<THostwatchDB>();
  return *P;
}

void FreeDB() {
  std::lock_guard<std::mutex> G(InstanceMutex());
  Instance().reset();
}
