/*
 * Tests the settings store, which keeps ordinary values in a database table and the mail password
 * in a credential store, and the INI file class for values of one machine. The first fixture
 * builds its stores on one database and one in-memory vault, so a test can drop a store, make
 * another and see what was kept. Ordinary values live in memory after a load and reach the table
 * at a flush or at destruction; the password bypasses the table, and INI values reach their file
 * as they are set. One test lets worker threads read while the main thread writes and flushes. The
 * last part checks the exact text of the INI file, its quoting, its size limit and the list of
 * recent files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Base.Thread.h"
#include "core/Common.Lang.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/OSUtil.h"
#include "platform/system/System.Credentials.h"
#include "support/ExceptionText.h"
#include "support/TempHome.h"

namespace {

// A credential store in memory; Available false makes every call fail as without a Secret
// Service. Shared state so a test can look inside after handing the store over.
struct TFakeVault {
  bool Available = true;
  std::map<std::string, std::string> Items;
  int Calls = 0;
  // Threads that ran Connect.
  std::vector<std::thread::id> Connects;
};

class TFakeCredentialStore : public TCredentialStore {
 public:
  explicit TFakeCredentialStore(std::shared_ptr<TFakeVault> Vault) : FVault(std::move(Vault)) {}
  void Connect() override {
    // Slow on purpose: freeing the settings store must wait for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Runs on the worker thread without a lock. The test may read the list once the settings store
    // is freed, because that waits for the worker.
    FVault->Connects.push_back(std::this_thread::get_id());
  }
  TCredentialStatus Load(const std::string& Account, TSecureBytes& Value,
                         std::string& Error) override {
    ++FVault->Calls;
    if (!FVault->Available) return Unavailable(Error);
    const auto It = FVault->Items.find(Account);
    // A missing item is an answer and not a failure, so Value and Error stay as they were.
    if (It == FVault->Items.end()) return TCredentialStatus::csNotFound;
    Value.assign(It->second.begin(), It->second.end());
    return TCredentialStatus::csOk;
  }
  TCredentialStatus Store(const std::string& Account, std::string_view Value,
                          std::string& Error) override {
    ++FVault->Calls;
    if (!FVault->Available) return Unavailable(Error);
    // Copies the characters, since the view need not outlive the call, and replaces an item that
    // is already there.
    FVault->Items[Account] = std::string(Value);
    return TCredentialStatus::csOk;
  }
  TCredentialStatus Remove(const std::string& Account, std::string& Error) override {
    ++FVault->Calls;
    if (!FVault->Available) return Unavailable(Error);
    // erase returns the number of items removed, so 0 means there was nothing under this name.
    return FVault->Items.erase(Account) ? TCredentialStatus::csOk : TCredentialStatus::csNotFound;
  }

 private:
  static TCredentialStatus Unavailable(std::string& Error) {
    Error = "no Secret Service";
    return TCredentialStatus::csUnavailable;
  }
  std::shared_ptr<TFakeVault> FVault;
};

// NAME=VALUE rows of the table, NULL shown as <null>.
std::vector<std::string> Rows(THostwatchDB& DB) {
  std::vector<std::string> Out;
  TDBLockGuard G(DB);
  DB.OpenQuery("SELECT NAME, VALUE FROM SETTING ORDER BY NAME");
  // NULL needs its own mark because GetFieldAsString gives an empty text for it as well.
  while (DB.Next())
    Out.push_back(DB.GetFieldAsString(0) + "=" +
                  (DB.GetFieldIsNull(1) ? std::string("<null>") : DB.GetFieldAsString(1)));
  DB.FreeQuery();
  return Out;
}

// Writes straight to the table, past the settings store, so a store that is already loaded sees
// the row only after Load. The row to replace is matched by exact letter case.
void Put(THostwatchDB& DB, const std::string& Name, const std::string& Value) {
  TDBLockGuard G(DB);
  DB.OpenQuery("INSERT OR REPLACE INTO SETTING (NAME, VALUE) VALUES (:N, :V)");
  DB.SetParamByNameAsString("N", Name);
  DB.SetParamByNameAsString("V", Value);
  DB.Exec();
  DB.FreeQuery();
}

// Opened as binary so that line ends are compared as written. A missing file reads as empty text.
std::string FileText(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

class SettingsTest : public ::testing::Test {
 protected:
  // Stays first: Local takes its path from it, and being destroyed last it outlives the open
  // database.
  TTempHome Home;
  std::unique_ptr<THostwatchDB> Database = std::make_unique<THostwatchDB>();
  std::shared_ptr<TFakeVault> Vault = std::make_shared<TFakeVault>();
  TLocalSettings Local{Home.Path("local.ini")};

  // Stands for a new start of the program: a new credential store object over the same vault,
  // database and INI settings. Tests keep the result in a local variable, so it is gone before the
  // database it writes to.
  std::unique_ptr<TSettingsManager> NewSettings() {
    return std::make_unique<TSettingsManager>(
        *Database, std::make_unique<TFakeCredentialStore>(Vault), Local);
  }
};

// The keys the engine reads, with their readers' defaults.
const struct {
  const char* Name;
  // Must be the same default the reader of the key uses, since ReadEngineSettings is checked
  // against the first five.
  int32_t Default;
} ENGINE_KEYS[] = {
    {"PING_INTERVAL", 1000},    {"TIMEOUT", 1000},           {"THRESHOLD_GOOD", 50},
    {"THRESHOLD_DEGRADED", 200}, {"THRESHOLD_CRITICAL", 500}, {"DATA_RETENTION_DAYS", 7},
};

TEST_F(SettingsTest, EngineKeysRoundTripWithTheirDefaults) {
  {
    auto S = NewSettings();
    for (const auto& Key : ENGINE_KEYS) {
      SCOPED_TRACE(Key.Name);
      EXPECT_EQ(S->GetInteger(Key.Name, Key.Default), Key.Default);
      // Differs from the default for each key, for example 3001 for 1000 and 22 for 7, so a value
      // that was lost cannot pass for one that was kept.
      S->SetInteger(Key.Name, Key.Default * 3 + 1);
    }
    // Comes after the loop to replace its 22 with a negative number, which must also survive the
    // table.
    S->SetInteger("DATA_RETENTION_DAYS", -1);
    S->Flush();
  }
  // The first store is destroyed, so this one has to get its values from the table.
  auto S = NewSettings();
  for (const auto& Key : ENGINE_KEYS) {
    SCOPED_TRACE(Key.Name);
    const int32_t Expected =
        std::string(Key.Name) == "DATA_RETENTION_DAYS" ? -1 : Key.Default * 3 + 1;
    EXPECT_EQ(S->GetInteger(Key.Name, Key.Default), Expected);
  }
}

// The engine settings in the order of the first five ENGINE_KEYS.
std::array<int32_t, 5> FieldsOf(const TEngineSettings& E) {
  return {E.PingInterval, E.Timeout, E.ThresholdGood, E.ThresholdDegraded, E.ThresholdCritical};
}

TEST_F(SettingsTest, EngineSettingsReadTheirKeysAsGetIntegerDoes) {
  auto S = NewSettings();
  // Receives the version the values belong to. A caller can compare it with Version() later and
  // read again when they differ.
  uint64_t At = 0;
  TEngineSettings E = S->ReadEngineSettings(At);
  EXPECT_EQ(At, S->Version());
  for (size_t Key = 0; Key < 5; ++Key) {
    SCOPED_TRACE(ENGINE_KEYS[Key].Name);
    EXPECT_EQ(FieldsOf(E)[Key], ENGINE_KEYS[Key].Default) << "a missing key reads as its readers' default";
  }
  // The five settings take different paths: another letter case, a text that is no number, a plain
  // value, an emptied value and a negative one. 'abc' and the empty text give the defaults 1000
  // and 200, while 2500 and -5 come back as set.
  S->SetString("ping_interval", "2500");
  S->SetString("TIMEOUT", "abc");
  S->SetInteger("THRESHOLD_GOOD", 20);
  S->SetString("THRESHOLD_DEGRADED", "");
  S->SetInteger("THRESHOLD_CRITICAL", -5);
  E = S->ReadEngineSettings(At);
  EXPECT_EQ(At, S->Version());
  for (size_t Key = 0; Key < 5; ++Key) {
    SCOPED_TRACE(ENGINE_KEYS[Key].Name);
    // GetInteger applies no limits, so this comparison holds because 2500 and 1000 lie within the
    // limits for the interval and the time-out. The threshold of -5 passes unlimited.
    EXPECT_EQ(FieldsOf(E)[Key], S->GetInteger(ENGINE_KEYS[Key].Name, ENGINE_KEYS[Key].Default));
  }
  EXPECT_EQ(E.PingInterval, 2500);
  EXPECT_EQ(E.Timeout, 1000);
  EXPECT_EQ(E.ThresholdCritical, -5);
}

// Whatever the store holds (a configuration from elsewhere, a damaged file), the engine pings
// no faster than every 100 ms, no slower than the dialog's 300 s, and waits at most its 60 s.
TEST_F(SettingsTest, EngineSettingsKeepTheIntervalAndTimeOutWithinRange) {
  // Numbers below the range are treated differently. An interval of 0 or less counts as unset and
  // becomes 1000, whereas 1 is raised to 100; a negative time-out becomes 0, and 0 itself stands.
  // Text that is no number gives the default of 1000 for the time-out.
  const struct {
    const char* Interval;
    const char* Timeout;
    int32_t WantInterval, WantTimeout;
    const char* Why;
  } Rows[] = {
      {"1", "1000000000", 100, 60000, "1 ms and 10^9 ms"},
      {"99", "60001", 100, 60000, "just outside"},
      {"100", "60000", 100, 60000, "the limits themselves"},
      {"500", "300", 500, 300, "sub-second values the store may hold"},
      {"2147483647", "-5", 300000, 0, "the largest integer and a negative time-out"},
      {"0", "0", 1000, 0, "an interval of 0 counts as unset"},
      {"-1000", "abc", 1000, 1000, "so does a negative one"},
  };
  auto S = NewSettings();
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    S->SetString("PING_INTERVAL", Row.Interval);
    S->SetString("TIMEOUT", Row.Timeout);
    uint64_t At = 0;
    const TEngineSettings E = S->ReadEngineSettings(At);
    EXPECT_EQ(E.PingInterval, Row.WantInterval);
    EXPECT_EQ(E.Timeout, Row.WantTimeout);
    EXPECT_EQ(S->GetString("PING_INTERVAL", ""), Row.Interval) << "the stored text stays as it is";
  }
}

TEST_F(SettingsTest, VersionMovesWithEveryChangeAndNeverRepeats) {
  auto S = NewSettings();
  // 0 is in the set from the start, so a change that led to version 0 would fail like a repeated
  // one.
  std::set<uint64_t> Seen{0, S->Version()};
  EXPECT_EQ(Seen.size(), 2u) << "a loaded store has a version, and 0 is never one";
  const struct {
    std::function<void(TSettingsManager&)> Change;
    const char* Why;
  } Changes[] = {
      {[](TSettingsManager& M) { M.SetInteger("PING_INTERVAL", 2000); }, "a new value"},
      {[](TSettingsManager& M) { M.SetInteger("PING_INTERVAL", 2000); }, "the same value again"},
      {[](TSettingsManager& M) { M.SetBoolean("SOUND", true); }, "a new name"},
      {[](TSettingsManager& M) { M.SetColor("COLOR_ONLINE", 0x00FF00); }, "a colour"},
      {[](TSettingsManager& M) { M.SetString("timeout", ""); }, "an emptied value, other letter case"},
      {[](TSettingsManager& M) { M.Load(); }, "a load"},
  };
  for (const auto& Row : Changes) {
    SCOPED_TRACE(Row.Why);
    Row.Change(*S);
    // insert reports false for a version seen at any earlier step, so this catches a return to an
    // old number and not just a missing step.
    EXPECT_TRUE(Seen.insert(S->Version()).second) << S->Version();
  }
  const uint64_t Before = S->Version();
  (void)S->GetInteger("PING_INTERVAL", 1000);
  (void)S->GetString("NAME", "");
  // Makes the store dirty, because a flush without changes does nothing and would prove nothing.
  S->SetInteger("TIMEOUT", 300);
  const uint64_t AfterSet = S->Version();
  S->Flush();
  EXPECT_NE(AfterSet, Before);
  EXPECT_EQ(S->Version(), AfterSet) << "reading and flushing change nothing";
  // Freed first, so the next store cannot take its number from a living one. A version remembered
  // from the old store must not match the new one, or a reader would keep outdated values.
  S.reset();
  auto Next = NewSettings();
  EXPECT_TRUE(Seen.insert(Next->Version()).second) << "a store made after another starts at a new version";
}

TEST_F(SettingsTest, StoredTextsReadThroughEachReader) {
  const struct {
    const char* Stored;  // nullptr: no row
    int32_t Integer;     // GetInteger with default 1000
    // The default is true, so text that is no number reads as true as well; false can come only
    // from a stored 0.
    bool Boolean;        // GetBoolean with default true
    const char* Text;    // GetString with default "dflt"
    const char* Why;
  } Rows[] = {
      {nullptr, 1000, true, "dflt", "missing"},
      {"", 1000, true, "dflt", "empty reads as missing"},
      {"2500", 2500, true, "2500", "number"},
      {"abc", 1000, true, "abc", "not a number"},
      {"-12", -12, true, "-12", "negative"},
      {"0", 0, false, "0", "zero is false"},
      {"2", 2, true, "2", "any non-zero is true"},
      {" 5", 1000, true, " 5", "leading blank is not a number"},
      {"99999999999", 1000, true, "99999999999", "outside 32 bits"},
      {"12x", 1000, true, "12x", "trailing letters"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    {
      TDBLockGuard G(*Database);
      // A store loads the table when it is made, so each row clears the table first and builds its
      // store afterwards.
      Database->ExecSQL("DELETE FROM SETTING");
    }
    if (Row.Stored != nullptr) {
      // Stored as the text itself, NULL for the empty text.
      Put(*Database, "KEY", Row.Stored);
    }
    auto S = NewSettings();
    EXPECT_EQ(S->GetInteger("KEY", 1000), Row.Integer);
    EXPECT_EQ(S->GetBoolean("KEY", true), Row.Boolean);
    // Colours are read like integers, with the same fallback to the default.
    EXPECT_EQ(S->GetColor("KEY", 1000), Row.Integer);
    EXPECT_EQ(S->GetString("KEY", "dflt"), Row.Text);
    // Falling back to a default writes nothing back.
    EXPECT_FALSE(S->Dirty());
  }
}

TEST_F(SettingsTest, EmptyValueIsStoredAsNullAndReadsAsDefault) {
  auto S = NewSettings();
  S->SetString("EMAIL_FROM", "a@example.test");
  // Puts a real value in the table first, so the second flush has to overwrite it with NULL and
  // not merely leave the row out.
  S->Flush();
  S->SetString("EMAIL_FROM", "");
  S->Flush();
  EXPECT_EQ(Rows(*Database), std::vector<std::string>{"EMAIL_FROM=<null>"});
  EXPECT_EQ(S->GetString("EMAIL_FROM", "none"), "none");
  S->Load();
  EXPECT_EQ(S->GetString("EMAIL_FROM", "none"), "none");
}

TEST_F(SettingsTest, NamesIgnoreLetterCase) {
  auto S = NewSettings();
  S->SetString("Ping_Interval", "1500");
  EXPECT_EQ(S->GetInteger("PING_INTERVAL", 1000), 1500);
  S->SetInteger("PING_INTERVAL", 2000);
  EXPECT_EQ(S->GetInteger("ping_interval", 1000), 2000);
  S->Flush();
  // The row keeps the spelling that was set first; the later name in capitals changes its value
  // and adds no second row.
  EXPECT_EQ(Rows(*Database), std::vector<std::string>{"Ping_Interval=2000"});
  // Rows differing only in case load as one setting with the last value read.
  Put(*Database, "PING_INTERVAL", "3000");
  S->Load();
  // Both rows stand in the table, as its key tells letter case apart. Which one is read last is
  // not fixed, so either value is accepted.
  const int32_t Read = S->GetInteger("Ping_Interval", 0);
  EXPECT_TRUE(Read == 2000 || Read == 3000) << Read;
}

TEST_F(SettingsTest, SetMarksDirtyEvenWhenUnchangedAndFlushWritesEverything) {
  Put(*Database, "A", "1");
  Put(*Database, "B", "2");
  auto S = NewSettings();
  EXPECT_FALSE(S->Dirty());
  S->SetString("A", "1");
  EXPECT_TRUE(S->Dirty());
  // Every value is written; a row no longer in memory stays.
  {
    TDBLockGuard G(*Database);
    // Changes the table behind the store's back. The flush writes the values it holds in memory,
    // so B returns with 2, while C, which it has never seen, stays.
    Database->ExecSQL("DELETE FROM SETTING WHERE NAME = 'B'");
    Database->ExecSQL("INSERT INTO SETTING VALUES ('C', '3')");
  }
  S->Flush();
  EXPECT_FALSE(S->Dirty());
  EXPECT_EQ(Rows(*Database), (std::vector<std::string>{"A=1", "B=2", "C=3"}));
}

TEST_F(SettingsTest, FlushWithoutChangesRunsNoStatementAndFailedFlushStaysDirty) {
  auto S = NewSettings();
  {
    TDBLockGuard G(*Database);
    // Without the table a statement on it fails, so a flush that raises nothing shows that none
    // was run.
    Database->ExecSQL("DROP TABLE SETTING");
  }
  EXPECT_NO_THROW(S->Flush());  // nothing changed: the missing table is never touched
  S->SetInteger("PING_INTERVAL", 2000);
  EXPECT_EQ(ExceptionText([&] { S->Flush(); }),
            "SQL error or missing database: no such table: SETTING");
  EXPECT_TRUE(S->Dirty());
  // The lock must be given back on the error path too, or other threads would wait for it for
  // good.
  EXPECT_EQ(Database->LockCount(), 0);
  {
    TDBLockGuard G(*Database);
    Database->ExecSQL("CREATE TABLE SETTING (NAME TEXT PRIMARY KEY, VALUE TEXT)");
  }
  // The value was still marked as unsaved, so a plain retry writes it once the table is back.
  S->Flush();
  EXPECT_FALSE(S->Dirty());
  EXPECT_EQ(Rows(*Database), std::vector<std::string>{"PING_INTERVAL=2000"});
}

TEST_F(SettingsTest, DestructionFlushes) {
  // The unnamed store is destroyed at the end of this statement, so its flush is done before the
  // table is read.
  NewSettings()->SetInteger("TIMEOUT", 800);
  EXPECT_EQ(Rows(*Database), std::vector<std::string>{"TIMEOUT=800"});
}

TEST_F(SettingsTest, PlainPasswordMovesIntoTheCredentialStore) {
  // In lower case on purpose: the row is recognized whatever its letter case and moves to the
  // vault as EMAIL_PASS.
  Put(*Database, "email_pass", "s3cret");
  Put(*Database, "EMAIL_HOST", "mail.example.test");
  auto S = NewSettings();
  EXPECT_EQ(Vault->Items["EMAIL_PASS"], "s3cret");
  EXPECT_EQ(Rows(*Database), std::vector<std::string>{"EMAIL_HOST=mail.example.test"});
  EXPECT_EQ(S->GetString("EMAIL_PASS", ""), "s3cret");
  EXPECT_FALSE(S->PasswordKeptForSession());
  S->SetString("EMAIL_HOST", "other.example.test");
  // A flush writes the values held in memory, so this shows that the moved password is not among
  // them.
  S->Flush();
  EXPECT_EQ(Rows(*Database), std::vector<std::string>{"EMAIL_HOST=other.example.test"});
}

TEST_F(SettingsTest, PlainPasswordStaysWhileTheStoreIsUnavailable) {
  Put(*Database, "EMAIL_PASS", "s3cret");
  Vault->Available = false;
  auto S = NewSettings();
  // Not moved: the row is the only copy; the value serves this session.
  EXPECT_EQ(Rows(*Database), std::vector<std::string>{"EMAIL_PASS=s3cret"});
  EXPECT_EQ(S->GetString("EMAIL_PASS", ""), "s3cret");
  EXPECT_TRUE(S->PasswordKeptForSession());
  EXPECT_EQ(S->CredentialError(), "no Secret Service");
  // Once the store answers, the next load moves it.
  Vault->Available = true;
  // Works because the earlier load left the row in place: Load reads the table again and finds the
  // password there to move.
  S->Load();
  EXPECT_TRUE(Rows(*Database).empty());
  EXPECT_EQ(Vault->Items["EMAIL_PASS"], "s3cret");
}

TEST_F(SettingsTest, EmptyPasswordRowIsDeleted) {
  // Stored as NULL, so there is no password to move and the row is simply dropped.
  Put(*Database, "EMAIL_PASS", "");
  auto S = NewSettings();
  EXPECT_TRUE(Rows(*Database).empty());
  EXPECT_EQ(S->GetString("EMAIL_PASS", "none"), "none");
}

TEST_F(SettingsTest, PasswordGoesToTheStoreAndNeverToTheTable) {
  auto S = NewSettings();
  // The steps build on one another, so their order matters. In the third the vault still holds
  // 'second' while the session reads 'third'. The last step finds no item because the fifth
  // removed it.
  const struct {
    bool Available;
    const char* Set;
    const char* Read;     // GetString with default "none"
    const char* InVault;  // nullptr: no item
    bool SessionOnly;
    const char* Why;
  } Steps[] = {
      {true, "first", "first", "first", false, "stored"},
      {true, "second", "second", "second", false, "replaced"},
      {false, "third", "third", "second", true, "no store: this session only"},
      {true, "fourth", "fourth", "fourth", false, "store back"},
      {true, "", "none", nullptr, false, "empty removes the item"},
      {false, "", "none", nullptr, false, "empty without store clears the session value"},
  };
  for (const auto& Step : Steps) {
    SCOPED_TRACE(Step.Why);
    Vault->Available = Step.Available;
    // Mixed letter case must still be taken for the password and not for an ordinary setting.
    S->SetString("Email_Pass", Step.Set);
    EXPECT_EQ(S->GetString("EMAIL_PASS", "none"), Step.Read);
    const auto It = Vault->Items.find("EMAIL_PASS");
    if (Step.InVault == nullptr)
      EXPECT_EQ(It, Vault->Items.end());
    else
      EXPECT_EQ(It->second, Step.InVault);
    EXPECT_EQ(S->PasswordKeptForSession(), Step.SessionOnly);
    // Setting the password leaves nothing to write to the table, so it does not mark the store as
    // changed.
    EXPECT_FALSE(S->Dirty());
    // An ordinary change makes the flush below do real work, so a password held in memory would
    // have its chance to slip into the table.
    S->SetInteger("PING_INTERVAL", 1000);
    S->Flush();
    EXPECT_EQ(Rows(*Database), std::vector<std::string>{"PING_INTERVAL=1000"});
  }
  // Integer readers of the password name get their default and touch nothing.
  EXPECT_EQ(S->GetInteger("EMAIL_PASS", 42), 42);
}

// The program reaches the credential store at start on a worker, so that reading the password
// on the window's thread later finds it connected; freeing the settings waits for that worker.
TEST_F(SettingsTest, CredentialStoreIsConnectedOnAWorkerOnce) {
  auto S = NewSettings();
  S->ConnectCredentialsInBackground();
  // The repeated call must not start a second connection, hence the single entry expected below.
  S->ConnectCredentialsInBackground();
  // Waits for the worker, which sleeps 50 ms before it records its thread. Reading Connects before
  // this would race with it.
  S.reset();
  ASSERT_EQ(Vault->Connects.size(), 1u);
  EXPECT_NE(Vault->Connects[0], std::this_thread::get_id());
}

TEST_F(SettingsTest, MissingItemAndUnavailableStoreReadAsMissing) {
  auto S = NewSettings();
  EXPECT_EQ(S->GetString("EMAIL_PASS", "none"), "none");
  // The item exists this time but cannot be reached, so the reader has to fall back to its default
  // just as for a missing one.
  Vault->Items["EMAIL_PASS"] = "kept";
  Vault->Available = false;
  EXPECT_EQ(S->GetString("EMAIL_PASS", "none"), "none");
}

TEST_F(SettingsTest, LoadSelectsTheInterfaceLanguage) {
  const struct {
    const char* Chosen;  // nullptr: no choice in the INI file
    const char* Expected;
    const char* Why;
  } Rows[] = {
      {"Russian", "Russian", "the user's choice"},
      {"Klingon", "English", "a language the table lacks"},
      {nullptr, "", "no choice: the preferred language of the environment"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // Each row has its own INI file, so the choice of one row does not carry over to the next.
    TLocalSettings Ini(Home.Path(std::string("lang-") + (Row.Chosen ? Row.Chosen : "none") + ".ini"));
    if (Row.Chosen != nullptr) Ini.SetString("General", "Language", Row.Chosen);
    TSettingsManager S(*Database, std::make_unique<TFakeCredentialStore>(Vault), Ini);
    // An empty Expected stands for the language of the environment, which differs between machines
    // and so is asked for at run time.
    const std::string Expected = *Row.Expected ? Row.Expected : Lang().GetDefaultLang();
    EXPECT_EQ(Lang().CurrLang(), Expected);
  }
  // The current language is shared by the whole program, so the tests that follow would otherwise
  // run in the last one chosen here.
  Lang().SetCurrLang("English");
}

// Ping threads read settings at every pass while the main thread writes and flushes them.
class TSettingsReader : public TThread {
 public:
  // Created suspended, since a thread that started inside the base constructor could run before
  // the references below are set.
  TSettingsReader(TSettingsManager& S, THostwatchDB& DB, std::atomic<bool>& Stop)
      : TThread(TThreadStart::tsSuspended), FS(S), FDB(DB), FStop(Stop) {}
  // Plain integers: the thread alone writes them, and the test reads them after WaitFor.
  int Bad = 0;
  int Passes = 0;

 protected:
  // Reads until told to stop and counts values that were never written. A reader that met a
  // half-changed store would show up in Bad, and an exception in FatalException.
  void Execute() override {
    while (!FStop.load()) {
      const int32_t Interval = FS.GetInteger("PING_INTERVAL", 1000);
      const int32_t Timeout = FS.GetInteger("TIMEOUT", 1000);
      // Every value written is a multiple of 10 between 1000 and 2000, or the default.
      if (Interval < 1000 || Interval > 2000 || Interval % 10 != 0) ++Bad;
      if (Timeout < 1000 || Timeout > 2000 || Timeout % 10 != 0) ++Bad;
      // rfind with position 0 looks at the start alone, so this asks whether the text begins with
      // n.
      if (FS.GetString("NAME", "n0").rfind('n', 0) != 0) ++Bad;
      {
        // Takes the database lock on each pass, so the readers also compete with Flush for the
        // database and not just for the values in memory.
        TDBLockGuard G(FDB);
        FDB.FetchTable("SELECT count(*) FROM SETTING");
        if (FDB.GetResultSet(1).empty()) ++Bad;
      }
      ++Passes;
    }
  }

 private:
  TSettingsManager& FS;
  THostwatchDB& FDB;
  std::atomic<bool>& FStop;
};

TEST_F(SettingsTest, ReadersOnWorkerThreadsWhileMainThreadWrites) {
  auto S = NewSettings();
  std::atomic<bool> Stop{false};
  std::vector<std::unique_ptr<TSettingsReader>> Readers;
  for (int I = 0; I < 4; ++I)
    Readers.push_back(std::make_unique<TSettingsReader>(*S, *Database, Stop));
  for (auto& R : Readers) R->Start();
  for (int Round = 0; Round < 200; ++Round) {
    // Runs from 1000 to 1990 and the time-out from 2000 down to 1010, both within what the readers
    // accept.
    S->SetInteger("PING_INTERVAL", 1000 + (Round % 100) * 10);
    S->SetInteger("TIMEOUT", 2000 - (Round % 100) * 10);
    S->SetString("NAME", "n" + std::to_string(Round));
    // 50 different names in turn, so names are still being added in the first 50 rounds while the
    // readers look up theirs.
    S->SetString("KEY" + std::to_string(Round % 50), std::to_string(Round));
    if (Round % 10 == 0) S->Flush();
  }
  S->Flush();
  Stop = true;
  for (auto& R : Readers) {
    // Comes before the counters are read, because they are not atomic. A thread must also have
    // ended before the store and the database it refers to are destroyed.
    R->WaitFor();
    EXPECT_EQ(R->Bad, 0);
    EXPECT_GT(R->Passes, 0);
    EXPECT_EQ(R->FatalException(), "");
  }
  auto Reloaded = NewSettings();
  // The last round is 199, and 199 % 100 is 99, which gives 1990.
  EXPECT_EQ(Reloaded->GetInteger("PING_INTERVAL", 0), 1000 + 99 * 10);
  EXPECT_EQ(Reloaded->GetString("NAME", ""), "n199");
  // KEY0 to KEY49 make 50 rows, and PING_INTERVAL, TIMEOUT and NAME the other three.
  EXPECT_EQ(Rows(*Database).size(), 53u);
}

// ---- the per-machine INI file ------------------------------------------------------------

class LocalSettingsTest : public ::testing::Test {
 protected:
  TTempHome Home;
  std::string Ini = Home.Path("Hostwatch.ini");
  // Frees the shared objects that an accessor may have created, so the next test does not inherit
  // one tied to this home. It runs before Home is destroyed, while the folder still exists, and
  // the database goes last because freeing a settings store flushes into it.
  void TearDown() override {
    FreeLocalSettings();
    FreeSettings();
    FreeDB();
  }
};

TEST_F(LocalSettingsTest, ValuesReachTheFileAtOnce) {
  {
    TLocalSettings L(Ini);
    EXPECT_EQ(L.GetString("General", "Language", "English"), "English");
    L.SetString("General", "Language", "Deutsch");
  }
  EXPECT_EQ(FileText(Ini), "[General]\nLanguage=Deutsch\n");
  TLocalSettings Again(Ini);
  EXPECT_EQ(Again.GetString("general", "LANGUAGE", ""), "Deutsch");
  // A value with a line break cannot forge another key: it is written quoted.
  Again.SetString("General", "Language", "x\nCount=99");
  // Read while Again is still alive, so SetString itself wrote the file and not a destructor. The
  // line break stands as a backslash and an n inside quotes, which keeps the value on one line.
  EXPECT_EQ(FileText(Ini), "[General]\nLanguage=\"x\\nCount=99\"\n");
}

TEST_F(LocalSettingsTest, RecentFilesDropMissingOnes) {
  const std::string A = Home.Path("a.db"), C = Home.Path("c.db");
  std::ofstream(A) << "a";
  std::ofstream(C) << "c";
  // The unnamed stream closes at the end of this statement, so the text is on disk before the file
  // is read. The blanks around 'Français' have to be dropped on reading.
  std::ofstream(Ini) << "; comment\n[General]\nLanguage = Français \n\n[MRU]\nCount=3\nFile1=" << A
                     << "\nFile2=" << Home.Path("gone.db") << "\nFile3=" << C << "\n";
  TLocalSettings L(Ini);
  EXPECT_EQ(L.GetString("General", "Language", ""), "Français");
  EXPECT_EQ(L.GetMRUList(), (std::vector<std::string>{A, C}));
  L.SetMRUList({C, A});
  EXPECT_EQ(L.GetMRUList(), (std::vector<std::string>{C, A}));
  // The file is written anew from what was understood: the comment and the blanks around the
  // equals sign are gone, and the entries are numbered from 1 in their new order.
  EXPECT_EQ(FileText(Ini), "[General]\nLanguage=Français\n\n[MRU]\nCount=2\nFile1=" + C +
                               "\nFile2=" + A + "\n");
  L.SetMRUList({});
  EXPECT_TRUE(L.GetMRUList().empty());
}

TEST_F(LocalSettingsTest, HugeCountIsHarmless) {
  // The largest 32-bit integer with no entries behind it. Code that believed the count would look
  // for more than two billion keys.
  std::ofstream(Ini) << "[MRU]\nCount=2147483647\n";
  TLocalSettings L(Ini);
  EXPECT_TRUE(L.GetMRUList().empty());
}

TEST_F(LocalSettingsTest, KeysAndValuesReadBackAsWritten) {
  // Text is quoted where its plain form would be misread: with outer blanks, control characters or
  // a leading quote, and for a key also when it is empty, contains an equals sign or starts with
  // [, ; or #. Escapes count inside quotes only, so C:\dir\n is written as it is and its last two
  // characters do not become a line break.
  const struct {
    const char* Why;
    std::string Key;
    std::string Value;
    std::string Line;  // as it stands in the file
  } Rows[] = {
      {"plain", "Language", "Deutsch", "Language=Deutsch"},
      {"brackets", "[a", "b]", "\"[a\"=b]"},
      {"semicolon key", ";key", "1", "\";key\"=1"},
      {"hash key", "#key", "2", "\"#key\"=2"},
      {"empty key", "", "3", "\"\"=3"},
      {"equals in the key", "a=b", "c=d", "\"a=b\"=c=d"},
      {"blanks around", " lead", "trail ", "\" lead\"=\"trail \""},
      {"quoted value", "q", "\"x\"", "q=\"\\\"x\\\"\""},
      {"quote inside", "in\"side", "a\"b", "in\"side=a\"b"},
      {"line breaks", "nl", "x\r\ny\tz", "nl=\"x\\r\\ny\\tz\""},
      {"control byte", "ctl", std::string("a\x01\x7F", 3), "ctl=\"a\\x01\\x7F\""},
      {"backslash", "path", "C:\\dir\\n", "path=C:\\dir\\n"},
      {"empty value", "none", "", "none="},
      {"utf-8", "Grüße", "Ünïcödé", "Grüße=Ünïcödé"},
      {"after all the odd ones", "After", "still here", "After=still here"},
  };
  {
    TLocalSettings L(Ini);
    for (const auto& Row : Rows) L.SetString("Odd", Row.Key, Row.Value);
  }
  const std::string Text = FileText(Ini);
  TLocalSettings Again(Ini);
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(Again.GetString("Odd", Row.Key, "<missing>"), Row.Value);
    // The line breaks on both sides make this match a whole line and not a part of one. The
    // section header comes first in the file, so each key has a line break before it.
    EXPECT_NE(Text.find("\n" + Row.Line + "\n"), std::string::npos) << Text;
  }
  // A recent file whose name ends in a blank stays in the list after a restart.
  const std::string Blank = Home.Path("ends in a blank ");
  std::ofstream(Blank) << "x";
  Again.SetMRUList({Blank, "", Home.Path("gone.db")});
  // A new object reads the file afresh. The empty name and the missing file are dropped, and the
  // blank at the end of the name survives because the value was quoted.
  EXPECT_EQ(TLocalSettings(Ini).GetMRUList(), std::vector<std::string>{Blank});
}

TEST_F(LocalSettingsTest, UnwritableSectionsAndOversizedValuesAreRefused) {
  TLocalSettings L(Ini);
  L.SetString("General", "Language", "Deutsch");
  // The INI file serves as the recent file, simply because it exists; a missing one would be
  // dropped from the list.
  L.SetMRUList({Ini});
  const std::string Before = FileText(Ini);
  // A value as long as the whole limit can never fit, because the section line and the key come on
  // top of it.
  const struct {
    const char* Why;
    std::function<void()> Set;
    std::string Error;
  } Rows[] = {
      {"blank section", [&] { L.SetString(" General", "K", "v"); },
       "cannot keep [ General] K in '" + Ini + "': the section name has a control character or outer blanks"},
      {"line break in a section", [&] { L.SetString("Gen\neral", "K", "v"); },
       "cannot keep [Gen\neral] K in '" + Ini + "': the section name has a control character or outer blanks"},
      {"value over the limit", [&] { L.SetString("General", "Big", std::string(TLocalSettings::MAX_INI_SIZE, 'v')); },
       "cannot keep the value of [General] Big in '" + Ini + "': the file would exceed 1048576 bytes"},
      {"list over the limit", [&] { L.SetMRUList({Ini, std::string(TLocalSettings::MAX_INI_SIZE, 'p')}); },
       "cannot keep the list of recent files in '" + Ini + "': the file would exceed 1048576 bytes"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    try {
      Row.Set();
      ADD_FAILURE() << "nothing raised";
    } catch (const ELocalSettingsError& E) {
      EXPECT_EQ(std::string(E.what()), Row.Error);
    }
    EXPECT_EQ(FileText(Ini), Before);
    // A refused value must not stay in memory either: the next write would carry it along and fail
    // as well.
    EXPECT_EQ(L.GetString("General", "Big", "none"), "none");
    EXPECT_EQ(L.GetMRUList(), std::vector<std::string>{Ini});
  }
  // Later writes still reach the file, and a restart reads everything.
  L.SetString("General", "After", "1");
  TLocalSettings Again(Ini);
  EXPECT_EQ(Again.GetString("General", "Language", ""), "Deutsch");
  EXPECT_EQ(Again.GetString("General", "After", ""), "1");
  EXPECT_EQ(Again.GetMRUList(), std::vector<std::string>{Ini});
}

TEST_F(LocalSettingsTest, OversizedFileKeepsEveryLineThatFits) {
  // As an earlier version could leave it: one value far over the limit between good ones.
  std::ofstream(Ini) << "[General]\nLanguage=Deutsch\n[MRU]\nCount=2\nFile1="
                     << std::string(2 * TLocalSettings::MAX_INI_SIZE, 'x') << "\nFile2=" << Ini << "\n";
  TLocalSettings L(Ini);
  // The line that is too long is skipped by itself; the keys before and after it are still read.
  EXPECT_EQ(L.GetString("General", "Language", "none"), "Deutsch");
  EXPECT_EQ(L.GetMRUList(), std::vector<std::string>{Ini});
  L.SetString("General", "Language", "English");
  // Setting the language does not renumber the list: Count stays 2 and File2 keeps its number with
  // File1 gone. The list is read across that gap.
  EXPECT_EQ(FileText(Ini), "[General]\nLanguage=English\n\n[MRU]\nCount=2\nFile2=" + Ini + "\n");
}

TEST_F(LocalSettingsTest, SomethingOtherThanAFileIsLeftAloneWithoutWaiting) {
  // Opening a pipe for reading normally blocks until a writer appears, so a plain open in the
  // constructor would hang the test.
  ASSERT_EQ(::mkfifo(Ini.c_str(), 0600), 0);
  TLocalSettings L(Ini);
  EXPECT_EQ(L.GetString("General", "Language", "none"), "none");
  try {
    L.SetString("General", "Language", "Deutsch");
    ADD_FAILURE() << "nothing raised";
  } catch (const EOSError& E) {
    EXPECT_EQ(E.ErrorCode(), EINVAL);
    EXPECT_EQ(std::string(E.what()),
              "cannot write the value of [General] Language: '" + Ini + "' is not a regular file");
  }
  EXPECT_EQ(L.GetString("General", "Language", "none"), "Deutsch");  // for this session
  struct stat St {};
  // The pipe must still be there: a write that put a new file in its place would have turned it
  // into a regular one.
  ASSERT_EQ(::stat(Ini.c_str(), &St), 0);
  EXPECT_TRUE(S_ISFIFO(St.st_mode));
}

TEST_F(LocalSettingsTest, AccessorUsesTheDatabaseNameWithIni) {
  // The shared object is made on first use, so its path comes from the home of this test; TearDown
  // frees it again.
  EXPECT_EQ(LocalSettings().FileName(), Home.DataFolder() + "/Hostwatch.ini");
  LocalSettings().SetString("General", "Language", "Deutsch");
  EXPECT_TRUE(std::filesystem::exists(Home.DataFolder() + "/Hostwatch.ini"));
}

}  // namespace
