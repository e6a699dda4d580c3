#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/Core.Storage.h"
#include "support/ExceptionText.h"
#include "support/TempHome.h"

namespace {

// Runs SQL on a file through SQLite directly (an older program version, another tool).
void RunSql(const std::string& Path, const std::string& SQL) {
  sqlite3* H = nullptr;
  ASSERT_EQ(sqlite3_open(Path.c_str(), &H), SQLITE_OK);
  char* Message = nullptr;
  const int Rc = sqlite3_exec(H, SQL.c_str(), nullptr, nullptr, &Message);
  EXPECT_EQ(Rc, SQLITE_OK) << (Message ? Message : "");
  sqlite3_free(Message);
  sqlite3_close(H);
}

std::vector<std::string> Column(THostwatchDB& DB, const std::string& SQL) {
  std::vector<std::string> Out;
  TDBLockGuard G(DB);
  DB.OpenQuery(SQL);
  while (DB.Next()) Out.push_back(DB.GetFieldIsNull(0) ? "NULL" : DB.GetFieldAsString(0));
  DB.FreeQuery();
  return Out;
}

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
  EXPECT_EQ(St.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((Home.Config() + "/Quentara").c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0700u);

  EXPECT_EQ(Column(DB, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name"),
            (std::vector<std::string>{"HOST", "HOST_TAG", "PING_STATS_HOURLY",
                                      "PING_STATS_MINUTE", "SETTING", "TAG"}));
  EXPECT_EQ(Column(DB, "SELECT name FROM sqlite_schema WHERE type = 'index' AND name LIKE 'IDX%' "
                       "ORDER BY name"),
            (std::vector<std::string>{"IDX_HOST_ADDRESS", "IDX_HOST_TAG_TAG",
                                      "IDX_PING_STATS_HOURLY_HOST_TIME",
                                      "IDX_PING_STATS_MINUTE_HOST_TIME"}));
  EXPECT_EQ(Column(DB, "SELECT name FROM pragma_table_info('HOST') WHERE name = 'EXTRA_CHECKS'"),
            std::vector<std::string>{"EXTRA_CHECKS"});
  TDBLockGuard G(DB);
  EXPECT_EQ(DB.GetVersion(), 1);
  EXPECT_TRUE(DB.EmptyStringAsNull);
  DB.FetchTable("PRAGMA foreign_keys");
  EXPECT_EQ(DB.GetResultSet(1), "1");
  DB.FetchTable("PRAGMA journal_mode");
  EXPECT_EQ(DB.GetResultSet(1), "delete");
  DB.FetchTable("PRAGMA synchronous");
  EXPECT_EQ(DB.GetResultSet(1), "1");  // NORMAL
}

TEST_F(StorageTest, VersionZeroFileIsMigratedOnce) {
  const std::string File = Home.Path("old.db");
  RunSql(File, VERSION0_SCHEMA);
  std::string SchemaAfterFirstOpen;
  {
    THostwatchDB DB(File);
    EXPECT_EQ(Column(DB, "SELECT EXTRA_CHECKS FROM HOST ORDER BY ID"),
              (std::vector<std::string>{"NULL", "NULL"}));
    EXPECT_EQ(Column(DB, "SELECT DISPLAY_NAME FROM HOST ORDER BY ID"),
              (std::vector<std::string>{"router", "NULL"}));
    TDBLockGuard G(DB);
    EXPECT_EQ(DB.GetVersion(), 1);
    SchemaAfterFirstOpen = SchemaText(DB);
  }
  THostwatchDB Again(File);
  EXPECT_EQ(SchemaText(Again), SchemaAfterFirstOpen);
  TDBLockGuard G(Again);
  EXPECT_EQ(Again.GetVersion(), 1);
}

TEST_F(StorageTest, NewerVersionIsLeftAlone) {
  const std::string File = Home.Path("newer.db");
  RunSql(File, std::string(VERSION0_SCHEMA) + "PRAGMA user_version = 7;");
  THostwatchDB DB(File);
  EXPECT_TRUE(
      Column(DB, "SELECT name FROM pragma_table_info('HOST') WHERE name = 'EXTRA_CHECKS'").empty());
  TDBLockGuard G(DB);
  EXPECT_EQ(DB.GetVersion(), 7);
}

TEST_F(StorageTest, ConstraintsAndCascades) {
  THostwatchDB DB;
  TDBLockGuard G(DB);
  DB.ExecSQL("INSERT INTO HOST (ID, ADDRESS) VALUES (1, '10.0.0.1'), (2, '10.0.0.2')");
  DB.ExecSQL("INSERT INTO TAG (ID, NAME, COLOR) VALUES (1, 'Office', 255)");
  // Case-sensitive unique names: another case is another tag; the same name is refused.
  EXPECT_NO_THROW(DB.ExecSQL("INSERT INTO TAG (ID, NAME, COLOR) VALUES (2, 'office', 0)"));
  EXPECT_EQ(ExceptionText([&] { DB.ExecSQL("INSERT INTO TAG (NAME, COLOR) VALUES ('Office', 1)"); }),
            "Abort due to constraint violation: UNIQUE constraint failed: TAG.NAME");
  DB.ExecSQL("INSERT INTO HOST_TAG VALUES (1, 1), (1, 2), (2, 1)");
  DB.ExecSQL("INSERT INTO PING_STATS_HOURLY (HOST_ID, HOUR_START) VALUES (1, '2024-03-07 09:00:00')");
  DB.ExecSQL("INSERT INTO PING_STATS_MINUTE (HOST_ID, MINUTE_START) VALUES (1, '2024-03-07 09:01:00')");
  EXPECT_EQ(ExceptionText([&] {
              DB.ExecSQL("INSERT INTO PING_STATS_HOURLY (HOST_ID, HOUR_START) VALUES "
                         "(1, '2024-03-07 09:00:00')");
            }),
            "Abort due to constraint violation: UNIQUE constraint failed: "
            "PING_STATS_HOURLY.HOST_ID, PING_STATS_HOURLY.HOUR_START");
  DB.ExecSQL("DELETE FROM HOST WHERE ID = 1");
  DB.FetchTable("SELECT (SELECT count(*) FROM HOST_TAG), (SELECT count(*) FROM PING_STATS_HOURLY), "
                "(SELECT count(*) FROM PING_STATS_MINUTE)");
  EXPECT_EQ(DB.GetResultSet(3), "1");
  EXPECT_EQ(DB.GetResultSet(4), "0");
  EXPECT_EQ(DB.GetResultSet(5), "0");
  DB.ExecSQL("DELETE FROM TAG WHERE ID = 1");
  DB.FetchTable("SELECT count(*) FROM HOST_TAG");
  EXPECT_EQ(DB.GetResultSet(1), "0");
}

TEST_F(StorageTest, RestoreRunsSchemaStepOnTheRestoredFile) {
  THostwatchDB& Live = DB();
  const std::string Old = Home.Path("version0.db");
  RunSql(Old, VERSION0_SCHEMA);
  RunSql(Old, "CREATE TABLE PING_STATS_HOURLY (ID INTEGER PRIMARY KEY, HOST_ID INTEGER NOT NULL, "
              "HOUR_START TEXT NOT NULL, SAMPLE_COUNT INTEGER NOT NULL DEFAULT 0, SUCCESS_COUNT "
              "INTEGER NOT NULL DEFAULT 0, LATENCY_SUM INTEGER, LATENCY_MIN INTEGER, LATENCY_MAX "
              "INTEGER);"
              "CREATE TABLE PING_STATS_MINUTE (ID INTEGER PRIMARY KEY, HOST_ID INTEGER NOT NULL, "
              "MINUTE_START TEXT NOT NULL, SAMPLE_COUNT INTEGER NOT NULL DEFAULT 0, SUCCESS_COUNT "
              "INTEGER NOT NULL DEFAULT 0, LATENCY_SUM INTEGER, LATENCY_MIN INTEGER, LATENCY_MAX "
              "INTEGER);"
              "CREATE TABLE TAG (ID INTEGER PRIMARY KEY, NAME TEXT NOT NULL UNIQUE, COLOR INTEGER "
              "NOT NULL, LEAD_ICON TEXT, TRAIL_ICON TEXT, SORT_ORDER INTEGER DEFAULT 0);"
              "CREATE TABLE HOST_TAG (HOST_ID INTEGER NOT NULL, TAG_ID INTEGER NOT NULL, PRIMARY "
              "KEY (HOST_ID, TAG_ID));");
  {
    TDBLockGuard G(Live);
    Live.ExecSQL("INSERT INTO HOST (ADDRESS) VALUES ('live.test')");
    Live.RestoreBackup(Old);
    EXPECT_EQ(Live.GetVersion(), 1);
  }
  EXPECT_EQ(Column(Live, "SELECT ADDRESS || ':' || ifnull(EXTRA_CHECKS, 'none') FROM HOST"),
            (std::vector<std::string>{"10.0.0.1:none", "example.test:none"}));
  EXPECT_EQ(Column(Live, "SELECT name FROM sqlite_schema WHERE name = 'IDX_HOST_TAG_TAG'"),
            std::vector<std::string>{"IDX_HOST_TAG_TAG"});
}

TEST_F(StorageTest, RestoredFileThatFailsTheSchemaStepIsSwappedBackOut) {
  THostwatchDB& Live = DB();
  {
    TDBLockGuard G(Live);
    Live.ExecSQL("INSERT INTO HOST (ADDRESS) VALUES ('live.test')");
  }
  // Passes the checks, but its migration fails: version 0 with the column already there.
  const std::string Odd = Home.Path("odd.db");
  {
    THostwatchDB Source(Odd);
    TDBLockGuard G(Source);
    Source.ExecSQL("INSERT INTO HOST (ADDRESS) VALUES ('odd.test')");
    Source.SetVersion(0);
  }
  {
    TDBLockGuard G(Live);
    EXPECT_EQ(ExceptionText([&] { Live.RestoreBackup(Odd); }),
              "cannot restore from '" + Odd +
                  "': SQL error or missing database: duplicate column name: EXTRA_CHECKS");
    EXPECT_EQ(Live.GetVersion(), 1);
  }
  EXPECT_EQ(Column(Live, "SELECT ADDRESS FROM HOST"), std::vector<std::string>{"live.test"});
  std::vector<std::string> Files;
  for (const auto& E : std::filesystem::directory_iterator(Home.DataFolder()))
    Files.push_back(E.path().filename().string());
  EXPECT_EQ(Files, std::vector<std::string>{"Hostwatch.db"});
}

TEST_F(StorageTest, AccessorOpensOnceAndReopensAfterFree) {
  THostwatchDB& First = DB();
  EXPECT_EQ(&First, &DB());
  {
    TDBLockGuard G(First);
    First.ExecSQL("INSERT INTO SETTING VALUES ('A', '1')");
  }
  FreeDB();
  EXPECT_EQ(Column(DB(), "SELECT VALUE FROM SETTING"), std::vector<std::string>{"1"});
}

TEST_F(StorageTest, FolderThatIsAFileIsReported) {
  std::filesystem::create_directories(Home.Config() + "/Quentara");
  { std::ofstream(Home.DataFolder()) << "x"; }
  const std::string Text = ExceptionText([] { THostwatchDB DB; });
  EXPECT_NE(Text.find("cannot create folder '" + Home.DataFolder() + "'"), std::string::npos)
      << Text;
}

}  // namespace
