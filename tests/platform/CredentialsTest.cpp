// The Secret Service store against a real gnome-keyring-daemon on a private session bus, and
// the same store with no Secret Service at all. libsecret keeps its bus connection for the
// life of the process, so each case runs this test program again as a child with its own
// environment; the cases named *Inner* do the work there and skip in a normal run.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/system/System.Credentials.h"
#include "support/ChildRun.h"
#include "support/TempHome.h"

namespace {

TEST(CredentialStore, RoundTripThroughGnomeKeyring) {
  if (!PrivateKeyringAvailable())
    GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
  TTempHome Home;
  EXPECT_EQ(RunWithPrivateKeyring(Home, "CredentialStoreInner.Keyring*"), 0);
}

TEST(CredentialStore, NoSecretServiceIsReportedUnavailable) {
  TTempHome Home;
  EXPECT_EQ(RunWithoutSecretService(Home, "CredentialStoreInner.NoService*"), 0);
}

TEST(CredentialStoreInner, KeyringStoreLoadRemove) {
  if (!ChildTestMode("keyring")) GTEST_SKIP() << "runs inside CredentialStore.RoundTripThroughGnomeKeyring";
  auto Store = CreateSecretServiceStore("com.quentara.Hostwatch.test");
  std::string Error;
  TSecureBytes Value;
  ASSERT_EQ(Store->Load("EMAIL_PASS", Value, Error), TCredentialStatus::csNotFound) << Error;
  ASSERT_EQ(Store->Store("EMAIL_PASS", "pä$$ word", Error), TCredentialStatus::csOk) << Error;
  ASSERT_EQ(Store->Load("EMAIL_PASS", Value, Error), TCredentialStatus::csOk) << Error;
  EXPECT_EQ(std::string(Value.begin(), Value.end()), "pä$$ word");
  ASSERT_EQ(Store->Store("EMAIL_PASS", "second", Error), TCredentialStatus::csOk) << Error;
  ASSERT_EQ(Store->Load("EMAIL_PASS", Value, Error), TCredentialStatus::csOk) << Error;
  EXPECT_EQ(std::string(Value.begin(), Value.end()), "second");
  // Another service's item with the same account is another item.
  auto Other = CreateSecretServiceStore("com.quentara.Other");
  EXPECT_EQ(Other->Load("EMAIL_PASS", Value, Error), TCredentialStatus::csNotFound);
  EXPECT_EQ(Store->Remove("EMAIL_PASS", Error), TCredentialStatus::csOk) << Error;
  EXPECT_EQ(Store->Remove("EMAIL_PASS", Error), TCredentialStatus::csNotFound) << Error;
  EXPECT_EQ(Store->Load("EMAIL_PASS", Value, Error), TCredentialStatus::csNotFound) << Error;
}

// Connected on a worker, as the program does at start, and then used from this thread: the kept
// service serves every call, and what it stores is what another store reads.
TEST(CredentialStoreInner, KeyringConnectedOnAWorker) {
  if (!ChildTestMode("keyring")) GTEST_SKIP() << "runs inside CredentialStore.RoundTripThroughGnomeKeyring";
  auto Store = CreateSecretServiceStore("com.quentara.Hostwatch.test");
  std::thread([&] { Store->Connect(); }).join();
  std::string Error;
  TSecureBytes Value;
  ASSERT_EQ(Store->Store("ACCOUNT", "kept", Error), TCredentialStatus::csOk) << Error;
  auto Fresh = CreateSecretServiceStore("com.quentara.Hostwatch.test");
  ASSERT_EQ(Fresh->Load("ACCOUNT", Value, Error), TCredentialStatus::csOk) << Error;
  EXPECT_EQ(std::string(Value.begin(), Value.end()), "kept");
  EXPECT_EQ(Store->Remove("ACCOUNT", Error), TCredentialStatus::csOk) << Error;
  EXPECT_EQ(Fresh->Load("ACCOUNT", Value, Error), TCredentialStatus::csNotFound) << Error;
}

TEST(CredentialStoreInner, NoServiceEveryCallUnavailable) {
  if (!ChildTestMode("none")) GTEST_SKIP() << "runs inside CredentialStore.NoSecretServiceIsReportedUnavailable";
  auto Store = CreateSecretServiceStore("com.quentara.Hostwatch.test");
  Store->Connect();  // finds nothing; every call still reports it
  std::string Error;
  TSecureBytes Value;
  EXPECT_EQ(Store->Load("EMAIL_PASS", Value, Error), TCredentialStatus::csUnavailable);
  EXPECT_NE(Error.find("cannot read from the credential store"), std::string::npos) << Error;
  Error.clear();
  EXPECT_EQ(Store->Store("EMAIL_PASS", "secret-value", Error), TCredentialStatus::csUnavailable);
  EXPECT_EQ(Error.find("secret-value"), std::string::npos) << "the secret leaked into: " << Error;
  EXPECT_FALSE(Error.empty());
  EXPECT_EQ(Store->Remove("EMAIL_PASS", Error), TCredentialStatus::csUnavailable);
}

}  // namespace
