/*
 * Exercises a SQLite wrapper on real database files in a temporary home, from parameter binding,
 * column reads and dates to locking, collations, backup and restore. A small subclass supplies a
 * one-table schema and counts its schema steps, which lets a test tell whether a restore reopened
 * the database. Statements normally follow one order: take the lock, OpenQuery, bind, Next or
 * Exec, then FreeQuery, which is also where a failed step is reported. The insert and read helpers
 * take the lock themselves, and locking nests, so they also work under a caller's guard. The
 * restore tests compare the rows, the schema count and the files in the folder with what stood
 * there before.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/Base.Sync.h"
#include "core/General.SQLiteDB.h"
#include "core/OSUtil.h"
#include "support/ExceptionText.h"
#include "support/TempHome.h"

namespace {

// A locked database with a one-table schema; InitSchema counts its runs.
class TTestDB : public TSQLiteDBEx {
 public:
  // Open runs here and not in a base constructor, because a virtual call made while the base is
  // under construction would not reach the InitSchema below. The member initializers have run by
  // the time this body starts, so the counter and the flag are ready for the first schema step.
  explicit TTestDB(std::string FileName) : TSQLiteDBEx(std::move(FileName)) { Open(); }
  // Failed runs count too, since the increment stands before the throw.
  int SchemaRuns = 0;
  // The next schema step fails (a restored file the schema step cannot take).
  bool FailNextSchema = false;

 protected:
  // IF NOT EXISTS lets the same text run on a new file and on one that already has the table.
  // RestoreSchema hands out this text as well, so the schema that is created and the one described
  // for a restore cannot drift apart.
  static constexpr const char* ITEM_TABLE =
      "CREATE TABLE IF NOT EXISTS ITEM (ID INTEGER PRIMARY KEY, NAME TEXT, ADDRESS TEXT)";
  // Takes its own lock, which nests when the step runs inside a RestoreBackup called under a
  // guard.
  void InitSchema() override {
    TDBLockGuard G(*this);
    ++SchemaRuns;
    // exchange reads the flag and clears it in one go, so one armed flag fails one run and later
    // runs go through.
    if (std::exchange(FailNextSchema, false)) throw ESQLiteException("schema step failed");
    ExecSQL(ITEM_TABLE);
  }
  // Accepts versions 0 and 1. 0 is what a file has when no version was ever set, so an export made
  // without SetVersion can still be restored; 2 gives nullopt, which the restore reports as an
  // unsupported schema version.
  std::optional<std::vector<std::string>> RestoreSchema(int32_t Version) const override {
    if (Version < 0 || Version > 1) return std::nullopt;
    return std::vector<std::string>{ITEM_TABLE};
  }
};

// Binds the name instead of pasting it into the SQL, so a quote in it needs no escaping.
void Insert(TTestDB& DB, const std::string& Name) {
  TDBLockGuard G(DB);
  DB.OpenQuery("INSERT INTO ITEM (NAME) VALUES (:NAME)");
  DB.SetParamByNameAsString("NAME", Name);
  DB.Exec();
  DB.FreeQuery();
}

// ORDER BY ID means insertion order here: an INTEGER PRIMARY KEY left out of an INSERT gets one
// more than the largest ID in the table. The tests count on this when they compare whole lists or
// look at back().
std::vector<std::string> Names(TTestDB& DB) {
  std::vector<std::string> Out;
  TDBLockGuard G(DB);
  DB.OpenQuery("SELECT NAME FROM ITEM ORDER BY ID");
  while (DB.Next()) Out.push_back(DB.GetFieldAsString(0));
  // Raises if a step failed, so a read that was cut short cannot pass for a short table.
  DB.FreeQuery();
  return Out;
}

// Files beside the database other than the database itself (left-over temporary copies).
std::vector<std::string> StrayFiles(const std::string& Folder, const std::string& Keep) {
  std::vector<std::string> Out;
  for (const auto& E : std::filesystem::directory_iterator(Folder)) {
    const std::string Name = E.path().filename().string();
    // Subfolders are neither entered nor reported. The order of a directory listing is
    // unspecified, so comparing the result with a list works because the tests expect a single
    // name.
    if (Name != Keep && E.is_regular_file()) Out.push_back(Name);
  }
  return Out;
}

class SQLiteDBTest : public ::testing::Test {
 protected:
  // Must stay above File: members are initialized in the order of declaration, and File takes its
  // path from Home.
  TTempHome Home;
  std::string File = Home.Path("test.db");
};

TEST_F(SQLiteDBTest, VersionStartsAtZeroAndReadsBack) {
  TTestDB DB(File);
  TDBLockGuard G(DB);
  EXPECT_EQ(DB.GetVersion(), 0);
  DB.SetVersion(1);
  EXPECT_EQ(DB.GetVersion(), 1);
  DB.FetchTable("PRAGMA user_version");
  // The result set is one flat list with the column names first and the values after them. With
  // one column the name is at 0 and the value at 1; with four columns the first value is at 4.
  // Indexes beyond the end or below zero read as empty text.
  EXPECT_EQ(DB.GetResultSet(0), "user_version");
  EXPECT_EQ(DB.GetResultSet(1), "1");
  EXPECT_EQ(DB.GetResultSet(2), "");
  EXPECT_EQ(DB.GetResultSet(-1), "");
}

TEST_F(SQLiteDBTest, ErrorTexts) {
  // Codes without a text of their own fall back to one that shows the number, negative codes
  // included. Other tests rely on this: 25 is what a bad parameter index raises and 26 is what a
  // file that is not a database raises.
  const struct {
    int Code;
    const char* Text;
  } Rows[] = {
      {0, "Successful result"},
      {1, "SQL error or missing database"},
      {19, "Abort due to constraint violation"},
      {23, "Authorization denied"},
      {25, "Unknown DB error (25)"},
      {26, "Unknown DB error (26)"},
      {-3, "Unknown DB error (-3)"},
      {100, "sqlite_step() has another row ready"},
      {101, "sqlite_step() has finished executing"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Code);
    EXPECT_EQ(TSQLiteDB::GetErrorText(Row.Code), Row.Text);
  }
}

TEST_F(SQLiteDBTest, UnknownParameterNameRaisesRangeError) {
  TTestDB DB(File);
  TDBLockGuard G(DB);
  DB.OpenQuery("INSERT INTO ITEM (NAME) VALUES (:NAME)");
  EXPECT_EQ(DB.GetParamIndex("NAME"), 1);
  // Parameters count from 1, which leaves 0 free to mean not found. SQLite refuses to bind at
  // index 0, and that gives the code 25 in the message below.
  EXPECT_EQ(DB.GetParamIndex("OTHER"), 0);
  EXPECT_EQ(ExceptionText([&] { DB.SetParamByNameAsInt("OTHER", 5); }),
            "Unknown DB error (25): column index out of range");
  DB.FreeQuery();
}

TEST_F(SQLiteDBTest, ColumnsByNameIgnoreCaseAndMissingOnesReadAsNull) {
  TTestDB DB(File);
  TDBLockGuard G(DB);
  DB.ExecSQL("INSERT INTO ITEM (NAME, ADDRESS) VALUES ('a', '10.0.0.1')");
  DB.OpenQuery("SELECT ID, NAME, ADDRESS FROM ITEM");
  ASSERT_TRUE(DB.Next());
  EXPECT_EQ(DB.GetFieldByNameAsString("address"), "10.0.0.1");
  EXPECT_EQ(DB.GetFieldByNameAsString("ADDRESS"), "10.0.0.1");
  // A misspelt column does not raise, unlike a misspelt parameter. It reads as NULL through each
  // getter, so a caller cannot tell a wrong name from an empty field.
  EXPECT_EQ(DB.GetFieldByNameAsString("NOPE"), "");
  EXPECT_TRUE(DB.GetFieldByNameIsNull("NOPE"));
  EXPECT_EQ(DB.GetFieldByNameAsInt("NOPE"), 0);
  EXPECT_FALSE(DB.GetFieldByNameAsBool("NOPE"));
  EXPECT_EQ(DB.GetFieldByNameAsDateTime("NOPE"), 0);
  EXPECT_FALSE(DB.Next());
  DB.FreeQuery();
}

TEST_F(SQLiteDBTest, EmptyTextBindsAsNullOnlyWhenAsked) {
  const struct {
    bool AsNull;
    bool StoredNull;
    const char* Why;
  } Rows[] = {{true, true, "EmptyStringAsNull on: NULL"}, {false, false, "off: empty text"}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TTestDB DB(File);
    DB.EmptyStringAsNull = Row.AsNull;
    TDBLockGuard G(DB);
    // The file outlives the wrapper of the previous pass, so the row stored then has to go;
    // otherwise the SELECT would read that one first.
    DB.ExecSQL("DELETE FROM ITEM");
    DB.OpenQuery("INSERT INTO ITEM (NAME) VALUES (:NAME)");
    DB.SetParamByNameAsString("NAME", "");
    DB.Exec();
    DB.FreeQuery();
    DB.OpenQuery("SELECT NAME FROM ITEM");
    ASSERT_TRUE(DB.Next());
    // The text is empty in both cases; the difference shows in GetFieldIsNull alone.
    EXPECT_EQ(DB.GetFieldAsString(0), "");
    EXPECT_EQ(DB.GetFieldIsNull(0), Row.StoredNull);
    DB.FreeQuery();
  }
}

TEST_F(SQLiteDBTest, TypedParametersRoundTrip) {
  TTestDB DB(File);
  TDBLockGuard G(DB);
  DB.OpenQuery("SELECT :I, :L, :B, :S, :D, :N");
  DB.SetParamByNameAsInt("I", -7);
  // 2 to the power of 40 does not fit in 32 bits, so a detour through a 32-bit integer would show.
  DB.SetParamByNameAsInt64("L", 1LL << 40);
  DB.SetParamByNameAsBool("B", true);
  DB.SetParamByNameAsString("S", "Grüße");
  const TDateTime When = SQLStrToDate("2024-03-07 09:05:00");
  DB.SetParamByNameAsDateTime("D", When);
  DB.ParamByNameSetNull("N");
  ASSERT_TRUE(DB.Next());
  EXPECT_EQ(DB.GetFieldAsInt(0), -7);
  EXPECT_EQ(DB.GetFieldAsInt64(1), 1LL << 40);
  EXPECT_TRUE(DB.GetFieldAsBool(2));
  EXPECT_EQ(DB.GetFieldAsString(3), "Grüße");
  // A date is bound as text in this form, so the same column can be read both as a string and as a
  // date.
  EXPECT_EQ(DB.GetFieldAsString(4), "2024-03-07 09:05:00");
  EXPECT_EQ(DB.GetFieldAsDateTime(4), When);
  EXPECT_TRUE(DB.GetFieldIsNull(5));
  EXPECT_EQ(DB.GetFieldAsDateTime(5), 0);
  DB.FreeQuery();
  // A statement runs again with new bindings after Exec.
  DB.OpenQuery("INSERT INTO ITEM (NAME) VALUES (:NAME)");
  // Neither FreeQuery nor a second OpenQuery is needed between the rounds.
  for (const char* Name : {"x", "y", "z"}) {
    DB.SetParamByNameAsString("NAME", Name);
    DB.Exec();
  }
  DB.FreeQuery();
  // The table was empty, so the three inserts took the IDs 1 to 3.
  EXPECT_EQ(DB.GetLastInsertRowID(), 3);
}

TEST_F(SQLiteDBTest, PragmaGuardSetsASettingForItsLifeAndThenBack) {
  TTestDB DB(File);
  TDBLockGuard G(DB);
  auto Read = [&](const std::string& Name) {
    DB.FetchTable("PRAGMA " + Name);
    return DB.GetResultSet(1);
  };
  // Value and During are separate because a setting may read back in another form than it was
  // given: secure_delete set to FAST reads as 2. Before has to be in the form that is read back,
  // since the last check compares it directly.
  struct TCase {
    const char* Name;
    const char* Before;  // set first
    const char* Value;   // the guard's
    const char* During;  // read back while it lives
    bool Throw;          // its scope ends by an exception
  } const Cases[] = {
      {"cache_size", "-3000", "-16384", "-16384", false},
      {"cache_size", "500", "-16384", "-16384", true},
      {"secure_delete", "1", "FAST", "2", false},
      {"secure_delete", "0", "FAST", "2", true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Name) + " from " + Case.Before + (Case.Throw ? ", left by an exception" : ""));
    DB.ExecSQL(std::string("PRAGMA ") + Case.Name + " = " + Case.Before);
    try {
      // Lives inside the try block, so an exception destroys it during unwinding, before the
      // handler runs. The old value must therefore come back from its destructor.
      const TPragmaGuard Guard(DB, Case.Name, Case.Value);
      EXPECT_EQ(Read(Case.Name), Case.During);
      if (Case.Throw) throw ESQLiteException("the guarded work failed");
    } catch (const ESQLiteException&) {
    }
    // The guard is gone on both paths by now, so this reads what it left behind.
    EXPECT_EQ(Read(Case.Name), Case.Before);
  }
  // A name that gives no value raises before anything is set.
  EXPECT_THROW(TPragmaGuard(DB, "no_such_setting", "1"), ESQLiteException);
}

TEST(SQLiteDate, TextToDateTime) {
  // Counted in days from 1899-12-30, with the time as a fraction of a day: 09:05:00 is 32700 of
  // 86400 seconds and adds about 0.378.
  const TDateTime March7 = 45358;  // 2024-03-07
  // Unusable text gives 0 and does not raise. 0 is also the proper value of 1899-12-30, so a
  // caller cannot tell the two apart by the result.
  const struct {
    const char* Text;
    double Expected;
    const char* Why;
  } Rows[] = {
      {"2024-03-07 09:05:00", March7 + (9 * 3600 + 5 * 60) / 86400.0, "date and time"},
      {"2024/03/07T09:05:00", March7 + (9 * 3600 + 5 * 60) / 86400.0, "separators not examined"},
      {"2024-03-07", March7, "date alone"},
      {"1899-12-30 00:00:00", 0, "day zero"},
      {"2024-02-30", 0, "no such day"},
      {"2023-02-29", 0, "not a leap year"},
      {"2024-02-29", March7 - 7, "leap day"},
      {"2024-13-01", 0, "month 13"},
      {"2024-03-07 24:00:00", 0, "hour 24"},
      {"2024-04-31", 0, "31 April"},
      {"2024-03-07 09:05", 0, "16 characters"},
      {"", 0, "empty"},
      {"2024-0x-07", 0, "not a number"},
      {"-024-03-07", 0, "negative field"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // 1e-9 of a day is less than a tenth of a millisecond, far finer than the seconds in the
    // texts.
    EXPECT_NEAR(SQLStrToDate(Row.Text), Row.Expected, 1e-9);
  }
}

TEST(SQLiteDate, DateTimeToTextAndBack) {
  // 1850 lies before day zero and so gives a negative day number with a time of day on top.
  // 23:59:59 on the last day of a year would show a rounding up into the next day.
  const char* Texts[] = {"2024-03-07 09:05:00", "1999-12-31 23:59:59", "1900-01-01 00:00:01",
                         "2100-02-28 12:00:00", "1850-06-15 06:30:00"};
  for (const char* Text : Texts) {
    SCOPED_TRACE(Text);
    const TDateTime Value = SQLStrToDate(Text);
    EXPECT_EQ(SQLDateToStr(Value, true), Text);
    EXPECT_EQ(SQLDateToStr(Value, false), std::string(Text, 10));
    // Compared exactly, not within a tolerance, because a value must survive being stored as text
    // and read again.
    EXPECT_EQ(SQLStrToDate(SQLDateToStr(Value, true)), Value);
  }
}

TEST_F(SQLiteDBTest, CheckedOperationsNeedTheLock) {
  // No guard here: the test moves the lock count by hand.
  TTestDB DB(File);
  const struct {
    const char* Name;
    std::function<void()> Run;
  } Ops[] = {
      {"ExecSQL", [&] { DB.ExecSQL("SELECT 1"); }},
      {"FetchTable", [&] { DB.FetchTable("SELECT 1"); }},
      {"GetVersion", [&] { DB.GetVersion(); }},
      {"SetVersion", [&] { DB.SetVersion(1); }},
      {"BeginTrans", [&] { DB.BeginTrans(); }},
      {"GetLastInsertRowID", [&] { DB.GetLastInsertRowID(); }},
      {"OpenQuery", [&] { DB.OpenQuery("SELECT 1"); }},
      {"Next", [&] { DB.Next(); }},
      {"FreeQuery", [&] { DB.FreeQuery(); }},
      {"SetParamAsInt", [&] { DB.SetParamAsInt(1, 1); }},
      {"SetParamByNameAsString", [&] { DB.SetParamByNameAsString("X", "y"); }},
      {"GetFieldAsString", [&] { DB.GetFieldAsString(0); }},
      {"GetFieldByNameIsNull", [&] { DB.GetFieldByNameIsNull("X"); }},
  };
  // The lock is checked before anything else. Next, SetParamAsInt and the field readers run with
  // no statement open and still report the missing lock.
  for (const auto& Op : Ops) {
    SCOPED_TRACE(Op.Name);
    EXPECT_EQ(ExceptionText(Op.Run), "Database access requires locking");
  }
  DB.Unlock();  // unbalanced
  EXPECT_EQ(DB.LockCount(), -1);
  for (const auto& Op : Ops) {
    SCOPED_TRACE(Op.Name);
    EXPECT_EQ(ExceptionText(Op.Run), "Database locking is not balanced");
  }
  // Nested locking counts up from wherever the count stands.
  DB.Lock();
  // Starting at -1, one Lock reaches 0, which does not count as locked. The second reaches 1 and
  // lets the statement through.
  EXPECT_EQ(DB.LockCount(), 0);
  EXPECT_EQ(ExceptionText(Ops[0].Run), "Database access requires locking");
  DB.Lock();
  EXPECT_EQ(DB.LockCount(), 1);
  EXPECT_NO_THROW(DB.ExecSQL("SELECT 1"));
  DB.Unlock();
  DB.Unlock();
  EXPECT_EQ(DB.LockCount(), -1);
}

TEST_F(SQLiteDBTest, LockHeldByAnotherThreadDoesNotCount) {
  TTestDB DB(File);
  // The two events fix the order: this thread goes on once the holder has the lock, and the holder
  // keeps it until it is released below.
  TEvent Locked, Release;
  std::thread Holder([&] {
    TDBLockGuard G(DB);
    Locked.SetEvent();
    Release.WaitFor();
  });
  Locked.WaitFor();
  // The count belongs to the database and not to the calling thread, so it reads 1 although this
  // thread holds nothing; the refusals below depend on who holds the lock. EXPECT and not ASSERT
  // is needed up to the join: an early return would destroy a thread that can still be joined,
  // which ends the program.
  EXPECT_EQ(DB.LockCount(), 1);
  EXPECT_EQ(ExceptionText([&] { DB.ExecSQL("SELECT 1"); }), "Database access requires locking");
  EXPECT_EQ(ExceptionText([&] { DB.OpenQuery("SELECT 1"); }), "Database access requires locking");
  Release.SetEvent();
  Holder.join();
  TDBLockGuard G(DB);
  EXPECT_NO_THROW(DB.ExecSQL("SELECT 1"));
}

// The context an error carries, or "(nothing raised)".
std::string ErrorContext(const std::function<void()>& Run) {
  // Exceptions of other types pass through, so a wrong type fails the test instead of yielding a
  // context.
  try {
    Run();
  } catch (const ESQLiteException& E) {
    return E.Context();
  }
  return "(nothing raised)";
}

TEST_F(SQLiteDBTest, ErrorsNameTheDatabaseTheStatementAndTheParameter) {
  TTestDB DB(File);
  TDBLockGuard G(DB);
  const std::string Database = "database '" + File + "'";
  // The statement is quoted by its first four words, with blanks and line breaks between them made
  // one space and an ellipsis where more follows. 'INSERT INTO ITEM (NAME) VALUES (:NAME)' is
  // therefore cut after '(NAME)', while the abs statement has exactly four words and stays whole.
  // A single long word is cut after 60 characters.
  const struct {
    const char* Why;
    std::function<void()> Run;
    std::string Context;
  } Rows[] = {
      {"ExecSQL", [&] { DB.ExecSQL("INSERT INTO NOWHERE VALUES (1)"); },
       Database + ", statement 'INSERT INTO NOWHERE VALUES …'"},
      {"FetchTable", [&] { DB.FetchTable("SELECT * FROM NOWHERE"); },
       Database + ", statement 'SELECT * FROM NOWHERE'"},
      {"OpenQuery", [&] { DB.OpenQuery("  SELEKT\n 1"); }, Database + ", statement 'SELEKT 1'"},
      {"misspelt parameter",
       [&] {
         // Frees the statement when the binding raises. Left open, it would make the OpenQuery of
         // the next row end the program.
         TQueryGuard Query(DB);
         DB.OpenQuery("INSERT INTO ITEM (NAME) VALUES (:NAME)");
         DB.SetParamByNameAsString("NMAE", "x");
       },
       Database + ", statement 'INSERT INTO ITEM (NAME) …', no parameter ':NMAE'"},
      {"failed step",
       [&] {
         // The absolute value of the smallest 64-bit integer does not fit in 64 bits, so the step
         // fails and not the preparation. Next does not raise; FreeQuery does, and its error must
         // still name the statement.
         DB.OpenQuery("SELECT abs(-9223372036854775807 - 1)");
         DB.Next();
         DB.FreeQuery();
       },
       Database + ", statement 'SELECT abs(-9223372036854775807 - 1)'"},
      {"long first word", [&] { DB.ExecSQL(std::string(80, 'X')); },
       Database + ", statement '" + std::string(60, 'X') + " …'"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(ErrorContext(Row.Run), Row.Context);
  }
  // The text stays SQLite's own; FullMessage adds where.
  try {
    DB.ExecSQL("DROP TABLE NOWHERE");
    ADD_FAILURE() << "nothing raised";
  } catch (const ESQLiteException& E) {
    EXPECT_EQ(E.FullMessage(), std::string(E.what()) + " (" + Database + ", statement 'DROP TABLE NOWHERE')");
  }
}

TEST_F(SQLiteDBTest, OpeningAQueryWhileAnotherIsOpenStops) {
  // This style starts the test program afresh for the death check instead of continuing in a
  // forked copy. An open SQLite connection must not be carried across a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TTestDB DB(File);
  TDBLockGuard G(DB);
  DB.OpenQuery("SELECT NAME FROM ITEM");
  EXPECT_DEATH(DB.OpenQuery("SELECT 1"), "another is open");
  // The death took place in the child process. Here the first statement is still open and has to
  // be freed before the next one.
  DB.FreeQuery();
  EXPECT_NO_THROW(DB.OpenQuery("SELECT 1"));
  DB.FreeQuery();
}

TEST_F(SQLiteDBTest, FailedStepEndsRowsAndSurfacesInFreeQuery) {
  TTestDB DB(File);
  TDBLockGuard G(DB);
  DB.OpenQuery("SELECT abs(-9223372036854775807 - 1)");
  // A failed step looks like the end of the rows, so a loop over Next simply stops. Code that
  // skipped FreeQuery would take the failure for a short result.
  EXPECT_FALSE(DB.Next());
  EXPECT_EQ(ExceptionText([&] { DB.FreeQuery(); }), "SQL error or missing database: integer overflow");
  // The statement is dropped even though FreeQuery raised, and a second call has nothing left to
  // report.
  EXPECT_FALSE(DB.HasQuery());
  EXPECT_NO_THROW(DB.FreeQuery());
}

TEST_F(SQLiteDBTest, FailedOpenQueryLeavesNoStatement) {
  TTestDB DB(File);
  TDBLockGuard G(DB);
  EXPECT_EQ(ExceptionText([&] { DB.OpenQuery("SELEKT 1"); }),
            "SQL error or missing database: near \"SELEKT\": syntax error");
  // No statement is held after a failed preparation, so a caller need not clean up before the next
  // OpenQuery, and doing so does no harm.
  EXPECT_FALSE(DB.HasQuery());
  EXPECT_NO_THROW(DB.FreeQuery());
}

TEST_F(SQLiteDBTest, NestedBeginRaises) {
  TTestDB DB(File);
  TDBLockGuard G(DB);
  DB.BeginTrans();
  EXPECT_EQ(ExceptionText([&] { DB.BeginTrans(); }),
            "SQL error or missing database: cannot start a transaction within a transaction");
  // The refused second BEGIN leaves the first transaction open, so it still has to be ended.
  DB.RollbackTrans();
}

TEST_F(SQLiteDBTest, CollationsAndCaseFunctions) {
  const char* Previous = std::setlocale(LC_ALL, nullptr);
  // Copied at once, because the text setlocale returns may be overwritten by a later call.
  const std::string Saved = Previous ? Previous : "C";
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  {
    // The inner scope closes the database before the locale is put back. The checks in it are
    // EXPECTs, so a failed one does not leave the test with the changed locale.
    TTestDB DB(File);
    TDBLockGuard G(DB);
    DB.FetchTable("SELECT uupper('straße äöü'), ulower('ÄÖÜ ABC'), uupper(NULL) IS NULL, "
                  "uupper(NULL)");
    EXPECT_EQ(DB.GetResultSet(4), "STRAßE ÄÖÜ");  // towupper has no single capital sharp s
    EXPECT_EQ(DB.GetResultSet(5), "äöü abc");
    // NULL gives an empty text and not NULL, hence 0 for the IS NULL test.
    EXPECT_EQ(DB.GetResultSet(6), "0");
    EXPECT_EQ(DB.GetResultSet(7), "");
    for (const char* Name : {"b", "A", "a", "C"})
      DB.ExecSQL(std::string("INSERT INTO ITEM (NAME) VALUES ('") + Name + "')");
    std::string Order;
    // A and a compare as equal, so the ID decides between them. The IDs are b 1, A 2, a 3 and C 4,
    // which gives AabC.
    DB.OpenQuery("SELECT NAME FROM ITEM ORDER BY NAME COLLATE USERNOCASE, ID");
    while (DB.Next()) Order += DB.GetFieldAsString(0);
    DB.FreeQuery();
    EXPECT_EQ(Order, "AabC");
    // COLLATE after the right operand governs the whole comparison. Three columns put the values
    // at 3 to 5.
    DB.FetchTable("SELECT 'abc' = 'ABC' COLLATE USERNOCASE, 'abc' = 'ABC' COLLATE USER, "
                  "'a' < 'b' COLLATE USER");
    EXPECT_EQ(DB.GetResultSet(3), "1");
    EXPECT_EQ(DB.GetResultSet(4), "0");
    EXPECT_EQ(DB.GetResultSet(5), "1");
  }
  std::setlocale(LC_ALL, Saved.c_str());
}

TEST_F(SQLiteDBTest, BackupOntoNonDatabaseRaisesAndClosesTarget) {
  TTestDB DB(File);
  const std::string Target = Home.Path("not-a-db.bin");
  {
    std::ofstream Out(Target, std::ios::binary);
    Out << std::string(4096, 'x');
  }
  TDBLockGuard G(DB);
  // SQLite does not read the header when it opens a file, so the bad content shows once the backup
  // starts to use the target.
  EXPECT_EQ(ExceptionText([&] { DB.CreateBackup(Target, true); }),
            "Unknown DB error (26): file is not a database");
  // The target is closed: it can be removed and recreated by a new backup.
  std::filesystem::remove(Target);
  EXPECT_NO_THROW(DB.CreateBackup(Target, true));
}

TEST_F(SQLiteDBTest, BackupAndRestoreRoundTrip) {
  TTestDB DB(File);
  Insert(DB, "kept");
  const std::string Backup = Home.Path("export.db");
  {
    TDBLockGuard G(DB);
    DB.SetVersion(1);
    DB.CreateBackup(Backup, true);
  }
  Insert(DB, "after export");
  ASSERT_EQ(Names(DB), (std::vector<std::string>{"kept", "after export"}));
  // Taken after the last insert, so the one extra run counted below can come from the restore
  // alone.
  const int RunsBefore = DB.SchemaRuns;
  {
    TDBLockGuard G(DB);
    DB.RestoreBackup(Backup);
  }
  EXPECT_EQ(Names(DB), std::vector<std::string>{"kept"});
  EXPECT_EQ(DB.SchemaRuns, RunsBefore + 1);
  // Collations and functions are registered on the reopened connection.
  TDBLockGuard G(DB);
  // Two columns, so the values are at 2 and 3.
  DB.FetchTable("SELECT uupper('ab'), 'x' = 'X' COLLATE USERNOCASE");
  EXPECT_EQ(DB.GetResultSet(2), "AB");
  EXPECT_EQ(DB.GetResultSet(3), "1");
  // The export itself stays in place: a restore reads its source and does not use it up.
  EXPECT_TRUE(StrayFiles(Home.Root(), "test.db") == std::vector<std::string>{"export.db"});
}

// A restore source that must be refused, made from a good export by Spoil.
struct TBadSource {
  const char* Why;
  // Gets the path of a fresh export and damages it in place.
  std::function<void(const std::string& Path)> Spoil;
  const char* ExpectedPart;
};

// Uses the plain SQLite interface, so neither the wrapper's lock nor its schema step gets in the
// way. A failed ASSERT leaves just this helper; the calling test is marked as failed but goes on.
void RunSql(const std::string& Path, const char* SQL) {
  sqlite3* H = nullptr;
  ASSERT_EQ(sqlite3_open(Path.c_str(), &H), SQLITE_OK);
  char* Message = nullptr;
  ASSERT_EQ(sqlite3_exec(H, SQL, nullptr, nullptr, &Message), SQLITE_OK) << (Message ? Message : "");
  sqlite3_close(H);
}

TEST_F(SQLiteDBTest, RestoreRefusesUnusableFilesAndKeepsLiveData) {
  // The sources fail at different checks. An empty file is a valid database without tables to
  // SQLite, so it is refused for the missing table and not as a foreign file. Version 2 is the
  // first one above the range that RestoreSchema accepts.
  const TBadSource Sources[] = {
      {"corrupt pages",
       [](const std::string& Path) {
         // Opening for both reading and writing keeps the rest of the file; writing alone would
         // empty it first.
         std::fstream F(Path, std::ios::in | std::ios::out | std::ios::binary);
         F.seekp(4096 + 100);  // inside the table's b-tree page
         F << std::string(2000, '\x5A');
       },
       "integrity check failed"},
      {"a trigger",
       [](const std::string& Path) {
         // Once restored, this trigger would empty the table at the next insert, although the rows
         // in the file are in order.
         RunSql(Path, "CREATE TRIGGER T AFTER INSERT ON ITEM BEGIN DELETE FROM ITEM; END");
       },
       "the file contains a trigger 'T'"},
      {"a view", [](const std::string& Path) { RunSql(Path, "CREATE VIEW V AS SELECT 1"); },
       "the file contains a view 'V'"},
      {"not a database",
       [](const std::string& Path) {
         std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
         Out << "hello, this is plain text and not SQLite\n" << std::string(5000, 'q');
       },
       "file is not a database"},
      {"empty file",
       [](const std::string& Path) { std::ofstream Out(Path, std::ios::binary | std::ios::trunc); },
       "table ITEM is missing"},
      {"missing table", [](const std::string& Path) { RunSql(Path, "DROP TABLE ITEM"); },
       "table ITEM is missing"},
      {"newer schema", [](const std::string& Path) { RunSql(Path, "PRAGMA user_version = 2"); },
       "schema version 2 is not supported"},
  };
  for (const auto& Source : Sources) {
    SCOPED_TRACE(Source.Why);
    // The database of the previous pass is closed by now, so each source starts from an empty live
    // file.
    std::filesystem::remove(File);
    TTestDB DB(File);
    {
      TDBLockGuard G(DB);
      // Adds 'row 0' to 'row 199', so the overwritten bytes of the first source fall on a page in
      // use.
      DB.ExecSQL("WITH RECURSIVE N(I) AS (SELECT 0 UNION ALL SELECT I + 1 FROM N WHERE I < 199) "
                 "INSERT INTO ITEM (NAME) SELECT 'row ' || I FROM N");
    }
    const std::string Bad = Home.Path("bad.db");
    // The file of the previous pass may no longer be a database, and a backup onto such a file
    // raises.
    std::filesystem::remove(Bad);
    {
      TDBLockGuard G(DB);
      DB.CreateBackup(Bad, false);
    }
    Source.Spoil(Bad);
    // Added after the export, so the live rows differ from those in the source and a swapped file
    // would show.
    Insert(DB, "live");
    const auto Before = Names(DB);
    const int RunsBefore = DB.SchemaRuns;
    {
      TDBLockGuard G(DB);
      const std::string Text = ExceptionText([&] { DB.RestoreBackup(Bad); });
      EXPECT_NE(Text.find(Source.ExpectedPart), std::string::npos) << Text;
    }
    EXPECT_EQ(Names(DB), Before);
    // An unchanged count shows that the file was turned down without a schema step on it.
    EXPECT_EQ(DB.SchemaRuns, RunsBefore);
    // A write shows that the connection still works after the refusal, which reading alone would
    // not prove.
    Insert(DB, "still writable");
    EXPECT_EQ(Names(DB).back(), "still writable");
    EXPECT_TRUE(StrayFiles(Home.Root(), "test.db") == std::vector<std::string>{"bad.db"});
  }
}

TEST_F(SQLiteDBTest, RestoredFileThatFailsTheSchemaStepIsSwappedBackOut) {
  TTestDB DB(File);
  Insert(DB, "exported");
  const std::string Backup = Home.Path("export.db");
  {
    TDBLockGuard G(DB);
    DB.CreateBackup(Backup, false);
  }
  Insert(DB, "live");
  // Set after the constructor has run its own schema step, so the failure falls on the one inside
  // the restore.
  DB.FailNextSchema = true;
  {
    TDBLockGuard G(DB);
    EXPECT_EQ(ExceptionText([&] { DB.RestoreBackup(Backup); }),
              "cannot restore from '" + Backup + "': schema step failed");
  }
  // The row 'live' is missing from the export, so its presence shows that the previous file is
  // back.
  EXPECT_EQ(Names(DB), (std::vector<std::string>{"exported", "live"}));
  EXPECT_TRUE(StrayFiles(Home.Root(), "test.db") == std::vector<std::string>{"export.db"});
}

TEST_F(SQLiteDBTest, RestoreFromMissingFileRaisesOSErrorAndStaysOpen) {
  TTestDB DB(File);
  Insert(DB, "live");
  {
    TDBLockGuard G(DB);
    try {
      DB.RestoreBackup(Home.Path("no-such-file.db"));
      ADD_FAILURE() << "nothing raised";
    } catch (const EOSError& E) {
      // The failure comes from the operating system, so it has its own exception type and carries
      // the errno value instead of an SQLite code.
      EXPECT_EQ(E.ErrorCode(), ENOENT);
      EXPECT_NE(std::string(E.what()).find("No such file or directory"), std::string::npos);
    }
  }
  EXPECT_EQ(Names(DB), std::vector<std::string>{"live"});
}

TEST_F(SQLiteDBTest, RestoreWithOpenStatementRaisesAndKeepsConnection) {
  TTestDB DB(File);
  Insert(DB, "live");
  const std::string Backup = Home.Path("export.db");
  TDBLockGuard G(DB);
  DB.CreateBackup(Backup, false);
  DB.OpenQuery("SELECT NAME FROM ITEM");
  // Leaves the statement standing on a row. SQLite will not close a connection with such a
  // statement, so the restore has to give up.
  ASSERT_TRUE(DB.Next());
  EXPECT_EQ(ExceptionText([&] { DB.RestoreBackup(Backup); }),
            "The database file is locked: unable to close due to unfinalized statements or "
            "unfinished backups");
  // The current row can still be read, so the failed restore disturbed neither the statement nor
  // the connection.
  EXPECT_EQ(DB.GetFieldAsString(0), "live");
  DB.FreeQuery();
  EXPECT_TRUE(StrayFiles(Home.Root(), "test.db") == std::vector<std::string>{"export.db"});
}

}  // namespace
