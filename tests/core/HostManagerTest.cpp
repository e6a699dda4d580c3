/*
 * Checks the host list behind HostManager() against a real SQLite database. The tests change hosts
 * and tags through the manager or with raw SQL, then compare the objects in memory with the rows
 * in HOST, TAG and HOST_TAG. Restart() and LoadFromDB() tell what was stored from what was only
 * remembered, so values needed later are copied out before them. Raw SQL also supplies rows with
 * NULLs, damaged text or excessive lengths, and dropping a table or repeating a key makes a write
 * fail in the middle.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/Base.DateTime.h"
#include "core/Core.HostImport.h"
#include "core/General.SQLiteDB.h"
#include "HostsDbFixture.h"

namespace {

using enum THostStatus;
using enum TStatusGroup;
using HostManagerTest = THostsDbTest;

// Every stored field of a host, for comparing a host with its reloaded self.
struct TStoredHost {
  int32_t Id;
  std::string Address, DisplayName;
  bool Enabled;
  int32_t SortOrder;
  TDateTime CreatedAt;
  bool UseCustomSettings;
  int32_t Good, Degraded, Critical;
  bool Paused;
  std::string ExtraChecks;
  TIntegerList TagIds;
  // The comparison is exact for every member, including CreatedAt and the order of TagIds. A
  // caller that expects a time to differ by a rounding has to even it out first.
  bool operator==(const TStoredHost&) const = default;
};

// The initialisers follow the declaration order of TStoredHost, so a field added there needs its
// value at the same place here. The checks are compared through their JSON text. Status and ping
// results are left out because they do not survive a reload.
TStoredHost Stored(const THost& H) {
  return {H.Id, H.Address, H.DisplayName, H.Enabled, H.SortOrder, H.CreatedAt, H.UseCustomSettings,
          H.ThresholdGood, H.ThresholdDegraded, H.ThresholdCritical, H.Paused, H.Checks.SaveToJSON(), H.TagIds};
}

std::vector<TStoredHost> StoredHosts() {
  std::vector<TStoredHost> Out;
  // One lock covers the count and every access by index, so the list cannot change between them.
  // The result holds copies and stays usable when the hosts themselves are gone.
  THostLockGuard Lock(HostManager());
  for (int32_t I = 0; I < HostManager().GetCount(); ++I) Out.push_back(Stored(*HostManager().GetHost(I)));
  return Out;
}

// Gives the addresses in list order, which is what the tests on sorting and reloading compare.
std::vector<std::string> Addresses() {
  std::vector<std::string> Out;
  THostLockGuard Lock(HostManager());
  for (int32_t I = 0; I < HostManager().GetCount(); ++I) Out.push_back(HostManager().GetHost(I)->Address);
  return Out;
}

TEST_F(HostManagerTest, CreateUpdateDeletePersistAndReloadIdentically) {
  THostManager& M = HostManager();
  THost* A = M.Add("192.0.2.1", "first");
  THost* B = M.Add("2001:db8::2", "");
  THost* C = M.Add("host.example", "third");
  EXPECT_GT(A->Id, 0);
  // Sort orders count up from 0 as hosts are added, so the third host gets 2.
  EXPECT_EQ(C->SortOrder, 2);
  {
    // The fields are set directly in the live host, so the list lock is held meanwhile. The new
    // values reach the database with the Update call after the block.
    THostLockGuard Lock(M);
    B->DisplayName = "second";
    B->Enabled = false;
    B->UseCustomSettings = true;
    B->ThresholdGood = 11;
    B->ThresholdDegraded = 22;
    B->ThresholdCritical = 33;
    B->Paused = true;
    B->CreatedAt = EncodeDateTime(2023, 1, 2, 3, 4, 5, 0);  // CREATED_AT is never updated
    THostCheck* Http = B->Checks.AddNew(TCheckKind::ckHttp);
    Http->Scheme = TCheckScheme::csHttps;
    Http->Path = "/health";
    Http->ExpectedText = "ok";
    B->Checks.AddNew(TCheckKind::ckTcp)->Port = 22;
    B->Checks.Interval = 45;
  }
  M.Update(*B);
  // The tags must exist before they are linked, because HOST_TAG refers to TAG by foreign key.
  ExecSQL("INSERT INTO TAG (ID, NAME, COLOR) VALUES (3, 'x', 0), (7, 'y', 0)");
  // The ids are given out of order. TagIds are compared element by element at the end, so the list
  // in memory and the reloaded one must also agree on their order.
  M.SaveHostTags(A->Id, {7, 3});
  M.SaveHostTags(B->Id, {3});
  M.RemoveById(C->Id);
  M.RemoveById(12345);  // unknown: nothing

  // With C removed the list is A, B, so index 0 is A and index 1 is B, here and in After. A and B
  // are not used any more once Restart() has run.
  std::vector<TStoredHost> Before = StoredHosts();
  Before[1].CreatedAt = 0;  // compared separately below
  const TDateTime CreatedA = A->CreatedAt;
  Restart();
  HostManager().LoadFromDB();
  std::vector<TStoredHost> After = StoredHosts();
  ASSERT_EQ(After.size(), 2u);
  // Memory held the year 2023 for B when it was updated. Reading that value back would mean that
  // Update had written the column.
  EXPECT_NE(After[1].CreatedAt, EncodeDateTime(2023, 1, 2, 3, 4, 5, 0)) << "CREATED_AT was not updated";
  After[1].CreatedAt = 0;
  EXPECT_NEAR(After[0].CreatedAt, CreatedA, OneSecond) << "stored with second precision";
  // A's time may have lost its fraction of a second in the file. Once the line above has accepted
  // the difference, the exact old value is put back so that the whole lists can be compared.
  After[0].CreatedAt = Before[0].CreatedAt;
  EXPECT_EQ(After, Before);
  // B has both a name and checks, and A has the name "first", so the single row counted is A's
  // with its NULL EXTRA_CHECKS.
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM HOST WHERE DISPLAY_NAME IS NULL OR EXTRA_CHECKS IS NULL"), 1)
      << "host A has no probes: NULL, not an empty text";
  const THost* Reloaded = HostManager().FindById(Before[1].Id);
  ASSERT_NE(Reloaded, nullptr);
  EXPECT_EQ(Reloaded->Checks.Interval, 45);
  EXPECT_EQ(Reloaded->Checks.Items[0]->Path, "/health");
  EXPECT_EQ(Reloaded->Status, hsUnknown);
  EXPECT_EQ(Reloaded->GetResultCount(), 0);
}

TEST_F(HostManagerTest, DeletingAHostRemovesItsTagAndStatisticsRows) {
  ExecSQL("INSERT INTO TAG (ID, NAME, COLOR) VALUES (1, 'a', 0)");
  THost* A = HostManager().Add("a", "");
  THost* B = HostManager().Add("b", "");
  HostManager().SaveHostTags(A->Id, {1});
  // Both hosts carry tag 1, so the row left for B shows that the removal went by host and not by
  // tag.
  HostManager().SaveHostTags(B->Id, {1});
  // The id is copied out because A is not used any more after the removal.
  const int32_t AId = A->Id;
  ExecSQL("INSERT INTO PING_STATS_HOURLY (HOST_ID, HOUR_START, SAMPLE_COUNT, SUCCESS_COUNT) VALUES (" +
          std::to_string(AId) + ", '2024-03-07 10:00:00', 1, 1)");
  ExecSQL("INSERT INTO PING_STATS_MINUTE (HOST_ID, MINUTE_START, SAMPLE_COUNT, SUCCESS_COUNT) VALUES (" +
          std::to_string(AId) + ", '2024-03-07 10:00:00', 1, 1)");
  HostManager().RemoveById(AId);
  EXPECT_EQ(HostTagRows(), (std::vector<std::pair<int32_t, int32_t>>{{B->Id, 1}}));
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM PING_STATS_HOURLY"), 0);
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM PING_STATS_MINUTE"), 0);
  EXPECT_EQ(HostManager().GetCount(), 1);
}

TEST_F(HostManagerTest, LoadReadsNullsAndIgnoresTagRowsOfUnknownHosts) {
  // Host 5 has sort order 2 and host 6 has sort order 1, so loading by id or by insertion would
  // give "b" before "a".
  ExecSQL("INSERT INTO HOST (ID, ADDRESS, SORT_ORDER, ENABLED, CREATED_AT) VALUES (5, 'b', 2, 1, NULL), "
          "(6, 'a', 1, NULL, NULL)");
  ExecSQL("INSERT INTO HOST (ID, ADDRESS, SORT_ORDER, ENABLED, EXTRA_CHECKS) VALUES (7, 'c', 3, 1, 'garbage')");
  ExecSQL("INSERT INTO TAG (ID, NAME, COLOR) VALUES (1, 'a', 0), (2, 'b', 0), (3, 'c', 0), (4, 'd', 0), "
          "(5, 'e', 0), (6, 'f', 0), (7, 'g', 0), (8, 'h', 0), (9, 'i', 0)");
  ExecSQL("INSERT INTO HOST_TAG (HOST_ID, TAG_ID) VALUES (6, 1), (6, 2), (6, 3), (6, 4), (6, 5), (6, 6), "
          "(6, 7), (6, 8), (6, 9)");
  const TDateTime Before = Now();
  HostManager().LoadFromDB();
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"a", "b", "c"})) << "by SORT_ORDER";
  const THost* A = HostManager().FindById(6);
  ASSERT_NE(A, nullptr);
  EXPECT_FALSE(A->Enabled) << "NULL reads as 0";
  EXPECT_EQ(A->DisplayName, "");
  // The one second of slack allows for a construction time that is slightly coarser than Now().
  EXPECT_GE(A->CreatedAt, Before - OneSecond) << "NULL CREATED_AT keeps the construction time";
  EXPECT_EQ(A->TagIds.size(), 8u) << "the first eight of the nine links";
  EXPECT_TRUE(HostManager().FindById(7)->Enabled);
  EXPECT_EQ(HostManager().FindById(7)->Checks.GetCount(), 0) << "damaged probe text reads as empty";
  EXPECT_EQ(HostManager().FindByAddress("A"), A) << "letter case is ignored";
  EXPECT_EQ(HostManager().FindByAddress("aa"), nullptr);

  // Loading again replaces the list.
  ExecSQL("DELETE FROM HOST WHERE ID = 5");
  HostManager().LoadFromDB();
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"a", "c"}));
}

// Rows nothing checked on their way in (a configuration from elsewhere, a damaged file) are cut
// to the limits of a typed host when loaded, in memory only; hosts and tags within the limits
// load whole.
TEST_F(HostManagerTest, LoadCutsHostsAndTagsToTheLimitsOfTypedOnes) {
  const std::string E = "\xc3\xa9";  // é, two bytes
  auto Repeat = [](const std::string& Part, int Count) {
    std::string Out;
    for (int I = 0; I < Count; ++I) Out += Part;
    return Out;
  };
  // Lengths count characters, not bytes: 300 times é is 600 bytes and is cut to 256 characters, or
  // 512 bytes, while 255 letters and one é are 257 bytes but only 256 characters and stay whole.
  // The row with the NUL byte passes its length of 5, since a plain literal would end at the NUL.
  const struct {
    std::string Stored, Name, Address;  // as stored; display name and address as loaded
    const char* Why;
  } Rows[] = {
      {std::string(65536, 'n'), std::string(256, 'n'), "", "a 64 KiB name keeps 256 characters"},
      {Repeat(E, 300), Repeat(E, 256), "", "characters, not bytes"},
      {std::string(255, 'n') + E, std::string(255, 'n') + E, "", "256 characters load whole"},
      {"ab\xff" + std::string(70000, 'n'), "ab", "", "bytes that are not UTF-8 end the name"},
      {std::string("ab\0cd", 5), "ab", "", "so does a NUL byte"},
      {std::string("ab") + E.substr(0, 1), "ab", "", "and a character cut short"},
  };
  THostwatchDB& Db = DB();
  {
    // Opening a statement, binding its parameters and running it are separate calls on the shared
    // connection, so the lock is held across the whole block.
    TDBLockGuard Lock(Db);
    int32_t Id = 0;
    for (const auto& Row : Rows) {
      Db.OpenQuery("INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME, SORT_ORDER) VALUES (:ID, 'h', :NAME, :ID)");
      // The name :ID stands twice in the statement and is bound once, so id and sort order are
      // equal. Ids start at 1, which makes the host of Rows[I] the one with id I + 1.
      Db.SetParamByNameAsInt("ID", ++Id);
      Db.SetParamByNameAsString("NAME", Row.Stored);
      Db.Exec();
      Db.FreeQuery();
    }
    Db.OpenQuery("INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) VALUES (100, :ADDRESS, 100)");
    Db.SetParamByNameAsString("ADDRESS", std::string(65536, 'a'));
    Db.Exec();
    Db.FreeQuery();
    // One host linked to 20,000 tags, whose names are as long as the stored display names.
    Db.BeginTrans();
    Db.ExecSQL("INSERT INTO TAG (ID, NAME, COLOR) VALUES (1, '" + std::string(300, 't') + "', 0)");
    Db.ExecSQL("WITH RECURSIVE N(I) AS (SELECT 2 UNION ALL SELECT I + 1 FROM N WHERE I < 20000) "
               "INSERT INTO TAG (ID, NAME, COLOR) SELECT I, 'tag' || I, 0 FROM N");
    Db.ExecSQL("INSERT INTO HOST_TAG (HOST_ID, TAG_ID) SELECT 100, ID FROM TAG");
    Db.CommitTrans();
  }
  TagManager().LoadFromDB();
  HostManager().LoadFromDB();
  for (size_t I = 0; I < std::size(Rows); ++I) {
    SCOPED_TRACE(Rows[I].Why);
    const THost* Host = HostManager().FindById(static_cast<int32_t>(I + 1));
    ASSERT_NE(Host, nullptr);
    EXPECT_EQ(Host->DisplayName, Rows[I].Name);
    // A name that was cut must pass the same check as a typed one, so it can be edited and saved
    // again.
    EXPECT_EQ(CheckHostName(Host->DisplayName), THostFieldProblem::hpNone);
  }
  const THost* Tagged = HostManager().FindById(100);
  ASSERT_NE(Tagged, nullptr);
  EXPECT_EQ(Tagged->Address, std::string(253, 'a')) << "the longest address a name can have";
  EXPECT_EQ(Tagged->TagIds.size(), static_cast<size_t>(MAX_TAGS_PER_HOST));
  EXPECT_EQ(TagManager().FindById(1)->Name, std::string(256, 't'));
  EXPECT_EQ(TagManager().FindById(20000)->Name, "tag20000");
  // Loading cuts in memory only. Both counts are those of the raw inserts above, which shows that
  // the load wrote nothing back.
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM HOST_TAG"), 20000) << "the rows stay until the host is saved";
  EXPECT_EQ(CountRows("SELECT length(DISPLAY_NAME) FROM HOST WHERE ID = 1"), 65536);
}

TEST_F(HostManagerTest, AddAndRemoveTagsOnSeveralHosts) {
  std::string Values;
  // Builds one list of values, "(1, 't1', 0),(2, 't2', 0)" and so on up to 12, with a comma before
  // every entry but the first.
  for (int I = 1; I <= 12; ++I) Values += (I > 1 ? "," : "") + ("(" + std::to_string(I) + ", 't" + std::to_string(I) + "', 0)");
  ExecSQL("INSERT INTO TAG (ID, NAME, COLOR) VALUES " + Values);
  THost* Seven = HostManager().Add("seven", "");
  THost* Two = HostManager().Add("two", "");
  THost* None = HostManager().Add("none", "");
  HostManager().SaveHostTags(Seven->Id, {1, 2, 3, 4, 5, 6, 7});
  HostManager().SaveHostTags(Two->Id, {1, 9});

  // Seven has room for one more tag, so it takes 9, leaves out 10 and 11, and gives the result of
  // 1. Two already has 9 and takes the other two. The unknown id 999 does not count as skipped.
  EXPECT_EQ(HostManager().AddTagsToHosts({Seven->Id, Two->Id, 999}, {9, 10, 11}), 1)
      << "the host with seven tags takes one and counts as skipped";
  EXPECT_EQ(Seven->TagIds, (TIntegerList{1, 2, 3, 4, 5, 6, 7, 9}));
  EXPECT_EQ(Two->TagIds, (TIntegerList{1, 9, 10, 11}));
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM HOST_TAG WHERE HOST_ID = " + std::to_string(Seven->Id)), 8);

  // Kept for comparison, because the table is dropped and later filled again from memory.
  const auto RowsBefore = HostTagRows();
  ExecSQL("DROP TABLE HOST_TAG");  // any write would fail now
  EXPECT_EQ(HostManager().AddTagsToHosts({Seven->Id, Two->Id}, {1, 9}), 0) << "nothing new: nothing written";
  // None has no tag yet, so this call has something to write and runs into the missing table,
  // unlike the call before it.
  EXPECT_THROW(HostManager().AddTagsToHosts({None->Id}, {1}), ESQLiteException);
  EXPECT_EQ(None->TagIds, (TIntegerList{1})) << "memory keeps the change when the write fails";
  ExecSQL("CREATE TABLE HOST_TAG (HOST_ID INTEGER NOT NULL, TAG_ID INTEGER NOT NULL, PRIMARY KEY (HOST_ID, "
          "TAG_ID), FOREIGN KEY (HOST_ID) REFERENCES HOST(ID) ON DELETE CASCADE, FOREIGN KEY (TAG_ID) "
          "REFERENCES TAG(ID) ON DELETE CASCADE)");
  // Only Seven and Two are saved again. None keeps tag 1 in memory without a row, which matters
  // for the count of rows below.
  HostManager().SaveHostTags(Seven->Id, Seven->TagIds);
  HostManager().SaveHostTags(Two->Id, Two->TagIds);
  EXPECT_EQ(HostTagRows(), RowsBefore);

  // Tag 12 is carried by none of the hosts and is passed over. None has only tag 1, which is not
  // in the list, so it stays as it is.
  HostManager().RemoveTagsFromHosts({Seven->Id, Two->Id, None->Id}, {9, 2, 12});
  EXPECT_EQ(Seven->TagIds, (TIntegerList{1, 3, 4, 5, 6, 7}));
  EXPECT_EQ(Two->TagIds, (TIntegerList{1, 10, 11}));
  EXPECT_EQ(None->TagIds, (TIntegerList{1}));
  // Six rows of Seven and three of Two. A row for None would make it ten.
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM HOST_TAG"), 9);

  HostManager().SaveHostTags(Two->Id, {});
  EXPECT_TRUE(Two->TagIds.empty());
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM HOST_TAG WHERE HOST_ID = " + std::to_string(Two->Id)), 0);
}

// Removing, pausing, resuming and tagging many hosts writes every row in one transaction (one sync
// of the file), not one per host, and reports its progress up to the total.
TEST_F(HostManagerTest, BulkChangesOfManyHostsCommitOnce) {
  ExecSQL("INSERT INTO TAG (ID, NAME, COLOR) VALUES (1, 'a', 0), (2, 'b', 0)");
  constexpr int32_t COUNT = 500;
  std::vector<TNewHost> New;
  for (int32_t I = 0; I < COUNT; ++I) New.push_back({"10.0." + std::to_string(I / 250) + "." + std::to_string(I % 250), "", {}});
  THostManager& M = HostManager();
  ASSERT_EQ(M.AddHosts(New), COUNT);
  TIntegerList Chosen;  // every second host
  for (int32_t I = 0; I < COUNT; I += 2) Chosen.push_back(M.GetHost(I)->Id);
  const int32_t Chosen0 = Chosen.front();
  // The cases run in this order and build on each other: 250 hosts get two tags each (500 rows),
  // one tag is taken away (250 rows), and then the hosts go. Moving a case changes the row counts
  // of those after it.
  const struct {
    const char* Why;
    // Run gives the number of changed hosts. AddTagsToHosts returns the skipped ones instead, so
    // the lambdas for tags return the expected number themselves, and progress is what checks
    // them.
    std::function<int32_t(const THostProgress&)> Run;
    int32_t Changed;
    const char* Check;  // a query that counts the rows the change should leave
    int32_t Rows;
  } Cases[] = {
      {"pause", [&](const THostProgress& P) { return M.SetHostsPaused(Chosen, true, P); }, COUNT / 2,
       "SELECT COUNT(*) FROM HOST WHERE PAUSED = 1", COUNT / 2},
      {"resume", [&](const THostProgress& P) { return M.SetHostsPaused(Chosen, false, P); }, COUNT / 2,
       "SELECT COUNT(*) FROM HOST WHERE PAUSED = 1", 0},
      {"add tags", [&](const THostProgress& P) { (void)M.AddTagsToHosts(Chosen, {1, 2}, P); return COUNT / 2; },
       COUNT / 2, "SELECT COUNT(*) FROM HOST_TAG", COUNT},
      {"remove a tag", [&](const THostProgress& P) { M.RemoveTagsFromHosts(Chosen, {2}, P); return COUNT / 2; },
       COUNT / 2, "SELECT COUNT(*) FROM HOST_TAG", COUNT / 2},
      {"remove hosts", [&](const THostProgress& P) { return M.RemoveHosts(Chosen, P); }, COUNT / 2,
       "SELECT COUNT(*) FROM HOST", COUNT / 2},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    int32_t LastDone = 0, LastTotal = 0, Reports = 0;
    const uint64_t Before = DB().CommitCount();
    EXPECT_EQ(Case.Run([&](int32_t Done, int32_t Total) {
                // LastDone starts at 0, so the first report must already be above 0 and each later
                // one above the one before.
                EXPECT_GT(Done, LastDone);
                LastDone = Done;
                LastTotal = Total;
                ++Reports;
              }),
              Case.Changed);
    // The counter belongs to the connection and keeps growing, so only the difference across the
    // call says anything.
    EXPECT_EQ(DB().CommitCount() - Before, 1u) << "one transaction for every host's rows";
    EXPECT_EQ(CountRows(Case.Check), Case.Rows);
    EXPECT_EQ(LastDone, LastTotal);
    EXPECT_EQ(LastTotal, Case.Changed);
    EXPECT_GT(Reports, 1) << "progress comes in steps";
  }
  EXPECT_EQ(M.GetCount(), COUNT / 2);
  EXPECT_EQ(M.FindById(Chosen0), nullptr);
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM HOST_TAG"), 0) << "the removed hosts' tag rows went with them";
  // A host removed on its own is one transaction as well.
  const uint64_t Before = DB().CommitCount();
  M.RemoveById(M.GetHost(0)->Id);
  EXPECT_EQ(DB().CommitCount() - Before, 1u);
}

TEST_F(HostManagerTest, SaveHostTagsRollsBackAsAWhole) {
  ExecSQL("INSERT INTO TAG (ID, NAME, COLOR) VALUES (1, 'a', 0), (2, 'b', 0)");
  THost* H = HostManager().Add("h", "");
  HostManager().SaveHostTags(H->Id, {1});
  // The old row is deleted and tag 2 inserted once before the second 2 breaks the primary key.
  // Without one transaction around it all, the host would lose tag 1.
  EXPECT_THROW(HostManager().SaveHostTags(H->Id, {2, 2}), ESQLiteException) << "duplicate row";
  EXPECT_EQ(HostTagRows(), (std::vector<std::pair<int32_t, int32_t>>{{H->Id, 1}}))
      << "the delete was rolled back with the failed insert";
}

TEST_F(HostManagerTest, UpdateSortOrderPutsTheNamedHostsFirst) {
  const int32_t A = HostManager().Add("a", "")->Id;
  const int32_t B = HostManager().Add("b", "")->Id;
  const int32_t C = HostManager().Add("c", "")->Id;
  const int32_t D = HostManager().Add("d", "")->Id;
  // The unknown 999 still takes up position 1, so D gets 0 and B gets 2. A and C follow in their
  // former order, although A's old value 0 equals D's new one.
  HostManager().UpdateSortOrder({D, 999, B});
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"d", "b", "a", "c"}));
  EXPECT_EQ(HostManager().FindById(D)->SortOrder, 0);
  EXPECT_EQ(HostManager().FindById(B)->SortOrder, 2) << "the position in the given list";
  EXPECT_EQ(HostManager().FindById(A)->SortOrder, 0) << "unnamed hosts keep their old values";
  EXPECT_EQ(HostManager().FindById(C)->SortOrder, 2);
  Restart();
  // With every host named, the stored values are 0 to 3 without a tie, so the reload has only one
  // possible order.
  HostManager().UpdateSortOrder({C, A, B, D});
  HostManager().LoadFromDB();
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"c", "a", "b", "d"}));
}

TEST_F(HostManagerTest, FilteringSnapshotsAndCounts) {
  struct THostRow {
    const char* Address;
    THostStatus Status;
    bool Paused, Enabled;
    TIntegerList Tags;
  } const Hosts[] = {
      {"online", hsOnline, false, true, {3, 5}},
      {"degraded", hsDegraded, false, true, {5}},
      {"offline", hsOffline, false, true, {}},
      {"unknown", hsUnknown, false, true, {3}},
      {"paused", hsOffline, true, true, {5}},
      {"disabled", hsOnline, false, false, {}},
      {"paused-unknown", hsUnknown, true, true, {3}},
  };
  for (const auto& Row : Hosts) {
    THost* H = HostManager().Add(Row.Address, "");
    // Status, flags and tags are set in memory only. The filter reads the live hosts, so no TAG or
    // HOST_TAG rows are needed.
    H->Status = Row.Status;
    H->Paused = Row.Paused;
    H->Enabled = Row.Enabled;
    H->TagIds = Row.Tags;
  }
  // A host that is enabled, not paused and without a status is listed in every group, while a
  // paused or disabled one appears only under sgPaused and sgAll. So tags 4 or 3 with sgDegraded
  // first leave "online", "unknown" and "paused-unknown", and then just "unknown".
  struct TRow {
    TIntegerList Filter;
    bool UseFilter;
    TStatusGroup Group;
    std::vector<std::string> Listed;
    const char* Why;
  } const Rows[] = {
      {{}, false, sgAll, {"online", "degraded", "offline", "unknown", "paused", "disabled", "paused-unknown"}, "all"},
      {{}, false, sgOffline, {"offline", "unknown"}, "offline and hosts without a status, not paused or disabled"},
      {{}, false, sgPaused, {"unknown", "paused", "disabled", "paused-unknown"}, "paused, disabled and no status"},
      {{}, false, sgOnline, {"online", "unknown"}, "a disabled online host is not online"},
      {{5}, true, sgAll, {"online", "degraded", "paused"}, "any host with tag 5"},
      {{5}, false, sgAll, {"online", "degraded", "offline", "unknown", "paused", "disabled", "paused-unknown"},
       "the filter is not used"},
      {{4, 3}, true, sgDegraded, {"unknown"}, "any of the tags, then the group"},
      {{99}, true, sgAll, {}, "no host carries the tag"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    HostManager().SetFilterTags(Row.Filter);
    EXPECT_EQ(HostManager().HasFilter(), !Row.Filter.empty());
    EXPECT_EQ(HostManager().GetFilterTags(), Row.Filter);
    std::vector<std::string> Listed;
    for (const auto& Snap : HostManager().GetSnapshot(Row.UseFilter, Row.Group)) Listed.push_back(Snap->Address);
    EXPECT_EQ(Listed, Row.Listed);
  }

  // Without a filter the groups add up to 1 + 1 + 1 + 3 = 6 of 7 hosts, as "unknown" is in none of
  // them. Disabled hosts count as paused. In the rest of this test the array hides the function
  // CountRows().
  struct TCountRow {
    TIntegerList Filter;
    std::array<int32_t, 5> Counts;  // all, online, degraded, offline, paused
    const char* Why;
  } const CountRows[] = {
      {{}, {7, 1, 1, 1, 3}, "the unknown host adds to the total only"},
      {{5}, {3, 1, 1, 0, 1}, "the filter always applies, also to the total"},
      {{3}, {3, 1, 0, 0, 1}, "tag 3"},
      {{42}, {0, 0, 0, 0, 0}, "nothing matches"},
  };
  for (const auto& Row : CountRows) {
    SCOPED_TRACE(Row.Why);
    HostManager().SetFilterTags(Row.Filter);
    TStatusCounts Counts;
    // A leftover value must be overwritten and not added to.
    Counts[sgAll] = 99;
    HostManager().GetStatusCounts(Counts);
    EXPECT_EQ(Counts.Counts, Row.Counts);
  }
}

}  // namespace
