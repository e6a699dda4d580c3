// The host detail panel without a display: which points a window draws (live samples, minute or
// hour rows from a real statistics database), the resolution read-out, the statistics cache,
// dragging, wheel panning and zooming with the retention limit, the return to live, the
// crosshair read-out and the quality strip; and pixel probes of the painted graph.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/Common.ColorSchemes.h"
#include "app/GUI.DetailPanel.h"
#include "app/Graphics.StateSwitch.h"
#include "base/Base.DateTime.h"
#include "brisel/source/paintbox/Brisel.PaintBox.h"
#include "core/Common.Lang.h"
#include "core/Core.Host.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Snapshot.h"
#include "core/Core.Storage.h"
#include "core/General.SQLiteDB.h"
#include "platform/widgets/Widgets.ExtCtrls.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "support/HeadlessApp.h"
#include "support/PinFonts.h"
#include "support/TempHome.h"

namespace {

using HwTestSupport::TRgba;

// A fixed "now" on a whole minute plus 30 seconds, far from midnight.
const TDateTime NOW = EncodeDateTime(2026, 3, 10, 12, 0, 30, 0);

class DetailPanelTest : public THeadlessAppTest {
 protected:
  void SetUp() override {
    StartApp(800, 300);
    Panel = new TPanel(Form);
    Panel->SetParent(Form);
    Panel->BevelOuter = TPanelBevel::bvNone;
    Panel->SetAlign(TAlign::alClient);
    Detail = std::make_unique<TDetailPanelHelper>(Panel);
    Detail->SetClock([this] { return Clock; });
    HostId = HostManager().Add("127.0.0.1", "")->Id;
    Form->ShowForm();
  }
  void TearDown() override {
    Detail.reset();
    THeadlessAppTest::TearDown();
    FreeHostManager();
    FreeSettings();
    FreeLocalSettings();
    FreeDB();
  }

  // A snapshot of the host with Count samples one second apart, the newest at Newest.
  std::unique_ptr<THostSnapshot> Snap(int32_t Count, TDateTime Newest, int32_t Latency = 20) {
    auto S = std::make_unique<THostSnapshot>();
    S->Id = HostId;
    S->Address = "127.0.0.1";
    S->Status = THostStatus::hsOnline;
    S->ThresholdGood = 50;
    S->ThresholdDegraded = 200;
    S->ThresholdCritical = 500;
    std::vector<int32_t> L(static_cast<size_t>(Count), Latency);
    std::vector<TDateTime> T;
    for (int32_t I = 0; I < Count; ++I) T.push_back(Newest - (Count - 1 - I) * OneSecond);
    S->Latencies.Append(L.data(), L.size());
    S->Times.Append(T.data(), T.size());
    return S;
  }
  // One statistics row: Samples pings, Successes answered, their latency sum, min and max.
  void AddRow(const char* Table, TDateTime Start, int32_t Samples, int32_t Successes, int64_t Sum, int32_t Min,
              int32_t Max) {
    const std::string Column = std::string(Table) == "PING_STATS_HOURLY" ? "HOUR_START" : "MINUTE_START";
    TDBLockGuard Lock(DB());
    DB().ExecSQL("INSERT INTO " + std::string(Table) + " (HOST_ID, " + Column +
                 ", SAMPLE_COUNT, SUCCESS_COUNT, LATENCY_SUM, LATENCY_MIN, LATENCY_MAX) VALUES (" +
                 std::to_string(HostId) + ", '" + SQLDateToStr(Start, true) + "', " + std::to_string(Samples) + ", " +
                 std::to_string(Successes) + ", " + std::to_string(Sum) + ", " + std::to_string(Min) + ", " +
                 std::to_string(Max) + ")");
  }
  // Minute rows of 50 ms for the two hours before now, hour rows of 80 ms for the last 8 days.
  void FillStatistics() {
    for (int32_t M = 1; M <= 120; ++M)
      AddRow("PING_STATS_MINUTE", StartOfTheMinute(NOW) - M * OneMinute, 60, 60, 60 * 50, 40, 60);
    for (int32_t H = 1; H <= 8 * 24; ++H)
      AddRow("PING_STATS_HOURLY", StartOfTheHour(NOW) - H * OneHour, 3600, 3600, 3600 * 80, 70, 90);
  }
  void Show(const THostSnapshot* S) { Detail->UpdateFromSnapshot(S); }
  // Paints the form, which lays out the last graph (its plot rectangle and value axis).
  std::unique_ptr<TGraphicsBitmap> Paint() { return Form->PaintToBitmap(1); }
  void SelectRange(TTimeRange R) {
    Detail->SetTimeRange(R);
    Detail->GoLive();
  }
  int32_t PlotX(double Share) const {
    const TRect& P = Detail->LatencyRenderer().PlotRect;
    return P.Left + static_cast<int32_t>(Share * P.Width());
  }
  // Graph x (logical) to the box's client x: the headless form has 96 dpi, so they are equal.
  std::string Label(int32_t X) {
    const TWindowSeries Series = Detail->BuildWindowSeries();
    int32_t Value = 0;
    TDateTime Time = 0;
    bool Valid = false;
    return Detail->CrosshairLabel(Series, X, Detail->GapThreshold(), Value, Time, Valid);
  }

  TTempHome Home;
  TPanel* Panel = nullptr;
  std::unique_ptr<TDetailPanelHelper> Detail;
  int32_t HostId = 0;
  TDateTime Clock = NOW;
};

// In every language each time range reads whole in its segment: the switch keeps its usual
// width where the ranges fit and grows to the left where they need more, its right end staying
// 8 pixels from the panel's edge.
TEST_F(DetailPanelTest, TheTimeRangeSwitchFitsItsTranslatedRangesInEveryLanguage) {
  std::vector<std::string> Languages;
  Lang().GetLanguages(Languages);
  ASSERT_GE(Languages.size(), 30u);
  for (const std::string& Language : Languages) {
    SCOPED_TRACE(Language);
    Lang().SetCurrLang(Language);
    auto* Own = new TPanel(Form);
    Own->SetParent(Form);
    Own->SetBounds(0, 0, 800, 200);
    auto Helper = std::make_unique<TDetailPanelHelper>(Own);
    TStateSwitch& Switch = Helper->TimeRangeSwitch();
    EXPECT_GE(Switch.Width(), 200);
    EXPECT_EQ(Switch.Left() + Switch.Width(), Own->ClientWidth() - 8);
    for (int32_t I = 0; I < Switch.Items().Count(); ++I)
      EXPECT_LE(Switch.ItemTextWidth(I), Switch.BandRect(I).Width()) << Switch.Items()[I];
    Helper.reset();
    delete Own;
  }
  Lang().SetCurrLang("English");
}

TEST_F(DetailPanelTest, WithoutAHostTheHeaderSaysSoAndTheGraphIsPlainBackground) {
  EXPECT_EQ(Detail->HostLabel().Caption(), "No host selected");
  EXPECT_EQ(Detail->ResolutionLabel().Caption(), "");
  auto B = Paint();
  ASSERT_NE(B, nullptr);
  const std::unique_ptr<TGraphColorScheme> Scheme = GetSavedColorScheme();
  const TRect G = Detail->GraphBox().BoundsRect();
  const TRgba Back{Red(ColorToRGB(Scheme->Back)), Green(ColorToRGB(Scheme->Back)), Blue(ColorToRGB(Scheme->Back)), 255};
  for (TPoint P : {TPoint{G.Left + 5, G.Top + 5}, TPoint{G.Left + G.Width() / 2, G.Top + G.Height() / 2}})
    EXPECT_TRUE(HwTestSupport::PixelNear(HwTestSupport::PixelAt(B->Bits(), B->Stride(), P.X, P.Y), Back, 2));
  EXPECT_TRUE(Detail->BuildHeatCells().empty());

  // With the keyboard focus the graph draws a dotted ring just inside its edge.
  const auto RingDots = [&](TGraphicsBitmap& Bitmap) {
    int32_t Dots = 0;
    for (int32_t Y = G.Top + 10; Y < G.Top + 20; ++Y)
      Dots += !HwTestSupport::PixelNear(HwTestSupport::PixelAt(Bitmap.Bits(), Bitmap.Stride(), G.Left + 2, Y), Back, 2);
    return Dots;
  };
  EXPECT_EQ(RingDots(*B), 0);
  Form->ShowForm();
  Detail->GraphBox().SetFocus();
  ASSERT_TRUE(Detail->GraphBox().Focused());
  B = Paint();
  EXPECT_GE(RingDots(*B), 3) << "the focused graph shows its ring";
}

// 3600 samples one second apart: the short windows are live, the hour needs the minute rows
// older than the oldest sample, the long ones draw hour rows only.
TEST_F(DetailPanelTest, EachRangeDrawsFromLiveSamplesMinuteRowsOrHourRows) {
  FillStatistics();
  auto S = Snap(3600, NOW);
  Show(S.get());
  struct TRow {
    TTimeRange Range;
    const char* Label;
    TDataTier Tier;
    bool HasLive;
    const char* Why;
  } Rows[] = {
      {TTimeRange::tr5Min, "Live", TDataTier::dtNone, true, "inside the live samples"},
      {TTimeRange::tr30Min, "Live", TDataTier::dtNone, true, "inside the live samples"},
      {TTimeRange::tr1Hour, "1 min", TDataTier::dtMinute, true, "starts a second before the oldest sample"},
      {TTimeRange::tr24Hours, "1 hour", TDataTier::dtHourly, false, "hour rows only"},
      {TTimeRange::tr7Days, "1 hour", TDataTier::dtHourly, false, "hour rows only"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    SelectRange(R.Range);
    EXPECT_TRUE(Detail->Live());
    EXPECT_EQ(Detail->ResolutionLabel().Caption(), R.Label);
    EXPECT_EQ(Detail->CacheTier(), R.Tier);
    const TWindowSeries Series = Detail->BuildWindowSeries();
    const TDateTime Oldest = S->Times[0];
    size_t Live = 0, Rows_ = 0;
    for (size_t I = 0; I < Series.Count(); ++I) {
      if (Series.TimeList[I] >= Oldest && Series.LatencyList[I] == 20) ++Live;
      if (Series.LatencyList[I] != 20) ++Rows_;
      if (I > 0) {
        EXPECT_LE(Series.TimeList[I - 1], Series.TimeList[I]) << "points in time order";
      }
    }
    EXPECT_EQ(Live, R.HasLive ? 3600u : 0u);
    if (R.Range == TTimeRange::tr1Hour) {
      // Minute rows of the extra window before, up to the oldest sample, then the samples.
      EXPECT_EQ(Rows_, 60u) << "10:01 .. 11:00";
      EXPECT_EQ(Series.LatencyList[Rows_ - 1], 50);
      EXPECT_LT(Series.TimeList[Rows_ - 1], Oldest);
      EXPECT_EQ(Detail->GapThreshold(), 120);
    }
    if (R.Tier == TDataTier::dtHourly) {
      EXPECT_EQ(Series.LatencyList.front(), 80);
      EXPECT_EQ(Detail->GapThreshold(), 7200);
      // One extra window before the visible one is read.
      EXPECT_NEAR(Detail->CacheFrom(), Detail->WindowStart() - (Detail->WindowEnd() - Detail->WindowStart()), 1e-9);
    }
    if (R.Tier == TDataTier::dtNone) {
      EXPECT_EQ(Detail->GapThreshold(), 0);
    }
  }
}

TEST_F(DetailPanelTest, ANewHostWithOneResultDrawsMinuteRowsAndNotTheSample) {
  FillStatistics();
  auto S = Snap(1, NOW, 7);
  Show(S.get());
  EXPECT_NEAR(Detail->SnapshotOldest(), NOW + 1, 1e-9);
  EXPECT_TRUE(Detail->NeedsCache());
  EXPECT_EQ(Detail->ResolutionLabel().Caption(), "1 min");
  const TWindowSeries Series = Detail->BuildWindowSeries();
  ASSERT_FALSE(Series.Empty());
  for (int32_t L : Series.LatencyList) EXPECT_EQ(L, 50);
}

TEST_F(DetailPanelTest, TheStatisticsCacheIsReusedForAMinuteAndThenReadAgain) {
  FillStatistics();
  auto S = Snap(3600, NOW);
  Show(S.get());
  SelectRange(TTimeRange::tr24Hours);
  const int32_t Loads = Detail->CacheLoads();
  Clock = NOW + 30 * OneSecond;
  Show(S.get());
  EXPECT_EQ(Detail->CacheLoads(), Loads) << "younger than 60 s, window still inside";
  Clock = NOW + 61 * OneSecond;
  Show(S.get());
  EXPECT_EQ(Detail->CacheLoads(), Loads + 1) << "older than 60 s";
  // Another host drops the cache at once.
  auto Other = Snap(3600, NOW);
  Other->Id = HostId + 100;
  Show(Other.get());
  EXPECT_EQ(Detail->CacheLoads(), Loads + 2);
}

TEST_F(DetailPanelTest, DraggingThreePixelsPansTwoDoNotAndReleasingNearNowResumesLive) {
  auto S = Snap(3600, NOW);
  Show(S.get());
  SelectRange(TTimeRange::tr30Min);
  Paint();
  const TDateTime Start = Detail->WindowStart();
  const int32_t X = PlotX(0.5);
  Detail->GraphMouseDown(TMouseButton::mbLeft, X);
  Detail->GraphMouseMove(TShiftState{TShiftStateEnum::ssLeft}, X + 2);
  Detail->GraphMouseUp();
  EXPECT_TRUE(Detail->Live());
  EXPECT_DOUBLE_EQ(Detail->WindowStart(), Start);

  Detail->GraphMouseDown(TMouseButton::mbLeft, X);
  Detail->GraphMouseMove(TShiftState{TShiftStateEnum::ssLeft}, X + 3);
  EXPECT_FALSE(Detail->Live());
  EXPECT_LT(Detail->WindowStart(), Start) << "dragging right shows earlier times";
  // Dragging left past the start: the window cannot end after now, and releasing goes live.
  Detail->GraphMouseMove(TShiftState{TShiftStateEnum::ssLeft}, X - 200);
  EXPECT_NEAR(Detail->WindowEnd(), NOW, 1e-9);
  Detail->GraphMouseUp();
  EXPECT_TRUE(Detail->Live());
  EXPECT_EQ(Detail->ResolutionLabel().Caption(), "Live");
}

TEST_F(DetailPanelTest, CtrlWheelZoomsOneRangeAroundThePointerAndStopsAtTheEnds) {
  auto S = Snap(3600, NOW);
  Show(S.get());
  Paint();
  const TShiftState Ctrl{TShiftStateEnum::ssCtrl};
  bool Handled = false;
  Detail->GraphMouseWheel(Ctrl, WHEEL_DELTA, PlotX(0.5), Handled);
  EXPECT_TRUE(Handled);
  EXPECT_EQ(Detail->TimeRange(), TTimeRange::tr5Min) << "no range shorter than 5 minutes";
  EXPECT_TRUE(Detail->Live());

  // Zooming out at the middle of the 5-minute window centres 30 minutes there: it would end
  // after now, so it is moved to end at now and is live.
  Detail->GraphMouseWheel(Ctrl, -WHEEL_DELTA, PlotX(0.5), Handled);
  EXPECT_EQ(Detail->TimeRange(), TTimeRange::tr30Min);
  EXPECT_EQ(Detail->TimeRangeSwitch().ItemIndex(), 1);
  EXPECT_TRUE(Detail->Live());

  SelectRange(TTimeRange::tr24Hours);
  Paint();
  // Zooming in at the left quarter of the day: an hour around that time, not live.
  const TDateTime Anchor = Detail->LatencyRenderer().TimeAtX(PlotX(0.25), Detail->WindowStart(), Detail->WindowEnd());
  Detail->GraphMouseWheel(Ctrl, WHEEL_DELTA, PlotX(0.25), Handled);
  EXPECT_EQ(Detail->TimeRange(), TTimeRange::tr1Hour);
  EXPECT_FALSE(Detail->Live());
  EXPECT_NEAR((Detail->WindowStart() + Detail->WindowEnd()) / 2, Anchor, 1e-9);
  EXPECT_NE(Detail->ResolutionLabel().Caption().find(" - "), std::string::npos) << "a window away from now";

  SelectRange(TTimeRange::tr7Days);
  Detail->GraphMouseWheel(Ctrl, -WHEEL_DELTA, PlotX(0.5), Handled);
  EXPECT_EQ(Detail->TimeRange(), TTimeRange::tr7Days) << "no range longer than 7 days";
}

TEST_F(DetailPanelTest, WheelPanningStopsAtTheRetentionLimitAndForwardReturnsToLive) {
  auto S = Snap(3600, NOW);
  Show(S.get());
  struct TRow {
    int32_t Retention;
    bool Limited;
    const char* Why;
  } Rows[] = {{7, true, "7 days kept"}, {2, true, "2 days kept"}, {0, false, "kept forever: no lower limit"}};
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    Settings().SetInteger("DATA_RETENTION_DAYS", R.Retention);
    SelectRange(TTimeRange::tr24Hours);
    bool Handled = false;
    for (int I = 0; I < 60; ++I) Detail->GraphMouseWheel(TShiftState{}, WHEEL_DELTA, 0, Handled);
    EXPECT_FALSE(Detail->Live());
    const TDateTime Earliest = R.Limited ? NOW - R.Retention : NOW - 1 - 60 * 0.25;
    EXPECT_NEAR(Detail->WindowStart(), Earliest, 1e-9);
    EXPECT_NEAR(Detail->WindowEnd() - Detail->WindowStart(), 1, 1e-9) << "the span is kept";
    for (int I = 0; I < 200 && !Detail->Live(); ++I) Detail->GraphMouseWheel(TShiftState{}, -WHEEL_DELTA, 0, Handled);
    EXPECT_TRUE(Detail->Live());
    EXPECT_NEAR(Detail->WindowEnd(), NOW, 1e-9);
    EXPECT_EQ(Detail->ResolutionLabel().Caption(), "1 hour") << "live, and the day needs hour rows";
  }
}

TEST_F(DetailPanelTest, TheKeysPanZoomAndGoBackToLive) {
  auto S = Snap(3600, NOW);
  Show(S.get());
  SelectRange(TTimeRange::tr1Hour);
  Paint();
  struct TRow {
    uint16_t Key;
    TTimeRange Range;
    bool Live;
    const char* Why;
  } Rows[] = {
      {VK_LEFT, TTimeRange::tr1Hour, false, "a quarter earlier"},
      {VK_UP, TTimeRange::tr30Min, false, "zoom in around the middle"},
      {VK_DOWN, TTimeRange::tr1Hour, false, "zoom out"},
      {VK_END, TTimeRange::tr1Hour, true, "back to live"},
      {VK_RIGHT, TTimeRange::tr1Hour, true, "later than now stays live"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    uint16_t Key = R.Key;
    Detail->GraphKeyDown(Key, TShiftState{});
    EXPECT_EQ(Key, 0) << "consumed";
    EXPECT_EQ(Detail->TimeRange(), R.Range);
    EXPECT_EQ(Detail->Live(), R.Live);
  }
}

TEST_F(DetailPanelTest, TheCrosshairReadsTimeoutNoDataAndAnHourRowWithRangeAndLoss) {
  // A live run that began before the window (no statistics needed), with a failed sample and a
  // hole of two minutes inside the window.
  auto S = Snap(0, NOW);
  std::vector<int32_t> L;
  std::vector<TDateTime> T;
  const auto Time = [](int32_t I) { return NOW - (399 - I) * OneSecond; };
  for (int32_t I = 0; I < 400; ++I) {
    if (I >= 200 && I < 320) continue;
    L.push_back(I == 160 ? -1 : 25);
    T.push_back(Time(I));
  }
  S->Latencies.Append(L.data(), L.size());
  S->Times.Append(T.data(), T.size());
  Show(S.get());
  ASSERT_FALSE(Detail->NeedsCache());
  Paint();
  const TDateTime T0 = Detail->WindowStart(), T1 = Detail->WindowEnd();
  const TRect& P = Detail->LatencyRenderer().PlotRect;
  const auto XAt = [&](TDateTime When) {
    return static_cast<int32_t>(std::lround(TLatencyGraphRenderer::XAtTime(When, T0, T1, P)));
  };
  EXPECT_EQ(Label(XAt(Time(160))), FormatDateTime("hh:nn:ss", Time(160)) + "  Timeout");
  const std::string Hole = Label(XAt(NOW - 140 * OneSecond));
  EXPECT_NE(Hole.find("  No data available"), std::string::npos) << Hole;
  EXPECT_EQ(Label(XAt(Time(150))), FormatDateTime("hh:nn:ss", Time(150)) + "  25 ms");

  // An hour row of 4 pings, 3 answered in 20, 13 and 90 ms: 41 ms average, 25 % loss.
  const TDateTime Hour = StartOfTheHour(NOW) - 30 * OneHour;
  AddRow("PING_STATS_HOURLY", Hour, 4, 3, 123, 20, 90);
  SelectRange(TTimeRange::tr7Days);
  Paint();
  const std::string Row =
      Label(static_cast<int32_t>(std::lround(TLatencyGraphRenderer::XAtTime(Hour, Detail->WindowStart(), Detail->WindowEnd(),
                                                                             Detail->LatencyRenderer().PlotRect))));
  EXPECT_EQ(Row, FormatDayMonth(Hour) + " " + FormatDateTime("hh:nn", Hour) + "  41 ms (20-90)  25% loss");
}

TEST_F(DetailPanelTest, HeatStripCellsGradeEachMinuteAndShowGapsAsNoData) {
  auto S = Snap(0, NOW);
  std::vector<int32_t> L;
  std::vector<TDateTime> T;
  // Window 11:55:30 .. 12:00:30: cell 0 all failed, cell 1 empty, cells 2..4 at 20 ms. The
  // samples lie half a second off the cell edges.
  for (int32_t Second = 0; Second < 300; ++Second) {
    if (Second >= 60 && Second < 120) continue;
    L.push_back(Second < 60 ? -1 : 20);
    T.push_back(NOW - 5 * OneMinute + (Second + 0.5) * OneSecond);
  }
  S->Latencies.Append(L.data(), L.size());
  S->Times.Append(T.data(), T.size());
  Show(S.get());
  const THeatCells Cells = Detail->BuildHeatCells();
  ASSERT_EQ(Cells.size(), 5u);
  EXPECT_EQ(Cells[0], THeatCell{TConnectionQuality::cqBad}) << "every sample failed";
  EXPECT_FALSE(Cells[1].has_value()) << "nothing in that minute";
  for (size_t I = 2; I < 5; ++I) EXPECT_EQ(Cells[I], THeatCell{TConnectionQuality::cqExcellent});
  SelectRange(TTimeRange::tr24Hours);
  EXPECT_EQ(Detail->BuildHeatCells().size(), 24u);
  SelectRange(TTimeRange::tr7Days);
  EXPECT_EQ(Detail->BuildHeatCells().size(), 7u);
}

TEST_F(DetailPanelTest, TheHeaderNamesTheHostAndTheGraphDrawsItsLine) {
  auto S = Snap(300, NOW, 60);
  S->DisplayName = "gateway";
  Show(S.get());
  EXPECT_EQ(Detail->HostLabel().Caption(), "gateway (127.0.0.1)");
  auto B = Paint();
  ASSERT_NE(B, nullptr);
  // The line at 60 ms on a 100 ms axis, in the latency colour, across the plot.
  const std::unique_ptr<TGraphColorScheme> Scheme = GetSavedColorScheme();
  const TColor C = ColorToRGB(Scheme->Latency);
  const TRgba Line{Red(C), Green(C), Blue(C), 255};
  const TRect G = Detail->GraphBox().BoundsRect();
  const TRect& P = Detail->LatencyRenderer().PlotRect;
  EXPECT_EQ(Detail->LatencyRenderer().ValueAxisMax, 100);
  const int32_t Y = G.Top + P.Bottom - (P.Bottom - P.Top) * 60 / 100;
  for (double Share : {0.3, 0.6, 0.9}) {
    const int32_t X = G.Left + P.Left + static_cast<int32_t>(Share * P.Width());
    bool Found = false;
    for (int32_t Dy = -1; Dy <= 1 && !Found; ++Dy)
      Found = HwTestSupport::PixelNear(HwTestSupport::PixelAt(B->Bits(), B->Stride(), X, Y + Dy), Line, 40);
    EXPECT_TRUE(Found) << "line at x share " << Share;
  }
  Show(nullptr);
  EXPECT_EQ(Detail->HostLabel().Caption(), "No host selected");
  EXPECT_EQ(Detail->Snapshot(), nullptr);
}

}  // namespace
