// A real trace across a router, on a small network made inside namespaces:
//
//   this side (hwA 10.200.0.1) --veth-- router (hwB 10.200.0.2, hwC 10.200.1.1)
//                                       --veth-- far host (hwD 10.200.1.2, default via 10.200.1.1)
//
// Hop 1 is the router (time-exceeded, read from the socket's error queue), hop 2 the far host
// (echo reply).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/Core.DnsCache.h"
#include "core/Core.RouteTracer.h"
#include "core/NetUtil.h"
#include "platform/system/System.Dispatcher.h"
#include "tests/core/FakeHostInfo.h"
#include "tests/core/NetNamespace.h"

namespace {

// Builds the network, runs a live trace over it and renders each snapshot as one line of text; the
// test compares that text as a whole. The function runs inside a fresh network namespace and hands
// back only a string, so a failed setup is reported in the same string, under a "setup=" prefix
// that no trace line starts with.
std::string TraceAcrossTheRouter() {
  hwtest::TNamespaceChild Router, Far;
  const bool Ready =
      Router.Start("ip link set lo up && ip link set hwB up && ip addr add 10.200.0.2/24 dev hwB && "
                   "ip link set hwC up && ip addr add 10.200.1.1/24 dev hwC && sysctl -qw net.ipv4.ip_forward=1") &&
      Far.Start("ip link set lo up && ip link set hwD up && ip addr add 10.200.1.2/24 dev hwD && "
                "ip route add default via 10.200.1.1") &&
      hwtest::RunQuiet("ip link add hwA type veth peer name hwB && ip link set hwB netns " + std::to_string(Router.Pid) +
          " && ip link add hwC type veth peer name hwD && ip link set hwC netns " + std::to_string(Router.Pid) +
          " && ip link set hwD netns " + std::to_string(Far.Pid) +
          " && ip link set lo up && ip link set hwA up && ip addr add 10.200.0.1/24 dev hwA") &&
      Router.Configure() && Far.Configure() && hwtest::RunQuiet("ip route add 10.200.1.0/24 via 10.200.0.2") &&
      hwtest::OpenPingGroupRange();
  if (!Ready) return "setup=failed\n";

  std::ostringstream Out;
  TPumpedDispatcher Dispatcher;
  SetMainDispatcher(&Dispatcher);
  auto Names = std::make_shared<hwtest::TFakeNames>();
  hwtest::TFakeHostInfoScope Scope(Names);
  TDnsCache Cache;
  // Declared before the tracer, like the cache and dispatcher, because its handler and settings
  // point at them.
  std::vector<std::unique_ptr<TRouteSnapshot>> Received;
  TIPAddr Target;
  TryStrToIP("10.200.1.2", Target);
  auto Tracer = std::make_unique<TRouteTracerThread>(Target, "far");
  Tracer->TimeoutMs = 3000;
  Tracer->MaxHops = 5;
  Tracer->NameCache = &Cache;
  // Runs on this thread, while the dispatcher is pumped, so Received needs no lock.
  Tracer->OnUpdate = [&Received](TRouteTracerThread*, std::unique_ptr<TRouteSnapshot> S) {
    Received.push_back(std::move(S));
  };
  Tracer->Start();
  // Two discovered hops, then the first round.
  while (Received.size() < 3)
    if (!Dispatcher.WaitAndProcess(30000)) break;
  // Ends the thread before its snapshots are read. If the wait gave up early, fewer lines come out
  // and the comparison fails instead of hanging.
  Tracer.reset();
  for (size_t I = 0; I < Received.size(); ++I) {
    Out << "update " << I + 1 << "=complete " << Received[I]->Complete;
    // Round-trip times vary between runs, so only their count and whether the newest is a real one
    // (-1 means no reply) are printed.
    for (const auto& Hop : Received[I]->Hops)
      Out << " | " << Hop->Hop << " " << Hop->Address << " status " << static_cast<int>(Hop->Status) << " target "
          << Hop->IsTarget << " samples " << Hop->Latencies.size() << " answered "
          << (Hop->LastLatency >= 0);
    Out << "\n";
  }
  return Out.str();
}

TEST(RouteTracerRouted, TraceAcrossARouterReachesTheFarHost) {
  const std::optional<std::string> Out = hwtest::RunInFreshNetNamespace(TraceAcrossTheRouter);
  if (!Out) GTEST_SKIP() << "no network namespace can be made here";
  if (Out->rfind("setup=", 0) == 0) GTEST_SKIP() << "could not build the namespaced network (ip, veth, sysctl)";
  // Discovery gives each hop one sample and the round adds a second, so samples go 1, 1, 2 for the
  // router.
  EXPECT_EQ(*Out,
            "update 1=complete 0 | 1 10.200.0.2 status 1 target 0 samples 1 answered 1\n"
            "update 2=complete 1 | 1 10.200.0.2 status 1 target 0 samples 1 answered 1"
            " | 2 10.200.1.2 status 0 target 1 samples 1 answered 1\n"
            "update 3=complete 1 | 1 10.200.0.2 status 1 target 0 samples 2 answered 1"
            " | 2 10.200.1.2 status 0 target 1 samples 2 answered 1\n");
}

}  // namespace
