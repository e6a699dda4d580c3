// THostSnapshot: a self-contained copy of one host, made under the host lock, that the main
// thread reads at leisure. The table, tiles, detail panel, route view and alert check work on
// snapshots only, never on live hosts; whoever receives a snapshot owns it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Common.Types.h"
#include "core/Core.HostCheck.h"

class THost;

class THostSnapshot {
 public:
  // Results copied into a snapshot: the whole history a host keeps.
  static constexpr int32_t SNAPSHOT_RESULTS = 3600;

  // The caller holds the host lock. Tag colours come from the tag manager's list, read without
  // its lock (tags change only on the main thread, which builds snapshots); ids of deleted
  // tags are skipped.
  static std::unique_ptr<THostSnapshot> CreateFrom(const THost& Host);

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
  TIntegerList Latencies;  // up to the newest 3600, oldest first, -1 for failures
  TDateTimeList Times;     // their time stamps
  // ClassifyQuality of the host's average latency and loss against its effective thresholds.
  TConnectionQuality Quality = TConnectionQuality::cqBad;
  int32_t ThresholdGood = 0;
  int32_t ThresholdDegraded = 0;
  int32_t ThresholdCritical = 0;
  std::vector<TColor> TagColors;  // in the host's tag order
};

using THostSnapshotList = std::vector<std::unique_ptr<THostSnapshot>>;
