/*
 * Checks the path of ping samples into the statistics tables. Feed puts samples into a host's hour
 * and minute buckets, a flush adds these to PING_STATS_HOURLY and PING_STATS_MINUTE in one
 * transaction, a purge deletes rows past the retention, and the history queries read the rest back
 * for graphs. SetClock fixes the time that the retention is measured from. Temporary triggers make
 * writes fail, log them or halt them at a chosen row. Work handed to the background worker has to
 * be waited for with AwaitStatsWorker before its results are read, and the last test kills a
 * second process in the middle of such a flush.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "base/Base.DateTime.h"
#include "core/General.SQLiteDB.h"
#include "platform/system/System.Dispatcher.h"
#include "support/ChildRun.h"
#include "support/DatabaseHolder.h"
#include "HostsDbFixture.h"

namespace {

using HostStatsTest = THostsDbTest;

// Text that converts to 0 fails the running test at once, so a mistyped time cannot slip in as a
// sample.
TDateTime T(const char* Text) {
  const TDateTime Value = SQLStrToDate(Text);
  EXPECT_NE(Value, 0) << Text;
  return Value;
}

// One sample of latency Latency (-1: lost) at At.
void Feed(THost& Host, TDateTime At, int32_t Latency) {
  // The buckets changed here are the ones a flush collects, possibly on the worker thread, so the
  // sample is added under the list lock.
  THostLockGuard Lock(HostManager());
  // Only a negative latency is a lost ping. A latency of 0 would count as a success.
  Host.AddPingResult(std::make_unique<TPingResult>(At, Latency, Latency >= 0, Latency >= 0 ? 64 : 0));
}

// The rows of a statistics table as "host start samples successes sum min max", NULL as "-".
std::vector<std::string> Rows(const char* Table, const char* Column) {
  std::vector<std::string> Out;
  THostwatchDB& Db = DB();
  TDBLockGuard Lock(Db);
  // Table and column names cannot be bound as parameters, so they are joined into the text. The
  // ORDER BY gives the expected lists a fixed order.
  Db.OpenQuery(std::string("SELECT HOST_ID, ") + Column + ", SAMPLE_COUNT, SUCCESS_COUNT, LATENCY_SUM, " +
               "LATENCY_MIN, LATENCY_MAX FROM " + Table + " ORDER BY HOST_ID, " + Column);
  while (Db.Next()) {
    std::string Row = std::to_string(Db.GetFieldAsInt(0)) + " " + Db.GetFieldAsString(1);
    // Columns 2 to 6 are the five numbers. NULL has its own sign because a bucket with only lost
    // pings has no latency at all, which is not the same as 0: "1 2024-03-07 13:00:00 1 0 - - -".
    for (int32_t C = 2; C <= 6; ++C)
      Row += " " + (Db.GetFieldIsNull(C) ? std::string("-") : std::to_string(Db.GetFieldAsInt64(C)));
    Out.push_back(Row);
  }
  Db.FreeQuery();
  return Out;
}
std::vector<std::string> HourRows() { return Rows("PING_STATS_HOURLY", "HOUR_START"); }
std::vector<std::string> MinuteRows() { return Rows("PING_STATS_MINUTE", "MINUTE_START"); }

// Lies outside the latencies and the -1 of a lost ping, so it cannot be mistaken for a sample.
constexpr int32_t FLUSH = INT_MIN;

// Samples of one host at the given times, with flushes in between; afterwards the tables hold
// exactly the listed rows.
struct TFlushRow {
  const char* Why;
  std::vector<std::pair<const char*, int32_t>> Steps;  // (time, latency) or (nullptr, FLUSH)
  // Both lists are in the text form of Rows(), ordered by start time.
  std::vector<std::string> Hours;
  std::vector<std::string> Minutes;
};

// In the first case the first flush writes 3 samples with sum 60. The second adds a success of 20
// and a lost ping, so the hour has 5 samples, 4 successes and sum 80, with minimum 10 and maximum
// 40 unchanged. A bucket starts at the full hour or minute: 10:59:59 belongs to the hour 10:00 and
// the minute 10:59.
const TFlushRow FlushRows[] = {
    {"two flushes within one hour add up in one hour row",
     {{"2024-03-07 10:00:00", 10}, {"2024-03-07 10:00:30", 10}, {"2024-03-07 10:00:59", 40}, {nullptr, FLUSH},
      {"2024-03-07 10:01:00", 20}, {"2024-03-07 10:01:30", -1}, {nullptr, FLUSH}},
     {"1 2024-03-07 10:00:00 5 4 80 10 40"},
     {"1 2024-03-07 10:00:00 3 3 60 10 40", "1 2024-03-07 10:01:00 2 1 20 20 20"}},
    {"only failures write NULL latencies; later successes fill them",
     {{"2024-03-07 10:00:00", -1}, {"2024-03-07 10:00:01", -1}, {nullptr, FLUSH},
      {"2024-03-07 10:00:02", 30}, {nullptr, FLUSH}, {"2024-03-07 10:00:03", -1}, {nullptr, FLUSH}},
     {"1 2024-03-07 10:00:00 4 1 30 30 30"},
     {"1 2024-03-07 10:00:00 4 1 30 30 30"}},
    {"a stored minimum of 12 and a new one of 9 give 9; a failed-only bucket keeps them",
     {{"2024-03-07 10:00:00", 12}, {"2024-03-07 10:00:01", 50}, {nullptr, FLUSH},
      {"2024-03-07 10:00:02", 9}, {nullptr, FLUSH}, {"2024-03-07 10:00:03", -1}, {nullptr, FLUSH}},
     {"1 2024-03-07 10:00:00 4 3 71 9 50"},
     {"1 2024-03-07 10:00:00 4 3 71 9 50"}},
    {"an hour and a day boundary between two flushes",
     {{"2024-12-31 23:59:58", 5}, {"2024-12-31 23:59:59", -1}, {"2025-01-01 00:00:00", 7},
      {"2025-01-01 00:00:01", 9}, {nullptr, FLUSH}, {"2025-01-01 00:00:02", 11}, {nullptr, FLUSH}},
     {"1 2024-12-31 23:00:00 2 1 5 5 5", "1 2025-01-01 00:00:00 3 3 27 7 11"},
     {"1 2024-12-31 23:59:00 2 1 5 5 5", "1 2025-01-01 00:00:00 3 3 27 7 11"}},
    {"a flush on each side of midnight into a leap day",
     {{"2024-02-28 23:59:59", 1}, {nullptr, FLUSH}, {"2024-02-29 00:00:00", 2}, {nullptr, FLUSH},
      {"2024-02-29 00:59:59", 3}, {"2024-02-29 01:00:00", 4}, {nullptr, FLUSH}},
     {"1 2024-02-28 23:00:00 1 1 1 1 1", "1 2024-02-29 00:00:00 2 2 5 2 3", "1 2024-02-29 01:00:00 1 1 4 4 4"},
     {"1 2024-02-28 23:59:00 1 1 1 1 1", "1 2024-02-29 00:00:00 1 1 2 2 2", "1 2024-02-29 00:59:00 1 1 3 3 3",
      "1 2024-02-29 01:00:00 1 1 4 4 4"}},
    {"several hours roll over before one flush: none is lost",
     {{"2024-03-07 10:59:59", 10}, {"2024-03-07 11:00:00", 20}, {"2024-03-07 11:30:00", 30},
      {"2024-03-07 13:00:00", -1}, {"2024-03-08 02:15:00", 40}, {nullptr, FLUSH}},
     {"1 2024-03-07 10:00:00 1 1 10 10 10", "1 2024-03-07 11:00:00 2 2 50 20 30", "1 2024-03-07 13:00:00 1 0 - - -",
      "1 2024-03-08 02:00:00 1 1 40 40 40"},
     {"1 2024-03-07 10:59:00 1 1 10 10 10", "1 2024-03-07 11:00:00 1 1 20 20 20", "1 2024-03-07 11:30:00 1 1 30 30 30",
      "1 2024-03-07 13:00:00 1 0 - - -", "1 2024-03-08 02:15:00 1 1 40 40 40"}},
    {"a flush without new samples writes nothing",
     {{"2024-03-07 10:00:00", 10}, {nullptr, FLUSH}, {nullptr, FLUSH}},
     {"1 2024-03-07 10:00:00 1 1 10 10 10"},
     {"1 2024-03-07 10:00:00 1 1 10 10 10"}},
};

TEST_F(HostStatsTest, FlushesWriteExactHourAndMinuteRows) {
  for (const TFlushRow& Row : FlushRows) {
    SCOPED_TRACE(Row.Why);
    // Each case expects exactly its own rows, so the statistics of the case before must go
    // together with its host. Freeing the manager discards the old host list, and the host is
    // inserted with id 1 because the expected texts begin with it.
    ExecSQL("DELETE FROM HOST");
    FreeHostManager();
    ExecSQL("INSERT INTO HOST (ID, ADDRESS) VALUES (1, '192.0.2.1')");
    HostManager().LoadFromDB();
    // The reference is fetched anew for every case, since the host of the previous case went with
    // its manager.
    THost& Host = *HostManager().FindById(1);
    for (const auto& [At, Latency] : Row.Steps) {
      if (Latency == FLUSH)
        HostManager().FlushStats();
      else
        Feed(Host, T(At), Latency);
    }
    EXPECT_EQ(HourRows(), Row.Hours);
    EXPECT_EQ(MinuteRows(), Row.Minutes);
  }
}

// One flush serves the whole list: both hosts with samples get rows, and the third gets none
// rather than a row of zeros.
TEST_F(HostStatsTest, FlushCollectsEveryHostAndResetsTheBuckets) {
  THost& A = *HostManager().Add("192.0.2.1", "");
  THost& B = *HostManager().Add("192.0.2.2", "");
  HostManager().Add("192.0.2.3", "");  // no samples: no rows
  Feed(A, T("2024-03-07 10:00:00"), 10);
  Feed(B, T("2024-03-07 10:00:00"), 20);
  HostManager().FlushStats();
  {
    THostLockGuard Lock(HostManager());
    // The flags are read under the lock that guards the buckets. A bucket left dirty would be
    // added to the tables again by the next flush.
    EXPECT_FALSE(A.HasDirtyBuckets());
    EXPECT_FALSE(B.HasDirtyBuckets());
  }
  // 10:00:00 is the start of both an hour and a minute, so the same texts hold for both tables.
  const std::vector<std::string> Expected{"1 2024-03-07 10:00:00 1 1 10 10 10", "2 2024-03-07 10:00:00 1 1 20 20 20"};
  EXPECT_EQ(HourRows(), Expected);
  EXPECT_EQ(MinuteRows(), Expected);
}

// A database that fails once: a trigger aborts every write to PING_STATS_MINUTE, after the hour
// rows of the same transaction were already written, until the test drops it.
void RunSQL(const std::string& SQL) {
  THostwatchDB& Db = DB();
  TDBLockGuard Lock(Db);
  Db.ExecSQL(SQL);
}
void BreakMinuteTable() {
  // A temporary trigger belongs to this connection and is not stored in the database file.
  // RAISE(ABORT) fails the insert, which the manager sees as an ESQLiteException.
  RunSQL("CREATE TEMP TRIGGER FAIL_MINUTES BEFORE INSERT ON PING_STATS_MINUTE "
          "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END");
}
void MendMinuteTable() { RunSQL("DROP TRIGGER temp.FAIL_MINUTES"); }

TEST_F(HostStatsTest, AFailedFlushKeepsItsCountsForTheNextFlush) {
  // Kept counts older than the retention are dropped; these are recent.
  HostManager().SetClock([] { return SQLStrToDate("2024-03-07 12:00:00"); });
  THost& A = *HostManager().Add("192.0.2.1", "");
  THost& B = *HostManager().Add("192.0.2.2", "");
  // The ten seconds run from 10:59:50 to 10:59:59, all in one hour and one minute. A gets 10 times
  // 10 = 100. B gets five times 30 = 150 and five lost pings, so 10 samples with 5 successes.
  for (int S = 0; S < 10; ++S) {
    Feed(A, T("2024-03-07 10:59:50") + S * OneSecond, 10);
    Feed(B, T("2024-03-07 10:59:50") + S * OneSecond, S % 2 == 0 ? 30 : -1);
  }
  BreakMinuteTable();
  EXPECT_THROW(HostManager().FlushStats(), ESQLiteException);
  EXPECT_EQ(HourRows(), std::vector<std::string>{}) << "hours and minutes are rolled back together";
  EXPECT_EQ(MinuteRows(), std::vector<std::string>{});

  // More samples while the database is broken, then a second failure: still nothing is lost.
  Feed(A, T("2024-03-07 11:00:05"), 50);
  // By now there are counts kept from the first failure and a new bucket for 11:00. Both must
  // outlast this second failure.
  EXPECT_THROW(HostManager().FlushStats(), ESQLiteException);

  MendMinuteTable();
  Feed(A, T("2024-03-07 11:00:06"), 60);
  Feed(B, T("2024-03-07 11:00:06"), 70);
  // This flush writes the kept counts and the new samples together. For A the hour 11:00 combines
  // the 50 from before the second failure with the 60 from after it, giving 2 samples with sum
  // 110.
  HostManager().FlushStats();
  EXPECT_EQ(HourRows(), (std::vector<std::string>{"1 2024-03-07 10:00:00 10 10 100 10 10",
                                                  "1 2024-03-07 11:00:00 2 2 110 50 60",
                                                  "2 2024-03-07 10:00:00 10 5 150 30 30",
                                                  "2 2024-03-07 11:00:00 1 1 70 70 70"}));
  EXPECT_EQ(MinuteRows(), (std::vector<std::string>{"1 2024-03-07 10:59:00 10 10 100 10 10",
                                                    "1 2024-03-07 11:00:00 2 2 110 50 60",
                                                    "2 2024-03-07 10:59:00 10 5 150 30 30",
                                                    "2 2024-03-07 11:00:00 1 1 70 70 70"}));

  // Flushes add to existing rows, so counts that were still kept would turn the 10 samples of the
  // first row into 20.
  HostManager().FlushStats();  // nothing kept any more: no row changes
  EXPECT_EQ(HourRows().size(), 4u);
  EXPECT_EQ(HourRows()[0], "1 2024-03-07 10:00:00 10 10 100 10 10");
}

TEST_F(HostStatsTest, KeptCountsOfARemovedHostAreDropped) {
  HostManager().SetClock([] { return SQLStrToDate("2024-03-07 12:00:00"); });
  THost& A = *HostManager().Add("192.0.2.1", "");
  THost& B = *HostManager().Add("192.0.2.2", "");
  Feed(A, T("2024-03-07 10:00:00"), 10);
  Feed(B, T("2024-03-07 10:00:00"), 20);
  // The failing flush moves the samples of both hosts into the kept counts, so the removal has
  // something of B's to drop.
  BreakMinuteTable();
  EXPECT_THROW(HostManager().FlushStats(), ESQLiteException);
  MendMinuteTable();
  HostManager().RemoveById(B.Id);  // its kept counts would fail the foreign key at every retry
  HostManager().FlushStats();
  // A's count is still written, so dropping B's does not discard what is kept for the others.
  EXPECT_EQ(HourRows(), std::vector<std::string>{"1 2024-03-07 10:00:00 1 1 10 10 10"});
  EXPECT_EQ(MinuteRows(), std::vector<std::string>{"1 2024-03-07 10:00:00 1 1 10 10 10"});
}

TEST_F(HostStatsTest, KeptCountsGoWithTheHostListTheyBelongTo) {
  HostManager().SetClock([] { return SQLStrToDate("2024-03-07 12:00:00"); });
  THost& A = *HostManager().Add("192.0.2.1", "");
  Feed(A, T("2024-03-07 10:00:00"), 10);
  BreakMinuteTable();
  EXPECT_THROW(HostManager().FlushStats(), ESQLiteException);
  MendMinuteTable();
  // A list loaded anew (an imported configuration may give id 1 to another host).
  HostManager().LoadFromDB();
  // The host still exists under the same id, so a count kept across the load would find its row
  // and show up here.
  HostManager().FlushStats();
  EXPECT_EQ(HourRows(), std::vector<std::string>{});
  EXPECT_EQ(MinuteRows(), std::vector<std::string>{});
}

// With the clock at noon on 31 March, 30 days reach back to 1 March and seven days to 24 March.
// The sample of 20 February is past both limits, that of 20 March only past the one for minutes,
// and that of 30 March past neither.
TEST_F(HostStatsTest, KeptCountsOutsideTheRetentionAreDropped) {
  HostManager().SetClock([] { return SQLStrToDate("2024-03-31 12:00:00"); });
  Settings().SetInteger("DATA_RETENTION_DAYS", 30);
  THost& A = *HostManager().Add("192.0.2.1", "");
  Feed(A, T("2024-02-20 10:00:00"), 1);  // older than 30 days
  Feed(A, T("2024-03-20 10:00:00"), 2);  // hour kept, minute older than 7 days
  Feed(A, T("2024-03-30 10:00:00"), 3);
  BreakMinuteTable();
  // The samples must go through a failed flush first, because the limits tested here are those for
  // kept counts.
  EXPECT_THROW(HostManager().FlushStats(), ESQLiteException);
  MendMinuteTable();
  HostManager().FlushStats();
  EXPECT_EQ(HourRows(), (std::vector<std::string>{"1 2024-03-20 10:00:00 1 1 2 2 2", "1 2024-03-30 10:00:00 1 1 3 3 3"}));
  EXPECT_EQ(MinuteRows(), std::vector<std::string>{"1 2024-03-30 10:00:00 1 1 3 3 3"});
}

TEST_F(HostStatsTest, PurgeKeepsWhatTheRetentionSettingKeeps) {
  const TDateTime Clock = T("2024-03-31 12:00:00");
  // Row ages in hours: 168 is exactly seven days, which is kept (older rows only are deleted).
  const int Ages[] = {12, 36, 166, 168, 171, 29 * 24, 31 * 24, 2000 * 24};
  struct TRow {
    const char* Why;
    int Retention;  // -1: setting missing
    // Hours follow the setting, while minutes are kept for seven days at most. With a retention of
    // 30 days, or 720 hours, the hour row of age 696 stays and that of 744 goes. 5000000 days are
    // more than 13,000 years and reach back before year 1.
    std::vector<int> HoursKept, MinutesKept;
  } const Rows[] = {
      {"default 7 days", -1, {12, 36, 166, 168}, {12, 36, 166, 168}},
      {"30 days keeps hours 30 days, minutes 7", 30, {12, 36, 166, 168, 171, 696}, {12, 36, 166, 168}},
      {"1 day keeps both one day", 1, {12}, {12}},
      {"0 keeps hours forever, minutes 7 days", 0, {12, 36, 166, 168, 171, 696, 744, 48000}, {12, 36, 166, 168}},
      {"negative keeps hours forever too", -5, {12, 36, 166, 168, 171, 696, 744, 48000}, {12, 36, 166, 168}},
      {"a retention beyond the calendar deletes no hour", 5000000, {12, 36, 166, 168, 171, 696, 744, 48000},
       {12, 36, 166, 168}},
  };
  HostManager().SetClock([Clock] { return Clock; });
  ExecSQL("INSERT INTO HOST (ID, ADDRESS) VALUES (1, '192.0.2.1')");
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    ExecSQL("DELETE FROM PING_STATS_HOURLY");
    ExecSQL("DELETE FROM PING_STATS_MINUTE");
    for (int Age : Ages) {
      // Each row carries its own age as SAMPLE_COUNT, so the rows that are left tell directly
      // which ages were kept.
      const std::string Start = SQLDateToStr(Clock - Age * OneHour, true);
      ExecSQL("INSERT INTO PING_STATS_HOURLY (HOST_ID, HOUR_START, SAMPLE_COUNT) VALUES (1, '" + Start + "', " +
              std::to_string(Age) + ")");
      ExecSQL("INSERT INTO PING_STATS_MINUTE (HOST_ID, MINUTE_START, SAMPLE_COUNT) VALUES (1, '" + Start + "', " +
              std::to_string(Age) + ")");
    }
    if (Row.Retention == -1)
      Settings().SetString("DATA_RETENTION_DAYS", "");
    else
      Settings().SetInteger("DATA_RETENTION_DAYS", Row.Retention);
    HostManager().PurgeOldStats();
    // Lists the ages still in the table in ascending order, to match the order of the expected
    // lists.
    auto Kept = [](const char* Table) {
      std::vector<int> Out;
      THostwatchDB& Db = DB();
      TDBLockGuard Lock(Db);
      Db.OpenQuery(std::string("SELECT SAMPLE_COUNT FROM ") + Table + " ORDER BY SAMPLE_COUNT");
      while (Db.Next()) Out.push_back(Db.GetFieldAsInt(0));
      Db.FreeQuery();
      return Out;
    };
    EXPECT_EQ(Kept("PING_STATS_HOURLY"), Row.HoursKept);
    EXPECT_EQ(Kept("PING_STATS_MINUTE"), Row.MinutesKept);
  }
}

TEST_F(HostStatsTest, FlushAndPurgePurgesAtFirstAndThenHourly) {
  TDateTime Clock = T("2024-03-31 12:00:00");
  // The clock is captured by reference, so assigning to Clock moves the manager's time for the
  // calls that follow.
  HostManager().SetClock([&Clock] { return Clock; });
  THost& A = *HostManager().Add("192.0.2.1", "");
  // The row names host 1 directly, which is the id of the one host added above. It is months older
  // than the clock, so any purge that runs removes it.
  auto AddOldRow = [] {
    ExecSQL("INSERT INTO PING_STATS_HOURLY (HOST_ID, HOUR_START, SAMPLE_COUNT) VALUES (1, '2024-01-01 00:00:00', 1)");
  };
  auto OldRows = [] { return CountRows("SELECT COUNT(*) FROM PING_STATS_HOURLY WHERE HOUR_START < '2024-02-01'"); };

  AddOldRow();
  Feed(A, Clock, 10);
  HostManager().FlushAndPurge();
  EXPECT_EQ(OldRows(), 0) << "the first call purges at once";
  EXPECT_EQ(HostManager().GetLastPurge(), Clock);
  EXPECT_EQ(HourRows(), std::vector<std::string>{"1 2024-03-31 12:00:00 1 1 10 10 10"});

  AddOldRow();
  // One second short of an hour after the first purge, so this call flushes without purging.
  Clock = T("2024-03-31 12:59:59");
  HostManager().FlushAndPurge();
  EXPECT_EQ(OldRows(), 1) << "less than an hour since the last purge";

  // A failing purge leaves the time of the last purge alone, so the next call tries again.
  ExecSQL("CREATE TEMP TRIGGER FAIL_PURGE BEFORE DELETE ON PING_STATS_HOURLY "
          "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END");
  // Exactly one hour after the last purge is already due, so the delete runs into the trigger.
  Clock = T("2024-03-31 13:00:00");
  EXPECT_THROW(HostManager().FlushAndPurge(), ESQLiteException);
  EXPECT_EQ(HostManager().GetLastPurge(), T("2024-03-31 12:00:00"));
  ExecSQL("DROP TRIGGER temp.FAIL_PURGE");
  // Only one second after the failure. Had the failed attempt been recorded as a purge, the old
  // row would stay for another hour.
  Clock = T("2024-03-31 13:00:01");
  HostManager().FlushAndPurge();
  EXPECT_EQ(OldRows(), 0);
  EXPECT_EQ(HostManager().GetLastPurge(), Clock);
}

TEST_F(HostStatsTest, HistoryQueriesReturnWhatTheGraphsNeed) {
  ExecSQL("INSERT INTO HOST (ID, ADDRESS) VALUES (1, '192.0.2.1'), (2, '192.0.2.2')");
  struct TTable {
    const char* Name;
    const char* Column;
    bool Hourly;
  } const Tables[] = {{"PING_STATS_HOURLY", "HOUR_START", true}, {"PING_STATS_MINUTE", "MINUTE_START", false}};
  for (const TTable& Table : Tables) {
    SCOPED_TRACE(Table.Name);
    // Inserted out of order; host 2's row and the 11:00 row lie outside the query.
    for (const char* Values : {"(1, '2024-03-07 10:40:00', 4, 2, 35, 10, 25)",
                               "(1, '2024-03-07 10:00:00', 2, 2, 25, 12, 13)",
                               "(1, '2024-03-07 10:20:00', 0, 0, NULL, NULL, NULL)",
                               "(1, '2024-03-07 10:30:00', 3, 0, NULL, NULL, NULL)",
                               "(1, '2024-03-07 11:00:00', 1, 1, 5, 5, 5)",
                               "(1, '2024-03-07 09:59:59', 1, 1, 5, 5, 5)",
                               "(2, '2024-03-07 10:10:00', 1, 1, 5, 5, 5)"})
      ExecSQL(std::string("INSERT INTO ") + Table.Name + " (HOST_ID, " + Table.Column +
              ", SAMPLE_COUNT, SUCCESS_COUNT, LATENCY_SUM, LATENCY_MIN, LATENCY_MAX) VALUES " + Values);
    // Every list starts with a stray 99, so a query that appended to its output lists instead of
    // replacing them would be noticed.
    TIntegerList Latencies{99}, Mins{99}, Maxs{99};
    TDateTimeList Times{99};
    TDoubleList Losses{99};
    // The start belongs to the range and the end does not: the row at 10:00:00 is returned, those
    // at 09:59:59 and 11:00:00 are not.
    const TDateTime From = T("2024-03-07 10:00:00"), To = T("2024-03-07 11:00:00");
    const bool Found = Table.Hourly ? HostManager().GetHourlyStats(1, From, To, Latencies, Times, Losses, Mins, Maxs)
                                    : HostManager().GetMinuteStats(1, From, To, Latencies, Times, Losses, Mins, Maxs);
    EXPECT_TRUE(Found);
    EXPECT_EQ(Times, (TDateTimeList{T("2024-03-07 10:00:00"), T("2024-03-07 10:20:00"), T("2024-03-07 10:30:00"),
                                    T("2024-03-07 10:40:00")}));
    EXPECT_EQ(Latencies, (TIntegerList{12, -1, -1, 18})) << "25/2 rounds to even 12, 35/2 to 18";
    // The third row has 3 samples without a success and the fourth has 2 successes of 4, hence 100
    // and 50. A row with 0 samples also reads as 100 percent loss, which avoids a division by
    // zero.
    EXPECT_EQ(Losses, (TDoubleList{0, 100, 100, 50}));
    EXPECT_EQ(Mins, (TIntegerList{12, -1, -1, 10}));
    EXPECT_EQ(Maxs, (TIntegerList{13, -1, -1, 25}));

    // The lists still hold the values of the query before. A range without rows must return false
    // and also empty them.
    EXPECT_FALSE(HostManager().LoadBucketStats(Table.Name, Table.Column, 1, T("2024-03-08 00:00:00"),
                                               T("2024-03-09 00:00:00"), Latencies, Times, Losses, Mins, Maxs));
    EXPECT_TRUE(Latencies.empty() && Times.empty() && Losses.empty() && Mins.empty() && Maxs.empty());
  }
  TIntegerList L, Mins, Maxs;
  TDateTimeList Times;
  TDoubleList Losses;
  EXPECT_THROW(HostManager().LoadBucketStats("PING_STATS_HOURLY; DROP TABLE HOST", "HOUR_START", 1, 0, 1, L, Times,
                                             Losses, Mins, Maxs),
               ESQLiteException);
}

TEST_F(HostStatsTest, FlushedSamplesReadBackForTheGraphs) {
  THost& A = *HostManager().Add("192.0.2.1", "");
  // The samples are 20 seconds apart: 10, 11 and 12 fall into 10:00, with an average of 33 / 3 =
  // 11, and the fourth is a lost ping at 10:01:00.
  for (int S = 0; S < 4; ++S) Feed(A, T("2024-03-07 10:00:00") + S * 20 * OneSecond, S == 3 ? -1 : 10 + S);
  HostManager().FlushStats();
  TIntegerList Latencies, Mins, Maxs;
  TDateTimeList Times;
  TDoubleList Losses;
  ASSERT_TRUE(HostManager().GetMinuteStats(A.Id, T("2024-03-07 09:00:00"), T("2024-03-07 11:00:00"), Latencies,
                                           Times, Losses, Mins, Maxs));
  EXPECT_EQ(Times, (TDateTimeList{T("2024-03-07 10:00:00"), T("2024-03-07 10:01:00")}));
  EXPECT_EQ(Latencies, (TIntegerList{11, -1}));
  EXPECT_EQ(Losses, (TDoubleList{0, 100}));
  EXPECT_EQ(Mins, (TIntegerList{10, -1}));
  EXPECT_EQ(Maxs, (TIntegerList{12, -1}));
}

// The lines of EXPLAIN QUERY PLAN for SQL, its parameters unbound.
std::vector<std::string> QueryPlan(const std::string& SQL) {
  std::vector<std::string> Lines;
  THostwatchDB& Db = DB();
  TDBLockGuard Lock(Db);
  Db.OpenQuery("EXPLAIN QUERY PLAN " + SQL);
  while (Db.Next()) Lines.push_back(Db.GetFieldAsString(3));
  Db.FreeQuery();
  return Lines;
}

TEST_F(HostStatsTest, ThePurgeReadsOnlyTheRowsItDeletes) {
  // A file written before the time indexes: the purge adds them.
  ExecSQL("DROP INDEX IDX_PING_STATS_HOURLY_TIME");
  // Both time indexes are gone now, so finding them after PurgeOldStats() shows that the purge
  // created them.
  ExecSQL("DROP INDEX IDX_PING_STATS_MINUTE_TIME");
  HostManager().SetClock([] { return SQLStrToDate("2024-03-31 12:00:00"); });
  HostManager().PurgeOldStats();
  struct TTable {
    const char* Name;
    const char* Column;
    const char* Index;
  } const Tables[] = {{"PING_STATS_HOURLY", "HOUR_START", "IDX_PING_STATS_HOURLY_TIME"},
                      {"PING_STATS_MINUTE", "MINUTE_START", "IDX_PING_STATS_MINUTE_TIME"}};
  for (const TTable& Table : Tables) {
    SCOPED_TRACE(Table.Name);
    EXPECT_EQ(CountRows(std::string("SELECT COUNT(*) FROM sqlite_schema WHERE name = '") + Table.Index + "'"), 1);
    // The plan is taken from the statement text that the manager's own helper builds, so a change
    // to the statement is checked here too.
    const std::vector<std::string> Plan = QueryPlan(StatsPurgeStatement(Table.Name, Table.Column));
    std::string Text;
    for (const std::string& Line : Plan) Text += Line + "\n";
    // The batch's rows come from the time index alone, and are then deleted by row id.
    EXPECT_NE(Text.find(std::string("SEARCH ") + Table.Name + " USING COVERING INDEX " + Table.Index + " (" +
                        Table.Column + "<?)"),
              std::string::npos)
        << Text;
    EXPECT_NE(Text.find(std::string("SEARCH ") + Table.Name + " USING INTEGER PRIMARY KEY (rowid=?)"),
              std::string::npos)
        << Text;
    // SCAN in a plan means reading a whole table or index, which would make the cost of a purge
    // grow with the rows it keeps.
    EXPECT_EQ(Text.find("SCAN"), std::string::npos) << Text;
    // A host's rows come from the (HOST_ID, start) index alone.
    std::string HostText;
    // This statement deletes the old rows of a single host, so its search needs both the host and
    // the start time as bounds of the index.
    for (const std::string& Line : QueryPlan(StatsHostPurgeStatement(Table.Name, Table.Column)))
      HostText += Line + "\n";
    EXPECT_NE(HostText.find(std::string("(HOST_ID=? AND ") + Table.Column + "<?)"), std::string::npos) << HostText;
    EXPECT_NE(HostText.find("USING COVERING INDEX"), std::string::npos) << HostText;
    EXPECT_NE(HostText.find(std::string("SEARCH ") + Table.Name + " USING INTEGER PRIMARY KEY (rowid=?)"),
              std::string::npos)
        << HostText;
    EXPECT_EQ(HostText.find("SCAN"), std::string::npos) << HostText;
  }
}

TEST_F(HostStatsTest, ThePurgeDeletesHostAfterHost) {
  // A host's rows lie together in the (HOST_ID, start) index; deleted in start order, every batch
  // would rewrite a page of that index for every host.
  HostManager().SetClock([] { return SQLStrToDate("2024-03-31 12:00:00"); });
  ExecSQL("INSERT INTO HOST (ID, ADDRESS) VALUES (1, '192.0.2.1'), (2, '192.0.2.2'), (4, '192.0.2.4'), "
          "(7, '192.0.2.7')");
  // Old minute rows, older first in row id order as the flush writes them: 3,000 of each host
  // but host 4, which has 12,000 (more than a batch); then 100 recent rows of each host; then
  // 5 old rows of host 9, which is not in HOST (a file written with foreign keys off).
  const std::string Minutes = "WITH RECURSIVE M(N) AS (SELECT 0 UNION ALL SELECT N + 1 FROM M WHERE N < 11999) "
                              "INSERT INTO PING_STATS_MINUTE (HOST_ID, MINUTE_START, SAMPLE_COUNT) "
                              "SELECT H, strftime('%Y-%m-%d %H:%M:%S', :FROM, '+' || N || ' minutes'), N FROM M, "
                              "(SELECT 1 AS H UNION ALL SELECT 2 UNION ALL SELECT 4 UNION ALL SELECT 7) "
                              "WHERE N < :COUNT OR H = 4 AND N < :COUNT4 ORDER BY N, H";
  // In the statement AND binds tighter than OR: every host gets the minutes below :COUNT, and host
  // 4 also those below :COUNT4. Ordering by N and then H mixes the hosts in row id order, so long
  // runs of one host in the log cannot come from the order of insertion.
  auto Insert = [&](const char* From, int Count, int Count4) {
    THostwatchDB& Db = DB();
    TDBLockGuard Lock(Db);
    TQueryGuard Query(Db);
    Db.OpenQuery(Minutes);
    Db.SetParamByNameAsString("FROM", From);
    Db.SetParamByNameAsInt("COUNT", Count);
    Db.SetParamByNameAsInt("COUNT4", Count4);
    Db.Exec();
    Db.FreeQuery();
  };
  // The longest series runs 12,000 minutes, to the morning of 18 March, and so ends well before
  // the limit of 24 March.
  Insert("2024-03-10 00:00:00", 3000, 12000);
  // 100 minutes from 10:00 end at 11:39, before the clock's noon. These 4 times 100 rows are the
  // 400 that must remain.
  Insert("2024-03-31 10:00:00", 100, 100);
  // Host 9 has no row in HOST, so its statistics can only be inserted while foreign keys are not
  // enforced. They are switched on again before the purge.
  ExecSQL("PRAGMA foreign_keys = OFF");
  ExecSQL("INSERT INTO PING_STATS_MINUTE (HOST_ID, MINUTE_START) VALUES (9, '2024-03-20 00:00:00'), "
          "(9, '2024-03-20 00:01:00'), (9, '2024-03-20 00:02:00'), (9, '2024-03-20 00:03:00'), "
          "(9, '2024-03-20 00:04:00')");
  ExecSQL("PRAGMA foreign_keys = ON");
  // SEQ is assigned in ascending order, so the table records in which order the trigger saw the
  // rows go.
  ExecSQL("CREATE TEMP TABLE PURGED (SEQ INTEGER PRIMARY KEY, HOST_ID INTEGER)");
  ExecSQL("CREATE TEMP TRIGGER LOG_PURGE AFTER DELETE ON PING_STATS_MINUTE BEGIN "
          "INSERT INTO PURGED (HOST_ID) VALUES (OLD.HOST_ID); END");
  HostManager().PurgeOldStats();
  // Every old row, and no other, is gone.
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM PING_STATS_MINUTE"), 400);
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM PING_STATS_MINUTE WHERE MINUTE_START < '2024-03-31 10:00:00'"), 0);
  // The deleted hosts in deletion order, each run of one host as "host x count".
  std::vector<std::string> Runs;
  {
    THostwatchDB& Db = DB();
    TDBLockGuard Lock(Db);
    Db.OpenQuery("SELECT HOST_ID FROM PURGED ORDER BY SEQ");
    int64_t Last = -1, Count = 0;
    // Ends the current run and adds it to the list. At the first row nothing has been counted yet,
    // so the start value -1 never becomes a run.
    auto Close = [&] {
      if (Count > 0) Runs.push_back(std::to_string(Last) + " x " + std::to_string(Count));
    };
    while (Db.Next()) {
      const int64_t Host = Db.GetFieldAsInt64(0);
      if (Host != Last) {
        Close();
        Last = Host;
        Count = 0;
      }
      ++Count;
    }
    // No change of host follows the last run, so it has to be closed here.
    Close();
    Db.FreeQuery();
  }
  // Host 4 appears once although its rows take more than one batch, so the purge goes on with the
  // same host in the next batch instead of moving to another.
  EXPECT_EQ(Runs, (std::vector<std::string>{"1 x 3000", "2 x 3000", "4 x 12000", "7 x 3000", "9 x 5"}));
  ExecSQL("DROP TRIGGER temp.LOG_PURGE");
}

TEST_F(HostStatsTest, ThePurgeDeletesEveryOldRowInBatches) {
  HostManager().SetClock([] { return SQLStrToDate("2024-03-31 12:00:00"); });
  ExecSQL("INSERT INTO HOST (ID, ADDRESS) VALUES (1, '192.0.2.1'), (2, '192.0.2.2')");
  ExecSQL("INSERT INTO HOST (ID, ADDRESS) VALUES (3, '192.0.2.3')");
  // Seven days of old minute rows of three hosts (more than three batches), then recent ones.
  ExecSQL("WITH RECURSIVE M(N) AS (SELECT 0 UNION ALL SELECT N + 1 FROM M WHERE N < 12799) "
          "INSERT INTO PING_STATS_MINUTE (HOST_ID, MINUTE_START, SAMPLE_COUNT) "
          "SELECT H, strftime('%Y-%m-%d %H:%M:%S', '2024-03-17 12:00:00', '+' || N || ' minutes'), N "
          "FROM M, (SELECT 1 AS H UNION ALL SELECT 2 UNION ALL SELECT 3)");
  // Seven days before the clock is 24 March at noon, which is 7 * 24 * 60 = 10,080 minutes after
  // the first row. Of the 12,800 rows per host that makes 30,240 old and 8,160 recent ones in
  // total.
  const int32_t Old = CountRows("SELECT COUNT(*) FROM PING_STATS_MINUTE WHERE MINUTE_START < '2024-03-24 12:00:00'");
  const int32_t Recent = CountRows("SELECT COUNT(*) FROM PING_STATS_MINUTE") - Old;
  ASSERT_EQ(Old, 3 * (7 * 24 * 60));
  ASSERT_EQ(Recent, 3 * (12800 - 7 * 24 * 60));
  HostManager().PurgeOldStats();
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM PING_STATS_MINUTE"), Recent);
  // The row that lies exactly on the limit is the oldest one left, so the last batch did not take
  // one minute too many.
  EXPECT_EQ(CountRows("SELECT MIN(MINUTE_START) = '2024-03-24 12:00:00' FROM PING_STATS_MINUTE"), 1);
}

TEST_F(HostStatsTest, ThePurgeLeavesTheConnectionsSettingsToOtherStatements) {
  // The purge runs its own transactions without zeroing the pages it frees, and with a larger
  // page cache: statements of other threads between them keep the connection's secure_delete,
  // and after the purge both settings are the connection's own again.
  ExecSQL("INSERT INTO HOST (ID, ADDRESS) VALUES (1, '192.0.2.1'), (2, '192.0.2.2'), (3, '192.0.2.3'), "
          "(4, '192.0.2.4'), (5, '192.0.2.5')");
  struct TCase {
    // The two cases differ in both settings, so putting back a fixed value instead of the
    // connection's own would fail in one of them. For cache_size SQLite reads a negative number as
    // KiB and a positive one as pages.
    int32_t SecureDelete;
    int32_t CacheSize;
  } const Cases[] = {{1, -3000}, {0, 500}};
  for (size_t C = 0; C < std::size(Cases); ++C) {
    const TCase& Case = Cases[C];
    SCOPED_TRACE("secure_delete " + std::to_string(Case.SecureDelete));
    // Each case a new hour, so that the worker purges again.
    HostManager().SetClock([C] { return SQLStrToDate("2024-03-31 12:00:00") + static_cast<double>(C) * OneHour; });
    // 6,000 old rows of each host: three transactions or more.
    ExecSQL("WITH RECURSIVE M(N) AS (SELECT 0 UNION ALL SELECT N + 1 FROM M WHERE N < 5999) "
            "INSERT INTO PING_STATS_MINUTE (HOST_ID, MINUTE_START) "
            "SELECT H, strftime('%Y-%m-%d %H:%M:%S', '2024-03-10 00:00:00', '+' || N || ' minutes') FROM M, "
            "(SELECT ID AS H FROM HOST)");
    const std::string Old = "SELECT COUNT(*) FROM PING_STATS_MINUTE WHERE MINUTE_START < '2024-03-20 00:00:00'";
    const int32_t Initial = CountRows(Old);
    // Five hosts with 6,000 minutes each, ending on 14 March and thus before the date in the
    // query.
    ASSERT_EQ(Initial, 30000);
    ExecSQL("PRAGMA secure_delete = " + std::to_string(Case.SecureDelete));
    ExecSQL("PRAGMA cache_size = " + std::to_string(Case.CacheSize));
    // What the purge's own deletes ran with.
    ExecSQL("CREATE TEMP TABLE PURGED_WITH (SECURE_DELETE INTEGER)");
    // The trigger runs inside the purge's own delete and stores the setting in force there, one
    // entry per deleted row.
    ExecSQL("CREATE TEMP TRIGGER LOG_PURGE AFTER DELETE ON PING_STATS_MINUTE BEGIN "
            "INSERT INTO PURGED_WITH SELECT secure_delete FROM pragma_secure_delete; END");
    HostManager().FlushAndPurgeInBackground();
    // As the window would: take the database between the purge's transactions (it hands the
    // lock to every waiting thread) until the rows are gone.
    int32_t Between = 0;
    // Ends the loop even if the worker never finishes. The check for 0 rows after the loop then
    // fails instead of the test hanging.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      // Outside the lock a moment, so that the worker takes it rather than this loop again.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Taken anew in every round and released at its end, so the count and the setting below come
      // from the same moment, and the worker gets its turn during the sleep.
      TDBLockGuard Lock(DB());
      const int32_t Left = CountRows(Old);
      EXPECT_EQ(CountRows("PRAGMA secure_delete"), Case.SecureDelete) << Left << " rows left";
      // Counts the moments when some of the rows were gone but not all. These exist only if the
      // purge commits in several transactions and gives up the lock between them.
      if (Left > 0 && Left < Initial) ++Between;
      if (Left == 0 || std::chrono::steady_clock::now() > Deadline) break;
    }
    // The last rows may vanish before the worker is done, so the settings are compared only after
    // its run has ended.
    HostManager().AwaitStatsWorker();
    EXPECT_EQ(CountRows(Old), 0);
    EXPECT_GT(Between, 0) << "the purge's transactions were never seen from outside";
    EXPECT_EQ(CountRows("PRAGMA secure_delete"), Case.SecureDelete);
    EXPECT_EQ(CountRows("PRAGMA cache_size"), Case.CacheSize);
    // FAST (2): deleted cells cleared, freed pages not written over.
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM PURGED_WITH"), Initial);
    // Every one of the 30,000 rows must have been deleted under the purge's own setting, in both
    // cases, although the checks between the transactions saw the connection's value.
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM PURGED_WITH WHERE SECURE_DELETE = 2"), Initial);
    // The next case creates a trigger and a table with the same names.
    ExecSQL("DROP TRIGGER temp.LOG_PURGE");
    ExecSQL("DROP TABLE temp.PURGED_WITH");
  }
}

TEST_F(HostStatsTest, TheWorkerFlushesAndPurgesWhileTheCallerGoesOn) {
  const TDateTime Clock = T("2024-03-31 12:00:00");
  // Atomic because the clock can be called on the worker thread while the test thread goes on.
  std::atomic<bool> ClockReadByCaller{false};
  const std::thread::id Caller = std::this_thread::get_id();
  HostManager().SetClock([&] {
    if (std::this_thread::get_id() == Caller) ClockReadByCaller = true;
    return Clock;
  });
  THost& A = *HostManager().Add("192.0.2.1", "");
  Feed(A, Clock, 10);
  ExecSQL("INSERT INTO PING_STATS_HOURLY (HOST_ID, HOUR_START, SAMPLE_COUNT) VALUES (1, '2024-01-01 00:00:00', 1)");
  {
    // Both requests must return while Holder still has the database, which shows that the caller
    // does not wait for the worker to write.
    TDatabaseHolder Holder;
    HostManager().FlushAndPurgeInBackground();
    HostManager().FlushAndPurgeInBackground();  // merges into the first
    EXPECT_TRUE(Holder.Holding()) << "the request waited for the database";
  }
  HostManager().AwaitStatsWorker();
  EXPECT_FALSE(ClockReadByCaller);
  // A single sample in the row shows that two requests in quick succession did not count it twice.
  EXPECT_EQ(HourRows(), std::vector<std::string>{"1 2024-03-31 12:00:00 1 1 10 10 10"});
  EXPECT_EQ(MinuteRows(), std::vector<std::string>{"1 2024-03-31 12:00:00 1 1 10 10 10"});
  EXPECT_EQ(HostManager().GetLastPurge(), Clock);

  // Stopping still makes the run requested last, without its purge; a request after the stop
  // starts a new worker.
  Feed(A, Clock + OneSecond, 20);
  ExecSQL("INSERT INTO PING_STATS_HOURLY (HOST_ID, HOUR_START, SAMPLE_COUNT) VALUES (1, '2024-01-01 00:00:00', 1)");
  // One hour after the first purge another one is due. Only that makes the old row, which is still
  // there after the stop, a sign that the purge was left out.
  HostManager().SetClock([&] { return Clock + OneHour; });
  {
    TDatabaseHolder Holder;
    HostManager().FlushAndPurgeInBackground();
    // Released before the stop, because the last run has to write and needs the database for it.
    Holder.Release();
    HostManager().StopStatsWorker();
  }
  EXPECT_EQ(HourRows(), (std::vector<std::string>{"1 2024-01-01 00:00:00 1 0 - - -", "1 2024-03-31 12:00:00 2 2 30 10 20"}));
  EXPECT_EQ(HostManager().GetLastPurge(), Clock);
  Feed(A, Clock + 2 * OneSecond, 30);
  // The clock still says that a purge is due, so the new worker does it now: the old row
  // disappears, and the three samples add up to 10 + 20 + 30 = 60.
  HostManager().FlushAndPurgeInBackground();
  HostManager().AwaitStatsWorker();
  EXPECT_EQ(HourRows(), std::vector<std::string>{"1 2024-03-31 12:00:00 3 3 60 10 30"});
  EXPECT_EQ(HostManager().GetLastPurge(), Clock + OneHour);
}

TEST_F(HostStatsTest, AFailedFlushOnTheWorkerKeepsItsCountsAndIsReportedOnTheMainThread) {
  TPumpedDispatcher Dispatcher;
  // The worker's exception is queued at this dispatcher instead of being thrown on the worker
  // thread.
  SetMainDispatcher(&Dispatcher);
  HostManager().SetClock([] { return SQLStrToDate("2024-03-07 12:00:00"); });
  THost& A = *HostManager().Add("192.0.2.1", "");
  Feed(A, T("2024-03-07 11:59:00"), 10);
  BreakMinuteTable();
  HostManager().FlushAndPurgeInBackground();
  HostManager().AwaitStatsWorker();
  EXPECT_EQ(HourRows(), std::vector<std::string>{}) << "rolled back as a whole";
  EXPECT_EQ(HostManager().GetLastPurge(), 0) << "no purge after a failed flush";
  ASSERT_EQ(Dispatcher.QueuedCount(), 1u);
  // Running the queue rethrows the worker's exception on the thread that calls it, here the test's
  // own.
  EXPECT_THROW(Dispatcher.ProcessPending(), ESQLiteException);

  MendMinuteTable();
  Feed(A, T("2024-03-07 11:59:30"), 20);
  HostManager().FlushAndPurgeInBackground();
  HostManager().AwaitStatsWorker();
  // The second run succeeds and queues nothing. Its rows contain the kept 10 and the new 20.
  EXPECT_EQ(Dispatcher.QueuedCount(), 0u);
  EXPECT_EQ(HourRows(), std::vector<std::string>{"1 2024-03-07 11:00:00 2 2 30 10 20"});
  EXPECT_EQ(MinuteRows(), std::vector<std::string>{"1 2024-03-07 11:59:00 2 2 30 10 20"});
  // Dispatcher is a local object, so the global pointer is cleared before it goes out of scope.
  SetMainDispatcher(nullptr);
}

// A kill -9 while the worker writes a flush. The child below loads the hosts, flushes one minute,
// then has the worker flush the next; a trigger stops the worker half-way through that flush's
// minute rows (after its hour rows, with its journal written) and tells the parent, which kills
// the child there.
constexpr int32_t KILL_HOSTS = 2000;
// The first descriptor after the three standard ones. The parent places the write end of its pipe
// there when it starts the child.
constexpr int KILL_SIGNAL_FD = 3;

// Called from SQL inside the trigger. It sends one byte to the parent and never returns, so the
// flush stays open in the middle of its transaction.
void WriteAndStall(sqlite3_context* Context, int, sqlite3_value**) {
  const char Byte = 'x';
  // Without a pipe at this descriptor the statement fails with an error, and the process does not
  // wait for a kill that will not come.
  if (::write(KILL_SIGNAL_FD, &Byte, 1) != 1) return sqlite3_result_error(Context, "no parent", -1);
  for (;;) ::pause();
}

// Has the signature of an SQLite extension's entry point, so that it can be run for each
// connection as it opens and give it the function HW_STALL.
int RegisterWriteAndStall(sqlite3* Db, const char**, const sqlite3_api_routines*) {
  return sqlite3_create_function(Db, "HW_STALL", 0, SQLITE_UTF8, nullptr, WriteAndStall, nullptr, nullptr);
}

TEST_F(HostStatsTest, KilledChildFlushesOnTheWorker) {
  // In an ordinary run this test skips itself. It does its work only in the process started by the
  // test below.
  if (!ChildTestMode("stats-kill")) GTEST_SKIP() << "the child of AKillDuringAFlushLosesOnlyTheMinuteInFlight";
  // Points the child at the parent's configuration folder, so both processes work on the same
  // database file.
  FHome.Set("XDG_CONFIG_HOME", std::getenv("HW_KILL_CONFIG"));
  // Automatic extensions apply only to connections opened afterwards, so this comes before the
  // first use of the database by the lines below.
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(RegisterWriteAndStall));
  HostManager().LoadFromDB();
  HostManager().SetClock([] { return SQLStrToDate("2024-03-07 10:05:00"); });
  auto FeedAll = [](const char* At) {
    for (int32_t Id = 1; Id <= KILL_HOSTS; ++Id) Feed(*HostManager().FindById(Id), T(At), 10);
  };
  FeedAll("2024-03-07 10:00:00");
  // The first minute is flushed and committed on this thread before the trigger exists. It is the
  // state the parent must find after the kill.
  HostManager().FlushStats();
  // Fires at the minute row of host 1000 of 2000, so some of the flush's rows are written and
  // others are not.
  RunSQL("CREATE TEMP TRIGGER STALL AFTER INSERT ON PING_STATS_MINUTE WHEN NEW.HOST_ID = " +
         std::to_string(KILL_HOSTS / 2) + " BEGIN SELECT HW_STALL(); END");
  // A new minute within the same hour: the second flush has to insert new minute rows but raise
  // the existing hour rows.
  FeedAll("2024-03-07 10:01:00");
  HostManager().FlushAndPurgeInBackground();
  HostManager().AwaitStatsWorker();  // until killed
  ADD_FAILURE() << "the flush was not stopped";
}

TEST_F(HostStatsTest, AKillDuringAFlushLosesOnlyTheMinuteInFlight) {
  LoadDocumentationHosts(KILL_HOSTS);
  // From here until the child is dead the parent uses neither DB() nor HostManager(), so it does
  // not touch the file while the child writes to it.
  Restart();
  int Pipe[2];
  ASSERT_EQ(::pipe(Pipe), 0);
  posix_spawn_file_actions_t Actions;
  ::posix_spawn_file_actions_init(&Actions);
  // Closed first: the read end may be the descriptor the write end goes to.
  ::posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
  ::posix_spawn_file_actions_adddup2(&Actions, Pipe[1], KILL_SIGNAL_FD);
  // Both variables go into this process's environment, which is handed to the child as environ
  // when it is started.
  FHome.Set("HW_CHILD_TEST_MODE", std::string("stats-kill"));
  FHome.Set("HW_KILL_CONFIG", FHome.Config());
  const std::string Exe = TestProgramPath();
  const std::string Filter = "--gtest_filter=HostStatsTest.KilledChildFlushesOnTheWorker";
  // The list must end with a null pointer. Its entries point into Exe and Filter, which therefore
  // have to live until the child is started.
  std::vector<char*> Args{const_cast<char*>(Exe.c_str()), const_cast<char*>(Filter.c_str()), nullptr};
  pid_t Pid = 0;
  const int Spawned = ::posix_spawn(&Pid, Exe.c_str(), &Actions, nullptr, Args.data(), environ);
  ::posix_spawn_file_actions_destroy(&Actions);
  ::close(Pipe[1]);
  // Cleared before the first assertion that can leave the test, so that no later test in this
  // process takes itself for the child.
  FHome.Set("HW_CHILD_TEST_MODE", std::nullopt);
  ASSERT_EQ(Spawned, 0);

  pollfd Wait{Pipe[0], POLLIN, 0};
  char Byte = 0;
  // Waits two minutes at most. The parent has closed its own write end, so a child that ends early
  // closes the pipe, read returns 0 and Stalled is false.
  const bool Stalled = ::poll(&Wait, 1, 120000) == 1 && ::read(Pipe[0], &Byte, 1) == 1;
  ::close(Pipe[0]);
  // Looked at before the database is opened again, because opening rolls the journal back and
  // removes it.
  const bool HotJournal = std::filesystem::exists(FHome.DataFolder() + "/Hostwatch.db-journal") &&
                          std::filesystem::file_size(FHome.DataFolder() + "/Hostwatch.db-journal") > 0;
  ::kill(Pid, SIGKILL);
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  // Asserted only after the child was killed and waited for, so a failure here leaves no process
  // behind.
  ASSERT_TRUE(Stalled) << "the child never reached the middle of its second flush";
  EXPECT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL);
  EXPECT_TRUE(HotJournal) << "the flush in flight had begun writing";

  // Opening rolls the flush in flight back: the first minute is there for every host, whole.
  {
    // The first use of the database since the kill, and therefore the point where SQLite finds the
    // journal and undoes the unfinished flush.
    THostwatchDB& Db = DB();
    TDBLockGuard Lock(Db);
    Db.FetchTable("PRAGMA integrity_check");
    EXPECT_EQ(Db.GetResultSet(1), "ok");
  }
  for (const char* Table : {"PING_STATS_HOURLY", "PING_STATS_MINUTE"}) {
    SCOPED_TRACE(Table);
    EXPECT_EQ(CountRows(std::string("SELECT COUNT(*) FROM ") + Table), KILL_HOSTS);
    // Both minutes belong to the hour 10:00, so the second flush had already been raising the hour
    // rows. One left over from it would show 2 samples with sum 20 instead of 1 with sum 10.
    EXPECT_EQ(CountRows(std::string("SELECT COUNT(*) FROM ") + Table +
                        " WHERE SAMPLE_COUNT = 1 AND SUCCESS_COUNT = 1 AND LATENCY_SUM = 10"),
              KILL_HOSTS);
  }
  // Every remaining minute row is from 10:00, so none of the 10:01 rows written before the stall
  // has stayed.
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM PING_STATS_MINUTE WHERE MINUTE_START = '2024-03-07 10:00:00'"),
            KILL_HOSTS);
}

}  // namespace
