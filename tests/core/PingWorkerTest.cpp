// The ping provider, the host ping thread and the host manager's monitoring threads. Echoes go
// through the scripted sender (PingFakes.h) except in the tests named Real*, which ping only
// loopback addresses and skip when ICMP datagram sockets are not allowed here.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Common.Thread.h"
#include "core/Core.PingProvider.h"
#include "core/Core.PingWorker.h"
#include "HostsDbFixture.h"
#include "PingFakes.h"

namespace {

using hwtest::TFakeAddresses;
using hwtest::TFakeEchoes;
using hwtest::TFakeNetScope;

// Finds out by opening a socket of the family and closing it again; nothing is sent. Whatever the
// reason for a failure, the answer is false and the caller skips its test.
bool IcmpSocketsAllowed(TAddrType AddrType) {
  const int Fd = socket(ADDRFAMILY(AddrType), SOCK_DGRAM,
                        AddrType == TAddrType::atIPv6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP});
  if (Fd < 0) return false;
  close(Fd);
  return true;
}

// Polls Done under the host lock until it holds or the wait limit passes.
bool WaitForHosts(const std::function<bool()>& Done) {
  // Call this without holding the host lock. A thread can hold that lock more than once, so an
  // outer hold would last through the sleeps below and keep the ping threads from handing over
  // results.
  const auto Deadline = std::chrono::steady_clock::now() + hwtest::PING_WAIT_LIMIT;
  for (;;) {
    {
      THostLockGuard Lock(HostManager());
      if (Done()) return true;
    }
    // Checked after Done, so the condition is tested at least once, and once more after the last
    // sleep.
    if (std::chrono::steady_clock::now() >= Deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Gives a reference to the manager's own host, so edits through it are seen by the ping threads.
// While threads run, hold the host lock for as long as the reference is used.
THost& HostById(int32_t Id) {
  THost* Host = HostManager().FindById(Id);
  EXPECT_NE(Host, nullptr) << Id;
  return *Host;
}

// --- TPingProvider ---------------------------------------------------------------------------

TEST(TPingProvider, ResolvesLiteralsAsTypedAndNamesIPv4First) {
  auto Table = std::make_shared<TFakeAddresses>();
  Table->V4["both.test"] = {"127.0.0.5", "127.0.0.6"};
  Table->V6["both.test"] = {"::1"};
  Table->V6["six.test"] = {"::1"};
  // Only the resolver is replaced: ResolveHost is tested here without any echo being sent.
  TFakeNetScope Scope(nullptr, Table);
  struct TRow {
    const char* Host;
    bool Found;
    const char* Address;
    const char* Asked;  // lookups made, joined by spaces
    const char* Why;
  } Rows[] = {
      {"127.0.0.1", true, "127.0.0.1", "", "an IPv4 literal is never looked up"},
      {"::1", true, "::1", "", "an IPv6 literal is never looked up"},
      {"fe80::1%1", true, "fe80::1%", "", "an IPv6 literal with a zone is used as typed"},
      {"both.test", true, "127.0.0.5", "both.test/4", "a name with both families: its first IPv4 address"},
      {"six.test", true, "::1", "six.test/4 six.test/6", "a name with IPv6 only: its first IPv6 address"},
      {"none.test", false, "", "none.test/4 none.test/6", "a name without addresses"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    {
      // The record is emptied for each row, so the comparison below sees this row's lookups alone.
      std::lock_guard<std::mutex> G(Table->M);
      Table->Asked.clear();
    }
    TPingProvider Provider;
    TIPAddr Addr;
    EXPECT_EQ(Provider.ResolveHost(Row.Host, Addr), Row.Found);
    if (Row.Found) {
      // rfind from position 0 gives 0 only if the text starts with the expected address. The zone
      // row needs this: it expects "fe80::1%" and leaves open how the zone after the percent sign
      // is written.
      EXPECT_EQ(Addr.GetAsString().rfind(Row.Address, 0), 0u) << Addr.GetAsString();
    }
    std::string Asked;
    // Joined in the order of asking, so the comparison also proves that IPv4 is tried before IPv6:
    // "six.test/4 six.test/6".
    for (const std::string& A : Table->Asked) Asked += (Asked.empty() ? "" : " ") + A;
    EXPECT_EQ(Asked, Row.Asked);
  }
}

TEST(TPingProvider, ResultsOfEchoesAndTheirFailures) {
  auto Echoes = std::make_shared<TFakeEchoes>();
  TFakeNetScope Scope(Echoes, std::make_shared<TFakeAddresses>());
  // A failed ping has latency -1 and TTL 0 whichever way it failed; only the text tells the
  // reasons apart. The 3 and 64 of the first row are the fake sender's default values.
  struct TRow {
    const char* Host;
    bool Reply, Raise;
    TPingProviderResult Expected;
    const char* Why;
  } Rows[] = {
      {"127.0.0.1", true, false, {true, 3, 64, ""}, "a reply"},
      {"127.0.0.1", false, false, {false, -1, 0, "Request timed out"}, "no reply"},
      {"127.0.0.1", true, true, {false, -1, 0, "echo refused by the test"}, "the echo raised"},
      {"nowhere.test", true, false, {false, -1, 0, "Could not resolve hostname"}, "no address"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    {
      std::lock_guard<std::mutex> G(Echoes->M);
      Echoes->Reply = Row.Reply;
      Echoes->Raise = Row.Raise;
    }
    // A new provider for each row, so nothing kept from an earlier ping can affect the next one.
    TPingProvider Provider;
    const TPingProviderResult R = Provider.PingHost(Row.Host, 500);
    EXPECT_EQ(R.Success, Row.Expected.Success);
    EXPECT_EQ(R.Latency, Row.Expected.Latency);
    EXPECT_EQ(R.TTL, Row.Expected.TTL);
    EXPECT_EQ(R.ErrorText, Row.Expected.ErrorText);
  }
  // Calls is not cleared between the rows, so the first three, which ping the literal address, add
  // up to 3.
  EXPECT_EQ(Echoes->Count("127.0.0.1"), 3u) << "an unresolved name sends nothing";
}

TEST(TPingProvider, RealEchoesToLoopbackGiveLatencyAndTTL) {
  for (const char* Host : {"127.0.0.1", "::1", "127.0.0.7", "localhost"}) {
    SCOPED_TRACE(Host);
    TIPAddr Addr;
    TPingProvider Provider;
    ASSERT_TRUE(Provider.ResolveHost(Host, Addr));
    // The family is known only after resolving, since "localhost" could give either one. The skip
    // leaves the whole test, so the hosts after this one are not tried.
    if (!IcmpSocketsAllowed(Addr.AddrType)) GTEST_SKIP() << "ICMP datagram sockets are not allowed here";
    const TPingProviderResult R = Provider.PingHost(Host, 2000);
    EXPECT_TRUE(R.Success) << R.ErrorText;
    // Zero is a valid latency, as a loopback reply can take less than a millisecond; only a
    // negative value means failure.
    EXPECT_GE(R.Latency, 0);
    EXPECT_GT(R.TTL, 0);
    EXPECT_EQ(R.ErrorText, "");
  }
}

// --- TWaitableThread -------------------------------------------------------------------------

class TSleeper : public TWaitableThread {
 public:
  // The thread must end here, while the members of this class still exist. If only a base
  // destructor waited, ProtectedExecute could still be using Rounds and Raise after they were
  // gone.
  ~TSleeper() override { TerminateAndWait(); }
  std::atomic<int> Rounds{0};
  // A plain bool, so it has to be set before Start; the thread reads it without a lock.
  bool Raise = false;

 protected:
  void ProtectedExecute() override {
    while (!Terminated()) {
      ++Rounds;
      if (Raise) throw std::runtime_error("work failed");
      // With no time limit, only a wake-up gets the thread out of here, so the test would hang if
      // Terminate set its flag without signalling the event.
      WakeEvent.WaitFor(TEvent::INFINITE);
    }
  }
};

TEST(TWaitableThread, TerminateWakesTheSleeperAndAnErrorEndsItWithItsText) {
  for (bool Raise : {false, true}) {
    SCOPED_TRACE(Raise ? "raising" : "sleeping");
    TSleeper Thread;
    Thread.Raise = Raise;
    Thread.Start();
    // A failing one ends by itself, in its first round.
    if (!Raise) Thread.Terminate();
    // Terminate may come before the first round or during the sleep, and the thread has to end in
    // both cases. Only after this wait are Finished and the error text settled.
    Thread.WaitFor();
    EXPECT_TRUE(Thread.Finished());
    EXPECT_EQ(Thread.FatalException(), Raise ? "work failed" : "") << "the owner collects the reason";
  }
  TSleeper Never;  // never started: destroying it waits for nothing
}

// --- The ping thread through the host manager ---------------------------------------------------

class PingWorkerTest : public THostsDbTest {
 protected:
  void SetUp() override {
    THostsDbTest::SetUp();
    // A short interval makes the passes follow each other quickly. Tests that depend on a certain
    // interval set their own.
    Settings().SetInteger("PING_INTERVAL", 50);
  }
  void TearDown() override {
    // The observer goes first, because it can refer to local variables of a test body that has
    // already returned. The threads are stopped next, so that none is still working with the hosts
    // while the base fixture cleans up.
    HostManager().SetThreadStartObserver(nullptr);
    HostManager().StopPinging();
    THostsDbTest::TearDown();
  }
  // Tests keep the id and not the pointer, since a host can be removed; looking up its id then
  // gives null.
  static int32_t AddHost(const std::string& Address) { return HostManager().Add(Address, "")->Id; }
  // Call it under the host lock while threads run, as WaitForHosts does for its condition.
  static bool HasResults(int32_t Id, int32_t Count) { return HostById(Id).GetResultCount() >= Count; }
};

TEST_F(PingWorkerTest, RealEchoesReachTheHostsResults) {
  const char* Addresses[] = {"127.0.0.1", "::1", "127.0.0.2", "127.3.4.5", "localhost"};
  // Both families are needed, because the list contains "::1" beside the IPv4 addresses.
  if (!IcmpSocketsAllowed(TAddrType::atIPv4) || !IcmpSocketsAllowed(TAddrType::atIPv6))
    GTEST_SKIP() << "ICMP datagram sockets are not allowed here (net.ipv4.ping_group_range)";
  std::vector<int32_t> Ids;
  for (const char* A : Addresses) Ids.push_back(AddHost(A));
  HostManager().StartPinging();
  // Two results for each host show that its thread goes on after the first pass.
  ASSERT_TRUE(WaitForHosts([&] {
    for (int32_t Id : Ids)
      if (!HasResults(Id, 2)) return false;
    return true;
  }));
  // Stopped before the checks, so the results and states can no longer change between them.
  HostManager().StopPinging();
  THostLockGuard Lock(HostManager());
  for (size_t I = 0; I < Ids.size(); ++I) {
    SCOPED_TRACE(Addresses[I]);
    const THost& Host = HostById(Ids[I]);
    const TPingResult R = Host.GetResult(Host.GetResultCount() - 1);
    EXPECT_TRUE(R.Success);
    EXPECT_GE(R.Latency, 0);
    EXPECT_GT(R.TTL, 0);
    EXPECT_EQ(Host.Status, THostStatus::hsOnline);
    EXPECT_FALSE(Host.ResolveFailed);
    EXPECT_FALSE(Host.ResolvedAddress.empty());
  }
  EXPECT_EQ(HostById(Ids[4]).ResolvedAddress, "127.0.0.1") << "localhost resolves to IPv4 first";
}

TEST_F(PingWorkerTest, NameIsResolvedOnceAndPingedByAddress) {
  auto Echoes = std::make_shared<TFakeEchoes>();
  auto Table = std::make_shared<TFakeAddresses>();
  Table->V6["six.test"] = {"::1"};
  TFakeNetScope Scope(Echoes, Table);
  const int32_t Id = AddHost("six.test");
  HostManager().StartPinging();
  // The fake records an echo when it is sent, before the host has its result. That is why the
  // results are awaited separately in the next step.
  ASSERT_TRUE(Echoes->WaitCount("::1", 4));
  ASSERT_TRUE(WaitForHosts([&] { return HasResults(Id, 4); }));
  // At least four passes have finished by now, so a lookup at each pass would have given a count
  // of four or more.
  EXPECT_EQ(Table->Count("six.test/6"), 1u) << "resolved once, then pinged by its address";
  {
    THostLockGuard Lock(HostManager());
    EXPECT_EQ(HostById(Id).ResolvedAddress, "::1");
    EXPECT_NE(HostById(Id).ResolvedAt, 0);
    // The user changes the address: the next pass resolves the new one.
    HostById(Id).Address = "four.test";
    // Name and resolved address change under one hold of the host lock, so no pass can see the new
    // name together with the old address.
    HostById(Id).ResolvedAddress.clear();
    // The table gets the new name before the host lock is released, so the first lookup of
    // "four.test" already finds it and the count of 1 below holds.
    std::lock_guard<std::mutex> G(Table->M);
    Table->V4["four.test"] = {"127.0.0.9"};
  }
  ASSERT_TRUE(Echoes->WaitCount("127.0.0.9", 2));
  EXPECT_EQ(Table->Count("four.test/4"), 1u);
  THostLockGuard Lock(HostManager());
  EXPECT_EQ(HostById(Id).ResolvedAddress, "127.0.0.9");
}

TEST_F(PingWorkerTest, UnresolvedNameGivesFailedSamplesUntilItResolves) {
  auto Echoes = std::make_shared<TFakeEchoes>();
  auto Table = std::make_shared<TFakeAddresses>();
  TFakeNetScope Scope(Echoes, Table);
  const int32_t Id = AddHost("late.test");
  HostManager().StartPinging();
  // A failed lookup still stores a sample at each pass, so the results grow although no echo is
  // sent.
  ASSERT_TRUE(WaitForHosts([&] { return HasResults(Id, 3); }));
  {
    THostLockGuard Lock(HostManager());
    const THost& Host = HostById(Id);
    EXPECT_TRUE(Host.ResolveFailed);
    EXPECT_TRUE(Host.ResolvedAddress.empty());
    for (int32_t I = 0; I < Host.GetResultCount(); ++I) {
      EXPECT_FALSE(Host.GetResult(I).Success);
      EXPECT_EQ(Host.GetResult(I).Latency, -1);
    }
    // All samples failed, so the loss is the full 100 percent and the host counts as offline, just
    // as if its echoes had gone unanswered.
    EXPECT_EQ(Host.PacketLoss, 100.0);
    EXPECT_EQ(Host.Status, THostStatus::hsOffline);
    std::lock_guard<std::mutex> G(Table->M);
    Table->V4["late.test"] = {"127.0.0.4"};
  }
  EXPECT_TRUE(Echoes->CallsCopy().empty()) << "nothing is sent to an unresolved host";
  ASSERT_TRUE(Echoes->WaitCount("127.0.0.4", 1));
  // Seeing the echo is not enough, as the pass that sent it may not have stored the new state yet.
  ASSERT_TRUE(WaitForHosts([&] { return !HostById(Id).ResolveFailed; }));
  THostLockGuard Lock(HostManager());
  EXPECT_EQ(HostById(Id).ResolvedAddress, "127.0.0.4");
}

TEST_F(PingWorkerTest, EchoTimeOutNeverExceedsTheInterval) {
  auto Echoes = std::make_shared<TFakeEchoes>();
  TFakeNetScope Scope(Echoes, nullptr);
  // The smaller value wins: an interval of 500 with a time-out of 2000 sends echoes with 500,
  // while 1000 with 300 keeps 300. The last row covers equal values.
  struct TRow {
    int32_t Interval, Timeout;
    uint32_t Expected;
  } Rows[] = {{500, 2000, 500}, {1000, 300, 300}, {60, 60, 60}};
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Interval);
    {
      std::lock_guard<std::mutex> G(Echoes->M);
      Echoes->Calls.clear();
    }
    Settings().SetInteger("PING_INTERVAL", Row.Interval);
    Settings().SetInteger("TIMEOUT", Row.Timeout);
    const std::string Address = "127.0.1." + std::to_string(Row.Interval % 250);
    const int32_t Id = AddHost(Address);
    HostManager().StartPinging();
    ASSERT_TRUE(Echoes->WaitCount(Address, 1));
    // The thread is stopped and the host removed before the next row, which may add the same
    // address with other settings.
    HostManager().StopPinging();
    HostManager().RemoveById(Id);
    // Looks at all echoes sent to the address, not just the one awaited above, so a later pass
    // with a wrong time-out is caught too.
    for (const hwtest::TEchoCall& Call : Echoes->CallsCopy())
      if (Call.Address == Address) {
        EXPECT_EQ(Call.Timeout, Row.Expected);
      }
  }
}

TEST_F(PingWorkerTest, EngineSettingsAreReadOncePerChangeOnEachThread) {
  TSettingsManager& Store = Settings();
  Store.SetInteger("THRESHOLD_GOOD", 40);
  // Taken after the setting is written, so lookups made by the write itself are not counted.
  const uint64_t First = Store.LookupCount();
  EXPECT_EQ(EngineSettings().ThresholdGood, 40);
  // The cost of one read is measured and not written as a number, so the test stays valid when
  // EngineSettings reads more or fewer keys.
  const uint64_t PerRead = Store.LookupCount() - First;
  EXPECT_GT(PerRead, 0u) << "a thread's first call reads the store";
  for (int I = 0; I < 10; ++I) EXPECT_EQ(EngineSettings().ThresholdGood, 40);
  EXPECT_EQ(Store.LookupCount() - First, PerRead) << "unchanged: the thread's copy serves";
  Store.SetInteger("THRESHOLD_GOOD", 45);
  EXPECT_EQ(EngineSettings().ThresholdGood, 45);
  // The total since First: one full read at the start and one after the change, with nothing added
  // by the ten calls between them.
  EXPECT_EQ(Store.LookupCount() - First, 2 * PerRead) << "changed: read once more";
}

TEST_F(PingWorkerTest, RunningThreadsReadSettingsOncePerChangeAndTakeEveryChange) {
  auto Echoes = std::make_shared<TFakeEchoes>();  // replies in 3 ms
  TFakeNetScope Scope(Echoes, nullptr);
  TSettingsManager& Store = Settings();
  Store.SetInteger("PING_INTERVAL", 20);
  Store.SetInteger("TIMEOUT", 15);
  constexpr int HostCount = 4;
  std::vector<int32_t> Ids;
  std::vector<std::string> Addresses;
  for (int I = 0; I < HostCount; ++I) {
    Addresses.push_back("127.0.5." + std::to_string(I + 1));
    Ids.push_back(AddHost(Addresses.back()));
  }
  // Echoes to each host with the given time-out.
  auto CountWithTimeout = [&](const std::string& Address, uint32_t Timeout) {
    size_t N = 0;
    // Each comparison adds 0 or 1. CallsCopy takes the echo lock only for the copying, so the ping
    // threads are not held up during the count.
    for (const hwtest::TEchoCall& Call : Echoes->CallsCopy()) N += Call.Address == Address && Call.Timeout == Timeout;
    return N;
  };
  // Asks for the echoes of each address separately. A total would not do, as one fast thread could
  // reach it while another had not yet taken the new setting.
  auto EveryHostHas = [&](uint32_t Timeout, size_t Echoes) {
    const auto Deadline = std::chrono::steady_clock::now() + hwtest::PING_WAIT_LIMIT;
    for (;;) {
      bool All = true;
      for (const std::string& A : Addresses) All = All && CountWithTimeout(A, Timeout) >= Echoes;
      if (All) return true;
      if (std::chrono::steady_clock::now() >= Deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  // The steps build on each other, as a changed setting stays for the later ones. In the last step
  // the time-out is still 500 and the interval becomes 150, so echoes get 150. In the third the
  // time-out remains 7, and the 3 ms replies exceed the new good limit of 1, which makes the hosts
  // degraded.
  struct TStep {
    const char* Key;
    int32_t Value;
    uint32_t Timeout;              // the echoes' time-out after the change
    THostStatus Status;            // every host's status after the change
    const char* Why;
  } Steps[] = {
      {nullptr, 0, 15, THostStatus::hsOnline, "at start"},
      {"TIMEOUT", 7, 7, THostStatus::hsOnline, "a new time-out"},
      {"THRESHOLD_GOOD", 1, 7, THostStatus::hsDegraded, "a good limit below the 3 ms replies"},
      {"TIMEOUT", 500, 100, THostStatus::hsDegraded, "a time-out above the interval (20 ms, taken as 100) is lowered"},
      {"PING_INTERVAL", 150, 150, THostStatus::hsDegraded, "an interval below the time-out lowers it"},
  };
  // Read before the start, so the first read of each thread counts towards the first step.
  uint64_t Lookups = Store.LookupCount();
  HostManager().StartPinging();
  for (const TStep& Step : Steps) {
    SCOPED_TRACE(Step.Why);
    if (Step.Key != nullptr) Store.SetInteger(Step.Key, Step.Value);
    // Several passes of every thread after the change.
    ASSERT_TRUE(EveryHostHas(Step.Timeout, 1));
    // A step that leaves the time-out as it was passes the wait above at once, on old echoes.
    // Waiting for 6 * 4 = 24 further echoes makes sure that the threads have run on after the
    // change.
    const size_t Seen = Echoes->CallsCopy().size();
    ASSERT_TRUE(WaitForHosts([&] { return Echoes->CallsCopy().size() >= Seen + 6 * HostCount; }));
    // An echo is recorded before its result is stored, so the status may follow a little later
    // than the echoes counted above.
    ASSERT_TRUE(WaitForHosts([&] {
      for (int32_t Id : Ids)
        if (HostById(Id).Status != Step.Status) return false;
      return true;
    }));
    // Each thread read the store once for the change (its first pass, or the first after the
    // change), not at every pass; reading it at every pass would take 3 lookups per pass.
    const uint64_t Now = Store.LookupCount();
    // The limit is 5 * 4 = 20 lookups. One read of 3 lookups by each of the 4 threads takes 12,
    // whereas reading at each of the 24 or more passes would take at least 72.
    EXPECT_LE(Now - Lookups, 5u * HostCount) << "lookups since the change";
    Lookups = Now;
  }
}

TEST_F(PingWorkerTest, PausedDisabledOrRemovedHostEndsItsThread) {
  auto Echoes = std::make_shared<TFakeEchoes>();
  TFakeNetScope Scope(Echoes, nullptr);
  enum class TChange { Pause, Disable, Remove };
  for (TChange Change : {TChange::Pause, TChange::Disable, TChange::Remove}) {
    SCOPED_TRACE(static_cast<int>(Change));
    const int32_t Id = AddHost("127.0.2.1");
    HostManager().StartPinging();
    ASSERT_TRUE(Echoes->WaitCount("127.0.2.1", 1));
    if (Change == TChange::Remove) {
      HostManager().RemoveById(Id);
      // RemoveById takes the thread out of the table together with the host, so nothing is left to
      // collect afterwards.
      EXPECT_FALSE(HostManager().HasHostThread(Id));
      EXPECT_EQ(HostManager().FindById(Id), nullptr);
    } else {
      {
        // The right-hand side is true only for Pause. So Pause sets Paused to true, and Disable
        // sets Enabled to false.
        THostLockGuard Lock(HostManager());
        (Change == TChange::Pause ? HostById(Id).Paused : HostById(Id).Enabled) = Change == TChange::Pause;
      }
      // The thread ends by itself at its next pass and stays in the table until collected.
      EXPECT_TRUE(HostManager().HasHostThread(Id));
      THostLockGuard Lock(HostManager());
      // Works whether the thread has already ended by itself or is still on its way out, and may
      // be called with the host lock held.
      HostManager().StopHostThread(Id);
      EXPECT_FALSE(HostManager().HasHostThread(Id));
    }
    HostManager().StopPinging();
    if (Change != TChange::Remove) HostManager().RemoveById(Id);
    std::lock_guard<std::mutex> G(Echoes->M);
    // The next round uses the same address, and an echo left from this one would satisfy its
    // WaitCount before the new thread had sent anything.
    Echoes->Calls.clear();
  }
}

// Runs Body on a helper thread and waits for it at most the wait limit; a body that hangs
// fails the test and ends the process, since a deadlocked thread cannot be recovered.
void RunBounded(const char* What, const std::function<void()>& Body) {
  // An exception thrown by Body is kept in the future and thrown again by Done.get() on the test
  // thread; in a plain std::thread it would end the process.
  std::packaged_task<void()> Task(Body);
  std::future<void> Done = Task.get_future();
  std::thread Worker(std::move(Task));
  if (Done.wait_for(hwtest::PING_WAIT_LIMIT) != std::future_status::ready) {
    ADD_FAILURE() << What << " did not return: deadlock";
    std::fprintf(stderr, "%s deadlocked\n", What);
    // Returning is not possible: Worker is still joinable, and Body refers to variables of the
    // caller. _Exit also leaves out the destructors of static objects, which might wait for the
    // stuck thread.
    std::_Exit(1);
  }
  Worker.join();
  Done.get();
}

TEST_F(PingWorkerTest, StoppingAThreadWithTheHostLockHeldTwiceDoesNotDeadlock) {
  auto Echoes = std::make_shared<TFakeEchoes>();
  TFakeNetScope Scope(Echoes, nullptr);
  THostManager& M = HostManager();
  for (bool Remove : {false, true}) {
    SCOPED_TRACE(Remove ? "RemoveById" : "StopHostThread");
    const int32_t Id = AddHost("127.0.3.1");
    const int32_t Other = AddHost("127.0.3.2");
    // Closed before the start, so the very first echo to this address is held.
    Echoes->SetGate("127.0.3.1");
    M.StartPinging();
    // The thread is inside its echo; once released it needs the host lock to hand over the
    // result, while the stopping thread holds that lock twice.
    ASSERT_TRUE(Echoes->WaitCount("127.0.3.1", 1));
    RunBounded("stopping the host's thread", [&] {
      // This hold and the guard below make a depth of two, both on the helper thread. The stop has
      // to give up both while it waits, since releasing just one would still shut the ping thread
      // out.
      M.Lock();
      {
        THostLockGuard Inner(M);
        // Opened only after the lock is held, so the ping thread cannot hand over its result
        // before the stop begins.
        Echoes->Release();
        if (Remove)
          M.RemoveById(Id);
        else
          M.StopHostThread(Id);
        // The depth is restored, and lookups after the wait see the current list.
        M.FindById(Other)->DisplayName = "edited after the wait";
      }
      // Matches the first Lock, and is correct only if the stop has put back the full depth after
      // its wait.
      M.Unlock();
    });
    EXPECT_FALSE(M.HasHostThread(Id));
    EXPECT_TRUE(M.HasHostThread(Other));
    EXPECT_EQ(M.FindById(Id) == nullptr, Remove);
    if (Remove) {
      // Removing a host has to delete its database row too, not just its entry in the list.
      EXPECT_EQ(CountRows("SELECT COUNT(*) FROM HOST WHERE ID = " + std::to_string(Id)), 0);
    }
    EXPECT_EQ(M.FindById(Other)->DisplayName, "edited after the wait");
    // Ends the other host's thread as well. Both hosts are then removed, because the second round
    // adds the same addresses again.
    M.StopPinging();
    if (!Remove) M.RemoveById(Id);
    M.RemoveById(Other);
  }
}

TEST_F(PingWorkerTest, StartTwiceStopWithoutStartAndAddWhilePinging) {
  auto Echoes = std::make_shared<TFakeEchoes>();
  TFakeNetScope Scope(Echoes, nullptr);
  THostManager& M = HostManager();
  M.StopPinging();  // without a start: nothing
  EXPECT_FALSE(M.GetPinging());
  const int32_t A = AddHost("127.0.4.1");
  const int32_t Paused = AddHost("127.0.4.2");
  {
    THostLockGuard Lock(M);
    HostById(Paused).Paused = true;
  }
  M.StartPinging();
  M.StartPinging();
  // One thread for two hosts and two starts: the paused host gets none, and the second start adds
  // none for the other.
  EXPECT_EQ(M.GetThreadCount(), 1);
  EXPECT_TRUE(M.HasHostThread(A));
  const int32_t Added = AddHost("127.0.4.3");
  EXPECT_TRUE(M.HasHostThread(Added)) << "a host added while pinging starts pinging";
  ASSERT_TRUE(Echoes->WaitCount("127.0.4.3", 1));
  {
    // Resuming a paused host starts its thread; a second start keeps the one thread.
    THostLockGuard Lock(M);
    HostById(Paused).Paused = false;
    M.StartHostThread(HostById(Paused));
    M.StartHostThread(HostById(Paused));
  }
  // The three are the first host, the one added while pinging and the resumed one, which was
  // started twice but has a single thread.
  EXPECT_EQ(M.GetThreadCount(), 3);
  ASSERT_TRUE(Echoes->WaitCount("127.0.4.2", 1));
  M.StopPinging();
  EXPECT_EQ(M.GetThreadCount(), 0);
  EXPECT_FALSE(M.GetPinging());
}

TEST_F(PingWorkerTest, ManyHostThreadsStartAndStopRepeatedly) {
  auto Echoes = std::make_shared<TFakeEchoes>();
  TFakeNetScope Scope(Echoes, nullptr);
  THostManager& M = HostManager();
  constexpr int HostCount = 500;
  std::vector<int32_t> Ids;
  for (int I = 0; I < HostCount; ++I)
    Ids.push_back(AddHost("127.1." + std::to_string(I / 250) + "." + std::to_string(I % 250 + 1)));
  for (int Round = 0; Round < 3; ++Round) {
    SCOPED_TRACE(Round);
    M.StartPinging();
    // The last round checks this after a hundred threads were stopped singly. Such a stop does not
    // pause the host, so the next start gives all 500 a thread again.
    EXPECT_EQ(M.GetThreadCount(), HostCount);
    ASSERT_TRUE(WaitForHosts([&] {
      for (int32_t Id : Ids)
        if (!HasResults(Id, Round + 1)) return false;
      return true;
    }));
    if (Round == 1) {
      // Stop some one by one under the lock, as pausing from the menu does.
      THostLockGuard Lock(M);
      // Each fifth host loses its thread, 100 of 500, which leaves 400. The full stop below then
      // has to cope with a table that has gaps.
      for (int I = 0; I < HostCount; I += 5) M.StopHostThread(Ids[static_cast<size_t>(I)]);
      EXPECT_EQ(M.GetThreadCount(), HostCount - HostCount / 5);
    }
    M.StopPinging();
    EXPECT_EQ(M.GetThreadCount(), 0);
  }
}

TEST_F(PingWorkerTest, WithAStartObserverResumedAndAddedHostsStartFromTheLoop) {
  auto Echoes = std::make_shared<TFakeEchoes>();
  TFakeNetScope Scope(Echoes, nullptr);
  THostManager& M = HostManager();
  constexpr int HostCount = 300;
  TIntegerList Ids;
  for (int I = 0; I < HostCount; ++I)
    Ids.push_back(AddHost("127.2." + std::to_string(I / 250) + "." + std::to_string(I % 250 + 1)));
  M.StartPinging();
  M.SetHostsPaused(Ids, true);
  // Pausing takes the threads out of the table before it returns, so the counts below start from
  // zero.
  ASSERT_EQ(M.GetThreadCount(), 0);
  int Told = 0;
  // With an observer set, resumed and added hosts are queued and the observer is told; the threads
  // start only when StartMoreThreads is called.
  M.SetThreadStartObserver([&] { ++Told; });
  // A resume of thousands must not start them all before it returns: the loop starts them.
  EXPECT_EQ(M.SetHostsPaused(Ids, false), HostCount);
  EXPECT_EQ(M.GetThreadCount(), 0);
  // Told once for the whole resume and not once for each of the 300 hosts.
  EXPECT_EQ(Told, 1);
  // Paused again, or removed, before its turn: no thread for it.
  const int32_t PausedAgain = Ids[HostCount - 1];
  const int32_t Removed = Ids[HostCount - 2];
  // Both hosts are still queued here. Their change has to win over the earlier resume, as the
  // checks after the loop show.
  M.SetHostsPaused({PausedAgain}, true);
  M.RemoveHosts({Removed});
  // Imported while the queue waits: joins it.
  ASSERT_EQ(M.AddHosts({{"127.2.9.9", "", {}}}), 1);
  const int32_t Added = M.FindByAddress("127.2.9.9")->Id;
  // The import tells the observer a second time, although hosts are still queued. The pause and
  // the removal before it start nothing and do not tell it.
  EXPECT_EQ(Told, 2);
  EXPECT_FALSE(M.HasHostThread(Added));
  M.SetHostsPaused(TIntegerList(Ids.begin(), Ids.begin() + 10), false);  // already resumed: nothing queued
  // Counts the calls that return true; the first false means that the queue is empty and ends the
  // loop.
  int Calls = 0;
  while (M.StartMoreThreads()) ++Calls;
  EXPECT_GT(Calls, 1) << "the threads start in several batches";
  // 300 hosts, less the one paused again and the one removed, plus the imported one: 299. Queuing
  // the first ten twice would not add threads either.
  EXPECT_EQ(M.GetThreadCount(), HostCount - 2 + 1);
  EXPECT_FALSE(M.HasHostThread(PausedAgain));
  EXPECT_FALSE(M.HasHostThread(Removed));
  EXPECT_TRUE(M.HasHostThread(Added));
  ASSERT_TRUE(Echoes->WaitCount("127.2.9.9", 1));
  M.SetThreadStartObserver(nullptr);
  M.SetHostsPaused({PausedAgain}, false);
  EXPECT_TRUE(M.HasHostThread(PausedAgain)) << "without an observer, a resume starts at once";
}

// Pausing or removing thousands of hosts wakes their ping threads without the host lock: a
// wake-up is a system call, and while the lock is held the window's refresh and every other ping
// thread would wait for all of them. The threads leave the table at once and have ended when the
// change is finished; a single stop wakes its thread after releasing the lock too.
TEST_F(PingWorkerTest, StoppedThreadsAreWokenWithoutTheHostLock) {
  auto Echoes = std::make_shared<TFakeEchoes>();
  TFakeNetScope Scope(Echoes, nullptr);
  THostManager& M = HostManager();
  constexpr int HostCount = 120;
  TIntegerList Ids;
  for (int I = 0; I < HostCount; ++I)
    Ids.push_back(AddHost("127.5." + std::to_string(I / 250) + "." + std::to_string(I % 250 + 1)));
  // Of the 120 hosts, 0 to 49 are paused, 50 to 99 are removed and 100 is stopped alone. The last
  // 19 keep their threads and must not be woken by any of the rows.
  const TIntegerList Paused(Ids.begin(), Ids.begin() + 50), Removed(Ids.begin() + 50, Ids.begin() + 100);
  const int32_t Stopped = Ids[100];
  // Protects the list and the counter, so the observer may run on whichever thread does the
  // waking.
  std::mutex Guard;
  TIntegerList Woken;
  int WokenUnderLock = 0;
  M.SetThreadWakeObserver([&](int32_t Id) {
    // Asked inside the observer, at the moment of the wake-up; looking at the lock after the
    // change had finished would prove nothing.
    const bool Held = M.HoldsHostLock();
    std::lock_guard<std::mutex> G(Guard);
    Woken.push_back(Id);
    WokenUnderLock += Held ? 1 : 0;
  });
  M.StartPinging();
  ASSERT_EQ(M.GetThreadCount(), HostCount);
  // Prepare changes the hosts and takes their threads out of the table, and Finish completes the
  // change. The third row does all its work in StopHostThread and returns an empty batch, so its
  // Finish has nothing left to do.
  const struct {
    const char* Why;
    TIntegerList Hosts;
    std::function<THostBatch()> Prepare;
  } Rows[] = {
      {"pause", Paused, [&] { return M.PrepareSetHostsPaused(Paused, true); }},
      {"remove", Removed, [&] { return M.PrepareRemoveHosts(Removed); }},
      {"stop one under a lock held twice", {Stopped}, [&] {
         THostLockGuard Outer(M);
         THostLockGuard Inner(M);
         M.StopHostThread(Stopped);
         return THostBatch();
       }},
  };
  int Left = HostCount;
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    {
      std::lock_guard<std::mutex> G(Guard);
      Woken.clear();
      WokenUnderLock = 0;
    }
    THostBatch Batch = Row.Prepare();
    // The expected count goes from 120 to 70, then to 20 and to 19, and is checked before Finish
    // is called.
    Left -= static_cast<int>(Row.Hosts.size());
    EXPECT_EQ(M.GetThreadCount(), Left) << "the threads left the table at once";
    Batch.Finish();
    std::lock_guard<std::mutex> G(Guard);
    // The order of the wake-ups is free, so a sorted copy is compared. The hosts in each row are
    // in the order they were added, with rising ids. A host woken twice would appear twice and
    // fail the comparison.
    TIntegerList Sorted = Woken;
    std::sort(Sorted.begin(), Sorted.end());
    EXPECT_EQ(Sorted, Row.Hosts) << "each stopped thread is woken once";
    EXPECT_EQ(WokenUnderLock, 0);
  }
  // The observer refers to local variables of this test, while the remaining threads are stopped
  // only in TearDown, after those variables are gone.
  M.SetThreadWakeObserver(nullptr);
}

class TCountingScheduler : public TWaitableThread {
 public:
  explicit TCountingScheduler(std::atomic<int>& Ended) : FEnded(Ended) {}
  // Waits here for the same reason as TSleeper: the thread still uses FEnded after its loop.
  ~TCountingScheduler() override { TerminateAndWait(); }

 protected:
  void ProtectedExecute() override {
    while (!Terminated()) WakeEvent.WaitFor(TEvent::INFINITE);
    // Counted after the loop, so the number tells how many threads have really ended, not how many
    // were asked to.
    ++FEnded;
  }

 private:
  // The counter belongs to the test and must outlive the thread, which adds to it as its last
  // step.
  std::atomic<int>& FEnded;
};

TEST_F(PingWorkerTest, SchedulerStartsWithPingingAndStopsWithIt) {
  std::atomic<int> Made{0}, Ended{0};
  HostManager().SetSchedulerFactory([&]() -> std::unique_ptr<TWaitableThread> {
    ++Made;
    return std::make_unique<TCountingScheduler>(Ended);
  });
  HostManager().StartPinging();
  HostManager().StartPinging();
  HostManager().StopPinging();
  // Two starts give one scheduler, so the second start must not call the factory again.
  EXPECT_EQ(Made.load(), 1);
  // Read straight after StopPinging without a wait of its own, so it holds only if the stop waits
  // for the scheduler to end.
  EXPECT_EQ(Ended.load(), 1);
}

// --- Due probes and their outcomes -------------------------------------------------------------

TEST_F(PingWorkerTest, CollectDueChecksByResolutionState) {
  THostManager& M = HostManager();
  const int32_t Resolved = AddHost("web.test");
  const int32_t Failed = AddHost("gone.test");
  const int32_t Pending = AddHost("new.test");
  const int32_t Paused = AddHost("127.0.0.1");
  {
    THostLockGuard Lock(M);
    // Pinging is not started here. The states that a ping thread would set are written by hand,
    // and each host gets an HTTP probe with id 1 and a TCP probe with id 2.
    for (int32_t Id : {Resolved, Failed, Pending, Paused}) {
      THost& H = HostById(Id);
      H.Checks.Interval = 30;
      THostCheck* Http = H.Checks.AddNew(TCheckKind::ckHttp);
      Http->Path = "/health";
      H.Checks.AddNew(TCheckKind::ckTcp)->Port = 22;
    }
    HostById(Resolved).ResolvedAddress = "127.0.0.1";
    HostById(Failed).ResolveFailed = true;
    HostById(Paused).ResolvedAddress = "127.0.0.1";
    HostById(Paused).Paused = true;
  }
  constexpr uint64_t Now = 100000;
  // Marks the TCP probe of the resolved host as still running; a probe in this set must be neither
  // handed out again nor given a new due time.
  TCheckKeySet InFlight{CheckKey(Resolved, 2)};
  std::vector<TCheckJob> Jobs;
  int32_t WaitMs = 0;
  M.CollectDueChecks(Now, InFlight, Jobs, WaitMs);
  ASSERT_EQ(Jobs.size(), 1u) << "the TCP probe is still in flight";
  EXPECT_EQ(Jobs[0].HostId, Resolved);
  EXPECT_EQ(Jobs[0].CheckId, 1);
  EXPECT_EQ(Jobs[0].Address, "127.0.0.1");
  EXPECT_EQ(Jobs[0].HostName, "web.test");
  EXPECT_EQ(Jobs[0].Path, "/health");
  EXPECT_EQ(Jobs[0].TimeoutMs, 10000);
  // Due times set during this pass do not count towards the wait, although they now lie in the
  // future. The largest value means that no probe had a later due time beforehand.
  EXPECT_EQ(WaitMs, INT32_MAX) << "nothing was scheduled before this pass";
  THostLockGuard Lock(M);
  // The interval is in seconds and the due time in milliseconds: 100000 + 30 * 1000 = 130000.
  EXPECT_EQ(HostById(Resolved).Checks.FindById(1)->NextDue, Now + 30000);
  EXPECT_EQ(HostById(Resolved).Checks.FindById(2)->NextDue, 0u) << "left alone while in flight";
  for (int32_t CheckId : {1, 2}) {
    // A host whose name could not be resolved gets its outcome here directly, without a job, and
    // waits a full interval. A host not resolved yet keeps its outcome and is tried again at
    // 101000.
    EXPECT_EQ(HostById(Failed).Checks.FindById(CheckId)->Outcome, TCheckOutcome::coUnresolved);
    EXPECT_EQ(HostById(Failed).Checks.FindById(CheckId)->NextDue, Now + 30000);
    EXPECT_EQ(HostById(Pending).Checks.FindById(CheckId)->Outcome, TCheckOutcome::coNone);
    EXPECT_EQ(HostById(Pending).Checks.FindById(CheckId)->NextDue, Now + 1000) << "retried in a second";
    EXPECT_EQ(HostById(Paused).Checks.FindById(CheckId)->NextDue, 0u) << "paused hosts get no probes";
  }
}

TEST_F(PingWorkerTest, WaitTimeIsTheNearestDueProbe) {
  THostManager& M = HostManager();
  const int32_t Id = AddHost("127.0.0.1");
  {
    THostLockGuard Lock(M);
    THost& H = HostById(Id);
    H.ResolvedAddress = "127.0.0.1";
    // The probes are due at 9000 and 6000. At time 5000 neither is ready, and the nearer one gives
    // the wait of 6000 - 5000 = 1000. The later one is added first, so taking the first probe
    // found would fail.
    H.Checks.AddNew(TCheckKind::ckTcp)->NextDue = 5000 + 4000;
    H.Checks.AddNew(TCheckKind::ckTcp)->NextDue = 5000 + 1000;
  }
  std::vector<TCheckJob> Jobs;
  int32_t WaitMs = 0;
  M.CollectDueChecks(5000, {}, Jobs, WaitMs);
  EXPECT_TRUE(Jobs.empty());
  EXPECT_EQ(WaitMs, 1000);
}

TEST_F(PingWorkerTest, CheckResultsGoToTheirHostsAndRemovedHostsAreSkipped) {
  THostManager& M = HostManager();
  const int32_t Id = AddHost("127.0.0.1");
  {
    THostLockGuard Lock(M);
    HostById(Id).Checks.AddNew(TCheckKind::ckHttp);
  }
  // The second result names a host id that does not exist, as happens when a host is removed while
  // its probe runs. It has to be dropped without disturbing the first.
  M.ApplyCheckResults({{Id, 1, TCheckOutcome::coBadStatus, 503}, {Id + 100, 1, TCheckOutcome::coOk, 200}});
  THostLockGuard Lock(M);
  EXPECT_EQ(HostById(Id).Checks.FindById(1)->Outcome, TCheckOutcome::coBadStatus);
  EXPECT_EQ(HostById(Id).Checks.FindById(1)->LastValue, 503);
}

TEST(CheckKey, HostIdHighProbeIdLowUnsigned) {
  EXPECT_EQ(CheckKey(1, 2), (int64_t{1} << 32) | 2);
  // The probe id has to be made unsigned before it is widened. As a signed value, -1 would fill
  // the upper half with ones and wipe out the host id 3; this way the key is 0x3FFFFFFFF.
  EXPECT_EQ(CheckKey(3, -1), (int64_t{3} << 32) | 0xFFFFFFFFll);
}

}  // namespace
