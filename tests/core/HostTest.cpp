#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/Base.DateTime.h"
#include "core/Core.Host.h"
#include "core/Core.Settings.h"
#include "core/Core.Storage.h"
#include "support/TempHome.h"

namespace {

using enum THostStatus;
using enum TCheckOutcome;

// The effective thresholds read the settings store, which lives in the database: every test
// gets its own data folder.
class HostTest : public ::testing::Test {
 protected:
  void TearDown() override {
    FreeSettings();
    FreeDB();
  }

  static TDateTime At(int Hour, int Minute, int Second) {
    return EncodeDateTime(2024, 3, 7, Hour, Minute, Second, 0);
  }
  // One result per second from 10:00:00 on, unless given a time.
  void Add(THost& Host, int32_t Latency, bool Success = true) {
    Add(Host, At(10, 0, 0) + FNext++ * OneSecond, Latency, Success);
  }
  static void Add(THost& Host, TDateTime When, int32_t Latency, bool Success = true) {
    Host.AddPingResult(std::make_unique<TPingResult>(When, Success ? Latency : -1, Success, 64));
  }

  TTempHome FHome;
  int FNext = 0;
};

// -1 in a sequence stands for a failed result.
TEST_F(HostTest, DerivedFiguresAndStatusAtTheThresholds) {
  struct TRow {
    std::vector<int32_t> Latencies;
    int32_t Avg;
    double Loss;
    int32_t Jitter;
    THostStatus Status;
    const char* Why;
  } const Rows[] = {
      {{}, -1, 0, 0, hsUnknown, "no results"},
      {{-1}, -1, 100, 0, hsOffline, "first result fails"},
      {{20}, 20, 0, 0, hsOnline, "one success under the good limit"},
      {{60}, 60, 0, 0, hsDegraded, "above the good limit of 50"},
      {{50}, 50, 0, 0, hsOnline, "exactly the good limit"},
      {{51}, 51, 0, 0, hsDegraded, "one above the good limit"},
      {{10, -1, 30, 20}, 20, 25, 15, hsOffline, "jitter skips the failure: (20 + 10) / 2"},
      {{10, 11}, 10, 0, 1, hsOnline, "average truncates: 21 / 2"},
      {{-1, -1, 5}, 5, 200.0 / 3, 0, hsOffline, "one success: no difference, jitter 0"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    THost Host;
    for (int32_t L : Row.Latencies) Add(Host, L, L >= 0);
    EXPECT_EQ(Host.AvgLatency, Row.Avg);
    EXPECT_DOUBLE_EQ(Host.PacketLoss, Row.Loss);
    EXPECT_EQ(Host.Jitter, Row.Jitter);
    EXPECT_EQ(Host.Status, Row.Status);
  }
}

TEST_F(HostTest, LossOverTheThirtyResultWindow) {
  struct TRow {
    int Results;
    std::vector<int> FailedAt;  // 0-based positions of failures
    double Loss;
    THostStatus Status;
    const char* Why;
  } const Rows[] = {
      {30, {}, 0, hsOnline, "no failure"},
      {30, {7}, 100.0 / 30, hsDegraded, "one failure in 30 is 3.33 %: degraded (2 % or more)"},
      {30, {1, 2}, 200.0 / 30, hsDegraded, "two failures: 6.67 %"},
      {30, {1, 2, 3}, 10, hsOffline, "three failures are 10 %: offline"},
      {40, {5}, 0, hsOnline, "after 40 results a failure at position 5 is outside the window"},
      {40, {10}, 100.0 / 30, hsDegraded, "position 10 is the first inside the window"},
      {60, {10, 20, 29, 30}, 100.0 / 30, hsDegraded, "only position 30 is inside"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    THost Host;
    for (int I = 0; I < Row.Results; ++I) {
      bool Failed = false;
      for (int F : Row.FailedAt) Failed = Failed || F == I;
      Add(Host, 10, !Failed);
    }
    EXPECT_DOUBLE_EQ(Host.PacketLoss, Row.Loss);
    EXPECT_EQ(Host.Status, Row.Status);
  }
}

TEST_F(HostTest, EffectiveThresholds) {
  Settings().SetInteger("THRESHOLD_GOOD", 80);
  struct TRow {
    bool Custom;
    int32_t Good, Degraded, Critical;
    int32_t ExpGood, ExpDegraded, ExpCritical;
    const char* Why;
  } const Rows[] = {
      {false, 10, 20, 30, 80, 200, 500, "without custom settings the settings apply (defaults 200, 500)"},
      {true, 10, 20, 30, 10, 20, 30, "custom values"},
      {true, 0, 20, -5, 80, 20, 500, "custom 0 or below falls back to the setting"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    THost Host;
    Host.UseCustomSettings = Row.Custom;
    Host.ThresholdGood = Row.Good;
    Host.ThresholdDegraded = Row.Degraded;
    Host.ThresholdCritical = Row.Critical;
    EXPECT_EQ(Host.GetEffectiveThresholdGood(), Row.ExpGood);
    EXPECT_EQ(Host.GetEffectiveThresholdDegraded(), Row.ExpDegraded);
    EXPECT_EQ(Host.GetEffectiveThresholdCritical(), Row.ExpCritical);
  }
  THost Host;
  Add(Host, 70);
  EXPECT_EQ(Host.Status, hsOnline) << "70 ms is within the setting's good limit of 80";
}

TEST_F(HostTest, ProbeOutcomesDriveTheStatus) {
  THost Host;
  THostCheck* Check = Host.Checks.AddNew(TCheckKind::ckTcp);
  const auto Apply = [&](TCheckOutcome Outcome) { Host.ApplyCheckResult({0, Check->Id, Outcome, 0}); };
  Apply(coRefused);
  EXPECT_EQ(Check->ConsecutiveFailures, 1);
  EXPECT_EQ(Host.Status, hsUnknown) << "one failure is not alerting";
  Apply(coTimedOut);
  EXPECT_EQ(Check->ConsecutiveFailures, 2);
  EXPECT_EQ(Host.Status, hsDegraded) << "no results and an alerting probe";
  Apply(coOk);
  EXPECT_EQ(Check->ConsecutiveFailures, 0);
  EXPECT_EQ(Host.Status, hsUnknown) << "the probe recovered";

  Add(Host, 10);
  EXPECT_EQ(Host.Status, hsOnline);
  Apply(coBadStatus);
  Apply(coBadStatus);
  EXPECT_EQ(Host.Status, hsDegraded) << "an online host with an alerting probe is degraded";
  Host.ApplyCheckResult({0, 999, coOk, 0});
  EXPECT_EQ(Check->Outcome, coBadStatus) << "an unknown probe id changes nothing";
  for (int I = 0; I < 3; ++I) Add(Host, 10, false);
  EXPECT_EQ(Host.Status, hsOffline) << "loss decides before probes";
}

TEST_F(HostTest, ResultsKeepTheNewestMaxResults) {
  THost Host;
  for (int I = 0; I < 3601; ++I) Add(Host, I % 100, I % 7 != 0);
  ASSERT_EQ(Host.GetResultCount(), 3600);
  EXPECT_EQ(Host.GetResult(0).Latency, 1) << "the 3601st result dropped the first";
  EXPECT_EQ(Host.GetResult(3599).Latency, 3600 % 100);
  EXPECT_EQ(Host.LastLatency, 0);
  TIntegerList Latencies;
  TDateTimeList Times;
  Host.GetRecentResults(3600, Latencies, Times);
  ASSERT_EQ(Latencies.size(), 3600u);
  ASSERT_EQ(Times.size(), 3600u);
  for (int I = 0; I < 3600; ++I) {
    const int Original = I + 1;
    ASSERT_EQ(Latencies[I], Original % 7 != 0 ? Original % 100 : -1) << I;
    ASSERT_EQ(Times[I], At(10, 0, 0) + Original * OneSecond) << I;
  }
  // Thousands more keep the ring at its size and the order intact.
  for (int I = 3601; I < 10000; ++I) Add(Host, I % 100);
  Host.GetRecentResults(5, Latencies, Times);
  EXPECT_EQ(Latencies, (TIntegerList{95, 96, 97, 98, 99}));
  EXPECT_EQ(Times.back(), At(10, 0, 0) + 9999 * OneSecond);
  EXPECT_EQ(Host.GetResultCount(), 3600);
  Host.GetRecentResults(0, Latencies, Times);
  EXPECT_TRUE(Latencies.empty());
  Host.GetRecentResults(-3, Latencies, Times);
  EXPECT_TRUE(Times.empty());

  THost Small;
  Small.MaxResults = 3;
  for (int I = 0; I < 5; ++I) Add(Small, I);
  Small.MaxResults = 2;
  Add(Small, 5);
  Small.MaxResults = 4;
  Add(Small, 6);
  Add(Small, 7);
  Small.GetRecentResults(10, Latencies, Times);
  EXPECT_EQ(Latencies, (TIntegerList{4, 5, 6, 7})) << "shrinking and growing MaxResults";
}

TEST_F(HostTest, BucketRollOver) {
  THost Host;
  Add(Host, At(10, 59, 59), 20);
  Add(Host, At(10, 59, 59) + 0.5 * OneSecond, 0, false);
  EXPECT_FALSE(Host.HasPreviousBucket()) << "the construction-time bucket was empty";
  Add(Host, At(11, 0, 0), 30);
  ASSERT_TRUE(Host.HasPreviousBucket());
  const THourlyBucket Ten = Host.GetPreviousBuckets().back();
  EXPECT_EQ(Ten.Start, At(10, 0, 0));
  EXPECT_EQ(Ten.SampleCount, 2);
  EXPECT_EQ(Ten.SuccessCount, 1);
  EXPECT_EQ(Ten.LatencySum, 20);
  EXPECT_EQ(Ten.LatencyMin, 20);
  EXPECT_EQ(Ten.LatencyMax, 20);
  EXPECT_EQ(Host.GetCurrentBucket().Start, At(11, 0, 0));
  EXPECT_EQ(Host.GetCurrentBucket().SampleCount, 1);
  EXPECT_EQ(Host.GetCurrentMinuteBucket().Start, At(11, 0, 0));
  ASSERT_EQ(Host.GetPreviousMinuteBuckets().size(), 1u);
  EXPECT_EQ(Host.GetPreviousMinuteBuckets()[0].Start, At(10, 59, 0));
  EXPECT_TRUE(Host.HasDirtyBuckets());

  Host.MarkBucketsFlushed();
  EXPECT_FALSE(Host.HasPreviousBucket());
  EXPECT_FALSE(Host.HasPreviousMinuteBucket());
  EXPECT_FALSE(Host.HasDirtyBuckets());
  EXPECT_EQ(Host.GetCurrentBucket().Start, At(11, 0, 0)) << "the flush keeps Start";
  EXPECT_EQ(Host.GetCurrentBucket().SampleCount, 0);
  EXPECT_EQ(Host.GetCurrentBucket().LatencyMin, INT32_MAX);
  Add(Host, At(11, 0, 30), 40);
  EXPECT_FALSE(Host.HasPreviousBucket()) << "same hour and minute: no roll-over";
  EXPECT_EQ(Host.GetCurrentBucket().SampleCount, 1);
  EXPECT_EQ(Host.GetCurrentBucket().LatencyMin, 40);
}

TEST_F(HostTest, TwoRollOversWithoutAFlushKeepBothCompletedBuckets) {
  THost Host;
  Add(Host, At(10, 15, 0), 10);
  Add(Host, At(11, 15, 0), 20);
  Add(Host, At(11, 15, 1), 22);
  Add(Host, At(12, 15, 0), 30);  // second hour roll-over before any flush
  const std::vector<THourlyBucket>& Hours = Host.GetPreviousBuckets();
  ASSERT_EQ(Hours.size(), 2u) << "the 10 o'clock bucket must not be overwritten";
  EXPECT_EQ(Hours[0].Start, At(10, 0, 0));
  EXPECT_EQ(Hours[0].SampleCount, 1);
  EXPECT_EQ(Hours[0].LatencySum, 10);
  EXPECT_EQ(Hours[1].Start, At(11, 0, 0));
  EXPECT_EQ(Hours[1].SampleCount, 2);
  EXPECT_EQ(Hours[1].LatencySum, 42);
  EXPECT_EQ(Host.GetCurrentBucket().Start, At(12, 0, 0));
  const std::vector<THourlyBucket>& Minutes = Host.GetPreviousMinuteBuckets();
  ASSERT_EQ(Minutes.size(), 2u);
  EXPECT_EQ(Minutes[0].Start, At(10, 15, 0));
  EXPECT_EQ(Minutes[1].Start, At(11, 15, 0));
  EXPECT_EQ(Minutes[1].SampleCount, 2);

  // A flush takes them all; afterwards only new roll-overs wait.
  Host.MarkBucketsFlushed();
  Add(Host, At(13, 0, 0), 5);
  EXPECT_FALSE(Host.HasPreviousBucket()) << "the 12 o'clock bucket was flushed and counted nothing more";
  Add(Host, At(14, 0, 0), 5);
  ASSERT_EQ(Host.GetPreviousBuckets().size(), 1u);
  EXPECT_EQ(Host.GetPreviousBuckets()[0].Start, At(13, 0, 0));
}

TEST_F(HostTest, WaitingBucketsAreBoundedWhenNoFlushEverRuns) {
  THost Host;
  const size_t Limit = THost::MAX_PENDING_BUCKETS;
  for (size_t I = 0; I <= Limit + 1; ++I) Add(Host, At(0, 0, 0) + static_cast<double>(I) * OneMinute, 1);
  const auto& Minutes = Host.GetPreviousMinuteBuckets();
  ASSERT_EQ(Minutes.size(), Limit);
  EXPECT_EQ(Minutes.front().Start, At(0, 1, 0)) << "only the oldest was dropped";
  EXPECT_EQ(Minutes.back().Start, At(0, 0, 0) + static_cast<double>(Limit) * OneMinute);
}

}  // namespace
