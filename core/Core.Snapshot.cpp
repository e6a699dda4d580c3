#include "core/Core.Snapshot.h"

#include "core/Core.Host.h"
#include "core/Core.TagManager.h"

std::unique_ptr<THostSnapshot> THostSnapshot::CreateFrom(const THost& Host) {
  auto Snap = std::make_unique<THostSnapshot>();
  const TTagManager& Tags = TagManager();
  Snap->TagColors.reserve(Host.TagIds.size());
  for (int32_t TagId : Host.TagIds)
    if (const TTag* Tag = Tags.FindById(TagId)) Snap->TagColors.push_back(Tag->Color);

  Snap->Id = Host.Id;
  Snap->Address = Host.Address;
  Snap->DisplayName = Host.DisplayName;
  Snap->Enabled = Host.Enabled;
  Snap->Paused = Host.Paused;
  Snap->SortOrder = Host.SortOrder;
  Snap->Status = Host.Status;
  Snap->ResolvedAddress = Host.ResolvedAddress;
  Snap->LastLatency = Host.LastLatency;
  Snap->PacketLoss = Host.PacketLoss;
  Snap->Jitter = Host.Jitter;
  Snap->CheckSummary = Host.Checks.GetSummary();
  Host.GetRecentResults(SNAPSHOT_RESULTS, Snap->Latencies, Snap->Times);
  Snap->ThresholdGood = Host.GetEffectiveThresholdGood();
  Snap->ThresholdDegraded = Host.GetEffectiveThresholdDegraded();
  Snap->ThresholdCritical = Host.GetEffectiveThresholdCritical();
  Snap->Quality = ClassifyQuality(Host.AvgLatency, Host.PacketLoss, Snap->ThresholdGood,
                                  Snap->ThresholdDegraded, Snap->ThresholdCritical);
  return Snap;
}
