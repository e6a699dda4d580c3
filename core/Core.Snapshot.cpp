/*
 * Fills a snapshot from a live host in one pass, so that readers need neither the host nor its
 * lock afterwards. Both CreateFrom overloads end in UpdateFrom, which overwrites every field, so a
 * new snapshot and a reused one come out alike.
 */
#include "core/Core.Snapshot.h"

#include "core/Core.Host.h"
#include "core/Core.Settings.h"
#include "core/Core.TagManager.h"

TThresholdDefaults TThresholdDefaults::FromSettings() {
  TSettingsManager& Store = Settings();
  return {Store.GetInteger("THRESHOLD_GOOD", 50), Store.GetInteger("THRESHOLD_DEGRADED", 200),
          Store.GetInteger("THRESHOLD_CRITICAL", 500)};
}

std::unique_ptr<THostSnapshot> THostSnapshot::CreateFrom(const THost& Host) {
  return CreateFrom(Host, TThresholdDefaults::FromSettings());
}

std::unique_ptr<THostSnapshot> THostSnapshot::CreateFrom(const THost& Host, const TThresholdDefaults& Defaults) {
  auto Snap = std::make_unique<THostSnapshot>();
  Snap->UpdateFrom(Host, Defaults);
  return Snap;
}

void THostSnapshot::UpdateFrom(const THost& Host, const TThresholdDefaults& Defaults) {
  const TTagManager& Tags = TagManager();
  // Rebuilt even when TagIds is unchanged, since a tag's colour can change on its own. Skipped ids
  // make this list shorter than TagIds, so the two must not be paired by index.
  TagColors.clear();
  TagColors.reserve(Host.TagIds.size());
  for (int32_t TagId : Host.TagIds)
    if (const TTag* Tag = Tags.FindById(TagId)) TagColors.push_back(Tag->Color);
  if (TagIds != Host.TagIds) TagIds = Host.TagIds;

  Id = Host.Id;
  // Comparing first spares an unchanged string the copy on a refresh.
  if (Address != Host.Address) Address = Host.Address;
  if (DisplayName != Host.DisplayName) DisplayName = Host.DisplayName;
  Enabled = Host.Enabled;
  Paused = Host.Paused;
  SortOrder = Host.SortOrder;
  Status = Host.Status;
  if (ResolvedAddress != Host.ResolvedAddress) ResolvedAddress = Host.ResolvedAddress;
  LastLatency = Host.LastLatency;
  PacketLoss = Host.PacketLoss;
  Jitter = Host.Jitter;
  CheckSummary = Host.Checks.GetSummary();

  // The newest results are the host's own blocks, shared: re-pointing costs the same whether one
  // result came since the last copy or a whole window did.
  const int32_t Kept = std::min(Host.GetResultCount(), SNAPSHOT_RESULTS);
  const uint64_t Serial = Host.GetResultSerial();
  // Kept is capped at 3600: a host with 20 results asks for 20.
  Host.ShareRecentResults(Kept, Latencies, Times);
  ResultSerial = Serial;

  ThresholdGood = Host.GetEffectiveThreshold(Host.ThresholdGood, Defaults.Good);
  ThresholdDegraded = Host.GetEffectiveThreshold(Host.ThresholdDegraded, Defaults.Degraded);
  ThresholdCritical = Host.GetEffectiveThreshold(Host.ThresholdCritical, Defaults.Critical);
  // Needs the three effective thresholds set just above; the average latency itself is not kept.
  Quality = ClassifyQuality(Host.AvgLatency, Host.PacketLoss, ThresholdGood, ThresholdDegraded, ThresholdCritical);
}
