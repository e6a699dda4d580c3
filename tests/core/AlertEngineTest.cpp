#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/Base.DateTime.h"
#include "core/Core.AlertEngine.h"

namespace {

using enum TStatusChangeKind;

// All scenario times are seconds after this instant.
const TDateTime Base = EncodeDateTime(2024, 3, 7, 12, 0, 0, 0);
TDateTime At(double Seconds) { return Base + Seconds / SecsPerDay; }

TEST(AlertEngineTest, RequiredSamples) {
  struct TRow {
    int32_t WindowSec, IntervalSec, Expected;
    const char* Why;
  } const Rows[] = {
      {60, 1, 3, "60 samples are plenty: at most 3 are required"},
      {10, 5, 2, "two intervals fit the window"},
      {3, 5, 1, "a window shorter than the interval needs one sample"},
      {60, 0, 3, "an interval of 0 counts as 1"},
      {1, -4, 1, "a negative interval counts as 1"},
      {2, 1, 2, "window 2 s at 1 s"},
      {0, 1, 1, "an empty window still needs one sample"},
      {-30, 1, 1, "a negative window still needs one sample"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(TAlertEngine::RequiredSamples(Row.WindowSec, Row.IntervalSec), Row.Expected);
  }
}

TEST(AlertEngineTest, WindowRatioExceeds) {
  // Samples one second apart, the newest at At(100).
  auto Times = [](size_t Count) {
    TDateTimeList List;
    for (size_t I = 0; I < Count; ++I) List.push_back(At(100.0 - static_cast<double>(Count - 1 - I)));
    return List;
  };
  struct TRow {
    TIntegerList Latencies;
    int32_t WindowSec, Percent, MinSamples;
    bool ByLatency;
    bool Expected;
    const char* Why;
  } const Rows[] = {
      {{10, 10, 10, 10, 10, 300, 300, 300, 300, 300}, 60, 50, 3, true, true, "five of ten slow at 50 %"},
      {{10, 10, 10, 10, 10, 10, 300, 300, 300, 300}, 60, 50, 3, true, false, "four of ten slow"},
      {{-1, -1, -1, -1, -1, -1, 300, 300, 300, 300}, 60, 50, 3, true, false,
       "failed samples count but are never slow"},
      {{200, 200, 200, 200, 200, 200, 200, 200, 200, 200}, 60, 50, 3, true, false,
       "exactly the limit is not slow"},
      {{10, 10, 10, 10, 10, 10, 10, 10, 10, -1}, 60, 10, 3, false, true, "one lost of ten at 10 %"},
      {{10, 10, 10, 10, 10, 10, 10, 10, 10, 10, -1}, 60, 10, 3, false, false, "one lost of eleven"},
      {{300, 300, 300, 300, 300, 10, 10, 10, 10, 10}, 4, 50, 3, true, false,
       "slow samples older than the window do not count"},
      {{10, 10, 10, 10, 10, 300, 300, 300, 300, 10}, 4, 50, 3, true, true,
       "the sample exactly one window old counts: 3 slow of 5"},
      {{300, 300}, 60, 50, 3, true, false, "too few samples"},
      {{300, 300, 300}, 60, 50, 3, true, true, "just enough samples"},
      {{}, 60, 50, 1, true, false, "no samples"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    const TDateTimeList T = Times(Row.Latencies.size());
    EXPECT_EQ(TAlertEngine::WindowRatioExceeds(Row.Latencies, T, Row.WindowSec, Row.Percent, Row.MinSamples,
                                               Row.ByLatency, At(100), 200),
              Row.Expected);
  }
  const TIntegerList Slow{300, 300, 300};
  const TDateTimeList T = Times(3);
  EXPECT_FALSE(TAlertEngine::WindowRatioExceeds({}, T, 60, 50, 1, true, At(100), 200));
  EXPECT_FALSE(TAlertEngine::WindowRatioExceeds(Slow, {}, 60, 50, 1, true, At(100), 200));
}

TEST(AlertEngineTest, AlertingEnabledNeedsAnActionAndATrigger) {
  struct TRow {
    bool Notify, Sound, Email, Exec, Latency, Loss, Check, Expected;
    const char* Why;
  } const Rows[] = {
      {true, false, false, false, true, false, false, true, "popup on latency"},
      {false, false, true, false, false, true, false, true, "mail on loss"},
      {false, false, false, true, false, false, true, true, "program on probes"},
      {false, true, false, false, true, true, true, false, "a sound alone is no action"},
      {true, true, true, true, false, false, false, false, "no trigger"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TAlertConfig C;
    C.Notify = Row.Notify;
    C.Sound = Row.Sound;
    C.Email = Row.Email;
    C.Exec = Row.Exec;
    C.LatencyEnabled = Row.Latency;
    C.LossEnabled = Row.Loss;
    C.CheckEnabled = Row.Check;
    EXPECT_EQ(TAlertEngine::AlertingEnabled(C), Row.Expected);
  }
}

// A host's behaviour over a scenario: from each segment's start on, one sample per ping interval
// in the segment's mode: '.' fast (20 ms), 'S' slow (300 ms), 'L' lost, ' ' no sample; 'C' fast
// with a failing probe, 'X' slow with a failing probe.
struct TSegment {
  int From;
  char Mode;
};
struct TScenarioHost {
  int32_t Id;
  const char* Name;
  std::vector<TSegment> Segments;
};
struct TEvaluation {
  int AtSec;
  const char* Changes;  // "name/kind" entries separated by spaces
  const char* Actions;  // letters N, S, E, X for the four actions
  int HoldUntilSec;     // CooldownEnd after the evaluation; -1 for not held
  std::optional<TAlertConfig> NewConfig = std::nullopt;  // applies from this evaluation on
};
struct TScenario {
  const char* Why;
  TAlertConfig Config;
  std::vector<TScenarioHost> Hosts;
  std::vector<TEvaluation> Evaluations;
};

char ModeAt(const TScenarioHost& Host, int Second) {
  char Mode = ' ';
  for (const TSegment& S : Host.Segments)
    if (S.From <= Second) Mode = S.Mode;
  return Mode;
}

std::string Describe(const TStatusChangeList& Changes) {
  std::string Out;
  for (const TStatusChangeInfo& C : Changes) {
    if (!Out.empty()) Out += ' ';
    Out += C.HostName;
    Out += C.Kind == sckHighLatency ? "/lat" : C.Kind == sckPacketLoss ? "/loss" : "/check";
    if (!C.Detail.empty()) Out += "(" + C.Detail + ")";
  }
  return Out;
}

std::string Describe(const TAlertActions& A) {
  return std::string(A.Notify ? "N" : "") + (A.Sound ? "S" : "") + (A.Email ? "E" : "") + (A.Exec ? "X" : "");
}

TAlertConfig With(void (*Change)(TAlertConfig&)) {
  TAlertConfig C;
  Change(C);
  return C;
}

const TAlertConfig LatencyOn = With([](TAlertConfig& C) { C.LatencyEnabled = true; });
const TAlertConfig LossOn = With([](TAlertConfig& C) { C.LossEnabled = true; });
const TAlertConfig CheckOn = With([](TAlertConfig& C) { C.CheckEnabled = true; });
const TAlertConfig AllOn = With([](TAlertConfig& C) {
  C.LatencyEnabled = C.LossEnabled = C.CheckEnabled = true;
});
const TAlertConfig AllOnNoCooldown = With([](TAlertConfig& C) {
  C.LatencyEnabled = C.LossEnabled = C.CheckEnabled = true;
  C.CooldownMinutes = 0;
});
const TAlertConfig AllOnNoAction = With([](TAlertConfig& C) {
  C.LatencyEnabled = C.LossEnabled = C.CheckEnabled = true;
  C.Notify = false;
});
const TAlertConfig EveryAction = With([](TAlertConfig& C) {
  C.LatencyEnabled = true;
  C.Sound = C.Email = C.Exec = true;
});
const TAlertConfig SoundWithoutPopup = With([](TAlertConfig& C) {
  C.LatencyEnabled = true;
  C.Notify = false;
  C.Sound = C.Email = true;
});
const TAlertConfig ShortLossWindow = With([](TAlertConfig& C) {
  C.LatencyEnabled = C.LossEnabled = true;
  C.LossWindowSec = 10;
  C.CooldownMinutes = 0;
});
const TAlertConfig FiveSecondPings = With([](TAlertConfig& C) {
  C.LossEnabled = true;
  C.LossWindowSec = 10;
  C.PingIntervalSec = 5;
});

// Each scenario feeds the hosts' samples up to each evaluation's time and expects exactly the
// listed problems and actions. With a 60-second window the window holds 61 samples at one per
// second (both ends count): half of them slow means 31; a tenth of them lost means 7.
const TScenario Scenarios[] = {
    {"latency: reported when half the window is slow, once",
     LatencyOn,
     {{1, "a", {{0, '.'}, {100, 'S'}}}},
     {{129, "", "", -1}, {130, "a/lat", "N", 1030}, {131, "", "", 1030}, {600, "", "", 1030}}},
    {"loss: reported when a tenth of the window is lost",
     LossOn,
     {{1, "a", {{0, '.'}, {100, 'L'}}}},
     {{105, "", "", -1}, {106, "a/loss", "N", 1006}}},
    {"each kind is judged over its own window: two lost of the 11 samples in 10 s, half slow of 61 in 60 s",
     ShortLossWindow,
     {{1, "a", {{0, '.'}, {100, 'L'}, {102, '.'}}}, {2, "b", {{0, '.'}, {100, 'S'}}}},
     {{100, "", "", -1}, {101, "a/loss", "N", -1}, {105, "", "", -1}, {129, "", "", -1}, {130, "b/lat", "N", -1}}},
    {"slow samples do not trip the loss window nor lost samples the latency window",
     AllOnNoCooldown,
     {{1, "a", {{0, '.'}, {100, 'S'}}}, {2, "b", {{0, '.'}, {100, 'L'}}}},
     {{99, "", "", -1}, {106, "b/loss", "N", -1}, {130, "a/lat", "N", -1}, {200, "", "", -1}}},
    {"probe failure: reported with the probe summary",
     CheckOn,
     {{1, "a", {{0, '.'}, {50, 'C'}}}},
     {{49, "", "", -1}, {50, "a/check(HTTP 1 of 1 failing)", "N", 950}, {51, "", "", 950}}},
    {"a window needs the required samples before it can be bad",
     LossOn,
     {{1, "a", {{0, ' '}, {59, 'L'}}}},
     {{60, "", "", -1}, {61, "a/loss", "N", 961}}},
    {"required samples follow the ping interval: 10 s at 5 s needs two",
     FiveSecondPings,
     {{1, "a", {{0, ' '}, {100, 'L'}}}},
     {{100, "", "", -1}, {105, "a/loss", "N", 1005}}},
    {"a kind that is not enabled is never reported",
     LossOn,
     {{1, "a", {{0, '.'}, {100, 'X'}}}},
     {{130, "", "", -1}, {200, "", "", -1}}},
    {"cooling-off: a problem beginning during the hold is reported when it ends",
     AllOn,
     {{1, "a", {{0, '.'}, {100, 'S'}}}, {2, "b", {{0, '.'}, {300, 'L'}}}},
     {{130, "a/lat", "N", 1030},
      {306, "", "", 1030},
      {1029, "", "", 1030},
      {1030, "b/loss", "N", 1930},
      {1031, "", "", 1930},
      {1930, "", "", -1}}},
    {"cooling-off: a problem that began and ended during the hold is dropped",
     AllOn,
     {{1, "a", {{0, '.'}, {100, 'S'}}}, {2, "b", {{0, '.'}, {300, 'L'}, {400, '.'}}}},
     {{130, "a/lat", "N", 1030}, {306, "", "", 1030}, {1030, "", "", -1}, {1100, "", "", -1}}},
    {"a problem held while pending, gone at the end and back later is reported as new",
     AllOn,
     {{1, "a", {{0, '.'}, {100, 'S'}}}, {2, "b", {{0, '.'}, {300, 'L'}, {400, '.'}, {2000, 'L'}}}},
     {{130, "a/lat", "N", 1030}, {306, "", "", 1030}, {1030, "", "", -1}, {2006, "b/loss", "N", 2906}}},
    {"a host slow for an hour is reported once; after recovering it is reported again",
     AllOn,
     {{1, "a", {{0, '.'}, {100, 'S'}, {4000, '.'}, {5000, 'S'}}}},
     {{130, "a/lat", "N", 1030},
      {1100, "", "", -1},
      {2000, "", "", -1},
      {3999, "", "", -1},
      {4031, "", "", -1},
      {5029, "", "", -1},
      {5030, "a/lat", "N", 5930}}},
    {"cooling-off of 0 never holds alerts",
     AllOnNoCooldown,
     {{1, "a", {{0, '.'}, {100, 'S'}}}, {2, "b", {{0, '.'}, {200, 'L'}}}},
     {{130, "a/lat", "N", -1}, {206, "b/loss", "N", -1}}},
    {"without an action nothing is reported, yet the states are kept",
     AllOnNoAction,
     {{1, "a", {{0, '.'}, {100, 'S'}}}, {2, "b", {{0, '.'}, {300, 'L'}}}},
     {{130, "", "", -1},
      {200, "", "", -1, AllOn},
      {306, "b/loss", "N", 1206}}},
    {"problems on two hosts at one tick give two entries and one set of actions",
     EveryAction,
     {{1, "a", {{0, '.'}, {100, 'S'}}}, {2, "b", {{0, '.'}, {100, 'S'}}}},
     {{130, "a/lat b/lat", "NSEX", 1030}}},
    {"a sound is played only with the popup",
     SoundWithoutPopup,
     {{1, "a", {{0, '.'}, {100, 'S'}}}},
     {{130, "a/lat", "E", 1030}}},
    {"one host with three problems at one tick: latency, loss, probe in that order",
     AllOn,
     {{1, "c", {{0, '.'}, {60, 'L'}, {67, 'X'}}}},
     {{100, "c/lat c/loss c/check(HTTP 1 of 1 failing)", "N", 1000}}},
    {"problems are listed in host order; a problem found during the hold waits for its end",
     AllOn,
     {{1, "a", {{0, '.'}, {100, 'X'}}}, {2, "b", {{0, '.'}, {70, 'L'}}}},
     {{69, "", "", -1}, {100, "a/check(HTTP 1 of 1 failing) b/loss", "N", 1000}, {131, "", "", 1000},
      {1000, "a/lat", "N", 1900}}},
};

// Each scenario runs twice: once with the samples numbered as a host numbers them (the engine
// keeps running window counts) and once without (it counts every window afresh).
TEST(AlertEngineTest, ScenariosGiveExactlyTheDesignedAlerts) {
  for (const bool Numbered : {false, true}) {
    for (const TScenario& Scenario : Scenarios) {
      SCOPED_TRACE(Scenario.Why);
      SCOPED_TRACE(Numbered ? "numbered samples" : "samples not numbered");
      TAlertEngine Engine;
      TAlertConfig Config = Scenario.Config;
      std::vector<TIntegerList> Latencies(Scenario.Hosts.size());
      std::vector<TDateTimeList> Times(Scenario.Hosts.size());
      int NextSample = 0;
      for (const TEvaluation& Eval : Scenario.Evaluations) {
        SCOPED_TRACE("at " + std::to_string(Eval.AtSec) + " s");
        if (Eval.NewConfig) Config = *Eval.NewConfig;
        const int Interval = std::max(Config.PingIntervalSec, 1);
        for (; NextSample <= Eval.AtSec; NextSample += Interval) {
          for (size_t H = 0; H < Scenario.Hosts.size(); ++H) {
            const char Mode = ModeAt(Scenario.Hosts[H], NextSample);
            if (Mode == ' ') continue;
            Latencies[H].push_back(Mode == 'L' ? -1 : Mode == 'S' || Mode == 'X' ? 300 : 20);
            Times[H].push_back(At(NextSample));
          }
        }
        std::vector<TAlertHost> Hosts;
        for (size_t H = 0; H < Scenario.Hosts.size(); ++H) {
          const TScenarioHost& S = Scenario.Hosts[H];
          const char Mode = ModeAt(S, Eval.AtSec);
          const bool Failing = Mode == 'C' || Mode == 'X';
          Hosts.push_back({S.Id, S.Name, Latencies[H], Times[H], Failing, Failing ? "HTTP 1 of 1 failing" : "",
                           Numbered ? Latencies[H].size() : 0});
        }
        TStatusChangeList Changes{{"stale", sckPacketLoss, ""}};
        const TAlertActions Actions = Engine.Evaluate(Hosts, Config, At(Eval.AtSec), Changes);
        EXPECT_EQ(Describe(Changes), Eval.Changes);
        EXPECT_EQ(Describe(Actions), Eval.Actions);
        const TDateTime HoldEnd = Engine.CooldownEnd(At(Eval.AtSec), Config);
        if (Eval.HoldUntilSec < 0)
          EXPECT_EQ(HoldEnd, 0);
        else
          EXPECT_EQ(std::nearbyint((HoldEnd - Base) * SecsPerDay), Eval.HoldUntilSec);
      }
    }
  }
}

TEST(AlertEngineTest, CooldownEndFollowsTheLastAlert) {
  TAlertEngine Engine;
  TAlertConfig Config = LatencyOn;
  EXPECT_EQ(Engine.CooldownEnd(At(0), Config), 0) << "no alert yet";
  const TIntegerList Slow{300, 300, 300};
  const TDateTimeList Times{At(98), At(99), At(100)};
  TStatusChangeList Changes;
  Engine.Evaluate({{7, "h", Slow, Times, false, ""}}, Config, At(100), Changes);
  ASSERT_EQ(Changes.size(), 1u);
  EXPECT_EQ(Engine.LastAlertTime(), At(100));
  EXPECT_NEAR(Engine.CooldownEnd(At(100), Config), At(1000), OneMillisecond / 2);
  EXPECT_NEAR(Engine.CooldownEnd(At(999.999), Config), At(1000), OneMillisecond / 2);
  EXPECT_EQ(Engine.CooldownEnd(At(1000), Config), 0) << "the hold ends exactly 15 minutes later";
  Config.Notify = false;
  EXPECT_EQ(Engine.CooldownEnd(At(500), Config), 0) << "nothing is held without an action";
  Config.Notify = true;
  Config.CooldownMinutes = 0;
  EXPECT_EQ(Engine.CooldownEnd(At(500), Config), 0);
}

TEST(AlertEngineTest, RemoveHostAndResetForgetRememberedState) {
  TAlertConfig Config = AllOnNoCooldown;
  const TIntegerList Slow{300, 300, 300};
  const TDateTimeList Times{At(98), At(99), At(100)};
  const std::vector<TAlertHost> Hosts{{7, "h", Slow, Times, false, ""}, {8, "g", Slow, Times, false, ""}};
  TAlertEngine Engine;
  TStatusChangeList Changes;
  Engine.Evaluate(Hosts, Config, At(100), Changes);
  EXPECT_EQ(Describe(Changes), "h/lat g/lat");
  Engine.Evaluate(Hosts, Config, At(100), Changes);
  EXPECT_EQ(Describe(Changes), "") << "a continuing problem is not reported again";
  Engine.RemoveHost(8);
  Engine.Evaluate(Hosts, Config, At(100), Changes);
  EXPECT_EQ(Describe(Changes), "g/lat") << "a removed host comes back without remembered state";
  Engine.Reset();
  EXPECT_EQ(Engine.LastAlertTime(), 0);
  Engine.Evaluate(Hosts, Config, At(100), Changes);
  EXPECT_EQ(Describe(Changes), "h/lat g/lat");
}

// Each host's remembered state follows it when the list is reordered, when hosts are left out
// and when another host is removed.
TEST(AlertEngineTest, RememberedStateFollowsEachHostThroughReorderingAndRemoval) {
  const TIntegerList Slow{300, 300, 300}, Fast{20, 20, 20};
  const TDateTimeList Times{At(98), At(99), At(100)};
  // The lists change under the same numbers, so they are given unnumbered.
  auto Host = [&](int32_t Id, const TIntegerList& Latencies) {
    return TAlertHost{Id, std::string(1, static_cast<char>('a' + Id - 1)), Latencies, Times, false, "", 0};
  };
  TAlertEngine Engine;
  TStatusChangeList Changes;
  Engine.Evaluate({Host(1, Slow), Host(2, Fast), Host(3, Slow)}, AllOnNoCooldown, At(100), Changes);
  EXPECT_EQ(Describe(Changes), "a/lat c/lat");
  Engine.Evaluate({Host(3, Slow), Host(2, Fast), Host(1, Slow)}, AllOnNoCooldown, At(100), Changes);
  EXPECT_EQ(Describe(Changes), "") << "reordered: both problems go on";
  Engine.RemoveHost(3);
  Engine.Evaluate({Host(1, Slow), Host(2, Fast)}, AllOnNoCooldown, At(100), Changes);
  EXPECT_EQ(Describe(Changes), "") << "the other hosts keep their state when one is removed";
  Engine.Evaluate({Host(3, Slow), Host(1, Slow), Host(2, Slow)}, AllOnNoCooldown, At(100), Changes);
  EXPECT_EQ(Describe(Changes), "c/lat b/lat") << "the removed host starts afresh; b turned slow";
  Engine.Evaluate({Host(2, Fast), Host(3, Slow)}, AllOnNoCooldown, At(100), Changes);
  Engine.Evaluate({Host(2, Slow), Host(1, Slow), Host(3, Slow)}, AllOnNoCooldown, At(100), Changes);
  EXPECT_EQ(Describe(Changes), "b/lat") << "a host left out keeps its state";
}

// The running window counts against a full count at every step of a random run of one host's
// samples: mostly one a second, with gaps, samples out of time order or sharing a time stamp,
// samples at the window's edge to the millisecond, a clock that stalls, jumps and now and then goes
// back, settings that change, the oldest samples dropped as a host drops them, and now and then
// a history that starts over (a new host under the same id).
TEST(AlertWindowCounterTest, RunningCountsEqualAFullCountThroughARandomRun) {
  std::mt19937 Random(20240307);
  auto Pick = [&](int N) { return static_cast<int>(Random() % static_cast<uint32_t>(N)); };
  for (int Round = 0; Round < 40; ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round));
    TAlertWindowCounter Counter;
    TIntegerList Latencies;
    TDateTimeList Times;
    uint64_t Serial = 0;
    const size_t Kept = 20 + static_cast<size_t>(Pick(200));
    double Clock = 1000;  // seconds after Base
    int32_t WindowSec = 1 + Pick(90);
    int32_t LimitMs = 200;
    for (int Step = 0; Step < 1500; ++Step) {
      const int Action = Pick(100);
      if (Action < 2) {
        WindowSec = Pick(5) == 0 ? Pick(3) : 1 + Pick(90);
      } else if (Action < 4) {
        LimitMs = 100 + Pick(300);
      } else if (Action < 5) {
        Latencies.clear();
        Times.clear();
        Serial = static_cast<uint64_t>(Pick(3));  // the new host may even reach the old number
      }
      const int Arrived = Pick(10) < 7 ? 1 : Pick(4);
      for (int A = 0; A < Arrived; ++A) {
        double When = Clock;
        switch (Pick(20)) {
          case 0: When -= 1 + Pick(120); break;                               // out of time order
          case 1: When = Times.empty() ? Clock : (Times.back() - Base) * SecsPerDay; break;  // same stamp
          case 2: When += 0.001 * (Pick(3) - 1); break;                     // a millisecond either way
          default: break;
        }
        Times.push_back(At(When));
        Latencies.push_back(Pick(6) == 0 ? -1 : 50 + Pick(350));
        ++Serial;
        if (Latencies.size() > Kept) {
          Latencies.erase(Latencies.begin());
          Times.erase(Times.begin());
        }
      }
      switch (Pick(12)) {
        case 0: break;                                    // the clock stalls
        case 1: Clock += 30 + Pick(200); break;           // a gap
        case 2: Clock -= 1 + Pick(30); break;             // the clock goes back
        default: Clock += 1; break;
      }
      // Now is the newest sample's time, or a window's length after a sample to the millisecond.
      double NowSec = Clock;
      if (Pick(8) == 0 && !Times.empty())
        NowSec = (Times[static_cast<size_t>(Pick(static_cast<int>(Times.size())))] - Base) * SecsPerDay + WindowSec +
                 0.001 * (Pick(3) - 1);
      const TDateTime Now = At(NowSec);
      const bool Numbered = Pick(50) != 0;
      const TAlertWindowCounter::TCounts Running =
          Counter.Update(Latencies, Times, Numbered ? Serial : 0, WindowSec, LimitMs, Now);
      const TAlertWindowCounter::TCounts Full = TAlertWindowCounter::CountAll(Latencies, Times, WindowSec, LimitMs, Now);
      ASSERT_EQ(Running, Full) << "step " << Step << ": running " << Running.Samples << "/" << Running.Slow << "/"
                               << Running.Lost << ", full " << Full.Samples << "/" << Full.Slow << "/" << Full.Lost;
    }
  }
}

// Two engines through the same random run of several hosts, one given the hosts' sample numbers
// (running window counts) and one not (every window counted afresh): they report the same
// problems and call for the same actions every time, while hosts are reordered, left out,
// removed and the engines reset, and the settings change.
TEST(AlertEngineTest, RunningWindowCountsReportWhatFullCountsReport) {
  std::mt19937 Random(7031);
  auto Pick = [&](int N) { return static_cast<int>(Random() % static_cast<uint32_t>(N)); };
  constexpr int HostCount = 6;
  std::vector<TIntegerList> Latencies(HostCount);
  std::vector<TDateTimeList> Times(HostCount);
  std::vector<uint64_t> Serials(HostCount, 0);
  std::vector<int> Order{0, 1, 2, 3, 4, 5};
  TAlertEngine Running, Full;
  TAlertConfig Config = AllOn;
  Config.CooldownMinutes = 1;
  Config.LatencyPercent = 30;
  double Clock = 0;
  size_t Reported = 0;
  for (int Step = 0; Step < 4000; ++Step) {
    SCOPED_TRACE("step " + std::to_string(Step));
    const int Action = Pick(100);
    if (Action < 2) {
      Config.LossWindowSec = Pick(2) ? Config.LatencyWindowSec : 5 + Pick(60);
      Config.LatencyWindowSec = 5 + Pick(60);
    } else if (Action < 3) {
      Config.LatencyMs = 100 + Pick(200);
    } else if (Action < 4) {
      Running.Reset();
      Full.Reset();
    } else if (Action < 6) {
      const int32_t Id = 1 + Pick(HostCount);
      Running.RemoveHost(Id);
      Full.RemoveHost(Id);
    } else if (Action < 8) {
      std::shuffle(Order.begin(), Order.end(), Random);
    }
    for (int H = 0; H < HostCount; ++H) {
      // Each host has a mood that lasts a while: mostly fine, slow or losing.
      const int Mood = (Step / (40 + 7 * H) + H) % 3;
      for (int A = Pick(4) == 0 ? 2 : Pick(6) == 0 ? 0 : 1; A > 0; --A) {
        const double When = Pick(25) == 0 ? Clock - 1 - Pick(90) : Clock;
        Times[H].push_back(At(When));
        // A lost or slow sample now and then in any mood makes short and long windows differ.
        const bool Lost = Pick(Mood == 2 ? 3 : 20) == 0, Slow = Pick(Mood == 1 ? 2 : 20) == 0;
        Latencies[H].push_back(Lost ? -1 : Slow ? 400 : 20);
        ++Serials[H];
        if (Times[H].size() > 150) {
          Times[H].erase(Times[H].begin());
          Latencies[H].erase(Latencies[H].begin());
        }
      }
    }
    Clock += Pick(30) == 0 ? 40 + Pick(100) : Pick(40) == 0 ? -Pick(20) : 1;
    std::vector<TAlertHost> Numbered, Unnumbered;
    for (int H : Order) {
      if (Pick(20) == 0) continue;  // not monitored this time
      const std::string Name = "h" + std::to_string(H);
      Numbered.push_back({H + 1, Name, Latencies[H], Times[H], false, "", Serials[H]});
      Unnumbered.push_back({H + 1, Name, Latencies[H], Times[H], false, "", 0});
    }
    TStatusChangeList RunningChanges, FullChanges;
    const TAlertActions RunningActions = Running.Evaluate(Numbered, Config, At(Clock), RunningChanges);
    const TAlertActions FullActions = Full.Evaluate(Unnumbered, Config, At(Clock), FullChanges);
    ASSERT_EQ(Describe(RunningChanges), Describe(FullChanges));
    ASSERT_EQ(Describe(RunningActions), Describe(FullActions));
    Reported += RunningChanges.size();
  }
  EXPECT_GE(Reported, 100u) << "the run reports problems often enough to compare";
}

// Samples in time order, none to a few a second with a gap longer than the window now and then,
// and a clock that only moves on: after the first call the counts go on from what arrived and
// what left the window, without counting it afresh.
TEST(AlertWindowCounterTest, SamplesInTimeOrderAreNeverCountedAfresh) {
  TAlertWindowCounter Counter;
  TIntegerList Latencies;
  TDateTimeList Times;
  uint64_t Serial = 0;
  for (int Second = 0; Second < 3000; ++Second) {
    const int Arrived = Second % 400 >= 200 && Second % 400 < 300 ? 0 : 1 + Second % 3;
    for (int A = 0; A < Arrived; ++A) {
      Times.push_back(At(Second + 0.25 * A));
      Latencies.push_back(Second % 5 == 0 ? -1 : 100 + Second % 300);
      ++Serial;
      if (Times.size() > 300) {
        Times.erase(Times.begin());
        Latencies.erase(Latencies.begin());
      }
    }
    const TDateTime Now = At(Second);
    ASSERT_EQ(Counter.Update(Latencies, Times, Serial, 60, 200, Now),
              TAlertWindowCounter::CountAll(Latencies, Times, 60, 200, Now));
  }
  EXPECT_EQ(Counter.Recounts(), 1u);
}

}  // namespace
