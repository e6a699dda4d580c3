// TRouteTracerThread: traces the route to one target with hop-limited echoes and then keeps
// measuring every hop on it, one thread per trace. The main thread never reads the hop tables:
// after every discovered hop and every round the tracer copies them into a TRouteSnapshot under
// its lock and queues it to the main thread. Updates still queued when the tracer is stopped
// are dropped, never delivered.
//
// Lifecycle: created suspended; discovering; monitoring; back to discovering on each
// RequestRetrace; finished when told to terminate (checked before every probe, between rounds
// and every 100 ms of a pause). The owner stops a trace on the main thread by destroying it
// (or Terminate + WaitFor first): this ends the thread and drops its queued updates.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.DateTime.h"
#include "base/Base.Sync.h"
#include "base/Base.Thread.h"
#include "core/NetUtil.h"

class TDnsCache;

enum class TTraceHopStatus : uint8_t {
  thsReached = 0,     // the target answered
  thsResponded = 1,   // a router on the way answered
  thsNoReply = 2,     // no usable answer
  thsUnreachable = 3  // a destination-unreachable message came back
};

// One hop of a route copy.
struct TRouteHopSnapshot {
  int32_t Hop = 0;  // 1-based
  std::string Address;
  TTraceHopStatus Status = TTraceHopStatus::thsNoReply;
  std::vector<int32_t> Latencies;  // oldest first; -1 for a probe without a usable answer
  int32_t LastLatency = -1;        // the newest of Latencies, -1 when there is none
  bool IsTarget = false;           // the route is complete and this is its last hop
};

// An immutable copy of one trace, owned by whoever receives it.
struct TRouteSnapshot {
  std::string TargetName;
  std::string TargetAddress;
  std::vector<std::unique_ptr<TRouteHopSnapshot>> Hops;  // hop 1 first
  bool Complete = false;
  TDateTime TakenAt = 0;  // local time of the copy
};

class TRouteTracerThread : public TThread {
 public:
  // Called on the main thread; the handler owns the snapshot.
  using TUpdateEvent = std::function<void(TRouteTracerThread* Sender, std::unique_ptr<TRouteSnapshot> Snapshot)>;
  using TTracerFactory = std::function<std::unique_ptr<TTraceroute>()>;

  // The hop tables hold hops 1..MAX_HOPS; deeper hops are never probed.
  static constexpr int MAX_HOPS = 30;
  // How many latencies each hop keeps (the newest).
  static constexpr size_t MAX_LATENCIES = 30;
  // A pause between rounds is slept in steps of this many ms, checking for requests after each.
  static constexpr int SLEEP_STEP_MS = 100;

  // Created suspended, not freed on termination.
  TRouteTracerThread(const TIPAddr& Target, std::string_view TargetName);
  // Ends and awaits the thread, then drops its updates still queued on the main thread. Call it
  // on the main thread, where the queued updates run.
  ~TRouteTracerThread() override;

  // Set these before Start.
  TIPAddr Target;
  std::string TargetName;
  uint8_t MaxHops = 30;
  int32_t TimeoutMs = 3000;   // each hop probe
  int32_t IntervalMs = 2000;  // pause between two monitoring rounds
  // Empty: no snapshots are made. After Start, change it only while holding Lock.
  TUpdateEvent OnUpdate;
  // Where hop addresses are submitted for their names; nullptr: the process-wide DnsCache.
  TDnsCache* NameCache = nullptr;
  // Makes the hop prober; empty: TTraceroute::CreateInstance.
  TTracerFactory TracerFactory;

  // Drops everything known and discovers the route again, within about one probe time-out.
  // Any thread may call it.
  void RequestRetrace();

  static TTraceHopStatus TraceStatusToHopStatus(TTraceStatus Status);

  // Guards the hop tables, HopCount, Complete, RetraceRequested's writes and, after Start,
  // OnUpdate. Held only for table operations, never during a probe or a pause.
  TCriticalSection Lock;

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  void ClearHistory();
  void AddLatency(int Hop, int32_t LatencyMs);
  std::unique_ptr<TRouteSnapshot> CreateSnapshot();
  // Queues a snapshot for OnUpdate; raises when the dispatcher refuses it.
  void DoUpdate();
  void SleepInterruptible(int32_t Ms);
  // One probe; false when nothing usable came back (also when the prober raised).
  bool TraceHop(TTraceroute& Tracer, uint8_t HopLimit, TTraceHop& Hop);
  void RunDiscovery(TTraceroute& Tracer);
  void RunMonitoring(TTraceroute& Tracer);
  bool StopRequested() const { return Terminated() || RetraceRequested.load(std::memory_order_acquire); }

  // Guarded by Lock: index 0 is hop 1.
  std::array<std::string, MAX_HOPS> HopAddress;
  std::array<TTraceHopStatus, MAX_HOPS> HopStatus;
  std::array<std::deque<int32_t>, MAX_HOPS> Latencies;
  int32_t HopCount = 0;
  bool Complete = false;
  // Written under Lock, read without it between steps: a request is noticed at the next check.
  std::atomic<bool> RetraceRequested{false};
  // Set by Terminate and RequestRetrace so a pause ends at once.
  TEvent WakeEvent{TEventReset::erAuto};
};
