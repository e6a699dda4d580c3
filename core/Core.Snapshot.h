// THostSnapshot: a self-contained copy of one host, made under the host lock, that the main
// thread reads at leisure. The table, tiles, detail panel, route view and alert check work on
// snapshots only, never on live hosts; whoever receives a snapshot owns it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/Common.Types.h"
#include "core/Core.HostCheck.h"

class THost;

// A snapshot's run of samples, oldest first, read like a const vector. It keeps room to drop
// samples from the front without moving the rest, so a refresh that appends a few new samples and
// drops as many old ones costs what changed, not the whole run: the dropped prefix is reclaimed
// only once it outgrows an eighth of the kept part, which spreads each move over many drops.
template <typename T>
class TSampleHistory {
 public:
  TSampleHistory() = default;
  TSampleHistory(std::initializer_list<T> Values) : FItems(Values) {}

  size_t size() const { return FItems.size() - FStart; }
  bool empty() const { return size() == 0; }
  const T* data() const { return FItems.data() + FStart; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  const T& operator[](size_t Index) const { return data()[Index]; }
  const T& front() const { return data()[0]; }
  const T& back() const { return data()[size() - 1]; }
  operator std::span<const T>() const { return {data(), size()}; }

  void clear() {
    FItems.clear();
    FStart = 0;
  }
  // Room is made for the slack DropFront keeps, so a full run that moves on by a few samples
  // a tick never reallocates.
  void Append(const T* First, size_t Count) {
    const size_t Needed = FItems.size() + Count;
    if (Needed > FItems.capacity()) FItems.reserve(Needed + Needed / 8 + 64);
    FItems.insert(FItems.end(), First, First + Count);
  }
  // Drops the oldest Count samples (all of them when Count exceeds the size).
  void DropFront(size_t Count) {
    FStart += std::min(Count, size());
    if (FStart > size() / 8 + 64) {
      FItems.erase(FItems.begin(), FItems.begin() + static_cast<std::ptrdiff_t>(FStart));
      FStart = 0;
    }
  }

  friend bool operator==(const TSampleHistory& A, const TSampleHistory& B) {
    return std::equal(A.begin(), A.end(), B.begin(), B.end());
  }
  friend bool operator==(const TSampleHistory& A, const std::vector<T>& B) {
    return std::equal(A.begin(), A.end(), B.begin(), B.end());
  }

 private:
  std::vector<T> FItems;
  size_t FStart = 0;  // FItems[0, FStart) are dropped samples waiting to be reclaimed
};

// The default latency limits (settings THRESHOLD_GOOD, THRESHOLD_DEGRADED, THRESHOLD_CRITICAL),
// read once per refresh rather than three times per host under the host lock.
struct TThresholdDefaults {
  int32_t Good = 50;
  int32_t Degraded = 200;
  int32_t Critical = 500;
  static TThresholdDefaults FromSettings();
};

class THostSnapshot {
 public:
  // Results copied into a snapshot: the whole history a host keeps.
  static constexpr int32_t SNAPSHOT_RESULTS = 3600;

  // The caller holds the host lock. Tag colours come from the tag manager's list, read without
  // its lock (tags change only on the main thread, which builds snapshots); ids of deleted
  // tags are skipped.
  static std::unique_ptr<THostSnapshot> CreateFrom(const THost& Host);
  static std::unique_ptr<THostSnapshot> CreateFrom(const THost& Host, const TThresholdDefaults& Defaults);
  // Brings this copy of the same host up to date, as CreateFrom would make it: the results the
  // host took since this copy was made are appended and as many old ones dropped; the rest of
  // the fields are copied again. The caller holds the host lock.
  void UpdateFrom(const THost& Host, const TThresholdDefaults& Defaults);

  // DisplayName when set, else Address.
  const std::string& GetDisplayText() const { return DisplayName.empty() ? Address : DisplayName; }

  int32_t Id = 0;
  std::string Address;
  std::string DisplayName;
  bool Enabled = true;
  bool Paused = false;
  int32_t SortOrder = 0;
  THostStatus Status = THostStatus::hsUnknown;
  std::string ResolvedAddress;
  int32_t LastLatency = -1;  // the newest sample; -1 when it failed or there is none
  double PacketLoss = 0;
  int32_t Jitter = 0;
  TCheckSummary CheckSummary;
  TSampleHistory<int32_t> Latencies;  // up to the newest 3600, oldest first, -1 for failures
  TSampleHistory<TDateTime> Times;    // their time stamps
  // ClassifyQuality of the host's average latency and loss against its effective thresholds.
  TConnectionQuality Quality = TConnectionQuality::cqBad;
  int32_t ThresholdGood = 0;
  int32_t ThresholdDegraded = 0;
  int32_t ThresholdCritical = 0;
  std::vector<TColor> TagColors;  // in the host's tag order
  TIntegerList TagIds;            // the host's tags, for the views' tag filter
  // How many results the host had taken in all when Latencies was brought up to date:
  // UpdateFrom copies only the newer ones.
  uint64_t ResultSerial = 0;
};

using THostSnapshotList = std::vector<std::unique_ptr<THostSnapshot>>;
