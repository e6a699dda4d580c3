/*
 * Runs the SQLite storage class against real files in a temporary home folder and compares what it
 * leaves there with exact expectations. Some tests build a THostwatchDB on a path of their own,
 * while others use the shared one behind DB(), which the fixture closes again with FreeDB. Older,
 * newer and altered files are prepared through plain SQLite connections first, so that opening or
 * restoring them meets content the class did not just write itself. Statements and result reads on
 * a THostwatchDB happen under a TDBLockGuard, because the open query and the fetched table are
 * state of the database object.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/Core.Storage.h"
#include "core/OSUtil.h"
#include "support/ExceptionText.h"
#include "support/TempHome.h"

namespace {

// Runs SQL on a file through SQLite directly (an older program version, another tool).
void RunSql(const std::string& Path, const std::string& SQL) {
  sqlite3* H = nullptr;
  // A failed ASSERT leaves only this helper, not the calling test, which then goes on with the
  // file as it is.
  ASSERT_EQ(sqlite3_open(Path.c_str(), &H), SQLITE_OK);
  char* Message = nullptr;
  const int Rc = sqlite3_exec(H, SQL.c_str(), nullptr, nullptr, &Message);
  // SQLite sets Message only on an error, so it is still null after a successful run.
  EXPECT_EQ(Rc, SQLITE_OK) << (Message ? Message : "");
  // The message was allocated by sqlite3_exec and must go back through sqlite3_free, which accepts
  // null.
  sqlite3_free(Message);
  sqlite3_close(H);
}

// Gives the first field of each row as text. A database NULL becomes the word "NULL", so expected
// lists can tell it from an empty string, though not from a stored text 'NULL'. The helper takes
// the lock itself and is also called by tests that already hold it, so the guard has to nest on
// one thread.
std::vector<std::string> Column(THostwatchDB& DB, const std::string& SQL) {
  std::vector<std::string> Out;
  TDBLockGuard G(DB);
  DB.OpenQuery(SQL);
  while (DB.Next()) Out.push_back(DB.GetFieldIsNull(0) ? "NULL" : DB.GetFieldAsString(0));
  // The query is state of DB, so it is closed while the lock is still held.
  DB.FreeQuery();
  return Out;
}

// Sorting by name makes the text independent of the order in which objects were created. Indexes
// that SQLite makes for a primary key or UNIQUE have no SQL text and show up as "NULL" lines, so
// they count in a comparison too.
std::string SchemaText(THostwatchDB& DB) {
  std::string Out;
  for (const auto& S : Column(DB, "SELECT sql FROM sqlite_schema ORDER BY name")) Out += S + "\n";
  return Out;
}

// The schema as the first released version wrote it: no EXTRA_CHECKS, user_version 0.
constexpr const char* VERSION0_SCHEMA =
    "CREATE TABLE SETTING (NAME TEXT PRIMARY KEY, VALUE TEXT);"
    "CREATE TABLE HOST (ID INTEGER PRIMARY KEY, ADDRESS TEXT NOT NULL, DISPLAY_NAME TEXT, ENABLED "
    "INTEGER DEFAULT 1, PAUSED INTEGER DEFAULT 0, SORT_ORDER INTEGER DEFAULT 0, CREATED_AT TEXT "
    "DEFAULT (datetime('now')), USE_CUSTOM_SETTINGS INTEGER DEFAULT 0, THRESHOLD_GOOD INTEGER, "
    "THRESHOLD_DEGRADED INTEGER, THRESHOLD_CRITICAL INTEGER);"
    "INSERT INTO HOST (ADDRESS, DISPLAY_NAME) VALUES ('10.0.0.1', 'router');"
    "INSERT INTO HOST (ADDRESS) VALUES ('example.test');";

// TearDown runs before Home is destroyed, so the shared database is closed while its folder still
// exists. It also runs after tests that never called DB() or that have already called FreeDB.
class StorageTest : public ::testing::Test {
 protected:
  TTempHome Home;
  void TearDown() override { FreeDB(); }
};

TEST_F(StorageTest, NewFolderGetsEveryTableAndVersionOne) {
  THostwatchDB DB;
  const std::string Folder = Home.DataFolder();
  EXPECT_EQ(DB.FileName(), Folder + "/Hostwatch.db");
  struct stat St {};
  ASSERT_EQ(::stat(Folder.c_str(), &St), 0);
  // The mask drops the file-type bits from st_mode. What remains must be exactly 0700, access for
  // the owner alone, and the same holds for the folder checked next.
  EXPECT_EQ(St.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((Home.Config() + "/Quentara").c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0700u);

  // The whole list is compared, so one table more fails as well, for instance the sqlite_sequence
  // table that SQLite adds for AUTOINCREMENT.
  EXPECT_EQ(Column(DB, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name"),
            (std::vector<std::string>{"HOST", "HOST_TAG", "PING_STATS_HOURLY",
                                      "PING_STATS_MINUTE", "SETTING", "TAG"}));
  // The name pattern leaves out the indexes SQLite creates by itself, whose names begin with
  // sqlite_autoindex.
  EXPECT_EQ(Column(DB, "SELECT name FROM sqlite_schema WHERE type = 'index' AND name LIKE 'IDX%' "
                       "ORDER BY name"),
            (std::vector<std::string>{"IDX_HOST_ADDRESS", "IDX_HOST_TAG_TAG",
                                      "IDX_PING_STATS_HOURLY_HOST_TIME", "IDX_PING_STATS_HOURLY_TIME",
                                      "IDX_PING_STATS_MINUTE_HOST_TIME", "IDX_PING_STATS_MINUTE_TIME"}));
  EXPECT_EQ(Column(DB, "SELECT name FROM pragma_table_info('HOST') WHERE name = 'EXTRA_CHECKS'"),
            std::vector<std::string>{"EXTRA_CHECKS"});
  // FetchTable leaves its result in DB and GetResultSet reads it from there, so one guard spans
  // each pair of calls.
  TDBLockGuard G(DB);
  EXPECT_EQ(DB.GetVersion(), 1);
  EXPECT_TRUE(DB.EmptyStringAsNull);
  DB.FetchTable("PRAGMA foreign_keys");
  // The result is one flat list that begins with the column names. With a single column, index 0
  // is the heading and index 1 the first value.
  EXPECT_EQ(DB.GetResultSet(1), "1");
  DB.FetchTable("PRAGMA journal_mode");
  EXPECT_EQ(DB.GetResultSet(1), "delete");
  DB.FetchTable("PRAGMA synchronous");
  EXPECT_EQ(DB.GetResultSet(1), "1");  // NORMAL
}

TEST_F(StorageTest, VersionZeroFileIsMigratedOnce) {
  const std::string File = Home.Path("old.db");
  RunSql(File, VERSION0_SCHEMA);
  // Declared outside the block so that the text outlives the first database object, which must be
  // closed before the second open.
  std::string SchemaAfterFirstOpen;
  {
    THostwatchDB DB(File);
    // Selecting the column at all proves that the migration added it. The two rows written before
    // it existed read as NULL.
    EXPECT_EQ(Column(DB, "SELECT EXTRA_CHECKS FROM HOST ORDER BY ID"),
              (std::vector<std::string>{"NULL", "NULL"}));
    EXPECT_EQ(Column(DB, "SELECT DISPLAY_NAME FROM HOST ORDER BY ID"),
              (std::vector<std::string>{"router", "NULL"}));
    TDBLockGuard G(DB);
    EXPECT_EQ(DB.GetVersion(), 1);
    SchemaAfterFirstOpen = SchemaText(DB);
  }
  // The second open finds version 1. A migration step run again would change the schema text or
  // fail on the column that is already there.
  THostwatchDB Again(File);
  EXPECT_EQ(SchemaText(Again), SchemaAfterFirstOpen);
  TDBLockGuard G(Again);
  EXPECT_EQ(Again.GetVersion(), 1);
}

// Opening a file builds missing time indexes only up to a limit on the statistics rows. Above it,
// the work is left to an explicit CreateStatsTimeIndexes call. The rows sit on both sides of that
// limit, 100000 and 100001.
TEST_F(StorageTest, OpeningAddsTheTimeIndexesUnlessTheStatisticsAreLarge) {
  struct TRow {
    const char* Why;
    int Rows;
    bool IndexedAtOpen;
  } const Rows[] = {
      {"no statistics rows", 0, true},
      {"as many rows as opening indexes", 100000, true},
      {"one more: left to the purge", 100001, false},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    const std::string File = Home.Path("stats.db");
    // Each case uses the same path, so the file of the case before has to go first.
    std::filesystem::remove(File);
    {
      THostwatchDB Old(File);
      TDBLockGuard G(Old);
      // The constructor has just made a complete file, and dropping the two indexes turns it into
      // one written without them. The host row comes first because foreign keys are enforced and
      // the statistics rows refer to host 1.
      Old.ExecSQL("DROP INDEX IDX_PING_STATS_HOURLY_TIME; DROP INDEX IDX_PING_STATS_MINUTE_TIME; "
                  "INSERT INTO HOST (ID, ADDRESS) VALUES (1, '192.0.2.1')");
      // M counts from 1 up to Rows, and the distinct N values keep the host and minute pairs
      // distinct. A recursive query yields its starting row in any case, so with Rows = 0 the
      // outer condition N <= 0 is what drops the 1 and inserts nothing.
      Old.ExecSQL("WITH RECURSIVE M(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM M WHERE N < " +
                  std::to_string(Row.Rows) +
                  ") INSERT INTO PING_STATS_MINUTE (HOST_ID, MINUTE_START) SELECT 1, N FROM M WHERE N <= " +
                  std::to_string(Row.Rows));
    }
    THostwatchDB DB(File);
    const std::string Indexes = "SELECT name FROM sqlite_schema WHERE name IN ('IDX_PING_STATS_HOURLY_TIME', "
                                "'IDX_PING_STATS_MINUTE_TIME') ORDER BY name";
    const std::vector<std::string> Both{"IDX_PING_STATS_HOURLY_TIME", "IDX_PING_STATS_MINUTE_TIME"};
    // Only the minute table was filled, yet in the large case the index on the empty hourly table
    // must be absent too: both indexes are made or left out together.
    EXPECT_EQ(Column(DB, Indexes), Row.IndexedAtOpen ? Both : std::vector<std::string>{});
    // In the first two cases the indexes exist already, so this also checks that a repeated call
    // does no harm.
    DB.CreateStatsTimeIndexes();
    EXPECT_EQ(Column(DB, Indexes), Both);
  }
}

TEST_F(StorageTest, NewerVersionIsLeftAlone) {
  const std::string File = Home.Path("newer.db");
  // An old table layout under a version above the known one: if opening looked only at the columns
  // and not at the version, it would add EXTRA_CHECKS here.
  RunSql(File, std::string(VERSION0_SCHEMA) + "PRAGMA user_version = 7;");
  THostwatchDB DB(File);
  EXPECT_TRUE(
      Column(DB, "SELECT name FROM pragma_table_info('HOST') WHERE name = 'EXTRA_CHECKS'").empty());
  DB.CreateStatsTimeIndexes();
  // The second pattern leaves the indexes ending in HOST_TIME out of the check, so just the plain
  // time indexes have to be absent after the explicit call.
  EXPECT_TRUE(Column(DB, "SELECT name FROM sqlite_schema WHERE name LIKE 'IDX_PING_STATS_%' AND name NOT LIKE "
                         "'%HOST_TIME'")
                  .empty());
  TDBLockGuard G(DB);
  EXPECT_EQ(DB.GetVersion(), 7);
}

TEST_F(StorageTest, ConstraintsAndCascades) {
  THostwatchDB DB;
  TDBLockGuard G(DB);
  // The IDs are given explicitly so that the link and statistics rows below can name them.
  DB.ExecSQL("INSERT INTO HOST (ID, ADDRESS) VALUES (1, '10.0.0.1'), (2, '10.0.0.2')");
  DB.ExecSQL("INSERT INTO TAG (ID, NAME, COLOR) VALUES (1, 'Office', 255)");
  // Case-sensitive unique names: another case is another tag; the same name is refused.
  EXPECT_NO_THROW(DB.ExecSQL("INSERT INTO TAG (ID, NAME, COLOR) VALUES (2, 'office', 0)"));
  EXPECT_EQ(ExceptionText([&] { DB.ExecSQL("INSERT INTO TAG (NAME, COLOR) VALUES ('Office', 1)"); }),
            "Abort due to constraint violation: UNIQUE constraint failed: TAG.NAME");
  // Host 1 carries both tags and host 2 only tag 1, so deleting host 1 and then tag 1 takes the
  // links away in two separate steps.
  DB.ExecSQL("INSERT INTO HOST_TAG VALUES (1, 1), (1, 2), (2, 1)");
  DB.ExecSQL("INSERT INTO PING_STATS_HOURLY (HOST_ID, HOUR_START) VALUES (1, '2024-03-07 09:00:00')");
  DB.ExecSQL("INSERT INTO PING_STATS_MINUTE (HOST_ID, MINUTE_START) VALUES (1, '2024-03-07 09:01:00')");
  // The hour alone may repeat. It is the pair of host and hour that must be unique, as the two
  // columns in the message show.
  EXPECT_EQ(ExceptionText([&] {
              DB.ExecSQL("INSERT INTO PING_STATS_HOURLY (HOST_ID, HOUR_START) VALUES "
                         "(1, '2024-03-07 09:00:00')");
            }),
            "Abort due to constraint violation: UNIQUE constraint failed: "
            "PING_STATS_HOURLY.HOST_ID, PING_STATS_HOURLY.HOUR_START");
  // Takes the links (1, 1) and (1, 2) and both statistics rows of host 1 with it, which leaves the
  // link (2, 1) and hence the counts 1, 0 and 0.
  DB.ExecSQL("DELETE FROM HOST WHERE ID = 1");
  DB.FetchTable("SELECT (SELECT count(*) FROM HOST_TAG), (SELECT count(*) FROM PING_STATS_HOURLY), "
                "(SELECT count(*) FROM PING_STATS_MINUTE)");
  // Three columns put three headings at indexes 0 to 2, so the values are at 3 to 5.
  EXPECT_EQ(DB.GetResultSet(3), "1");
  EXPECT_EQ(DB.GetResultSet(4), "0");
  EXPECT_EQ(DB.GetResultSet(5), "0");
  // Tests the cascade from the other side: the last link, (2, 1), goes with its tag.
  DB.ExecSQL("DELETE FROM TAG WHERE ID = 1");
  DB.FetchTable("SELECT count(*) FROM HOST_TAG");
  EXPECT_EQ(DB.GetResultSet(1), "0");
}

// The CREATE text SQLite keeps of Name in the file at Path.
std::string CreateText(const std::string& Path, const std::string& Name) {
  // Reads through a connection of its own and returns an empty string when no object has that
  // name.
  sqlite3* H = nullptr;
  EXPECT_EQ(sqlite3_open(Path.c_str(), &H), SQLITE_OK);
  sqlite3_stmt* S = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(H, "SELECT sql FROM sqlite_schema WHERE name = ?", -1, &S, nullptr), SQLITE_OK);
  sqlite3_bind_text(S, 1, Name.c_str(), -1, SQLITE_TRANSIENT);
  std::string Out;
  // The text belongs to the statement and is gone after sqlite3_finalize, so it is copied into Out
  // first.
  if (sqlite3_step(S) == SQLITE_ROW) Out = reinterpret_cast<const char*>(sqlite3_column_text(S, 0));
  sqlite3_finalize(S);
  sqlite3_close(H);
  return Out;
}

// Rebuilds table HOST of the file at Path from its CREATE text as Edit changes it (rows and
// the address index come back too, as far as the new table takes them).
void RebuildHost(const std::string& Path, const std::function<std::string(std::string)>& Edit) {
  const std::string Table = Edit(CreateText(Path, "HOST"));
  // KEEP is a temporary table, which lives only as long as the connection, so the whole script
  // runs in one RunSql call and the file never contains it. Both CREATE texts are read before the
  // script starts. That matters for the index, because DROP TABLE removes it along with HOST. OR
  // IGNORE skips rows the new table refuses, so with CHECK (0) the table simply stays empty.
  RunSql(Path, "CREATE TEMP TABLE KEEP AS SELECT ID, ADDRESS FROM HOST; DROP TABLE HOST; " + Table +
                   "; INSERT OR IGNORE INTO HOST (ID, ADDRESS) SELECT ID, ADDRESS FROM KEEP; " +
                   CreateText(Path, "IDX_HOST_ADDRESS"));
}

// From and To are captured by value because the returned function runs after this call has ended.
// Only the first match is replaced, and a text without a match fails the test, so an edit that no
// longer fits the schema can't pass unnoticed.
std::function<std::string(std::string)> Replace(std::string From, std::string To) {
  return [From, To](std::string Text) {
    const auto At = Text.find(From);
    EXPECT_NE(At, std::string::npos) << From << " in " << Text;
    if (At != std::string::npos) Text.replace(At, From.size(), To);
    return Text;
  };
}

// The iterator promises no order, which is enough here because callers expect a single name.
// Comparing the full list also reveals temporary copies or journal files left beside the database.
std::vector<std::string> DataFolderFiles(const TTempHome& Home) {
  std::vector<std::string> Files;
  for (const auto& E : std::filesystem::directory_iterator(Home.DataFolder()))
    Files.push_back(E.path().filename().string());
  return Files;
}

// A restore candidate: a file the program made (version 1, one host "candidate.test"), changed
// by Spoil. Refusal is a part of the error text, or empty when the file must be taken.
struct TCandidate {
  const char* Why;
  // Called once the database object that created the file is closed.
  std::function<void(const std::string& Path)> Spoil;
  // The test puts "cannot restore from '<path>': " before this part and compares the whole
  // message.
  std::string Refusal;
};

// Restores one candidate after another into the same live database. An accepted file must replace
// the content and a refused one must leave it untouched, and in both cases the live file ends with
// version 1, both time indexes and no extra files beside it.
TEST_F(StorageTest, RestoreTakesOnlyTheProgramsOwnSchema) {
  const TCandidate Candidates[] = {
      {"as the program makes it", [](const std::string&) {}, ""},
      {"version 0 as the first release made it",
       [](const std::string& Path) {
         // The missing column and version 0 belong together. With only one of the two changed, the
         // table would not fit the version the file claims.
         RebuildHost(Path, Replace(", EXTRA_CHECKS TEXT", ""));
         RunSql(Path, "PRAGMA user_version = 0");
       },
       ""},
      {"HOST lacks columns",
       [](const std::string& Path) {
         // Ignores the current text and supplies a table with just the two columns that
         // RebuildHost copies back.
         RebuildHost(Path, [](std::string) { return "CREATE TABLE HOST (ID INTEGER PRIMARY KEY, ADDRESS TEXT)"; });
       },
       "table HOST does not match the program's schema"},
      {"HOST refuses every insert", [](const std::string& Path) { RebuildHost(Path, Replace(", EXTRA_CHECKS TEXT", ", EXTRA_CHECKS TEXT, CHECK (0)")); },
       "table HOST does not match the program's schema"},
      {"a column of another type", [](const std::string& Path) { RebuildHost(Path, Replace("DISPLAY_NAME TEXT", "DISPLAY_NAME BLOB")); },
       "table HOST does not match the program's schema"},
      {"an extra column", [](const std::string& Path) { RunSql(Path, "ALTER TABLE TAG ADD COLUMN X TEXT"); },
       "table TAG does not match the program's schema"},
      {"version 0 that has the new column already", [](const std::string& Path) { RunSql(Path, "PRAGMA user_version = 0"); },
       "table HOST does not match the program's schema"},
      {"an extra unique index", [](const std::string& Path) { RunSql(Path, "CREATE UNIQUE INDEX U ON HOST(DISPLAY_NAME)"); },
       "the file contains an unknown index 'U'"},
      {"a missing index", [](const std::string& Path) { RunSql(Path, "DROP INDEX IDX_HOST_TAG_TAG"); },
       "index IDX_HOST_TAG_TAG is missing"},
      {"without the time indexes, as files written before them",
       [](const std::string& Path) {
         RunSql(Path, "DROP INDEX IDX_PING_STATS_HOURLY_TIME; DROP INDEX IDX_PING_STATS_MINUTE_TIME");
       },
       ""},
      {"version 0 without the time indexes",
       [](const std::string& Path) {
         RebuildHost(Path, Replace(", EXTRA_CHECKS TEXT", ""));
         // Drops only one of the two time indexes, so they may be missing one by one and not just
         // as a pair.
         RunSql(Path, "PRAGMA user_version = 0; DROP INDEX IDX_PING_STATS_MINUTE_TIME");
       },
       ""},
      {"a time index over other columns",
       [](const std::string& Path) {
         // A time index may be absent, but one that is present under that name must have the
         // expected columns.
         RunSql(Path, "DROP INDEX IDX_PING_STATS_MINUTE_TIME; "
                      "CREATE INDEX IDX_PING_STATS_MINUTE_TIME ON PING_STATS_MINUTE(MINUTE_START, SAMPLE_COUNT)");
       },
       "index IDX_PING_STATS_MINUTE_TIME does not match the program's schema"},
      {"an extra table", [](const std::string& Path) { RunSql(Path, "CREATE TABLE EXTRA (A)"); },
       "the file contains an unknown table 'EXTRA'"},
      {"a missing table", [](const std::string& Path) { RunSql(Path, "DROP TABLE HOST_TAG"); },
       "table HOST_TAG is missing"},
      {"a trigger", [](const std::string& Path) { RunSql(Path, "CREATE TRIGGER T AFTER INSERT ON HOST BEGIN SELECT 1; END"); },
       "the file contains a trigger 'T'"},
      {"a view", [](const std::string& Path) { RunSql(Path, "CREATE VIEW V AS SELECT 1"); },
       "the file contains a view 'V'"},
      {"a newer version", [](const std::string& Path) { RunSql(Path, "PRAGMA user_version = 2"); },
       "schema version 2 is not supported"},
  };
  THostwatchDB& Live = DB();
  {
    TDBLockGuard G(Live);
    Live.ExecSQL("INSERT INTO HOST (ADDRESS) VALUES ('live.test')");
  }
  for (const auto& Candidate : Candidates) {
    SCOPED_TRACE(Candidate.Why);
    const std::string Path = Home.Path("candidate.db");
    std::filesystem::remove(Path);
    {
      THostwatchDB Source(Path);
      TDBLockGuard G(Source);
      Source.ExecSQL("INSERT INTO HOST (ADDRESS) VALUES ('candidate.test')");
    }
    Candidate.Spoil(Path);
    {
      TDBLockGuard G(Live);
      const std::string Text = ExceptionText([&] { Live.RestoreBackup(Path); });
      if (Candidate.Refusal.empty()) {
        EXPECT_EQ(Text, "(nothing raised)");
      } else {
        EXPECT_EQ(Text, "cannot restore from '" + Path + "': " + Candidate.Refusal);
      }
      // Holds for version 0 candidates as well, so a restored file is brought up to the current
      // version before RestoreBackup returns.
      EXPECT_EQ(Live.GetVersion(), 1);
    }
    const std::string Kept = Candidate.Refusal.empty() ? "candidate.test" : "live.test";
    // Reading EXTRA_CHECKS would fail if a restored version 0 table had not gained the column.
    // ifnull is needed because joining text with NULL gives NULL, so an accepted row reads
    // "candidate.test:none".
    EXPECT_EQ(Column(Live, "SELECT ADDRESS || ':' || ifnull(EXTRA_CHECKS, 'none') FROM HOST"),
              std::vector<std::string>{Kept + ":none"});
    EXPECT_EQ(DataFolderFiles(Home), std::vector<std::string>{"Hostwatch.db"});
    EXPECT_EQ(Column(Live, "SELECT name FROM sqlite_schema WHERE name IN ('IDX_PING_STATS_HOURLY_TIME', "
                           "'IDX_PING_STATS_MINUTE_TIME') ORDER BY name"),
              (std::vector<std::string>{"IDX_PING_STATS_HOURLY_TIME", "IDX_PING_STATS_MINUTE_TIME"}))
        << "the live file has its time indexes, restored or not";
    if (Candidate.Refusal.empty()) {
      // Back to the live content for the next row.
      TDBLockGuard G(Live);
      // After a refusal the live row is still there, so only accepted candidates need this reset.
      Live.ExecSQL("DELETE FROM HOST; INSERT INTO HOST (ADDRESS) VALUES ('live.test')");
    }
  }
}

TEST_F(StorageTest, RestoreCopiesRowsStillInTheWriteAheadLog) {
  THostwatchDB& Live = DB();
  const std::string Path = Home.Path("wal.db");
  { THostwatchDB Source(Path); }
  // Another program holds the file open in WAL mode; its rows are still in the -wal.
  sqlite3* Writer = nullptr;
  ASSERT_EQ(sqlite3_open(Path.c_str(), &Writer), SQLITE_OK);
  // Turning automatic checkpoints off keeps both inserts out of the main file. The connection
  // stays open for the same reason: closing the last one would move the rows into the main file
  // and delete the log.
  ASSERT_EQ(sqlite3_exec(Writer,
                         "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                         "INSERT INTO HOST (ADDRESS) VALUES ('wal-1.test');"
                         "INSERT INTO HOST (ADDRESS) VALUES ('wal-2.test');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Confirms the setup, since with an empty log the test would prove nothing about it.
  ASSERT_TRUE(std::filesystem::file_size(Path + "-wal") > 0);
  {
    TDBLockGuard G(Live);
    // Runs while Writer is still open. Copying only the bytes of wal.db would give a HOST table
    // without these two rows.
    Live.RestoreBackup(Path);
  }
  sqlite3_close(Writer);
  EXPECT_EQ(Column(Live, "SELECT ADDRESS FROM HOST ORDER BY ID"),
            (std::vector<std::string>{"wal-1.test", "wal-2.test"}));
  EXPECT_EQ(DataFolderFiles(Home), std::vector<std::string>{"Hostwatch.db"});
  {
    TDBLockGuard G(Live);
    // WAL mode is recorded in the database file itself, so a restored copy could bring it along.
    // The live database must still use "delete".
    Live.FetchTable("PRAGMA journal_mode");
    EXPECT_EQ(Live.GetResultSet(1), "delete");
  }
}

TEST_F(StorageTest, RestoreRefusesWhatIsNotARegularFileWithoutWaiting) {
  THostwatchDB& Live = DB();
  {
    TDBLockGuard G(Live);
    Live.ExecSQL("INSERT INTO HOST (ADDRESS) VALUES ('live.test')");
  }
  const std::string Fifo = Home.Path("fifo.db");
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here, so
  // the file type has to be checked without such an open.
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
  const std::string Socket = Home.Path("socket.db");
  const int Listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  // snprintf cuts the path to the size of sun_path and keeps the terminating zero.
  std::snprintf(Address.sun_path, sizeof(Address.sun_path), "%s", Socket.c_str());
  ASSERT_EQ(::bind(Listener, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)), 0);
  ASSERT_EQ(::listen(Listener, 1), 0);
  // Besides the FIFO and the socket, the list has a device that delivers bytes without end and a
  // folder.
  for (const std::string& Path : {Fifo, Socket, std::string("/dev/zero"), Home.Root()}) {
    SCOPED_TRACE(Path);
    TDBLockGuard G(Live);
    // Caught by hand because the error code is checked along with the text.
    try {
      Live.RestoreBackup(Path);
      ADD_FAILURE() << "nothing raised";
    } catch (const EOSError& E) {
      EXPECT_EQ(E.ErrorCode(), EINVAL);
      EXPECT_EQ(std::string(E.what()), "'" + Path + "' is not a regular file");
    }
  }
  ::close(Listener);
  EXPECT_EQ(Column(Live, "SELECT ADDRESS FROM HOST"), std::vector<std::string>{"live.test"});
  EXPECT_EQ(DataFolderFiles(Home), std::vector<std::string>{"Hostwatch.db"});
}

TEST_F(StorageTest, AccessorOpensOnceAndReopensAfterFree) {
  THostwatchDB& First = DB();
  EXPECT_EQ(&First, &DB());
  {
    TDBLockGuard G(First);
    First.ExecSQL("INSERT INTO SETTING VALUES ('A', '1')");
  }
  // First refers to a destroyed object from here on, so the next line calls DB() again. The row it
  // finds shows that the new object opened the same file.
  FreeDB();
  EXPECT_EQ(Column(DB(), "SELECT VALUE FROM SETTING"), std::vector<std::string>{"1"});
}

TEST_F(StorageTest, FolderThatIsAFileIsReported) {
  // The parent folder exists, so creating the data folder itself is the step that fails, on the
  // plain file put in its place.
  std::filesystem::create_directories(Home.Config() + "/Quentara");
  { std::ofstream(Home.DataFolder()) << "x"; }
  const std::string Text = ExceptionText([] { THostwatchDB DB; });
  // Only this part of the message is fixed, and the text around it may vary.
  EXPECT_NE(Text.find("cannot create folder '" + Home.DataFolder() + "'"), std::string::npos)
      << Text;
}

}  // namespace
