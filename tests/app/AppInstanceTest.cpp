// The single-instance guard: lock, hand-over as a synchronised call, stale and foreign socket
// files, the private fallback folder that no other user can take first, -restart waiting for
// the lock, a first instance that does not answer, and the program itself handing its
// arguments over or saying why it ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "app/AppInstance.Linux.h"
#include "platform/system/System.Dispatcher.h"
#include "support/ChildRun.h"
#include "support/TempHome.h"

namespace {

// Runs Body in a forked child whose /tmp is an empty private tmpfs (a mount namespace of its own,
// so nothing it makes there reaches other processes) and returns the text it produced; nullopt
// when no mount namespace can be made here.
std::optional<std::string> RunInPrivateTmp(const std::function<std::string()>& Body) {
  int Pipe[2];
  if (::pipe2(Pipe, O_CLOEXEC) != 0) return std::nullopt;
  std::fflush(nullptr);
  const pid_t Child = ::fork();
  if (Child < 0) return std::nullopt;
  if (Child == 0) {
    ::close(Pipe[0]);
    const bool Private = ::unshare(CLONE_NEWNS) == 0 &&
                         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                         ::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") == 0;
    const std::string Text = Private ? "ok\n" + Body() : std::string("none\n");
    (void)!::write(Pipe[1], Text.data(), Text.size());
    ::_exit(0);
  }
  ::close(Pipe[1]);
  std::string Text;
  char Buffer[4096];
  for (ssize_t N; (N = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0;) Text.append(Buffer, static_cast<size_t>(N));
  ::close(Pipe[0]);
  int Status = 0;
  ::waitpid(Child, &Status, 0);
  if (Text.rfind("ok\n", 0) != 0) return std::nullopt;
  return Text.substr(3);
}

class AppInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MarkMainThread();
    Dir = Home.Path("run");
    std::filesystem::create_directory(Dir);
    ::chmod(Dir.c_str(), 0700);
    Home.Set("XDG_RUNTIME_DIR", Dir);
    SetMainDispatcher(&Dispatcher);
  }
  void TearDown() override { SetMainDispatcher(nullptr); }

  std::unique_ptr<TLinuxAppInstance> Guard(const std::string& Name = "0123abcd") {
    return std::make_unique<TLinuxAppInstance>(Name, RuntimeDirectory());
  }
  // Pumps the dispatcher until Done or a bound of 10 s.
  void PumpUntil(const std::function<bool()>& Done) {
    for (int I = 0; I < 200 && !Done(); ++I) Dispatcher.WaitAndProcess(50);
  }

  TTempHome Home;
  std::string Dir;
  TPumpedDispatcher Dispatcher;
};

TEST(AppInstanceMessage, SerializeAndDeserialize) {
  EXPECT_EQ(SerializeParams({"/usr/bin/hw", "a b", ""}), "/usr/bin/hw\na b\n\n");
  const struct {
    std::string Bytes;
    TParamList Expected;
  } Rows[] = {
      {"", {}},
      {"one", {"one"}},
      {"/x\n-a\n", {"/x", "-a"}},
      {"a\r\nb\rc\n\nd", {"a", "b", "c", "", "d"}},
      {"\xc3\xa9t\xc3\xa9\n", {"\xc3\xa9t\xc3\xa9"}},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Bytes);
    EXPECT_EQ(DeserializeParams(Row.Bytes), Row.Expected);
  }
  // An argument holding a line break arrives as two.
  EXPECT_EQ(DeserializeParams(SerializeParams({"x", "a\nb"})), (TParamList{"x", "a", "b"}));
  EXPECT_EQ(InstanceNameOf(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(InstanceNameOf("/usr/bin/hostwatch").size(), 32u);
}

TEST_F(AppInstanceTest, TheFirstInstanceOwnsTheLockAndReceivesTheSecondsArgumentsOnTheMainThread) {
  auto First = Guard();
  ASSERT_TRUE(First->TryLock());
  EXPECT_TRUE(First->IsFirstInstance());
  EXPECT_EQ(First->SocketPath(), Dir + "/.AppInstance-" + std::to_string(::getuid()) + "-0123abcd.sock");
  struct stat St{};
  ASSERT_EQ(::lstat(First->SocketPath().c_str(), &St), 0);
  EXPECT_TRUE(S_ISSOCK(St.st_mode));
  EXPECT_EQ(St.st_mode & 077, 0u) << "owner-only socket";
  std::ifstream Pid(First->PidFilePath());
  std::string PidText;
  std::getline(Pid, PidText);
  EXPECT_EQ(PidText, std::to_string(::getpid()));

  std::vector<TParamList> Received;
  bool OnMainThread = false;
  First->SetOnSecondInstance([&](TAppInstance* Sender, const TParamList& Params) {
    EXPECT_EQ(Sender, First.get());
    OnMainThread = IsMainThread();
    Received.push_back(Params);
  });

  auto Second = Guard();
  EXPECT_FALSE(Second->TryLock());
  EXPECT_FALSE(Second->IsFirstInstance());
  EXPECT_TRUE(Second->SendToFirstInstance({"/opt/hw", "--x", "\xc3\xa9"}));
  PumpUntil([&] { return !Received.empty(); });
  ASSERT_EQ(Received.size(), 1u);
  EXPECT_EQ(Received[0], (TParamList{"/opt/hw", "--x", "\xc3\xa9"}));
  EXPECT_TRUE(OnMainThread);

  // Without a handler, lists are dropped (no synchronised call is even made).
  First->SetOnSecondInstance(nullptr);
  EXPECT_TRUE(Second->SendToFirstInstance({"/opt/hw"}));
  Second.reset();
  const std::string Sock = First->SocketPath(), PidPath = First->PidFilePath();
  First.reset();  // stopping the listener does not hang
  EXPECT_EQ(Received.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(Sock)) << "the owner removes its files";
  EXPECT_FALSE(std::filesystem::exists(PidPath));
  EXPECT_TRUE(Guard()->TryLock()) << "a later start takes the lock directly";
}

TEST_F(AppInstanceTest, AStaleSocketIsRecognisedByARefusedConnectionAndReplaced) {
  auto Probe = Guard();
  // A socket file nobody listens on, and a pid file naming this very (live) process: the pid
  // does not keep a dead socket alive.
  int Fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un A{};
  A.sun_family = AF_UNIX;
  std::strncpy(A.sun_path, Probe->SocketPath().c_str(), sizeof A.sun_path - 1);
  ASSERT_EQ(::bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A), 0);
  ::close(Fd);
  std::ofstream(Probe->PidFilePath()) << ::getpid() << "\n";
  EXPECT_TRUE(Probe->TryLock());
  Probe.reset();

  // Without a pid file at all.
  Fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A), 0);
  ::close(Fd);
  auto Again = Guard();
  EXPECT_TRUE(Again->TryLock());
}

TEST_F(AppInstanceTest, PathsOfOtherUsersAndLinksAreNeitherRemovedNorConnectedTo) {
  auto Target = Guard("target");
  ASSERT_TRUE(Target->TryLock());
  std::vector<TParamList> Received;
  Target->SetOnSecondInstance([&](TAppInstance*, const TParamList& P) { Received.push_back(P); });

  auto Victim = Guard();
  const struct {
    const char* Why;
    std::function<void()> Make;
  } Rows[] = {
      {"a symbolic link to a live socket", [&] { std::filesystem::create_symlink(Target->SocketPath(), Victim->SocketPath()); }},
      {"a regular file", [&] { std::ofstream(Victim->SocketPath()) << "x"; }},
      {"another user's socket",
       [&] {
         int Fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un A{};
         A.sun_family = AF_UNIX;
         std::strncpy(A.sun_path, Victim->SocketPath().c_str(), sizeof A.sun_path - 1);
         ASSERT_EQ(::bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A), 0);
         ::close(Fd);
         if (::lchown(Victim->SocketPath().c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot change owners here";
       }},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    Row.Make();
    EXPECT_FALSE(Victim->TryLock());
    EXPECT_FALSE(Victim->SendToFirstInstance({"secret"}));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(Victim->SocketPath())))
        << "left where it is";
    std::filesystem::remove(Victim->SocketPath());
  }
  Dispatcher.ProcessPending();
  EXPECT_TRUE(Received.empty());

  // The pid file is never written through a link.
  const std::string Elsewhere = Home.Path("elsewhere");
  std::ofstream(Elsewhere) << "keep";
  std::filesystem::create_symlink(Elsewhere, Victim->PidFilePath());
  EXPECT_TRUE(Victim->TryLock());
  std::ifstream In(Elsewhere);
  std::string Kept;
  In >> Kept;
  EXPECT_EQ(Kept, "keep");
}

TEST_F(AppInstanceTest, TheRuntimeFolderIsUsedOnlyWhenPrivate) {
  // Without a private runtime folder the channel lives in a private folder in the user's own
  // cache folder, never in /tmp, where anyone can take its names first.
  Home.Set("XDG_CACHE_HOME", std::nullopt);
  const std::string Fallback = Home.Home() + "/.cache/hostwatch";
  EXPECT_EQ(RuntimeDirectory(), Dir);
  ::chmod(Dir.c_str(), 0777);
  EXPECT_EQ(RuntimeDirectory(), Fallback);
  ::chmod(Dir.c_str(), 0700);
  Home.Set("XDG_RUNTIME_DIR", std::string("relative/path"));
  EXPECT_EQ(RuntimeDirectory(), Fallback);
  Home.Set("XDG_RUNTIME_DIR", std::nullopt);
  EXPECT_EQ(RuntimeDirectory(), Fallback);
  for (const std::string& Made : {Home.Home() + "/.cache", Fallback}) {
    SCOPED_TRACE(Made);
    struct stat St{};
    ASSERT_EQ(::lstat(Made.c_str(), &St), 0);
    EXPECT_TRUE(S_ISDIR(St.st_mode));
    EXPECT_EQ(St.st_uid, ::getuid());
    EXPECT_EQ(St.st_mode & 0777, 0700u);
  }
  Home.Set("XDG_CACHE_HOME", Home.Path("cache"));
  EXPECT_EQ(RuntimeDirectory(), Home.Path("cache") + "/hostwatch");
  EXPECT_TRUE(Guard()->TryLock()) << "the fallback holds the channel";
}

// The fallback folder: made private, or refused with the reason when someone else's file or
// folder holds its name (in a shared folder here; in the user's own cache folder nobody else
// can make one).
TEST_F(AppInstanceTest, TheFallbackFolderIsPrivateAndOwnedOrRefused) {
  const std::string Shared = Home.Path("shared");
  std::filesystem::create_directory(Shared);
  ::chmod(Shared.c_str(), 01777);
  const std::string Mine = Shared + "/hostwatch";
  const std::string Elsewhere = Home.Path("elsewhere");
  std::filesystem::create_directory(Elsewhere);
  const struct {
    const char* Why;
    std::function<bool()> Make;  // false: this machine cannot make the case
    const char* Error;           // empty: the folder is used
  } Rows[] = {
      {"missing: made", [] { return true; }, ""},
      {"mine but open to others: closed", [&] { return ::mkdir(Mine.c_str(), 0777) == 0 && ::chmod(Mine.c_str(), 0777) == 0; }, ""},
      {"another user's folder",
       [&] { return ::mkdir(Mine.c_str(), 0700) == 0 && ::chown(Mine.c_str(), 65534, 65534) == 0; },
       "it belongs to user 65534"},
      {"a link to a folder of mine", [&] { return ::symlink(Elsewhere.c_str(), Mine.c_str()) == 0; },
       "it is not a folder"},
      {"a file", [&] { return static_cast<bool>(std::ofstream(Mine) << "x"); }, "it is not a folder"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    std::filesystem::remove_all(Mine);
    if (!Row.Make()) continue;  // only root gives a folder away
    std::string Error;
    const std::string Got = PrivateFolder(Mine, &Error);
    if (*Row.Error == 0) {
      EXPECT_EQ(Got, Mine);
      EXPECT_EQ(Error, "");
      struct stat St{};
      ASSERT_EQ(::lstat(Mine.c_str(), &St), 0);
      EXPECT_TRUE(S_ISDIR(St.st_mode));
      EXPECT_EQ(St.st_mode & 0777, 0700u);
    } else {
      EXPECT_EQ(Got, "");
      EXPECT_EQ(Error, "cannot use the folder '" + Mine + "': " + Row.Error);
      EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(Mine))) << "left where it is";
    }
  }
  std::filesystem::remove_all(Mine);
}

// Another user who makes the folder name first cannot keep this user's program from starting:
// in a private /tmp (a mount namespace of a child process, so no other test sees it), folders
// under the old fixed names belong to someone else, and a start takes its lock all the same.
TEST_F(AppInstanceTest, FoldersOfOtherUsersInTmpDoNotKeepTheProgramFromStarting) {
  const std::optional<std::string> Out = RunInPrivateTmp([] {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_CACHE_HOME");
    ::mkdir("/tmp/home", 0700);
    ::setenv("HOME", "/tmp/home", 1);
    const std::string Uid = std::to_string(::getuid());
    for (const std::string& Name : {"/tmp/hostwatch-" + Uid, std::string("/tmp/hostwatch"), "/tmp/.AppInstance-" + Uid}) {
      if (::mkdir(Name.c_str(), 0777) != 0 || ::chown(Name.c_str(), 65534, 65534) != 0) return std::string("skip");
    }
    std::string Error;
    const std::string Folder = RuntimeDirectory(&Error);
    if (Folder.empty()) return "no folder: " + Error;
    TLinuxAppInstance Guard("0123abcd", Folder);
    return Guard.TryLock() ? "locked in " + Folder : "no lock: " + Guard.LockFailure();
  });
  if (!Out || *Out == "skip") GTEST_SKIP() << "no private /tmp or no second user here (needs root)";
  EXPECT_EQ(*Out, "locked in /tmp/home/.cache/hostwatch");
}

// A first instance too busy to accept (its backlog full) or to read: a second start waits a few
// seconds at most, takes nothing over and says why. A start that hung would hold this test
// until the listener goes away, so the test fails rather than hangs.
TEST_F(AppInstanceTest, ASecondStartGivesUpOnAFirstInstanceThatDoesNotAnswer) {
  const struct {
    const char* Why;
    TParamList Message;
    int Backlog;  // a backlog of 0 is full with one waiting connection
  } Rows[] = {
      {"a backlog that is full", {"/hw", "--x"}, 0},
      {"a hand-over nobody reads", {"/hw", std::string(8 << 20, 'a')}, 5},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    auto Second = Guard();
    Second->SetHandOverTimeout(300);
    // A listener that never accepts, as a first instance whose listener is stuck.
    const int Listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un A{};
    A.sun_family = AF_UNIX;
    std::strncpy(A.sun_path, Second->SocketPath().c_str(), sizeof A.sun_path - 1);
    ASSERT_EQ(::bind(Listener, reinterpret_cast<sockaddr*>(&A), sizeof A), 0);
    ASSERT_EQ(::listen(Listener, Row.Backlog), 0);
    std::vector<int> Queued;
    if (Row.Backlog == 0) {
      Queued.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      ASSERT_EQ(::connect(Queued.back(), reinterpret_cast<sockaddr*>(&A), sizeof A), 0);
    }
    std::promise<std::pair<bool, bool>> Result;
    std::future<std::pair<bool, bool>> Done = Result.get_future();
    std::thread Start([&] {
      const bool Locked = Second->TryLock();
      const bool Sent = !Locked && Second->SendToFirstInstance(Row.Message);
      Result.set_value({Locked, Sent});
    });
    const bool Ended = Done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Closing the listener lets a start that still waits go on, so the thread can be joined.
    ::close(Listener);
    Start.join();
    for (int Fd : Queued) ::close(Fd);
    ASSERT_TRUE(Ended) << "the second start waited for the first instance without limit";
    const auto [Locked, Sent] = Done.get();
    EXPECT_FALSE(Locked) << "the first instance still holds the lock";
    EXPECT_FALSE(Sent);
    EXPECT_EQ(Second->LockFailure(),
              "another instance is running ('" + Second->SocketPath() + "') but did not answer within 1 s");
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(Second->SocketPath())))
        << "the running instance's socket is left where it is";
    Second.reset();
    std::filesystem::remove(A.sun_path);
  }
}

// The program itself, given a first instance whose backlog is full, ends with the reason.
TEST_F(AppInstanceTest, TheProgramSaysWhyItEndsWhenTheFirstInstanceDoesNotAnswer) {
  const std::string Exe = OwnExecutablePath("");
  auto Probe = Guard(InstanceNameOf(Exe));
  const int Listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un A{};
  A.sun_family = AF_UNIX;
  std::strncpy(A.sun_path, Probe->SocketPath().c_str(), sizeof A.sun_path - 1);
  ASSERT_EQ(::bind(Listener, reinterpret_cast<sockaddr*>(&A), sizeof A), 0);
  ASSERT_EQ(::listen(Listener, 0), 0);
  const int Queued = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(Queued, reinterpret_cast<sockaddr*>(&A), sizeof A), 0);
  std::promise<std::string> Result;
  std::future<std::string> Done = Result.get_future();
  std::thread Start([&] {
    InitAppInstance({Exe, "--open"});
    Result.set_value(GAppInstance()->IsFirstInstance() ? "runs" : GAppInstance()->StartRefusal());
    FreeAppInstance();
  });
  const bool Ended = Done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  ::close(Listener);
  Start.join();
  ::close(Queued);
  ASSERT_TRUE(Ended) << "the start waited for the first instance without limit";
  EXPECT_EQ(Done.get(), "another instance is running ('" + Probe->SocketPath() + "') but did not answer within " +
                            std::to_string(TLinuxAppInstance::HANDOVER_TIMEOUT_MS / 1000) + " s");
}

TEST_F(AppInstanceTest, RestartRunsAtOnceAndTakesTheLockOnceTheOldInstanceHasGone) {
  auto Old = Guard();
  ASSERT_TRUE(Old->TryLock());
  auto New = Guard();
  New->StartLockAcquireThread();
  EXPECT_TRUE(New->IsFirstInstance());
  EXPECT_FALSE(New->WaitForLock(200)) << "the old instance still holds it";
  EXPECT_FALSE(New->HoldsLock());
  Old.reset();
  EXPECT_TRUE(New->WaitForLock(10000));
  EXPECT_TRUE(New->HoldsLock());

  std::vector<TParamList> Received;
  New->SetOnSecondInstance([&](TAppInstance*, const TParamList& P) { Received.push_back(P); });
  EXPECT_TRUE(Guard()->SendToFirstInstance({"/hw", "again"}));
  PumpUntil([&] { return !Received.empty(); });
  ASSERT_EQ(Received.size(), 1u);
  EXPECT_EQ(Received[0], (TParamList{"/hw", "again"}));
}

TEST_F(AppInstanceTest, StoppingWhileAListIsBeingDeliveredDoesNotDeadlock) {
  auto First = Guard();
  ASSERT_TRUE(First->TryLock());
  int Calls = 0;
  First->SetOnSecondInstance([&](TAppInstance*, const TParamList&) { ++Calls; });
  ASSERT_TRUE(Guard()->SendToFirstInstance({"/hw"}));
  // The listener is (or will be) blocked in its synchronised call: the main thread's wait for
  // it serves that call.
  First.reset();
  EXPECT_LE(Calls, 1);
}

TEST_F(AppInstanceTest, TheProgramHandsItsArgumentsToTheRunningInstanceAndEnds) {
  const std::string Exe = HW_HOSTWATCH_EXE;
  auto First = Guard(InstanceNameOf(std::filesystem::canonical(Exe).string()));
  ASSERT_TRUE(First->TryLock());
  std::vector<TParamList> Received;
  First->SetOnSecondInstance([&](TAppInstance*, const TParamList& P) { Received.push_back(P); });
  Home.Set("XDG_CONFIG_HOME", Home.Path("config-of-the-second"));
  EXPECT_EQ(RunChild({Exe, "--open", "h\xc3\xb4te"}), 0);
  PumpUntil([&] { return !Received.empty(); });
  ASSERT_EQ(Received.size(), 1u);
  EXPECT_EQ(Received[0], (TParamList{std::filesystem::canonical(Exe).string(), "--open", "h\xc3\xb4te"}));
  EXPECT_FALSE(std::filesystem::exists(Home.Path("config-of-the-second"))) << "no database was opened";
}

}  // namespace
