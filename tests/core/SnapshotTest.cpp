#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/Base.DateTime.h"
#include "core/Core.Snapshot.h"
#include "HostsDbFixture.h"
#include "support/AllocatedBytes.h"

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

// Field by field, the history included.
void ExpectSameSnapshot(const THostSnapshot& Got, const THostSnapshot& Want) {
  SCOPED_TRACE("host " + std::to_string(Want.Id));
  EXPECT_EQ(Got.Id, Want.Id);
  EXPECT_EQ(Got.Address, Want.Address);
  EXPECT_EQ(Got.DisplayName, Want.DisplayName);
  EXPECT_EQ(Got.Enabled, Want.Enabled);
  EXPECT_EQ(Got.Paused, Want.Paused);
  EXPECT_EQ(Got.SortOrder, Want.SortOrder);
  EXPECT_EQ(Got.Status, Want.Status);
  EXPECT_EQ(Got.ResolvedAddress, Want.ResolvedAddress);
  EXPECT_EQ(Got.LastLatency, Want.LastLatency);
  EXPECT_EQ(Got.PacketLoss, Want.PacketLoss);
  EXPECT_EQ(Got.Jitter, Want.Jitter);
  EXPECT_EQ(Got.CheckSummary, Want.CheckSummary);
  EXPECT_EQ(Got.Quality, Want.Quality);
  EXPECT_EQ(Got.ThresholdGood, Want.ThresholdGood);
  EXPECT_EQ(Got.ThresholdDegraded, Want.ThresholdDegraded);
  EXPECT_EQ(Got.ThresholdCritical, Want.ThresholdCritical);
  EXPECT_EQ(Got.TagColors, Want.TagColors);
  EXPECT_TRUE(Got.Latencies == Want.Latencies);
  EXPECT_TRUE(Got.Times == Want.Times);
}

// A snapshot list kept between ticks and brought up to date after each step of a random run of
// results, adds, removes, moves and edits equals one taken from scratch at the same moment.
TEST_F(SnapshotTest, RefreshedListEqualsAFreshSnapshotThroughARandomRun) {
  THostManager& Manager = HostManager();
  const int32_t Red = TagManager().AddTag("red", 0x0000FF, "", "")->Id;
  const int32_t Blue = TagManager().AddTag("blue", 0xFF0000, "", "")->Id;
  std::mt19937 Random(20261216);
  auto Pick = [&](int N) { return static_cast<int>(Random() % static_cast<unsigned>(N)); };
  TDateTime Clock = EncodeDateTime(2024, 3, 7, 10, 0, 0, 0);
  for (int I = 0; I < 6; ++I) Manager.Add("192.0.2." + std::to_string(I + 1), "");

  THostSnapshotList Kept;
  for (int Step = 0; Step < 600; ++Step) {
    SCOPED_TRACE("step " + std::to_string(Step));
    const int Action = Pick(100);
    if (Action < 55) {
      // Results for a few hosts: mostly one, sometimes a burst longer than the host keeps.
      THostLockGuard Lock(Manager);
      for (int Hosts = Pick(4); Hosts >= 0 && Manager.GetCount() > 0; --Hosts) {
        THost* Host = Manager.GetHost(Pick(Manager.GetCount()));
        const int Count = Pick(10) == 0 ? 60 + Pick(200) : 1 + Pick(3);
        for (int I = 0; I < Count; ++I) {
          Clock += OneSecond;
          const bool Success = Pick(7) != 0;
          Host->AddPingResult(std::make_unique<TPingResult>(Clock, Success ? Pick(300) : -1, Success, 64));
        }
      }
    } else if (Action < 63) {
      Manager.Add("198.51.100." + std::to_string(Step % 250), Pick(2) ? "named" : "");
    } else if (Action < 70 && Manager.GetCount() > 1) {
      int32_t Id;
      {
        THostLockGuard Lock(Manager);
        Id = Manager.GetHost(Pick(Manager.GetCount()))->Id;
      }
      Manager.RemoveById(Id);
    } else if (Action < 78) {
      TIntegerList Ids;
      {
        THostLockGuard Lock(Manager);
        for (int I = 0; I < Manager.GetCount(); ++I) Ids.push_back(Manager.GetHost(I)->Id);
      }
      std::shuffle(Ids.begin(), Ids.end(), Random);
      Ids.resize(Ids.size() / 2);
      Manager.UpdateSortOrder(Ids);
    } else if (Action < 90 && Manager.GetCount() > 0) {
      THostLockGuard Lock(Manager);
      THost* Host = Manager.GetHost(Pick(Manager.GetCount()));
      switch (Pick(6)) {
        case 0: Host->DisplayName = "renamed " + std::to_string(Step); break;
        case 1: Host->Paused = !Host->Paused; break;
        case 2: Host->MaxResults = 20 + Pick(120); break;  // the window shrinks or grows
        case 3:
          Host->UseCustomSettings = true;
          Host->ThresholdGood = 10 + Pick(50);
          break;
        case 4: Host->TagIds = Pick(2) ? TIntegerList{Blue, Red} : TIntegerList{Red}; break;
        default: Host->ResolvedAddress = "192.0.2." + std::to_string(Pick(250)); break;
      }
    } else if (Action < 93) {
      Settings().SetInteger("THRESHOLD_GOOD", 20 + Pick(100));
    } else {
      // No change at all: a tick with nothing new.
    }
    if (Step % 3 != 0 && Step != 599) continue;  // several changes may pile up between ticks
    Manager.RefreshSnapshot(Kept);
    const THostSnapshotList Fresh = Manager.GetSnapshot(false, TStatusGroup::sgAll);
    ASSERT_EQ(Kept.size(), Fresh.size());
    for (size_t I = 0; I < Fresh.size(); ++I) ExpectSameSnapshot(*Kept[I], *Fresh[I]);
    if (HasFailure()) return;
  }
}

// A thread that finds the host lock taken by a refresh tick gets it before the tick starts its
// next batch: the tick never keeps a waiter out for more than one batch.
TEST_F(SnapshotTest, RefreshTickLetsWaitingThreadsInBetweenBatches) {
  constexpr size_t Batch = THostManager::SNAPSHOT_BATCH;
  constexpr size_t HostCount = 2 * Batch + 1;
  LoadDocumentationHosts(HostCount);
  THostManager& Manager = HostManager();

  std::vector<size_t> BatchStarts;
  std::atomic<size_t> BatchesStarted{0};
  // Per batch the tick was in when its waiter arrived: how many batches had started when the
  // waiter got the lock.
  std::vector<std::atomic<size_t>> GotInAfter(2);
  std::vector<std::thread> Waiters;
  Manager.SetSnapshotBatchObserver([&](size_t First) {
    BatchStarts.push_back(First);
    BatchesStarted.store(BatchStarts.size());
    const size_t Index = BatchStarts.size() - 1;
    if (Index >= 2) return;  // the last batch has no next one to be let in before
    Waiters.emplace_back([&Manager, &BatchesStarted, &Slot = GotInAfter[Index]] {
      Manager.Lock();
      Slot.store(BatchesStarted.load());
      Manager.Unlock();
    });
    while (Manager.HostLockWaiters() == 0) std::this_thread::yield();
  });
  THostSnapshotList Kept;
  Manager.RefreshSnapshot(Kept);
  Manager.SetSnapshotBatchObserver(nullptr);
  for (std::thread& T : Waiters) T.join();

  EXPECT_EQ(Kept.size(), HostCount);
  EXPECT_EQ(BatchStarts, (std::vector<size_t>{0, Batch, 2 * Batch}));
  EXPECT_EQ(GotInAfter[0].load(), 1u) << "the thread waiting in the first batch got in before the second";
  EXPECT_EQ(GotInAfter[1].load(), 2u) << "the thread waiting in the second batch got in before the third";
}

// Hosts pinged in step replace their result blocks on different results: no refresh finds more
// than an eighth of them moved to new blocks at once, while each does move now and then. So with
// time stamps as the clock reads them (whole milliseconds, kept as offsets) and with stamps
// between milliseconds (kept whole).
TEST_F(SnapshotTest, HostsPingedInStepReplaceTheirBlocksOnDifferentTicks) {
  constexpr int HostCount = 64;
  constexpr int Ticks = THost::DEFAULT_MAX_RESULTS + 2000;
  const struct {
    const char* Why;
    TDateTime Offset;
  } Cases[] = {{"clock readings", 0}, {"stamps between milliseconds", OneMillisecond / 3}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    std::vector<std::unique_ptr<THost>> Hosts;
    THostSnapshotList Snaps;
    for (int H = 0; H < HostCount; ++H) {
      Hosts.push_back(std::make_unique<THost>());
      Snaps.push_back(THostSnapshot::CreateFrom(*Hosts.back()));
    }
    const TThresholdDefaults Defaults;
    const TDateTime Start = EncodeDateTime(2024, 3, 7, 10, 0, 0, 0);
    int MostAtOnce = 0, SteadyMoves = 0;
    for (int Tick = 0; Tick < Ticks; ++Tick) {
      const TDateTime Clock = IncSecond(Start, Tick + 1) + Case.Offset;
      int Moved = 0;
      for (int H = 0; H < HostCount; ++H) {
        Add(*Hosts[H], Clock, 10 + H, true);
        const int32_t* Before = Snaps[H]->Latencies.empty() ? nullptr : Snaps[H]->Latencies.data();
        const bool Full = Snaps[H]->Latencies.size() == THostSnapshot::SNAPSHOT_RESULTS;
        Snaps[H]->UpdateFrom(*Hosts[H], Defaults);
        // Same block: a full window moved on by one slot, a filling one stayed put.
        if (Before != nullptr && Snaps[H]->Latencies.data() != Before + (Full ? 1 : 0)) ++Moved;
        ASSERT_EQ(Snaps[H]->Latencies.back(), 10 + H);
      }
      MostAtOnce = std::max(MostAtOnce, Moved);
      if (Tick >= THost::DEFAULT_MAX_RESULTS) SteadyMoves += Moved;
    }
    EXPECT_LE(MostAtOnce, HostCount / 8) << "block replacements are spread over ticks";
    EXPECT_GE(SteadyMoves, HostCount) << "a full history moves to new blocks every few hundred results";
  }
}

// Hosts pinged in step for a long while, with the window's refresh tick after each second: once
// the histories are full, every block a host moves its results to is one the tick let go of
// earlier or one laid in while the histories filled, so no second takes history blocks from the
// heap or gives any back, and the kept list keeps its storage. (Blocks given back each second
// drifted the heap's free space about until, on a second fixed by the run, one free handed
// megabytes back to the system inside the tick.)
TEST_F(SnapshotTest, SteadyPingingRecyclesHistoryBlocksAndTheKeptList) {
  constexpr int HostCount = 300;
  constexpr int32_t Window = 200;
  LoadDocumentationHosts(HostCount);
  THostManager& Manager = HostManager();
  THostSnapshotList Kept;
  TDateTime Clock = EncodeDateTime(2024, 3, 7, 10, 0, 0, 0);
  auto RunSeconds = [&](int Seconds) {
    for (int S = 0; S < Seconds; ++S) {
      Clock += OneSecond;
      {
        THostLockGuard Lock(Manager);
        for (int H = 0; H < HostCount; ++H) {
          THost* Host = Manager.GetHost(H);
          Host->MaxResults = Window;
          Add(*Host, Clock, 10 + H % 7, S % 50 != 7);
        }
      }
      const auto* Storage = Kept.empty() ? nullptr : Kept.data();
      Manager.RefreshSnapshot(Kept);
      if (Storage != nullptr) {
        ASSERT_EQ(Kept.data(), Storage) << "the kept list moved its storage";
      }
    }
  };
  const THistoryBlockCounts Start = HistoryBlockCounts();
  RunSeconds(3 * Window);  // the histories fill and move to full blocks
  const THistoryBlockCounts Before = HistoryBlockCounts();
  EXPECT_GT(Before.Stocked, Start.Stocked) << "no spares laid in while the histories filled";
  // Each history's first full block and the spares came from the heap, nothing else: not even
  // the first second on which full histories move found the shelf empty.
  EXPECT_LE(Before.FromHeap - Start.FromHeap, uint64_t{HostCount} + (Before.Stocked - Start.Stocked))
      << "blocks taken from the heap while the histories filled";
  RunSeconds(20 * Window);
  const THistoryBlockCounts After = HistoryBlockCounts();
  EXPECT_EQ(After.ToHeap, Before.ToHeap) << "blocks given back to the heap";
  EXPECT_EQ(After.FromHeap, Before.FromHeap) << "blocks taken from the heap";
  // Each host moves every 29 to 57 results, one block at a time.
  EXPECT_GE(After.Reused - Before.Reused, uint64_t{HostCount} * (20 * Window / 57)) << "blocks reused";
  ASSERT_EQ(Kept.size(), size_t{HostCount});
  EXPECT_EQ(Kept[0]->Latencies.size(), size_t{Window});
}

// What the hosts and the window's kept snapshots hold per host at a full history, counted by the
// allocator, against the raw samples (a latency of 4 bytes and a time stamp of 8 per result): the
// snapshots share the hosts' samples, and a host keeps time stamps as the clock reads them (whole
// milliseconds) as 4-byte offsets, so the total stays below 1.1 times the raw samples; stamps
// between milliseconds are kept whole, within 1.5 times.
TEST_F(SnapshotTest, HostsAndKeptSnapshotsShareTheirSamples) {
  constexpr int HostCount = 16;
  constexpr size_t Raw = THost::DEFAULT_MAX_RESULTS * (sizeof(int32_t) + sizeof(TDateTime));
  const TThresholdDefaults Defaults;
  // Whatever the first host and snapshot set up once (the tag list, the time zone, the settings
  // store a host's status reads) is not the hosts' memory.
  {
    THost Warm;
    Add(Warm, EncodeDateTime(2024, 3, 7, 9, 0, 0, 0), 10, true);
    THostSnapshot::CreateFrom(Warm, Defaults);
  }
  const struct {
    const char* Why;
    bool ClockReadings;
    double MostPerRaw;
  } Cases[] = {
      {"clock readings", true, 1.1},
      {"stamps between milliseconds", false, 1.5},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    const size_t Before = AllocatedBytes();
    {
      std::vector<std::unique_ptr<THost>> Hosts;
      THostSnapshotList Snaps;
      for (int H = 0; H < HostCount; ++H) {
        Hosts.push_back(std::make_unique<THost>());
        Hosts.back()->Address = "192.0.2." + std::to_string(H + 1);
        Snaps.push_back(THostSnapshot::CreateFrom(*Hosts.back(), Defaults));
      }
      const TDateTime Start = EncodeDateTime(2024, 3, 7, 10, 0, 0, 0);
      // A full window and then some, refreshed each second as the window does.
      for (int Tick = 0; Tick < THost::DEFAULT_MAX_RESULTS + 1000; ++Tick) {
        const TDateTime Clock = IncSecond(Start, Tick) + (Case.ClockReadings ? 0 : OneMillisecond / 3);
        for (int H = 0; H < HostCount; ++H) {
          Add(*Hosts[H], Clock, 10 + Tick % 17, Tick % 50 != 0);
          Snaps[H]->UpdateFrom(*Hosts[H], Defaults);
        }
        if (Tick % 60 == 59)
          for (auto& Host : Hosts) Host->MarkBucketsFlushed();  // as the minute's flush does
      }
      const double PerHost = static_cast<double>(AllocatedBytes() - Before) / HostCount;
      EXPECT_EQ(Snaps[0]->Latencies.size(), THostSnapshot::SNAPSHOT_RESULTS);
      EXPECT_LE(PerHost, Case.MostPerRaw * Raw) << "bytes per host against " << Raw << " bytes of raw samples";
    }
    EXPECT_LE(AllocatedBytes(), Before + 1024) << "hosts and snapshots free every block they held";
  }
}

// Copies of a run share its samples; appending to one leaves the others as they were.
TEST(SampleHistoryTest, CopiesAppendApart) {
  TSampleHistory<int32_t> A{1, 2, 3};
  TSampleHistory<int32_t> B = A;
  const int32_t Four = 4, Five = 5;
  A.Append(&Four, 1);
  B.Append(&Five, 1);
  EXPECT_TRUE(A == (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_TRUE(B == (std::vector<int32_t>{1, 2, 3, 5}));
  TSampleHistory<int32_t> C;
  C = B;
  B.DropFront(2);
  EXPECT_TRUE(B == (std::vector<int32_t>{3, 5}));
  EXPECT_TRUE(C == (std::vector<int32_t>{1, 2, 3, 5}));
  TSampleHistory<int32_t> D = std::move(C);
  EXPECT_TRUE(C.empty());
  EXPECT_TRUE(D == (std::vector<int32_t>{1, 2, 3, 5}));
}

TEST(SampleHistoryTest, DropsFromTheFrontAndReadsLikeAVector) {
  TSampleHistory<int32_t> History;
  std::vector<int32_t> Model;
  for (int32_t I = 0; I < 5000; ++I) {
    History.Append(&I, 1);
    Model.push_back(I);
    if (Model.size() > 300) {
      History.DropFront(1);
      Model.erase(Model.begin());
    }
    ASSERT_TRUE(History == Model) << I;
  }
  History.DropFront(10000);
  EXPECT_TRUE(History.empty());
}

}  // namespace
