#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <memory>
#include <thread>
#include <vector>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/Base.Set.h"
#include "base/Base.Sync.h"
#include "base/Base.Thread.h"

namespace {

enum class TColourTest : uint8_t { ctRed, ctGreen, ctBlue };

TEST(TSet, BitNIsValueN) {
  TSet<TColourTest> S{TColourTest::ctRed, TColourTest::ctBlue};
  EXPECT_EQ(S.Bits(), 0b101u);
  EXPECT_TRUE(S.Contains(TColourTest::ctBlue));
  EXPECT_FALSE(S.Contains(TColourTest::ctGreen));
  EXPECT_EQ((S - TSet<TColourTest>{TColourTest::ctRed}).Bits(), 0b100u);
  EXPECT_TRUE(TSet<TColourTest>{TColourTest::ctRed} <= S);
  EXPECT_EQ(S.Count(), 2);
}

TEST(TCriticalSection, DepthReleaseAndRestore) {
  TCriticalSection CS;
  CS.Lock();
  CS.Lock();
  CS.Lock();
  EXPECT_EQ(CS.Depth(), 3);
  const int Held = CS.ReleaseAll();
  EXPECT_EQ(Held, 3);
  EXPECT_FALSE(CS.HeldByCurrentThread());
  // Another thread can take it now.
  std::atomic<bool> Took{false};
  std::thread T([&] {
    if (CS.TryLock()) {
      Took = true;
      CS.Unlock();
    }
  });
  T.join();
  EXPECT_TRUE(Took);
  CS.RestoreDepth(Held);
  EXPECT_EQ(CS.Depth(), 3);
  CS.Unlock();
  CS.Unlock();
  CS.Unlock();
  EXPECT_EQ(CS.Depth(), 0);
}

// Threads blocked in Lock while the holder works get the lock at its next hand-over, before the
// holder goes on; a holder that took the lock twice, or one nobody waits for, keeps it.
TEST(TCriticalSection, HandOverLetsEveryWaiterInFirst) {
  constexpr int Waiters = 3;
  TCriticalSection CS;
  std::atomic<int> GotIn{0};
  CS.Lock();
  CS.HandOver();
  EXPECT_EQ(CS.Depth(), 1) << "nobody waits: the lock stays held";
  std::vector<std::thread> Threads;
  for (int I = 0; I < Waiters; ++I)
    Threads.emplace_back([&] {
      CS.Lock();
      GotIn.fetch_add(1);
      CS.Unlock();
    });
  while (CS.Waiting() < Waiters) std::this_thread::yield();
  CS.Lock();
  CS.HandOver();
  EXPECT_EQ(GotIn.load(), 0) << "held twice: an outer holder counts on the lock";
  CS.Unlock();
  CS.HandOver();
  EXPECT_EQ(GotIn.load(), Waiters) << "every thread waiting before the hand-over got in";
  EXPECT_EQ(CS.Depth(), 1);
  EXPECT_EQ(CS.Waiting(), 0u);
  CS.Unlock();
  for (std::thread& T : Threads) T.join();
}

TEST(TEvent, AutoResetReleasesOnceManualStays) {
  TEvent Auto(TEventReset::erAuto);
  Auto.SetEvent();
  EXPECT_EQ(Auto.WaitFor(0), TWaitResult::wrSignaled);
  EXPECT_EQ(Auto.WaitFor(0), TWaitResult::wrTimeout);
  TEvent Manual(TEventReset::erManual);
  Manual.SetEvent();
  EXPECT_EQ(Manual.WaitFor(0), TWaitResult::wrSignaled);
  EXPECT_EQ(Manual.WaitFor(0), TWaitResult::wrSignaled);
  Manual.ResetEvent();
  EXPECT_EQ(Manual.WaitFor(5), TWaitResult::wrTimeout);
}

class TCountingThread : public TThread {
 public:
  TCountingThread() : TThread(TThreadStart::tsSuspended) {}
  std::atomic<int> Loops{0};
  TEvent Wake{TEventReset::erAuto};

 protected:
  void Execute() override {
    while (!Terminated()) {
      ++Loops;
      Wake.WaitFor();
    }
    SetReturnValue(7);
  }
  void TerminatedSet() override { Wake.SetEvent(); }
};

TEST(TThread, SuspendedStartTerminateWaitFor) {
  TCountingThread T;
  EXPECT_FALSE(T.Started());
  T.Start();
  T.Terminate();
  EXPECT_EQ(T.WaitFor(), 7);
  EXPECT_TRUE(T.Finished());
  EXPECT_GE(T.Loops.load(), 0);
}

class TThrowingThread : public TThread {
 public:
  TThrowingThread() : TThread(TThreadStart::tsSuspended) {}

 protected:
  void Execute() override { throw std::runtime_error("boom"); }
};

TEST(TThread, ExceptionIsCaughtAndKept) {
  TThrowingThread T;
  T.Start();
  T.WaitFor();
  EXPECT_EQ(T.FatalException(), "boom");
}

// Many threads with nothing to do: each may run and delete itself before Start returns, and
// Start must not touch the object after the thread began (the address sanitizer sees it).
TEST(TThread, FreeOnTerminateDeletesItself) {
  constexpr int Count = 1000;
  TEvent Done(TEventReset::erManual);
  std::atomic<int> Gone{0};
  class TSelfFreeing : public TThread {
   public:
    TSelfFreeing(TEvent& D, std::atomic<int>& G) : TThread(TThreadStart::tsSuspended), FDone(D), FGone(G) {}
    ~TSelfFreeing() override {
      if (++FGone == Count) FDone.SetEvent();
    }

   protected:
    void Execute() override {}

   private:
    TEvent& FDone;
    std::atomic<int>& FGone;
  };
  for (int I = 0; I < Count; ++I) {
    auto* T = new TSelfFreeing(Done, Gone);
    T->FreeOnTerminate = true;
    T->Start();
  }
  EXPECT_EQ(Done.WaitFor(10000), TWaitResult::wrSignaled);
  EXPECT_EQ(Gone.load(), Count);
}

// Where a thread's stack lies, read by the thread itself.
class TStackThread : public TThread {
 public:
  TStackThread() : TThread(TThreadStart::tsSuspended) {}
  char* Low = nullptr;
  std::size_t Size = 0;

 protected:
  void Execute() override {
    pthread_attr_t Attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &Attr), 0);
    void* Addr = nullptr;
    pthread_attr_getstack(&Attr, &Addr, &Size);
    pthread_attr_destroy(&Attr);
    Low = static_cast<char*>(Addr);
  }
};

// The permissions /proc/self/maps shows for the mapping holding Addr ("" when none).
std::string MappingPermissions(const void* Addr) {
  std::ifstream Maps("/proc/self/maps");
  std::string Line;
  const auto A = reinterpret_cast<std::uintptr_t>(Addr);
  while (std::getline(Maps, Line)) {
    std::uintptr_t From = 0, To = 0;
    char Perms[5] = {};
    if (std::sscanf(Line.c_str(), "%lx-%lx %4s", &From, &To, Perms) == 3 && A >= From && A < To) return Perms;
  }
  return "";
}

// Joining hands a thread's stack to the next thread instead of unmapping it (each unmap costs a
// flush on every processor); a stack still in use is never handed out twice, and each has an
// inaccessible guard area below it.
TEST(TThread, AJoinedThreadsStackServesTheNextThreadAndHasAGuardBelowIt) {
  auto First = std::make_unique<TStackThread>();
  auto Running = std::make_unique<TCountingThread>();
  Running->Start();
  First->Start();
  First->WaitFor();
  ASSERT_NE(First->Low, nullptr);
  EXPECT_GE(First->Size, TThread::STACK_SIZE);
  EXPECT_EQ(MappingPermissions(First->Low), "rw-p");
  EXPECT_EQ(MappingPermissions(First->Low - 1), "---p") << "the guard below the stack";

  TStackThread Second, Third;
  Second.Start();
  Third.Start();
  Second.WaitFor();
  Third.WaitFor();
  EXPECT_TRUE(Second.Low == First->Low || Third.Low == First->Low) << "the joined thread's stack was used again";
  EXPECT_NE(Second.Low, Third.Low);
  Running->Terminate();
  Running->WaitFor();
}

TEST(ReserveSleeperSlots, GrowsTheProcessTableToTwoSlotsPerThreadAndNeverShrinksIt) {
  // Threads asleep on their own events, as ping threads sleep between passes.
  constexpr int Sleepers = 40;
  std::vector<std::unique_ptr<TEvent>> Events;
  std::vector<std::thread> Threads;
  for (int I = 0; I < Sleepers; ++I) {
    Events.push_back(std::make_unique<TEvent>(TEventReset::erManual));
    Threads.emplace_back([&Event = *Events.back()] { Event.WaitFor(TEvent::INFINITE); });
  }
  ReserveSleeperSlots(1);
  if (SleeperSlots() == 0) {
    for (auto& Event : Events) Event->SetEvent();
    for (auto& Thread : Threads) Thread.join();
    GTEST_SKIP() << "this kernel keeps no table of sleepers per process";
  }
  const std::size_t Before = SleeperSlots();
  const struct {
    std::size_t Threads;
    std::size_t Slots;  // 0: as before the row
    const char* Why;
  } Rows[] = {
      {Before / 4, 0, "room for them already"},
      {10000, 32768, "two slots per thread, rounded up to a power of two"},
      {100, 0, "never shrinks"},
      {1000000, 65536, "at most 65,536"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    const std::size_t Was = SleeperSlots();
    ReserveSleeperSlots(Row.Threads);
    EXPECT_EQ(SleeperSlots(), Row.Slots == 0 ? Was : Row.Slots);
  }
  // The sleepers are still woken, one by one.
  for (auto& Event : Events) Event->SetEvent();
  for (auto& Thread : Threads) Thread.join();
}

}  // namespace
