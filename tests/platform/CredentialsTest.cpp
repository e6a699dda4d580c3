// The Secret Service store against a real gnome-keyring-daemon on a private session bus, and
// the same store with no Secret Service at all. libsecret keeps its bus connection for the
// life of the process, so each case runs this test program again as a child with its own
// environment; the cases named *Inner* do the work there and skip in a normal run.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system/System.Credentials.h"
#include "support/TempHome.h"

extern char** environ;

namespace {

constexpr const char* INNER_MODE = "HW_CREDENTIALS_TEST_MODE";
constexpr const char* KEYRING_PASSWORD = "hw-test-keyring-password";

bool OnPath(const std::string& Program) {
  const char* Path = std::getenv("PATH");
  std::string Dirs = Path ? Path : "/usr/bin:/bin";
  std::size_t Pos = 0;
  while (Pos <= Dirs.size()) {
    const std::size_t End = Dirs.find(':', Pos);
    const std::string Dir = Dirs.substr(Pos, End == std::string::npos ? std::string::npos : End - Pos);
    if (!Dir.empty() && ::access((Dir + "/" + Program).c_str(), X_OK) == 0) return true;
    if (End == std::string::npos) break;
    Pos = End + 1;
  }
  return false;
}

// Runs Argv (looked up in PATH) with the current environment; returns the exit status.
int RunChild(const std::vector<std::string>& Argv) {
  std::vector<char*> Args;
  for (const auto& A : Argv) Args.push_back(const_cast<char*>(A.c_str()));
  Args.push_back(nullptr);
  pid_t Pid = 0;
  if (::posix_spawnp(&Pid, Args[0], nullptr, nullptr, Args.data(), environ) != 0) return -1;
  int Status = 0;
  while (::waitpid(Pid, &Status, 0) < 0) {
  }
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

std::string Self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

bool InnerMode(const char* Mode) {
  const char* V = std::getenv(INNER_MODE);
  return V != nullptr && std::string(V) == Mode;
}

TEST(CredentialStore, RoundTripThroughGnomeKeyring) {
  if (!OnPath("dbus-run-session") || !OnPath("gnome-keyring-daemon"))
    GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
  TTempHome Home;
  Home.Set("XDG_DATA_HOME", Home.Home() + "/.local/share");
  Home.Set("XDG_RUNTIME_DIR", Home.Path("run"));
  std::filesystem::create_directories(Home.Path("run"));
  std::filesystem::permissions(Home.Path("run"), std::filesystem::perms::owner_all);
  Home.Set("DISPLAY", std::nullopt);
  Home.Set("WAYLAND_DISPLAY", std::nullopt);
  Home.Set(INNER_MODE, std::string("keyring"));
  Home.Set("HW_KEYRING_PASSWORD", std::string(KEYRING_PASSWORD));
  // The daemon creates and unlocks the login keyring with the password from standard input.
  const std::string Script =
      "printf %s \"$HW_KEYRING_PASSWORD\" | gnome-keyring-daemon --unlock --components=secrets "
      ">/dev/null || exit 3; exec \"$0\" --gtest_filter='CredentialStoreInner.Keyring*'";
  EXPECT_EQ(RunChild({"dbus-run-session", "--", "sh", "-c", Script, Self()}), 0);
}

TEST(CredentialStore, NoSecretServiceIsReportedUnavailable) {
  TTempHome Home;
  Home.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + Home.Path("no-bus-here"));
  Home.Set("DISPLAY", std::nullopt);
  Home.Set("WAYLAND_DISPLAY", std::nullopt);
  Home.Set(INNER_MODE, std::string("none"));
  EXPECT_EQ(RunChild({Self(), "--gtest_filter=CredentialStoreInner.NoService*"}), 0);
}

TEST(CredentialStoreInner, KeyringStoreLoadRemove) {
  if (!InnerMode("keyring")) GTEST_SKIP() << "runs inside CredentialStore.RoundTripThroughGnomeKeyring";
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

TEST(CredentialStoreInner, NoServiceEveryCallUnavailable) {
  if (!InnerMode("none")) GTEST_SKIP() << "runs inside CredentialStore.NoSecretServiceIsReportedUnavailable";
  auto Store = CreateSecretServiceStore("com.quentara.Hostwatch.test");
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
