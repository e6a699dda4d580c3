#include "core/Core.RouteTracer.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <utility>

#include "base/Base.Exception.h"
#include "core/Core.DnsCache.h"
#include "platform/system/System.Dispatcher.h"

TRouteTracerThread::TRouteTracerThread(const TIPAddr& Target, std::string_view TargetName)
    : TThread(TThreadStart::tsSuspended), Target(Target), TargetName(TargetName) {
  HopStatus.fill(TTraceHopStatus::thsNoReply);
}

TRouteTracerThread::~TRouteTracerThread() {
  // The thread must be gone before the tables are (the base destructor would wait only after
  // them), and its queued updates must go before this object does: they point to it.
  Terminate();
  WaitFor();
  MainDispatcher().RemoveQueued(this);
}

void TRouteTracerThread::RequestRetrace() {
  {
    TLockGuard Guard(Lock);
    RetraceRequested.store(true, std::memory_order_release);
  }
  WakeEvent.SetEvent();
}

void TRouteTracerThread::TerminatedSet() {
  // Updates not yet run are dropped now; one queued after this finds the tracer terminated
  // when it runs and is dropped then.
  MainDispatcher().RemoveQueued(this);
  WakeEvent.SetEvent();
}

TTraceHopStatus TRouteTracerThread::TraceStatusToHopStatus(TTraceStatus Status) {
  switch (Status) {
    case TTraceStatus::trEchoReply:
      return TTraceHopStatus::thsReached;
    case TTraceStatus::trTimeExceeded:
      return TTraceHopStatus::thsResponded;
    case TTraceStatus::trUnreachable:
      return TTraceHopStatus::thsUnreachable;
    case TTraceStatus::trTimeout:
    case TTraceStatus::trError:
      break;
  }
  return TTraceHopStatus::thsNoReply;
}

void TRouteTracerThread::Execute() {
  const std::unique_ptr<TTraceroute> Tracer = TracerFactory ? TracerFactory() : TTraceroute::CreateInstance();
  if (!Tracer) throw Exception("cannot trace the route to " + Target.GetAsString() + ": no hop prober");
  while (!Terminated()) {
    {
      TLockGuard Guard(Lock);
      RetraceRequested.store(false, std::memory_order_release);
    }
    RunDiscovery(*Tracer);
    if (!StopRequested()) RunMonitoring(*Tracer);
  }
}

void TRouteTracerThread::ClearHistory() {
  TLockGuard Guard(Lock);
  for (int I = 0; I < MAX_HOPS; ++I) {
    Latencies[I].clear();
    HopAddress[I].clear();
    HopStatus[I] = TTraceHopStatus::thsNoReply;
  }
  HopCount = 0;
  Complete = false;
}

void TRouteTracerThread::AddLatency(int Hop, int32_t LatencyMs) {
  if (Hop < 1 || Hop > MAX_HOPS) return;
  TLockGuard Guard(Lock);
  std::deque<int32_t>& History = Latencies[Hop - 1];
  History.push_back(LatencyMs);
  while (History.size() > MAX_LATENCIES) History.pop_front();
}

bool TRouteTracerThread::TraceHop(TTraceroute& Tracer, uint8_t HopLimit, TTraceHop& Hop) {
  Hop = TTraceHop();
  try {
    return Tracer.TraceHop(Target, HopLimit, static_cast<uint32_t>(std::max<int32_t>(TimeoutMs, 0)), Hop);
  } catch (const std::exception&) {
    // A probe that could not be made is a hop without a reply.
    return false;
  }
}

void TRouteTracerThread::RunDiscovery(TTraceroute& Tracer) {
  ClearHistory();
  const int Limit = std::min<int>(MaxHops, MAX_HOPS);
  for (int I = 1; I <= Limit; ++I) {
    if (StopRequested()) return;
    TTraceHop Hop;
    bool Reached = false;
    if (TraceHop(Tracer, static_cast<uint8_t>(I), Hop)) {
      std::string Address;
      {
        TLockGuard Guard(Lock);
        HopStatus[I - 1] = TraceStatusToHopStatus(Hop.Status);
        int32_t Latency = -1;
        if (!Hop.Addr.GetIsZero()) {
          Address = Hop.Addr.GetAsString();
          Latency = Hop.RTT;
        }
        HopAddress[I - 1] = Address;
        AddLatency(I, Latency);
        HopCount = I;
        Reached = Hop.Status == TTraceStatus::trEchoReply;
        if (Reached) Complete = true;
      }
      if (!Address.empty()) (NameCache ? *NameCache : DnsCache()).Submit(Address);
    } else {
      TLockGuard Guard(Lock);
      HopAddress[I - 1].clear();
      HopStatus[I - 1] = TTraceHopStatus::thsNoReply;
      AddLatency(I, -1);
      HopCount = I;
    }
    if (!Terminated()) DoUpdate();
    // The target is the last hop; silent and unreachable hops do not end the discovery.
    if (Reached) return;
  }
}

void TRouteTracerThread::RunMonitoring(TTraceroute& Tracer) {
  while (!StopRequested()) {
    int32_t Count = 0;
    {
      TLockGuard Guard(Lock);
      Count = HopCount;
    }
    for (int I = 1; I <= Count; ++I) {
      if (StopRequested()) return;
      TTraceHop Hop;
      const bool Answered = TraceHop(Tracer, static_cast<uint8_t>(I), Hop);
      TLockGuard Guard(Lock);
      // The hop keeps the address found by the discovery, even when another router answers.
      HopStatus[I - 1] = Answered ? TraceStatusToHopStatus(Hop.Status) : TTraceHopStatus::thsNoReply;
      AddLatency(I, Answered && !Hop.Addr.GetIsZero() ? Hop.RTT : -1);
    }
    if (StopRequested()) return;
    DoUpdate();
    SleepInterruptible(IntervalMs);
  }
}

void TRouteTracerThread::SleepInterruptible(int32_t Ms) {
  if (Ms <= 0) return;
  const int32_t Steps = Ms / SLEEP_STEP_MS + (Ms % SLEEP_STEP_MS != 0 ? 1 : 0);
  for (int32_t Step = 0; Step < Steps; ++Step) {
    if (StopRequested()) return;
    // Terminate and RequestRetrace set the event, so the current step ends at once.
    WakeEvent.WaitFor(SLEEP_STEP_MS);
  }
}

std::unique_ptr<TRouteSnapshot> TRouteTracerThread::CreateSnapshot() {
  auto Snapshot = std::make_unique<TRouteSnapshot>();
  Snapshot->TargetName = TargetName;
  Snapshot->TargetAddress = Target.GetAsString();
  Snapshot->TakenAt = Now();
  TLockGuard Guard(Lock);
  Snapshot->Complete = Complete;
  Snapshot->Hops.reserve(static_cast<size_t>(HopCount));
  for (int I = 1; I <= HopCount; ++I) {
    auto Hop = std::make_unique<TRouteHopSnapshot>();
    Hop->Hop = I;
    Hop->Address = HopAddress[I - 1];
    Hop->Status = HopStatus[I - 1];
    Hop->Latencies.assign(Latencies[I - 1].begin(), Latencies[I - 1].end());
    Hop->LastLatency = Hop->Latencies.empty() ? -1 : Hop->Latencies.back();
    Hop->IsTarget = Complete && I == HopCount;
    Snapshot->Hops.push_back(std::move(Hop));
  }
  return Snapshot;
}

void TRouteTracerThread::DoUpdate() {
  {
    TLockGuard Guard(Lock);
    if (!OnUpdate) return;
  }
  // The holder is shared by the copies std::function may make; whoever destroys the last copy
  // without running it (a dropped call) frees the snapshot.
  auto Holder = std::make_shared<std::unique_ptr<TRouteSnapshot>>(CreateSnapshot());
  const bool Queued = MainDispatcher().Queue(this, [this, Holder] {
    // Runs on the main thread. A stopped tracer, or one whose handler was cleared, gets nothing.
    if (Terminated()) return;
    TUpdateEvent Handler;
    {
      TLockGuard Guard(Lock);
      Handler = OnUpdate;
    }
    if (Handler) Handler(this, std::move(*Holder));
  });
  if (!Queued)
    throw Exception("cannot hand the route to " + Target.GetAsString() +
                    " to the main thread: the main-thread dispatcher is shut down");
}
