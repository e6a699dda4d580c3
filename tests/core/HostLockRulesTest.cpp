// The host lock's rules checked in code: a host or the host list used without the lock, where
// the rules ask for it, stops the program in builds with asserts (every test build).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/Base.Sync.h"
#include "base/Base.Thread.h"
#include "core/Core.HostManager.h"
#include "core/HostsDbFixture.h"
#include "core/NetNamespace.h"
#include "core/PingFakes.h"

#ifdef NDEBUG
#error "the tests are built with asserts on: they check the lock rules"
#endif

namespace {

// A worker thread (as the ping threads are) that runs Body once.
class TBodyThread : public TThread {
 public:
  explicit TBodyThread(std::function<void()> Body) : FBody(std::move(Body)) {}
  ~TBodyThread() override { WaitFor(); }

 protected:
  void Execute() override { FBody(); }

 private:
  std::function<void()> FBody;
};

void RunOnWorker(std::function<void()> Body) {
  TBodyThread Worker(std::move(Body));
  Worker.Start();
  Worker.WaitFor();
}

// Holds the host lock on another thread for as long as it lives.
class THostLockHolder {
 public:
  explicit THostLockHolder(THostManager& Manager)
      : FThread([this, &Manager] {
          THostLockGuard Guard(Manager);
          FLocked.SetEvent();
          FRelease.WaitFor();
        }) {
    FLocked.WaitFor();
  }
  ~THostLockHolder() {
    FRelease.SetEvent();
    FThread.join();
  }

 private:
  TEvent FLocked, FRelease;
  std::thread FThread;
};

class HostLockRulesTest : public THostsDbTest {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    THostsDbTest::SetUp();
  }
  void TearDown() override {
    HostManager().StopPinging();
    THostsDbTest::TearDown();
  }
  // A paused host: monitoring runs, yet no ping thread touches the network.
  static THost& AddPausedHost(const char* Address) {
    THost& Host = *HostManager().Add(Address, "");
    THostLockGuard Guard(HostManager());
    Host.Paused = true;
    return Host;
  }
};

TEST_F(HostLockRulesTest, HostUsedWithoutTheLockWhileMonitoringStops) {
  THostManager& M = HostManager();
  THost& Host = AddPausedHost("127.0.0.1");
  EXPECT_EQ(Host.GetResultCount(), 0) << "no monitoring thread yet: no lock needed";
  M.StartPinging();
  {
    THostLockGuard Guard(M);
    EXPECT_EQ(Host.GetResultCount(), 0);
  }
  // Another thread holds the lock; this one does not.
  EXPECT_DEATH(
      {
        THostLockHolder Holder(M);
        (void)Host.GetResultCount();
      },
      "host lock");
  EXPECT_DEATH(Host.RecalculateStats(), "host lock");
  M.StopPinging();
  EXPECT_EQ(Host.GetResultCount(), 0) << "every monitoring thread has ended";
}

TEST_F(HostLockRulesTest, WorkerThreadLooksHostsUpOnlyUnderTheLock) {
  THostManager& M = HostManager();
  const int32_t Id = AddPausedHost("127.0.0.1").Id;
  THost* Found = nullptr;
  RunOnWorker([&] {
    THostLockGuard Guard(M);
    Found = M.FindById(Id);
  });
  EXPECT_NE(Found, nullptr);
  EXPECT_EQ(M.FindById(Id), Found) << "the thread that changes the list reads it freely";
  const struct {
    const char* Name;
    std::function<void()> Run;
  } Lookups[] = {
      {"FindById", [&] { (void)M.FindById(Id); }},
      {"FindByAddress", [&] { (void)M.FindByAddress("127.0.0.1"); }},
      {"GetCount", [&] { (void)M.GetCount(); }},
      {"GetHost", [&] { (void)M.GetHost(0); }},
  };
  for (const auto& Lookup : Lookups) {
    SCOPED_TRACE(Lookup.Name);
    EXPECT_DEATH(RunOnWorker(Lookup.Run), "under the host lock");
  }
}

TEST_F(HostLockRulesTest, CallsThatNeedTheLockStopWithoutIt) {
  THostManager& M = HostManager();
  THost& Host = AddPausedHost("127.0.0.1");
  const struct {
    const char* Name;
    std::function<void()> Run;
  } Calls[] = {
      {"HostMatchesTags", [&] { (void)M.HostMatchesTags(Host); }},
      {"StartHostThread", [&] { M.StartHostThread(Host); }},
      {"StopHostThread", [&] { M.StopHostThread(Host.Id); }},
  };
  for (const auto& Call : Calls) {
    SCOPED_TRACE(Call.Name);
    EXPECT_DEATH(Call.Run(), "needs the host lock");
  }
  THostLockGuard Guard(M);
  EXPECT_TRUE(M.HostMatchesTags(Host));
}

// Waiting, sleeping on an event, awaiting a thread and using the database stop the program while
// the calling thread holds the host lock, at any depth; without it they run.
TEST_F(HostLockRulesTest, NothingBlocksWhileHoldingTheHostLock) {
  THostManager& M = HostManager();
  THost& Host = AddPausedHost("127.0.0.1");
  TEvent Event(TEventReset::erManual, true);
  const struct {
    const char* Name;
    std::function<void()> Run;
    const char* Message;
  } Calls[] = {
      {"event wait", [&] { Event.WaitFor(1); }, "waits for an event"},
      {"thread wait", [&] { RunOnWorker([] {}); }, "waits for another thread"},
      {"database", [&] { TDBLockGuard Db(DB()); }, "uses the database"},
      {"preparing a bulk change", [&] { (void)M.PrepareRemoveHosts({Host.Id}); }, "without the host lock"},
  };
  for (const auto& Call : Calls) {
    SCOPED_TRACE(Call.Name);
    EXPECT_DEATH(
        {
          THostLockGuard Guard(M);
          THostLockGuard Again(M);
          Call.Run();
        },
        Call.Message);
  }
  // A zero wait only tests the event; it never blocks.
  {
    THostLockGuard Guard(M);
    EXPECT_EQ(Event.WaitFor(0), TWaitResult::wrSignaled);
  }
  // Released fully (as StopHostThread does around its wait), the thread may block again.
  TCriticalSection Section(TLockRule::lrNeverWait);
  Section.Lock();
  Section.Lock();
  EXPECT_EQ(NeverWaitLevelsHeld(), 2);
  const int Depth = Section.ReleaseAll();
  EXPECT_EQ(NeverWaitLevelsHeld(), 0);
  EXPECT_EQ(Event.WaitFor(1), TWaitResult::wrSignaled);
  Section.RestoreDepth(Depth);
  EXPECT_EQ(NeverWaitLevelsHeld(), 2);
  Section.Unlock();
  Section.Unlock();
  EXPECT_EQ(NeverWaitLevelsHeld(), 0);
  EXPECT_EQ(Event.WaitFor(1), TWaitResult::wrSignaled);
  // Calls that write rows release the lock around the write and take it back as deep as it was.
  {
    THostLockGuard Guard(M);
    THostLockGuard Again(M);
    Host.DisplayName = "stored under the lock";
    M.SaveToDB(Host);
    EXPECT_EQ(NeverWaitLevelsHeld(), 2);
    M.RemoveById(M.Add("127.0.0.2", "")->Id);
    EXPECT_EQ(NeverWaitLevelsHeld(), 2);
  }
  EXPECT_EQ(CountRows("SELECT COUNT(*) FROM HOST WHERE DISPLAY_NAME = 'stored under the lock'"), 1);
}

// A host whose name does not resolve: its ping thread hands in the failure and then waits for its
// next pass (ten minutes away) without the host lock, so the main thread keeps taking the lock at
// once. Run in a fresh network namespace (its loopback down, nothing else there): the lookup
// fails at once and no query leaves the machine. A main thread stuck on the lock is reported by
// a watchdog through its own pipe, as the child cannot return then.
TEST_F(HostLockRulesTest, UnresolvableHostLeavesTheLockFreeWhileItWaits) {
  if (!hwtest::RunInFreshNetNamespace([] { return std::string(); }))
    GTEST_SKIP() << "no network namespace can be made here";
  int Watchdog[2];
  ASSERT_EQ(pipe2(Watchdog, O_CLOEXEC), 0);
  const std::optional<std::string> Out = hwtest::RunInFreshNetNamespace([&Watchdog] {
    std::thread([&Watchdog] {
      std::this_thread::sleep_for(hwtest::PING_WAIT_LIMIT);
      const std::string Text = "the main thread could not take the host lock";
      (void)!write(Watchdog[1], Text.data(), Text.size());
      _exit(0);
    }).detach();
    hwtest::TFakeNetScope NoEchoes(std::make_shared<hwtest::TFakeEchoes>(), nullptr);
    Settings().SetInteger("PING_INTERVAL", 600000);
    THostManager& M = HostManager();
    M.SetSchedulerFactory(nullptr);
    const int32_t Id = M.Add("no-such-host.invalid", "")->Id;
    M.StartPinging();
    bool Failed = false;
    while (!Failed) {
      {
        THostLockGuard Guard(M);
        Failed = M.FindById(Id)->ResolveFailed;
      }
      if (!Failed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int32_t Taken = 0;
    for (int I = 0; I < 100; ++I) {
      THostLockGuard Guard(M);
      ++Taken;
      std::this_thread::yield();
    }
    int32_t Results = 0;
    {
      THostLockGuard Guard(M);
      Results = M.FindById(Id)->GetResultCount();
    }
    M.StopPinging();
    return "taken " + std::to_string(Taken) + ", results " + std::to_string(Results);
  });
  close(Watchdog[1]);
  char Buffer[256];
  const ssize_t N = read(Watchdog[0], Buffer, sizeof(Buffer));
  close(Watchdog[0]);
  ASSERT_LE(N, 0) << std::string(Buffer, static_cast<size_t>(N));
  ASSERT_TRUE(Out.has_value()) << "the child stopped before it finished (an assertion, see above)";
  EXPECT_EQ(*Out, "taken 100, results 1") << "one failed result, then a wait without the lock";
}

}  // namespace
