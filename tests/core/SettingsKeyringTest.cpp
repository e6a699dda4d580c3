// The settings store with the real credential store: on a private keyring, and with no Secret
// Service at all. Each case runs this test program again as a child (libsecret keeps its bus
// connection for the life of the process); the *Inner* cases skip in a normal run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "platform/system/System.Credentials.h"
#include "support/ChildRun.h"
#include "support/TempHome.h"

namespace {

// The settings stores and the direct look-ups share this name, so they meet on the same keyring
// items.
constexpr const char* TEST_SERVICE = "com.quentara.Hostwatch.test";

// Names are enough for these tests: a password row in the table is wrong whatever its value.
std::vector<std::string> SettingNames(THostwatchDB& DB) {
  std::vector<std::string> Out;
  TDBLockGuard G(DB);
  DB.OpenQuery("SELECT NAME FROM SETTING ORDER BY NAME");
  while (DB.Next()) Out.push_back(DB.GetFieldAsString(0));
  DB.FreeQuery();
  return Out;
}

// Every byte of every file under Folder, to look for a secret written in the clear.
std::string AllFileBytes(const std::string& Folder) {
  std::string All;
  for (const auto& E : std::filesystem::recursive_directory_iterator(Folder)) {
    if (!E.is_regular_file()) continue;
    std::ifstream In(E.path(), std::ios::binary);
    std::stringstream S;
    // Each file gets a new stream. Inserting an empty file sets the fail bit, and a shared stream
    // would then drop the files after it.
    S << In.rdbuf();
    All += S.str();
  }
  return All;
}

TEST(SettingsKeyring, PasswordLivesInTheKeyring) {
  if (!PrivateKeyringAvailable())
    GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
  TTempHome Home;
  // The pattern must match the name of the inner test. A run in which no test matches also ends
  // with 0, so rename the two together.
  EXPECT_EQ(RunWithPrivateKeyring(Home, "SettingsKeyringInner.Keyring*"), 0);
}

TEST(SettingsKeyring, NoSecretServiceKeepsPasswordForTheSession) {
  TTempHome Home;
  EXPECT_EQ(RunWithoutSecretService(Home, "SettingsKeyringInner.NoService*"), 0);
}

TEST(SettingsKeyringInner, KeyringMigratesPlainPasswordAndStoresNewOnes) {
  if (!ChildTestMode("keyring")) GTEST_SKIP() << "runs inside SettingsKeyring.PasswordLivesInTheKeyring";
  TTempHome Home;
  THostwatchDB Database;
  TLocalSettings Local{Home.Path("local.ini")};
  {
    TDBLockGuard G(Database);
    // Written before a settings store exists, so the first load finds a plain password to move.
    // The row A is an ordinary setting that has to stay in the table.
    Database.ExecSQL("INSERT INTO SETTING VALUES ('EMAIL_PASS', 'old-plain-secret'), ('A', '1')");
  }
  {
    TSettingsManager S(Database, CreateSecretServiceStore(TEST_SERVICE), Local);
    EXPECT_FALSE(S.PasswordKeptForSession()) << S.CredentialError();
    EXPECT_EQ(SettingNames(Database), std::vector<std::string>{"A"});
    EXPECT_EQ(S.GetString("EMAIL_PASS", ""), "old-plain-secret");
    S.SetString("EMAIL_PASS", "new-secret");
    S.SetString("A", "2");
  }
  TSecureBytes Value;
  std::string Error;
  // A second store object asks the keyring directly, so the value cannot come from the memory of
  // the settings store.
  auto Store = CreateSecretServiceStore(TEST_SERVICE);
  ASSERT_EQ(Store->Load("EMAIL_PASS", Value, Error), TCredentialStatus::csOk) << Error;
  EXPECT_EQ(std::string(Value.begin(), Value.end()), "new-secret");
  EXPECT_EQ(SettingNames(Database), std::vector<std::string>{"A"});
  // The settings store is gone by now, so its final flush is among the bytes searched.
  EXPECT_EQ(AllFileBytes(Home.Root()).find("new-secret"), std::string::npos);
  {
    TSettingsManager S(Database, CreateSecretServiceStore(TEST_SERVICE), Local);
    EXPECT_EQ(S.GetString("EMAIL_PASS", ""), "new-secret");
    // An empty password removes the item, so the look-up at the end reports not found rather than
    // an empty value.
    S.SetString("EMAIL_PASS", "");
    EXPECT_EQ(S.GetString("EMAIL_PASS", "none"), "none");
  }
  EXPECT_EQ(Store->Load("EMAIL_PASS", Value, Error), TCredentialStatus::csNotFound) << Error;
}

TEST(SettingsKeyringInner, NoServiceSessionOnly) {
  if (!ChildTestMode("none")) GTEST_SKIP() << "runs inside SettingsKeyring.NoSecretServiceKeepsPasswordForTheSession";
  TTempHome Home;
  THostwatchDB Database;
  TLocalSettings Local{Home.Path("local.ini")};
  {
    TSettingsManager S(Database, CreateSecretServiceStore(TEST_SERVICE), Local);
    EXPECT_EQ(S.GetString("EMAIL_PASS", "none"), "none");
    // Accepted although it cannot be kept: the value serves this store object, and
    // PasswordKeptForSession together with CredentialError tells the user interface why it will be
    // lost.
    S.SetString("EMAIL_PASS", "session-secret");
    EXPECT_TRUE(S.PasswordKeptForSession());
    EXPECT_NE(S.CredentialError().find("credential store"), std::string::npos) << S.CredentialError();
    EXPECT_EQ(S.GetString("EMAIL_PASS", ""), "session-secret");
    // An ordinary setting still goes to the table, so the search for the secret covers a database
    // that was in fact written.
    S.SetInteger("PING_INTERVAL", 1000);
    S.Flush();
    Local.SetString("General", "Language", "English");
  }
  EXPECT_EQ(SettingNames(Database), std::vector<std::string>{"PING_INTERVAL"});
  EXPECT_EQ(AllFileBytes(Home.Root()).find("session-secret"), std::string::npos);
  // The next session starts without it.
  TSettingsManager Next(Database, CreateSecretServiceStore(TEST_SERVICE), Local);
  EXPECT_EQ(Next.GetString("EMAIL_PASS", "none"), "none");
  EXPECT_FALSE(Next.PasswordKeptForSession());
}

}  // namespace
