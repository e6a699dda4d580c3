// The route tracer against a scripted hop prober (and, for loopback, the real one).
//
// The scripted prober numbers its calls from 0 and can hold one call until the test releases
// it. The tracer probes one hop at a time and queues its update before the next probe, so once
// it is held in call N every update of the calls before N is queued: the test then pumps the
// dispatcher and checks the snapshots. Every wait is an event wait with a bound.
#include "core/Core.RouteTracer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "core/Core.DnsCache.h"
#include "core/NetUtil.h"
#include "platform/system/System.Dispatcher.h"
#include "tests/core/FakeHostInfo.h"

namespace {

using hwtest::FAKE_WAIT_LIMIT;
using hwtest::TFakeHostInfoScope;
using hwtest::TFakeNames;
using THS = TTraceHopStatus;

TIPAddr Ip(const char* Text) {
  TIPAddr A;
  EXPECT_TRUE(TryStrToIP(Text, A)) << Text;
  return A;
}

// One scripted probe outcome. Addr "" is the family's zero address.
struct TProbe {
  bool Answered = false;
  TTraceStatus Status = TTraceStatus::trTimeout;
  const char* Addr = "";
  int32_t RTT = 0;
};
TProbe Silent() { return {}; }
TProbe Router(const char* Addr, int32_t RTT) { return {true, TTraceStatus::trTimeExceeded, Addr, RTT}; }
TProbe Reached(const char* Addr, int32_t RTT) { return {true, TTraceStatus::trEchoReply, Addr, RTT}; }
TProbe Unreachable(const char* Addr, int32_t RTT) { return {true, TTraceStatus::trUnreachable, Addr, RTT}; }

struct TFakeRoute {
  std::mutex M;
  std::condition_variable Changed;
  // Guarded by M: all below.
  std::function<TProbe(int Call, int HopLimit)> Script = [](int, int) { return Silent(); };
  std::vector<int> HopLimits;  // per call
  std::vector<uint32_t> Timeouts;
  std::vector<std::string> Targets;
  int Gate = -1;              // this call waits until released
  int ReleasedThrough = -1;   // calls up to this one may go on

  void SetScript(std::function<TProbe(int, int)> S) {
    std::lock_guard<std::mutex> G(M);
    Script = std::move(S);
  }
  void GateAt(int Call) {
    std::lock_guard<std::mutex> G(M);
    Gate = Call;
  }
  // Lets the gated call go on and gates call Next instead (-1: none).
  void ReleaseGate(int Next = -1) {
    {
      std::lock_guard<std::mutex> G(M);
      ReleasedThrough = std::max(ReleasedThrough, Gate);
      Gate = Next;
    }
    Changed.notify_all();
  }
  // True once call number Call (0-based) has begun.
  bool WaitForCall(int Call) {
    std::unique_lock<std::mutex> L(M);
    return Changed.wait_for(L, FAKE_WAIT_LIMIT, [&] { return static_cast<int>(HopLimits.size()) > Call; });
  }
  std::vector<int> HopLimitsOf(size_t From, size_t To) {
    std::lock_guard<std::mutex> G(M);
    return std::vector<int>(HopLimits.begin() + From, HopLimits.begin() + std::min(To, HopLimits.size()));
  }
};

class TFakeTraceroute : public TTraceroute {
 public:
  explicit TFakeTraceroute(std::shared_ptr<TFakeRoute> Route) : FRoute(std::move(Route)) {}

  bool TraceHop(const TIPAddr& Addr, uint8_t HopLimit, uint32_t Timeout, TTraceHop& Hop) override {
    std::unique_lock<std::mutex> L(FRoute->M);
    const int Call = static_cast<int>(FRoute->HopLimits.size());
    FRoute->HopLimits.push_back(HopLimit);
    FRoute->Timeouts.push_back(Timeout);
    FRoute->Targets.push_back(Addr.GetAsString());
    FRoute->Changed.notify_all();
    if (Call == FRoute->Gate) {
      EXPECT_TRUE(FRoute->Changed.wait_for(L, FAKE_WAIT_LIMIT, [&] { return FRoute->ReleasedThrough >= Call; }))
          << "the test never released probe " << Call;
    }
    const TProbe P = FRoute->Script(Call, HopLimit);
    Hop.TTL = HopLimit;
    Hop.Status = P.Status;
    Hop.RTT = P.RTT;
    Hop.Addr = TIPAddr();
    Hop.Addr.AddrType = Addr.AddrType;
    if (*P.Addr != '\0') {
      EXPECT_TRUE(TryStrToIP(P.Addr, Hop.Addr)) << P.Addr;
    }
    return P.Answered;
  }

 private:
  std::shared_ptr<TFakeRoute> FRoute;
};

// What one hop of a snapshot should hold.
struct THopExpect {
  std::string Address;
  THS Status;
  std::vector<int32_t> Latencies;
};

void ExpectHops(const TRouteSnapshot& S, const std::vector<THopExpect>& Hops, bool Complete) {
  EXPECT_EQ(S.Complete, Complete);
  ASSERT_EQ(S.Hops.size(), Hops.size());
  for (size_t I = 0; I < Hops.size(); ++I) {
    SCOPED_TRACE("hop " + std::to_string(I + 1));
    const TRouteHopSnapshot& H = *S.Hops[I];
    EXPECT_EQ(H.Hop, static_cast<int32_t>(I + 1));
    EXPECT_EQ(H.Address, Hops[I].Address);
    EXPECT_EQ(H.Status, Hops[I].Status);
    EXPECT_EQ(H.Latencies, Hops[I].Latencies);
    EXPECT_EQ(H.LastLatency, Hops[I].Latencies.empty() ? -1 : Hops[I].Latencies.back());
    EXPECT_EQ(H.IsTarget, Complete && I + 1 == Hops.size());
  }
}

class RouteTracerTest : public ::testing::Test {
 protected:
  RouteTracerTest() { SetMainDispatcher(&Dispatcher); }
  ~RouteTracerTest() override { Stop(); }

  // A tracer over the scripted prober, names going to the test's own cache.
  void Start(const char* Target, uint8_t MaxHops = 30, int32_t IntervalMs = 0) {
    Tracer = std::make_unique<TRouteTracerThread>(Ip(Target), std::string("name of ") + Target);
    Tracer->MaxHops = MaxHops;
    Tracer->TimeoutMs = 1234;
    Tracer->IntervalMs = IntervalMs;
    Tracer->NameCache = Cache.get();
    Tracer->TracerFactory = [R = Route] { return std::make_unique<TFakeTraceroute>(R); };
    Tracer->OnUpdate = [this](TRouteTracerThread* Sender, std::unique_ptr<TRouteSnapshot> Snapshot) {
      EXPECT_EQ(Sender, Tracer.get());
      ASSERT_NE(Snapshot, nullptr);
      Received.push_back(std::move(Snapshot));
    };
    Tracer->Start();
  }

  // Waits until the tracer is held in call Call (gated beforehand), then runs the updates queued.
  [[nodiscard]] bool HeldIn(int Call) {
    if (!Route->WaitForCall(Call)) return false;
    Dispatcher.ProcessPending();
    return true;
  }

  // Pumps the dispatcher until Count snapshots have arrived.
  [[nodiscard]] bool PumpUntil(size_t Count) {
    while (Received.size() < Count)
      if (!Dispatcher.WaitAndProcess(30000)) return false;
    return true;
  }

  void Stop() {
    if (!Tracer) return;
    Tracer->Terminate();
    Route->ReleaseGate();
    Tracer.reset();
  }

  void Reset() {
    Stop();
    Received.clear();
    Route = std::make_shared<TFakeRoute>();
    Cache = std::make_unique<TDnsCache>();
    std::lock_guard<std::mutex> G(Names->M);
    Names->Asked.clear();
  }

  // Submits a marker address and waits until the cache's resolver reached it, so everything
  // the tracer submitted before has been looked up.
  std::vector<std::string> SubmittedNames() {
    const std::string Marker = "203.0.113." + std::to_string(++FMarkers);
    Cache->Submit(Marker);
    EXPECT_TRUE(Names->WaitAsked(Marker));
    std::vector<std::string> Asked = Names->AskedCopy();
    std::erase_if(Asked, [](const std::string& A) { return A.rfind("203.0.113.", 0) == 0; });
    return Asked;
  }

  TPumpedDispatcher Dispatcher;
  std::shared_ptr<TFakeNames> Names = std::make_shared<TFakeNames>();
  TFakeHostInfoScope Scope{Names};
  std::unique_ptr<TDnsCache> Cache = std::make_unique<TDnsCache>();
  std::shared_ptr<TFakeRoute> Route = std::make_shared<TFakeRoute>();
  std::vector<std::unique_ptr<TRouteSnapshot>> Received;
  std::unique_ptr<TRouteTracerThread> Tracer;

 private:
  int FMarkers = 0;
};

TEST(TRouteTracerThread, TraceStatusToHopStatus) {
  const struct {
    TTraceStatus In;
    THS Out;
  } Rows[] = {
      {TTraceStatus::trEchoReply, THS::thsReached},       {TTraceStatus::trTimeExceeded, THS::thsResponded},
      {TTraceStatus::trUnreachable, THS::thsUnreachable}, {TTraceStatus::trTimeout, THS::thsNoReply},
      {TTraceStatus::trError, THS::thsNoReply},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(static_cast<int>(R.In));
    EXPECT_EQ(TRouteTracerThread::TraceStatusToHopStatus(R.In), R.Out);
  }
}

TEST(TRouteTracerThread, NewSnapshotsStartEmpty) {
  const TRouteHopSnapshot Hop;
  EXPECT_EQ(Hop.LastLatency, -1);
  EXPECT_EQ(Hop.Status, THS::thsNoReply);
  EXPECT_FALSE(Hop.IsTarget);
  const TRouteTracerThread Tracer(Ip("127.0.0.1"), "localhost");
  EXPECT_EQ(Tracer.MaxHops, 30);
  EXPECT_EQ(Tracer.TimeoutMs, 3000);
  EXPECT_EQ(Tracer.IntervalMs, 2000);
  EXPECT_FALSE(Tracer.Started());
}

// Discovery and the first monitoring round over scripted routes: the snapshot after each
// discovered hop, the one after the round, the hop limits probed and the names submitted.
TEST_F(RouteTracerTest, DiscoversAndMonitorsScriptedRoutes) {
  struct TRow {
    std::string Why;
    const char* Target;
    uint8_t MaxHops;
    std::vector<TProbe> Discovery;  // answer to hop limit i+1 during discovery
    std::vector<TProbe> Monitor;    // answer to hop limit i+1 during monitoring
    bool Complete;
    std::vector<THopExpect> AfterDiscovery;
    std::vector<THopExpect> AfterRound;
    std::vector<std::string> Submitted;
  };
  std::vector<TRow> Rows = {
      {"a target one hop away",
       "192.0.2.9",
       30,
       {Reached("192.0.2.9", 4)},
       {Reached("192.0.2.9", 6)},
       true,
       {{"192.0.2.9", THS::thsReached, {4}}},
       {{"192.0.2.9", THS::thsReached, {4, 6}}},
       {"192.0.2.9"}},
      {"hops 4 and 5 silent; monitoring keeps the discovered addresses",
       "192.0.2.9",
       30,
       {Router("10.0.0.1", 1), Router("10.0.0.2", 2), Router("10.0.0.3", 3), Silent(), Silent(),
        Reached("192.0.2.9", 9)},
       {Router("10.0.0.100", 11), Router("10.0.0.2", 12), Silent(), Silent(), Router("10.0.0.5", 15),
        Reached("192.0.2.9", 19)},
       true,
       {{"10.0.0.1", THS::thsResponded, {1}},
        {"10.0.0.2", THS::thsResponded, {2}},
        {"10.0.0.3", THS::thsResponded, {3}},
        {"", THS::thsNoReply, {-1}},
        {"", THS::thsNoReply, {-1}},
        {"192.0.2.9", THS::thsReached, {9}}},
       {{"10.0.0.1", THS::thsResponded, {1, 11}},
        {"10.0.0.2", THS::thsResponded, {2, 12}},
        {"10.0.0.3", THS::thsNoReply, {3, -1}},
        {"", THS::thsNoReply, {-1, -1}},
        {"", THS::thsResponded, {-1, 15}},
        {"192.0.2.9", THS::thsReached, {9, 19}}},
       {"10.0.0.1", "10.0.0.2", "10.0.0.3", "192.0.2.9"}},
      {"an answer from the zero address counts as no latency",
       "192.0.2.9",
       30,
       {TProbe{true, TTraceStatus::trTimeExceeded, "", 5}, Reached("192.0.2.9", 7)},
       {Unreachable("", 8), Unreachable("10.0.0.7", 9)},
       true,
       {{"", THS::thsResponded, {-1}}, {"192.0.2.9", THS::thsReached, {7}}},
       {{"", THS::thsUnreachable, {-1, -1}}, {"192.0.2.9", THS::thsUnreachable, {7, 9}}},
       {"192.0.2.9"}},
      {"the hop limit ends a route that never arrives", "192.0.2.9", 3, {Silent(), Silent(), Silent()},
       {Silent(), Router("10.0.0.2", 2), Silent()}, false,
       {{"", THS::thsNoReply, {-1}}, {"", THS::thsNoReply, {-1}}, {"", THS::thsNoReply, {-1}}},
       {{"", THS::thsNoReply, {-1, -1}}, {"", THS::thsResponded, {-1, 2}}, {"", THS::thsNoReply, {-1, -1}}},
       {}},
      {"an IPv6 route",
       "2001:db8::9",
       30,
       {Router("2001:db8:1::1", 1), Reached("2001:db8::9", 2)},
       {Router("2001:db8:1::1", 3), Reached("2001:db8::9", 4)},
       true,
       {{"2001:db8:1::1", THS::thsResponded, {1}}, {"2001:db8::9", THS::thsReached, {2}}},
       {{"2001:db8:1::1", THS::thsResponded, {1, 3}}, {"2001:db8::9", THS::thsReached, {2, 4}}},
       {"2001:db8:1::1", "2001:db8::9"}},
  };
  // An unreachable target: all 30 hops probed in the discovery and again in every round.
  // A hop limit above the tables is held to 30.
  for (const uint8_t MaxHops : {uint8_t{30}, uint8_t{64}}) {
    TRow R{MaxHops == 30 ? "an unreachable target" : "MaxHops above 30 probes 30 hops", "192.0.2.9", MaxHops,
           {}, {}, false, {}, {}, {"10.0.0.1", "10.0.0.2"}};
    for (int Hop = 1; Hop <= 30; ++Hop) {
      R.Discovery.push_back(Hop == 1 ? Router("10.0.0.1", 1) : Hop == 2 ? Unreachable("10.0.0.2", 2) : Silent());
      R.Monitor.push_back(Silent());
      R.AfterDiscovery.push_back({Hop == 1 ? "10.0.0.1" : Hop == 2 ? "10.0.0.2" : "",
                                  Hop == 1 ? THS::thsResponded : Hop == 2 ? THS::thsUnreachable : THS::thsNoReply,
                                  {Hop <= 2 ? Hop : -1}});
      R.AfterRound.push_back({R.AfterDiscovery.back().Address, THS::thsNoReply, {Hop <= 2 ? Hop : -1, -1}});
    }
    Rows.push_back(R);
  }

  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    Reset();
    const int D = static_cast<int>(R.AfterDiscovery.size());
    const int H = static_cast<int>(R.AfterRound.size());
    Route->SetScript([&R, D](int Call, int HopLimit) {
      const std::vector<TProbe>& Probes = Call < D ? R.Discovery : R.Monitor;
      return HopLimit >= 1 && HopLimit <= static_cast<int>(Probes.size()) ? Probes[HopLimit - 1] : Silent();
    });
    // Held at the first probe of the second round.
    Route->GateAt(D + H);
    Start(R.Target, R.MaxHops);
    ASSERT_TRUE(HeldIn(D + H));

    ASSERT_EQ(Received.size(), static_cast<size_t>(D + 1)) << "one update per discovered hop and one per round";
    for (int I = 0; I < D; ++I) {
      SCOPED_TRACE("update " + std::to_string(I + 1));
      EXPECT_EQ(Received[I]->TargetName, std::string("name of ") + R.Target);
      EXPECT_EQ(Received[I]->TargetAddress, Ip(R.Target).GetAsString());
      EXPECT_GT(Received[I]->TakenAt, 0);
      EXPECT_EQ(Received[I]->Hops.size(), static_cast<size_t>(I + 1));
    }
    {
      SCOPED_TRACE("after the discovery");
      ExpectHops(*Received[D - 1], R.AfterDiscovery, R.Complete);
    }
    {
      SCOPED_TRACE("after the first round");
      ExpectHops(*Received[D], R.AfterRound, R.Complete);
    }
    std::vector<int> Limits;
    for (int I = 1; I <= D; ++I) Limits.push_back(I);
    EXPECT_EQ(Route->HopLimitsOf(0, D), Limits) << "discovery";
    EXPECT_EQ(Route->HopLimitsOf(D, D + H), Limits) << "monitoring";
    {
      std::lock_guard<std::mutex> G(Route->M);
      for (const uint32_t T : Route->Timeouts) EXPECT_EQ(T, 1234u);
      for (const std::string& T : Route->Targets) EXPECT_EQ(T, Ip(R.Target).GetAsString());
    }
    EXPECT_EQ(SubmittedNames(), R.Submitted);
    // The script refers to this row: the tracer ends before the row does.
    Stop();
  }
}

TEST_F(RouteTracerTest, KeepsThe30NewestLatenciesOfEachHop) {
  // Two hops; every probe's round trip is its call number.
  Route->SetScript([](int Call, int HopLimit) {
    return HopLimit == 1 ? Router("10.0.0.1", Call) : Reached("192.0.2.9", Call);
  });
  constexpr int Rounds = 31;
  Route->GateAt(2 + 2 * Rounds);
  Start("192.0.2.9");
  ASSERT_TRUE(HeldIn(2 + 2 * Rounds));
  ASSERT_EQ(Received.size(), static_cast<size_t>(2 + Rounds));
  const auto Series = [](int First, int Last) {
    std::vector<int32_t> V;
    for (int X = First; X <= Last; X += 2) V.push_back(X);
    return V;
  };
  {
    SCOPED_TRACE("after 29 rounds: 30 latencies, none dropped yet");
    ExpectHops(*Received[1 + 29], {{"10.0.0.1", THS::thsResponded, Series(0, 58)},
                                   {"192.0.2.9", THS::thsReached, Series(1, 59)}}, true);
  }
  {
    SCOPED_TRACE("after 31 rounds: the 30 newest");
    ExpectHops(*Received.back(), {{"10.0.0.1", THS::thsResponded, Series(4, 62)},
                                  {"192.0.2.9", THS::thsReached, Series(5, 63)}}, true);
  }
}

// A retrace asked for during a probe and one asked for during the pause between rounds: both
// clear every hop and discover again from hop 1.
TEST_F(RouteTracerTest, RetraceDiscoversTheRouteAgain) {
  // Route A (three hops) until call 4, then route B (two hops); round trips are call numbers.
  Route->SetScript([](int Call, int HopLimit) {
    if (Call <= 4) return HopLimit == 3 ? Reached("192.0.2.9", Call) : Router(HopLimit == 1 ? "10.0.0.1" : "10.0.0.2", Call);
    return HopLimit == 2 ? Reached("192.0.2.9", Call) : Router("10.9.9.1", Call);
  });
  Route->GateAt(4);  // the second probe of the first round
  // A pause of ten minutes: only a request ends it in this test's lifetime.
  Start("192.0.2.9", 30, 600000);
  ASSERT_TRUE(HeldIn(4));
  ASSERT_EQ(Received.size(), 3u);

  Tracer->RequestRetrace();
  Route->ReleaseGate();
  // Discovery of B (calls 5, 6), one round (7, 8), then the long pause.
  ASSERT_TRUE(PumpUntil(6));
  EXPECT_EQ(Route->HopLimitsOf(5, 9), (std::vector<int>{1, 2, 1, 2}));
  {
    SCOPED_TRACE("first hop of the new discovery");
    ExpectHops(*Received[3], {{"10.9.9.1", THS::thsResponded, {5}}}, false);
  }
  {
    SCOPED_TRACE("the new route, discovered");
    ExpectHops(*Received[4], {{"10.9.9.1", THS::thsResponded, {5}}, {"192.0.2.9", THS::thsReached, {6}}}, true);
  }
  {
    SCOPED_TRACE("the new route after a round");
    ExpectHops(*Received[5], {{"10.9.9.1", THS::thsResponded, {5, 7}}, {"192.0.2.9", THS::thsReached, {6, 8}}},
               true);
  }

  Route->GateAt(11);  // the first probe of the next round
  Tracer->RequestRetrace();
  ASSERT_TRUE(HeldIn(11));
  ASSERT_EQ(Received.size(), 8u);
  EXPECT_EQ(Route->HopLimitsOf(9, 11), (std::vector<int>{1, 2}));
  ExpectHops(*Received[7], {{"10.9.9.1", THS::thsResponded, {9}}, {"192.0.2.9", THS::thsReached, {10}}}, true);
}

// Updates queued for the main thread and not yet run when the tracer is stopped, or when its
// handler is cleared, never reach the handler.
TEST_F(RouteTracerTest, UpdatesQueuedForAStoppedTracerNeverArrive) {
  enum class TMode { Terminated, Freed, HandlerCleared };
  const struct {
    TMode Mode;
    const char* Why;
  } Rows[] = {
      {TMode::Terminated, "terminated and awaited, pumped before it is freed"},
      {TMode::Freed, "freed before the pump"},
      {TMode::HandlerCleared, "handler cleared while the tracer runs on"},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.Why);
    Reset();
    Route->SetScript([](int, int HopLimit) {
      return HopLimit == 3 ? Reached("192.0.2.9", 3) : Router(HopLimit == 1 ? "10.0.0.1" : "10.0.0.2", HopLimit);
    });
    Route->GateAt(3);
    Start("192.0.2.9");
    ASSERT_TRUE(Route->WaitForCall(3));
    ASSERT_EQ(Dispatcher.QueuedCount(), 3u) << "three updates wait for the main thread";
    switch (R.Mode) {
      case TMode::Terminated:
        Tracer->Terminate();
        Route->ReleaseGate();
        Tracer->WaitFor();
        EXPECT_EQ(Dispatcher.QueuedCount(), 0u) << "nothing queued by the probe that was running";
        Dispatcher.ProcessPending();
        break;
      case TMode::Freed:
        Stop();
        Dispatcher.ProcessPending();
        break;
      case TMode::HandlerCleared: {
        {
          TLockGuard Guard(Tracer->Lock);
          Tracer->OnUpdate = nullptr;
        }
        EXPECT_EQ(Dispatcher.ProcessPending(), 3u);
        break;
      }
    }
    EXPECT_TRUE(Received.empty());
  }
}

TEST_F(RouteTracerTest, ARefusedUpdateEndsTheTraceWithTheReason) {
  Route->SetScript([](int, int) { return Reached("192.0.2.9", 1); });
  Dispatcher.Shutdown();
  Start("192.0.2.9");
  Tracer->WaitFor();
  EXPECT_EQ(Tracer->FatalException(),
            "cannot hand the route to 192.0.2.9 to the main thread: the main-thread dispatcher is shut down");
  EXPECT_TRUE(Received.empty());
}

TEST_F(RouteTracerTest, WithoutAHandlerNoSnapshotsAreMade) {
  Route->SetScript([](int, int) { return Reached("192.0.2.9", 1); });
  Route->GateAt(0);
  Start("192.0.2.9");
  ASSERT_TRUE(Route->WaitForCall(0));
  {
    TLockGuard Guard(Tracer->Lock);
    Tracer->OnUpdate = nullptr;
  }
  // The one-hop discovery, then two rounds.
  Route->ReleaseGate(3);
  ASSERT_TRUE(Route->WaitForCall(3));
  EXPECT_EQ(Dispatcher.QueuedCount(), 0u);
  Dispatcher.ProcessPending();
  EXPECT_TRUE(Received.empty());
}

bool IcmpSocketsAllowed(int Family) {
  const int Fd = socket(Family, SOCK_DGRAM, Family == AF_INET6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP});
  if (Fd < 0) return false;
  close(Fd);
  return true;
}

// The real hop prober: a trace to loopback reaches its target at hop 1.
TEST_F(RouteTracerTest, TraceToLoopbackReachesItsTarget) {
  const struct {
    const char* Target;
    int Family;
  } Rows[] = {{"127.0.0.1", AF_INET}, {"::1", AF_INET6}};
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.Target);
    if (!IcmpSocketsAllowed(R.Family))
      GTEST_SKIP() << "ICMP datagram sockets are not allowed here (net.ipv4.ping_group_range); run tools/test.sh";
    Reset();
    Tracer = std::make_unique<TRouteTracerThread>(Ip(R.Target), "localhost");
    Tracer->TimeoutMs = 2000;
    Tracer->NameCache = Cache.get();
    Tracer->OnUpdate = [this](TRouteTracerThread*, std::unique_ptr<TRouteSnapshot> Snapshot) {
      Received.push_back(std::move(Snapshot));
    };
    Tracer->Start();
    // The discovery's only update, then the first round's.
    ASSERT_TRUE(PumpUntil(2));
    for (size_t I = 0; I < 2; ++I) {
      SCOPED_TRACE("update " + std::to_string(I + 1));
      const TRouteSnapshot& S = *Received[I];
      EXPECT_TRUE(S.Complete);
      EXPECT_EQ(S.TargetAddress, R.Target);
      ASSERT_EQ(S.Hops.size(), 1u);
      const TRouteHopSnapshot& Hop = *S.Hops[0];
      EXPECT_EQ(Hop.Address, R.Target);
      EXPECT_EQ(Hop.Status, THS::thsReached);
      EXPECT_TRUE(Hop.IsTarget);
      ASSERT_EQ(Hop.Latencies.size(), I + 1);
      EXPECT_GE(Hop.LastLatency, 0);
    }
    // Stopping ends the pause between rounds at once.
    Stop();
    EXPECT_EQ(SubmittedNames(), std::vector<std::string>{R.Target});
  }
}

}  // namespace
