/*
 * Feeds ping results and probe outcomes to THost objects and checks the figures, status, result
 * history and time buckets that come out. The table-driven tests build a fresh host per row, push
 * results in through the fixture's Add and compare the host's public fields. The bucket tests pass
 * explicit times, because the hour and minute of a result decide when a bucket is completed, and
 * call MarkBucketsFlushed where a flush would happen. The last test keeps a deque beside the host
 * as a model of what must be retained and compares the two through ExpectResults.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Base.DateTime.h"
#include "core/Core.Host.h"
#include "core/Core.Settings.h"
#include "core/Core.Snapshot.h"
#include "core/Core.Storage.h"
#include "support/TempHome.h"

namespace {

using enum THostStatus;
using enum TCheckOutcome;

// The effective thresholds read the settings store, which lives in the database: every test
// gets its own data folder.
class HostTest : public ::testing::Test {
 protected:
  // The settings go before the database they are stored in. FHome is a member, so it is destroyed
  // only after TearDown has closed both, and the data folder outlives its users.
  void TearDown() override {
    FreeSettings();
    FreeDB();
  }

  // A fixed day instead of the current time, so hour and minute boundaries fall in the same place
  // on every run.
  static TDateTime At(int Hour, int Minute, int Second) {
    return EncodeDateTime(2024, 3, 7, Hour, Minute, Second, 0);
  }
  // One result per second from 10:00:00 on, unless given a time.
  void Add(THost& Host, int32_t Latency, bool Success = true) {
    // FNext belongs to the test, not to the host: a second host in the same test carries on where
    // the first stopped. The overload with an explicit time leaves the counter alone.
    Add(Host, At(10, 0, 0) + FNext++ * OneSecond, Latency, Success);
  }
  static void Add(THost& Host, TDateTime When, int32_t Latency, bool Success = true) {
    // The latency of a failure is replaced by -1 whatever the caller passed, so Add(Host, 10,
    // false) stores -1. The host takes ownership of the result.
    Host.AddPingResult(std::make_unique<TPingResult>(When, Success ? Latency : -1, Success, 64));
  }

  TTempHome FHome;
  int FNext = 0;
};

// -1 in a sequence stands for a failed result.
TEST_F(HostTest, DerivedFiguresAndStatusAtTheThresholds) {
  // The figures are expected after the last result of a row. For 10, -1, 30, 20 the average is 60
  // / 3 = 20 over the successes alone, the loss is 1 of 4 = 25 %, and the jitter averages the
  // steps 20 and 10 between neighbouring successes.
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
    // The sign alone decides success, so a latency of 0 would count as a success.
    for (int32_t L : Row.Latencies) Add(Host, L, L >= 0);
    EXPECT_EQ(Host.AvgLatency, Row.Avg);
    // Loss is a quotient such as 200.0 / 3 with no exact binary form, so it is compared within a
    // few units in the last place; the integer figures must match exactly.
    EXPECT_DOUBLE_EQ(Host.PacketLoss, Row.Loss);
    EXPECT_EQ(Host.Jitter, Row.Jitter);
    EXPECT_EQ(Host.Status, Row.Status);
  }
}

// Loss counts only the newest 30 results. After 40 results the window covers positions 10 to 39,
// after 60 it covers 30 to 59, so a failure at 29 no longer counts and one at 30 still does.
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
      // A latency of 10 stays well under the good limit, so loss alone can move the status away
      // from online.
      Add(Host, 10, !Failed);
    }
    EXPECT_DOUBLE_EQ(Host.PacketLoss, Row.Loss);
    EXPECT_EQ(Host.Status, Row.Status);
  }
}

TEST_F(HostTest, EffectiveThresholds) {
  // Set before any host is asked, and different from the default good limit of 50, so a value of
  // 80 in the rows can only have come from the settings.
  Settings().SetInteger("THRESHOLD_GOOD", 80);
  // The fallback works per threshold: in the last row Good 0 and Critical -5 take 80 and 500 from
  // the settings while Degraded keeps its custom 20.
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
  // 70 would be degraded under the default limit of 50, so online here shows that the status
  // calculation uses the effective threshold and not a fixed one.
  Add(Host, 70);
  EXPECT_EQ(Host.Status, hsOnline) << "70 ms is within the setting's good limit of 80";
}

TEST_F(HostTest, ProbeOutcomesDriveTheStatus) {
  THost Host;
  THostCheck* Check = Host.Checks.AddNew(TCheckKind::ckTcp);
  // Addresses the result to the probe by its id, which is how the host finds the check to update.
  const auto Apply = [&](TCheckOutcome Outcome) { Host.ApplyCheckResult({0, Check->Id, Outcome, 0}); };
  Apply(coRefused);
  EXPECT_EQ(Check->ConsecutiveFailures, 1);
  EXPECT_EQ(Host.Status, hsUnknown) << "one failure is not alerting";
  // A different kind of failure continues the same streak: refused then timed out makes 2, which
  // is where the probe starts alerting.
  Apply(coTimedOut);
  EXPECT_EQ(Check->ConsecutiveFailures, 2);
  EXPECT_EQ(Host.Status, hsDegraded) << "no results and an alerting probe";
  Apply(coOk);
  EXPECT_EQ(Check->ConsecutiveFailures, 0);
  EXPECT_EQ(Host.Status, hsUnknown) << "the probe recovered";

  Add(Host, 10);
  EXPECT_EQ(Host.Status, hsOnline);
  // The success above reset the streak to 0, so it again takes two failures to alert.
  Apply(coBadStatus);
  Apply(coBadStatus);
  EXPECT_EQ(Host.Status, hsDegraded) << "an online host with an alerting probe is degraded";
  // The outcome is coOk on purpose: had it reached the existing probe, Outcome would have changed
  // from coBadStatus and the streak would have been cleared.
  Host.ApplyCheckResult({0, 999, coOk, 0});
  EXPECT_EQ(Check->Outcome, coBadStatus) << "an unknown probe id changes nothing";
  // One success and three failures are 75 % loss. The probe is still alerting and would give
  // degraded, so offline shows which rule wins.
  for (int I = 0; I < 3; ++I) Add(Host, 10, false);
  EXPECT_EQ(Host.Status, hsOffline) << "loss decides before probes";
}

TEST_F(HostTest, ResultsKeepTheNewestMaxResults) {
  THost Host;
  // One more than the default capacity of 3600. Result 0 is a failure and would read -1, so the
  // latency 1 expected at index 0 proves that it was the one dropped.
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
    // Index 0 now holds the result that was added second, hence the shift by one. The expected
    // time repeats the arithmetic used in Add, so exact equality of the doubles can be demanded.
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
  // Latencies still holds five values from the call before, so this also shows that the lists are
  // emptied and not appended to. A negative count behaves like 0.
  Host.GetRecentResults(0, Latencies, Times);
  EXPECT_TRUE(Latencies.empty());
  Host.GetRecentResults(-3, Latencies, Times);
  EXPECT_TRUE(Times.empty());

  // Traced through: with room for 3 the results 0 to 4 leave 2, 3, 4; with room for 2, adding 5
  // leaves 4, 5; with room for 4, adding 6 and 7 leaves 4, 5, 6, 7. Growing does not bring dropped
  // results back, and asking for 10 yields the 4 that exist.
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
  // Half a second later is still 10:59, so both results share one hour and one minute bucket. The
  // failure raises SampleCount only; its -1 must not reach the sum, minimum or maximum.
  Add(Host, At(10, 59, 59) + 0.5 * OneSecond, 0, false);
  EXPECT_FALSE(Host.HasPreviousBucket()) << "the construction-time bucket was empty";
  Add(Host, At(11, 0, 0), 30);
  // Must stop the test on failure, since back() on an empty vector is undefined.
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

  // A flush discards the completed buckets and zeroes the current one, but keeps its Start. The
  // next result is therefore still recognised as belonging to the same hour and minute, and
  // INT32_MAX lets the first success become the minimum.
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
  // Moving from 12 to 13 o'clock completes a bucket with no samples since the flush, and empty
  // buckets are not queued. The 13 o'clock bucket has one sample, so the move to 14 does queue it.
  Add(Host, At(13, 0, 0), 5);
  EXPECT_FALSE(Host.HasPreviousBucket()) << "the 12 o'clock bucket was flushed and counted nothing more";
  Add(Host, At(14, 0, 0), 5);
  ASSERT_EQ(Host.GetPreviousBuckets().size(), 1u);
  EXPECT_EQ(Host.GetPreviousBuckets()[0].Start, At(13, 0, 0));
}

TEST_F(HostTest, WaitingBucketsAreBoundedWhenNoFlushEverRuns) {
  THost Host;
  const size_t Limit = THost::MAX_PENDING_BUCKETS;
  // Limit + 2 results, a minute apart, complete Limit + 1 minutes, as the newest one is still
  // current. That is one too many, so minute 0 is dropped and the queue runs from minute 1 to
  // minute Limit.
  for (size_t I = 0; I <= Limit + 1; ++I) Add(Host, At(0, 0, 0) + static_cast<double>(I) * OneMinute, 1);
  const auto& Minutes = Host.GetPreviousMinuteBuckets();
  ASSERT_EQ(Minutes.size(), Limit);
  EXPECT_EQ(Minutes.front().Start, At(0, 1, 0)) << "only the oldest was dropped";
  EXPECT_EQ(Minutes.back().Start, At(0, 0, 0) + static_cast<double>(Limit) * OneMinute);
}

// What a host must give back of each result it keeps: the time stamp bit for bit, the latency of
// a success (-1 for a failure), whether it succeeded, and the TTL within 0..255.
TPingResult Kept(const TPingResult& R) {
  // A TTL of 300 comes back as 255 and -5 as 0. Success is passed on separately because a success
  // may itself have the latency -1.
  return TPingResult(R.Timestamp, R.Success ? R.Latency : -1, R.Success, std::clamp(R.TTL, 0, 255));
}

// Comparing with == would treat -0.0 and 0.0 as equal; the bit patterns tell them apart.
bool SameBits(TDateTime A, TDateTime B) { return std::bit_cast<uint64_t>(A) == std::bit_cast<uint64_t>(B); }

// The host's results, read one by one, in bulk and through a snapshot, against Model (oldest
// first); Where names the step in a failure.
void ExpectResults(const THost& Host, const std::deque<TPingResult>& Model, const std::string& Where) {
  // Comes first because the loop below indexes the host by the model's size. A failing ASSERT
  // leaves only this function, so the caller has to check HasFatalFailure itself.
  ASSERT_EQ(Host.GetResultCount(), static_cast<int32_t>(Model.size())) << Where;
  TIntegerList Latencies;
  TDateTimeList Times;
  Host.GetRecentResults(static_cast<int32_t>(Model.size()), Latencies, Times);
  TSampleHistory<int32_t> Shared;
  TTimeHistory SharedTimes;
  Host.ShareRecentResults(static_cast<int32_t>(Model.size()), Shared, SharedTimes);
  ASSERT_EQ(SharedTimes.size(), Model.size()) << Where;
  for (size_t I = 0; I < Model.size(); ++I) {
    const TPingResult Got = Host.GetResult(static_cast<int32_t>(I));
    const TPingResult& Want = Model[I];
    ASSERT_TRUE(SameBits(Got.Timestamp, Want.Timestamp))
        << Where << ", result " << I << ": " << Got.Timestamp << " for " << Want.Timestamp;
    ASSERT_EQ(Got.Latency, Want.Latency) << Where << ", result " << I;
    ASSERT_EQ(Got.Success, Want.Success) << Where << ", result " << I;
    ASSERT_EQ(Got.TTL, Want.TTL) << Where << ", result " << I;
    ASSERT_TRUE(SameBits(Times[I], Want.Timestamp)) << Where << ", result " << I;
    ASSERT_TRUE(SameBits(SharedTimes[I], Want.Timestamp)) << Where << ", result " << I;
    ASSERT_EQ(Latencies[I], Want.Latency) << Where << ", result " << I;
    ASSERT_EQ(Shared[I], Want.Latency) << Where << ", result " << I;
  }
}

// Every field of every kept result comes back as it was given, through the growing blocks, the
// full ones, each replacement of a block (whole checks right before and after it), the window
// wrapping around again and again, and time stamps of every kind: clock readings (whole
// milliseconds), stamps between milliseconds, a clock set back an hour, gaps of weeks (more than
// a 32-bit count of milliseconds holds), days before 1899-12-30, negative zero.
TEST_F(HostTest, ResultsComeBackFieldForFieldAcrossBlocksAndStampsOfEveryKind) {
  const TDateTime Base = EncodeDateTime(2026, 10, 25, 1, 30, 0, 0);
  struct TCase {
    const char* Why;
    int Results;
    std::function<TDateTime(int I)> Stamp;
  };
  // The window holds 3600 results, so the longest case replaces its contents about three times
  // over and the 3700 cases go 100 past it. The clock set back jumps from 01:59:59 to 01:00:00 at
  // result 1800. Steps of 20 days are 1,728,000,000 ms, so three of them exceed an unsigned 32-bit
  // count.
  const TCase Cases[] = {
      {"clock readings a second apart", 3 * 3600 + 500, [&](int I) { return IncSecond(Base, I); }},
      {"clock readings a millisecond apart", 2 * 3600, [&](int I) { return IncMilliSecond(Base, I); }},
      {"stamps between milliseconds now and then", 2 * 3600,
       [&](int I) { return I % 1000 == 999 ? IncSecond(Base, I) + OneMillisecond / 3 : IncSecond(Base, I); }},
      {"the clock set back an hour", 2 * 3600,
       [&](int I) { return IncSecond(Base, I < 1800 ? I : I - 3600); }},
      {"a gap of 30 days in the middle of the window", 3 * 3600,
       [&](int I) { return I < 3000 ? IncSecond(Base, I) : IncSecond(IncDay(Base, 30), I); }},
      {"every stamp weeks after the one before", 3700, [&](int I) { return IncDay(Base, 20 * int64_t{I}); }},
      {"days before 1899-12-30", 3700, [&](int I) { return IncSecond(EncodeDateTime(1899, 12, 29, 23, 0, 0, 0), I); }},
      {"negative zero and zero", 3700, [&](int I) { return I % 2 == 0 ? -0.0 : 0.0; }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    THost Host;
    std::deque<TPingResult> Model;
    // A snapshot's view of the results, taken after each one: it stays on the block it was given
    // when the host moves to a new one, and must still read what the host held before the move.
    TSampleHistory<int32_t> Held;
    TTimeHistory HeldTimes;
    for (int I = 0; I < Case.Results; ++I) {
      const bool Success = I % 7 != 3;
      // Values run past 65535, for instance 1772 * 37 = 65564, so a latency cut to 16 bits would
      // be noticed. Failures get such values too and must still read back as -1.
      const int32_t Latency = I % 11 == 5 ? -1 : (I * 37) % 70000;  // a success may carry -1 as well
      const int32_t TTL = I % 13 == 0 ? 300 : I % 17 == 0 ? -5 : I % 256;
      const TPingResult Result(Case.Stamp(I), Latency, Success, TTL);
      Host.AddPingResult(std::make_unique<TPingResult>(Result));
      std::optional<TPingResult> Dropped;
      Model.push_back(Kept(Result));
      if (Model.size() > THost::DEFAULT_MAX_RESULTS) {
        // Remembered because the view taken in the round before still contains this result, and
        // the comparison below needs it back.
        Dropped = Model.front();
        Model.pop_front();
      }
      TSampleHistory<int32_t> Now;
      TTimeHistory NowTimes;
      Host.ShareRecentResults(Host.GetResultCount(), Now, NowTimes);
      // Within one block the view starts where it did while the window fills, or one element
      // further once it is full and slides. Any other start address means the host has moved to
      // another block. The empty check skips the first round, which has no earlier view.
      const bool Moved = !Held.empty() && Now.data() != Held.data() && Now.data() != Held.data() + 1;
      if (Moved) {
        // The view taken before the move, against what the host held then.
        std::deque<TPingResult> Before(Model.begin(), Model.end() - 1);
        // Undoes the latest addition: at result 3600 the model holds 1 to 3600, so removing the
        // newest and putting 0 back in front gives 0 to 3599, which is what the held view must
        // show.
        if (Dropped) Before.push_front(*Dropped);
        ASSERT_EQ(Held.size(), Before.size()) << "before result " << I;
        for (size_t K = 0; K < Before.size(); ++K) {
          ASSERT_EQ(Held[K], Before[K].Latency) << "before result " << I << ", result " << K;
          ASSERT_TRUE(SameBits(HeldTimes[K], Before[K].Timestamp)) << "before result " << I << ", result " << K;
        }
      }
      // A full comparison walks the whole window, so it runs only right after a move and at the
      // end, not for all of the thousands of results.
      if (Moved || I == Case.Results - 1) ExpectResults(Host, Model, "after result " + std::to_string(I));
      if (HasFatalFailure()) return;
      // Has to stay last: the checks above need the view from the round before, and replacing it
      // earlier would compare the new block with itself.
      Held = std::move(Now);
      HeldTimes = std::move(NowTimes);
    }
  }
}

}  // namespace
