#include <gtest/gtest.h>

#include <memory>

#include "base/Base.DateTime.h"
#include "core/Core.Snapshot.h"
#include "HostsDbFixture.h"

namespace {

using enum TConnectionQuality;
using SnapshotTest = THostsDbTest;

void Add(THost& Host, TDateTime When, int32_t Latency, bool Success) {
  Host.AddPingResult(std::make_unique<TPingResult>(When, Success ? Latency : -1, Success, 64));
}

TEST_F(SnapshotTest, HostWithoutResults) {
  THost Host;
  Host.Id = 4;
  Host.Address = "192.0.2.9";
  const auto Snap = THostSnapshot::CreateFrom(Host);
  EXPECT_TRUE(Snap->Latencies.empty());
  EXPECT_TRUE(Snap->Times.empty());
  EXPECT_EQ(Snap->LastLatency, -1);
  EXPECT_EQ(Snap->PacketLoss, 0);
  EXPECT_EQ(Snap->Quality, cqBad) << "average latency -1";
  EXPECT_EQ(Snap->GetDisplayText(), "192.0.2.9") << "empty display name shows the address";
  EXPECT_EQ(Snap->ThresholdGood, 50);
  EXPECT_EQ(Snap->ThresholdDegraded, 200);
  EXPECT_EQ(Snap->ThresholdCritical, 500);
  EXPECT_EQ(Snap->CheckSummary, TCheckSummary{});
}

TEST_F(SnapshotTest, CopiesFiguresResultsProbesAndTagColours) {
  const int32_t Red = TagManager().AddTag("red", 0x0000FF, "", "")->Id;
  const int32_t Green = TagManager().AddTag("green", 0x00FF00, "", "")->Id;
  const int32_t Gone = TagManager().AddTag("gone", 0xFF0000, "", "")->Id;

  THost Host;
  Host.Id = 7;
  Host.Address = "host.example";
  Host.DisplayName = "Router";
  Host.SortOrder = 3;
  Host.Paused = true;
  Host.ResolvedAddress = "192.0.2.1";
  Host.UseCustomSettings = true;
  Host.ThresholdGood = 20;
  Host.ThresholdDegraded = 40;
  Host.ThresholdCritical = 0;  // falls back to the setting
  Host.TagIds = {Green, Gone, Red};
  Host.Checks.AddNew(TCheckKind::ckTcp)->Outcome = TCheckOutcome::coOk;
  const TDateTime T0 = EncodeDateTime(2024, 3, 7, 10, 0, 0, 0);
  for (int I = 0; I < 40; ++I) Add(Host, T0 + I * OneSecond, 10 + I % 3, true);
  Add(Host, T0 + 40 * OneSecond, 0, false);  // the newest sample failed
  TagManager().DeleteTag(Gone);              // deleted after the host's list was loaded
  Host.TagIds.push_back(Gone);               // still listed by the (unsaved) host

  const auto Snap = THostSnapshot::CreateFrom(Host);
  EXPECT_EQ(Snap->Id, 7);
  EXPECT_EQ(Snap->GetDisplayText(), "Router");
  EXPECT_EQ(Snap->SortOrder, 3);
  EXPECT_TRUE(Snap->Paused);
  EXPECT_TRUE(Snap->Enabled);
  EXPECT_EQ(Snap->ResolvedAddress, "192.0.2.1");
  EXPECT_EQ(Snap->Status, Host.Status);
  EXPECT_EQ(Snap->LastLatency, -1);
  EXPECT_DOUBLE_EQ(Snap->PacketLoss, 100.0 / 30);
  EXPECT_EQ(Snap->Jitter, Host.Jitter);
  EXPECT_EQ(Snap->TagColors, (std::vector<TColor>{0x00FF00, 0x0000FF})) << "the deleted tag is skipped";
  EXPECT_EQ(Snap->CheckSummary.Total, 1);
  EXPECT_EQ(Snap->CheckSummary.OkCount, 1);
  EXPECT_EQ(Snap->ThresholdGood, 20);
  EXPECT_EQ(Snap->ThresholdDegraded, 40);
  EXPECT_EQ(Snap->ThresholdCritical, 500);
  ASSERT_EQ(Snap->Latencies.size(), 41u);
  ASSERT_EQ(Snap->Times.size(), 41u);
  EXPECT_EQ(Snap->Latencies.front(), 10);
  EXPECT_EQ(Snap->Latencies.back(), -1);
  EXPECT_EQ(Snap->Times.front(), T0);
  EXPECT_EQ(Snap->Times.back(), T0 + 40 * OneSecond);
  // Average of the 29 successes in the window is 11, loss 3.33 %: latency within good (20)
  // but above half of it, loss above 2 %: poor.
  EXPECT_EQ(Host.AvgLatency, 11);
  EXPECT_EQ(Snap->Quality, cqPoor) << "the average of the successful samples still grades";

  // The snapshot is a copy: the host moves on, the snapshot does not.
  Add(Host, T0 + 41 * OneSecond, 5, true);
  EXPECT_EQ(Snap->Latencies.size(), 41u);
}

TEST_F(SnapshotTest, KeepsTheNewestResultsOfAFullHost) {
  THost Host;
  const TDateTime T0 = EncodeDateTime(2024, 3, 7, 10, 0, 0, 0);
  for (int I = 0; I < 5000; ++I) Add(Host, T0 + I * OneSecond, I % 1000, I % 10 != 0);
  const auto Snap = THostSnapshot::CreateFrom(Host);
  ASSERT_EQ(Snap->Latencies.size(), 3600u);
  for (int I = 0; I < 3600; ++I) {
    const int Original = 1400 + I;
    ASSERT_EQ(Snap->Latencies[I], Original % 10 != 0 ? Original % 1000 : -1) << I;
    ASSERT_EQ(Snap->Times[I], T0 + Original * OneSecond) << I;
  }
}

}  // namespace
