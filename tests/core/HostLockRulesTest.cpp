// The host lock's rules checked in code: a host or the host list used without the lock, where
// the rules ask for it, stops the program in builds with asserts (every test build).
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "base/Base.Sync.h"
#include "base/Base.Thread.h"
#include "core/Core.HostManager.h"
#include "core/HostsDbFixture.h"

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
      {"SaveToDB", [&] { M.SaveToDB(Host); }},
      {"DeleteFromDB", [&] { M.DeleteFromDB(Host); }},
      {"HostMatchesTags", [&] { (void)M.HostMatchesTags(Host); }},
      {"StartHostThread", [&] { M.StartHostThread(Host); }},
      {"StopHostThread", [&] { M.StopHostThread(Host.Id); }},
  };
  for (const auto& Call : Calls) {
    SCOPED_TRACE(Call.Name);
    EXPECT_DEATH(Call.Run(), "needs the host lock");
  }
  THostLockGuard Guard(M);
  EXPECT_NO_FATAL_FAILURE(M.SaveToDB(Host));
  EXPECT_TRUE(M.HostMatchesTags(Host));
}

}  // namespace
