/*
 * Checks how calls made on worker threads reach the main thread and finish there. Queued calls
 * wait in a TPumpedDispatcher until ProcessPending or WaitAndProcess runs on the thread that SetUp
 * marked as main, while Synchronize also holds its caller until the call has finished or failed.
 * Tests that go through MainDispatcher() share one installed dispatcher, so each has to put the
 * default back for the tests after it. Workers are joined before the results they wrote are read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/Base.Exception.h"
#include "base/Base.Sync.h"
#include "base/Base.Thread.h"
#include "platform/system/System.Dispatcher.h"

namespace {

// Installs a dispatcher for one test and restores the default afterwards.
class [[nodiscard]] TInstalled {
 public:
  explicit TInstalled(TMainThreadDispatcher& D) { SetMainDispatcher(&D); }
  ~TInstalled() { SetMainDispatcher(nullptr); }
};

class DispatcherTest : public ::testing::Test {
 protected:
  // The thread running the test must count as main: the IsMainThread() checks and the direct path
  // of Synchronize depend on it.
  void SetUp() override { MarkMainThread(); }
  // Pumps until Done is true; Done must turn true inside a call that the pump runs.
  template <typename F>
  void PumpUntil(TPumpedDispatcher& D, F Done) {
    while (!Done()) D.WaitAndProcess(1000);
  }
};

TEST_F(DispatcherTest, QueuedCallsRunInOrderAndOnlyWhenPumped) {
  TPumpedDispatcher D;
  std::vector<std::string> Log;
  int OwnerA = 0;
  std::thread Worker([&] {
    EXPECT_TRUE(D.Queue(&OwnerA, [&] { Log.push_back("w1"); }));
    EXPECT_TRUE(D.Queue(&OwnerA, [&] { Log.push_back("w2"); }));
  });
  // Joining first fixes the order, w1 and w2 before main. Log needs no lock, because its entries
  // are added only by the pump on this thread.
  Worker.join();
  EXPECT_TRUE(D.Queue(nullptr, [&] { Log.push_back("main"); }));
  EXPECT_TRUE(Log.empty()) << "queuing on the main thread does not run the call at once";
  EXPECT_EQ(D.QueuedCount(), 3u);
  EXPECT_EQ(D.ProcessPending(), 3u);
  EXPECT_EQ(Log, (std::vector<std::string>{"w1", "w2", "main"}));
  EXPECT_EQ(D.ProcessPending(), 0u);
}

TEST_F(DispatcherTest, CallsQueuedDuringARoundWaitForTheNext) {
  TPumpedDispatcher D;
  int Runs = 0;
  // The closure queues itself again through a reference to Again. If a round also took calls added
  // while it ran, the first ProcessPending would never return; instead each round runs one call
  // and leaves one, so two rounds give Runs == 2 with one still queued.
  std::function<void()> Again = [&] {
    ++Runs;
    D.Queue(nullptr, Again);
  };
  D.Queue(nullptr, Again);
  EXPECT_EQ(D.ProcessPending(), 1u);
  EXPECT_EQ(D.ProcessPending(), 1u);
  EXPECT_EQ(Runs, 2);
  EXPECT_EQ(D.QueuedCount(), 1u);
}

TEST_F(DispatcherTest, RemoveQueuedDropsOnlyThatOwnersCallsThatHaveNotStarted) {
  TPumpedDispatcher D;
  // Owners are told apart by address alone; the values of these variables are never read.
  int Tracer = 0, Other = 0;
  std::vector<std::string> Log;
  D.Queue(&Tracer, [&] {
    Log.push_back("tracer 1");
    D.RemoveQueued(&Tracer);  // a running call drops its owner's later calls of the same round
  });
  D.Queue(&Other, [&] { Log.push_back("other"); });
  D.Queue(&Tracer, [&] { Log.push_back("tracer 2"); });
  D.Queue(&Tracer, [&] { Log.push_back("tracer 3"); });
  // Four calls were queued, but tracer 1 drops tracer 2 and tracer 3 before their turn, and
  // dropped calls are not counted.
  EXPECT_EQ(D.ProcessPending(), 2u);
  EXPECT_EQ(Log, (std::vector<std::string>{"tracer 1", "other"}));

  // Dropped calls release what they captured.
  auto Payload = std::make_shared<int>(5);
  D.Queue(&Tracer, [Payload] {});
  // One reference is the local Payload, the other is the copy inside the queued closure.
  EXPECT_EQ(Payload.use_count(), 2);
  D.RemoveQueued(&Tracer);
  EXPECT_EQ(Payload.use_count(), 1);
}

TEST_F(DispatcherTest, SynchronizeRunsOnTheMainThreadAndWaits) {
  TPumpedDispatcher D;
  std::atomic<bool> RanOnMain{false}, CallRan{false};
  int Value = 0;
  std::thread Worker([&] {
    D.Synchronize([&] {
      RanOnMain = IsMainThread();
      Value = 42;
      CallRan = true;
    });
    EXPECT_EQ(Value, 42) << "the call has finished when Synchronize returns";
  });
  // The flag turns true inside the synchronised call, so the loop sees it once WaitAndProcess
  // returns. A flag set by the worker afterwards could leave the pump waiting with nothing queued.
  PumpUntil(D, [&] { return CallRan.load(); });
  Worker.join();
  EXPECT_TRUE(RanOnMain);
}

TEST_F(DispatcherTest, SynchronizeOnTheMainThreadRunsDirectly) {
  TPumpedDispatcher D;
  bool Ran = false;
  // Nobody pumps here: waiting for a pump would block the only thread that could do it.
  D.Synchronize([&] { Ran = true; });
  EXPECT_TRUE(Ran);
  EXPECT_THROW(D.Synchronize([] { throw std::runtime_error("direct"); }), std::runtime_error);
}

TEST_F(DispatcherTest, ExceptionsOfSynchronisedCallsReachTheCaller) {
  TPumpedDispatcher D;
  std::string Caught;
  std::atomic<bool> CallRan{false};
  std::thread Worker([&] {
    try {
      D.Synchronize([&] {
        // Set before the throw, otherwise PumpUntil would never see it and would loop forever.
        CallRan = true;
        throw std::runtime_error("failed on main");
      });
    } catch (const std::runtime_error& E) {
      Caught = E.what();
    }
  });
  PumpUntil(D, [&] { return CallRan.load(); });
  Worker.join();
  EXPECT_EQ(Caught, "failed on main");
}

// A worker that makes synchronised calls through the installed dispatcher.
class TSyncingThread : public TThread {
 public:
  // Created suspended because OnMain is initialised after the TThread base; a thread already
  // running could enter Execute before that.
  TSyncingThread() : TThread(TThreadStart::tsSuspended) {}
  std::atomic<int> OnMain{0};

 protected:
  void Execute() override {
    for (int I = 0; I < 3; ++I)
      MainDispatcher().Synchronize([this] {
        if (IsMainThread()) ++OnMain;
      });
  }
};

TEST_F(DispatcherTest, MainThreadWaitForServesSynchronisedCalls) {
  TPumpedDispatcher D;
  // Declared after D, so it is destroyed first and uninstalls the dispatcher while D still exists.
  TInstalled Guard(D);
  TSyncingThread T;
  T.Start();
  T.WaitFor();  // never pumps: without serving the worker's calls this would deadlock
  EXPECT_EQ(T.OnMain.load(), 3);
  EXPECT_EQ(T.FatalException(), "");
}

TEST_F(DispatcherTest, TheDefaultDispatcherIsServedToo) {
  TSyncingThread T;
  T.Start();
  T.WaitFor();
  EXPECT_EQ(T.OnMain.load(), 3);
}

TEST_F(DispatcherTest, ShutdownRefusesAndReleasesWaitingCallers) {
  TPumpedDispatcher D;
  bool Ran = false;
  D.Queue(nullptr, [&] { Ran = true; });
  TEvent Started(TEventReset::erManual);
  std::string WorkerError;
  std::thread Worker([&] {
    Started.SetEvent();
    try {
      D.Synchronize([&] { Ran = true; });
    } catch (const Exception& E) {
      WorkerError = E.what();
    }
  });
  // The event is set before Synchronize is entered, so it proves only that the worker is running;
  // both orders of Shutdown and Synchronize remain possible.
  Started.WaitFor();
  D.Shutdown();  // whether the worker's call is already waiting or not, it must fail, not hang
  Worker.join();
  EXPECT_NE(WorkerError.find("main-thread dispatcher"), std::string::npos) << WorkerError;
  EXPECT_FALSE(D.Queue(nullptr, [] {}));
  EXPECT_EQ(D.ProcessPending(), 0u);
  EXPECT_FALSE(Ran) << "queued calls are dropped at shutdown";
  EXPECT_TRUE(D.IsShutDown());
  EXPECT_FALSE(D.WaitAndProcess(0xFFFFFFFFu)) << "a shut-down dispatcher does not block";
}

TEST_F(DispatcherTest, InstallingAndRestoringTheDefault) {
  // Kept as a reference so that the later checks compare identity, not just behaviour.
  TMainThreadDispatcher& Default = MainDispatcher();
  {
    TPumpedDispatcher D;
    SetMainDispatcher(&D);
    EXPECT_EQ(&MainDispatcher(), &D);
  }  // a destroyed dispatcher uninstalls itself
  EXPECT_EQ(&MainDispatcher(), &Default);
  TPumpedDispatcher E;
  SetMainDispatcher(&E);
  SetMainDispatcher(nullptr);
  EXPECT_EQ(&MainDispatcher(), &Default);
}

}  // namespace
