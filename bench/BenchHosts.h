// Hosts for the refresh benchmarks: a private database filled with HostCount hosts (addresses of
// the documentation range 192.0.2.0/24, never pinged: the benchmarks start no ping thread) that
// each hold a little more than the 3,600 results a host keeps, one new result per host as a second
// of pinging brings, and the reference they are measured against: a memcpy of every host's full
// history (3,600 latencies of 4 bytes and time stamps of 8 bytes per host).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "base/Base.DateTime.h"
#include "core/Core.Host.h"
#include "core/Core.HostManager.h"
#include "core/Core.PingResult.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "core/Core.TagManager.h"

namespace BenchHosts {

using TClock = std::chrono::steady_clock;
constexpr int ResultsPerHost = 3600;

inline double MsSince(TClock::time_point Start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

// HostCount hosts written to the database, host I at Address(I), in two tags.
template <class TAddress>
void InsertHosts(int HostCount, TAddress&& Address) {
  THostwatchDB& Db = DB();
  TDBLockGuard Lock(Db);
  Db.BeginTrans();
  Db.ExecSQL("INSERT INTO TAG (ID, NAME, COLOR) VALUES (1, 'core', 255), (2, 'edge', 65280)");
  for (int I = 0; I < HostCount; ++I) {
    const std::string Id = std::to_string(I + 1);
    Db.ExecSQL("INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) VALUES (" + Id + ", '" + Address(I) + "', " +
               std::to_string(I) + ")");
    Db.ExecSQL("INSERT INTO HOST_TAG (HOST_ID, TAG_ID) VALUES (" + Id + ", " + std::to_string(1 + I % 2) + ")");
  }
  Db.CommitTrans();
}

// Hosts on distinct loopback addresses (127.1.x.y), for benchmarks that ping them.
inline void InsertLoopbackHosts(int HostCount) {
  InsertHosts(HostCount, [](int I) { return "127.1." + std::to_string(I / 250) + "." + std::to_string(I % 250 + 1); });
}

// The hosts without results, loaded into the host manager.
inline void LoadHosts(int HostCount) {
  InsertHosts(HostCount, [](int I) { return "192.0.2." + std::to_string(I % 250); });
  TagManager().LoadFromDB();
  HostManager().LoadFromDB();
}

// Every host's history, the same results for all, from Start on, one a second. Time stamps step
// by whole seconds (IncSecond) as clock readings do, so hosts keep them as they keep the clock's.
inline void FillHistories(TDateTime Start) {
  THostManager& Hosts = HostManager();
  THostLockGuard Lock(Hosts);
  for (int H = 0; H < Hosts.GetCount(); ++H) {
    THost* Host = Hosts.GetHost(H);
    // A little more than the window holds, so it has moved on as in a running program.
    for (int I = 0; I < ResultsPerHost + 100; ++I) {
      const bool Success = (I + H) % 50 != 0;
      Host->AddPingResult(std::make_unique<TPingResult>(IncSecond(Start, I), Success ? 10 + (I % 17) : -1,
                                                        Success, 64));
    }
  }
}

inline void FillHosts(int HostCount, TDateTime Start) {
  LoadHosts(HostCount);
  FillHistories(Start);
}

// One new result for every host, as a second of pinging brings.
inline void AddOneResultEach(THostManager& Hosts, TDateTime When, bool Answered = true) {
  THostLockGuard Lock(Hosts);
  for (int H = 0; H < Hosts.GetCount(); ++H)
    Hosts.GetHost(H)->AddPingResult(std::make_unique<TPingResult>(When, Answered ? 12 : -1, Answered, Answered ? 64 : 0));
}

// What the minute's statistics flush does to every host once it has written the buckets.
inline void MarkAllFlushed(THostManager& Hosts) {
  THostLockGuard Lock(Hosts);
  for (int H = 0; H < Hosts.GetCount(); ++H) Hosts.GetHost(H)->MarkBucketsFlushed();
}

// The reference the refresh benchmarks measure against: a memcpy of Bytes between two buffers
// made and written once beforehand, so a timed copy pays for neither allocation nor first-touch
// page faults. Before each copy one source byte changes, and the copied byte is checked after
// it, so the copy cannot be left out.
class TMemcpyReference {
 public:
  explicit TMemcpyReference(size_t Bytes) : FSource(Bytes, 1), FTarget(Bytes, 0) {}

  // One copy of the whole buffer, in milliseconds.
  double TimeOne() {
    ++FRound;
    const size_t Probe = (FRound * 40961) % FSource.size();
    FSource[Probe] = static_cast<char>(FRound);
    const auto T0 = TClock::now();
    std::memcpy(FTarget.data(), FSource.data(), FSource.size());
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const double Ms = MsSince(T0);
    if (FTarget[Probe] != FSource[Probe]) std::abort();
    return Ms;
  }

 private:
  std::vector<char> FSource, FTarget;
  size_t FRound = 0;
};

// Rounds seconds of pinging, each one new result per host and then a tick timed beside one
// reference copy; the two take turns going first, so neither always finds the caches warm.
// Times are pushed to Ticks and Copies.
template <class TTick>
void TimeTicksBesideCopies(int Rounds, THostManager& Hosts, TDateTime& Clock, TMemcpyReference& Reference,
                           TTick&& Tick, std::vector<double>& Ticks, std::vector<double>& Copies) {
  for (int I = 0; I < Rounds; ++I) {
    Clock = IncSecond(Clock);
    AddOneResultEach(Hosts, Clock);
    if (I % 2 == 0) {
      Copies.push_back(Reference.TimeOne());
      Ticks.push_back(Tick());
    } else {
      Ticks.push_back(Tick());
      Copies.push_back(Reference.TimeOne());
    }
  }
}

inline double MemcpyMs(size_t Bytes) {
  TMemcpyReference Reference(Bytes);
  std::vector<double> Times;
  for (int I = 0; I < 7; ++I) Times.push_back(Reference.TimeOne());
  return Median(Times);
}

// Bytes of every host's full history: what the reference copies.
inline size_t HistoryBytes(int HostCount) {
  return size_t(HostCount) * ResultsPerHost * (sizeof(int32_t) + sizeof(TDateTime));
}

// The engine's singletons, freed after a measurement (their database goes with the folder).
inline void FreeEngine() {
  FreeHostManager();
  FreeTagManager();
  FreeSettings();
  FreeDB();
}

// The host counts given on the command line, or Default.
inline std::vector<int> HostCounts(int Argc, char** Argv, std::vector<int> Default) {
  std::vector<int> Sizes;
  for (int I = 1; I < Argc; ++I)
    if (const int N = std::atoi(Argv[I]); N > 0) Sizes.push_back(N);
  return Sizes.empty() ? Default : Sizes;
}

}  // namespace BenchHosts
