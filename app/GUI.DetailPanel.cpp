/*
 * Runs the detail view of one host: a header, a latency graph that can be panned and zoomed, and a
 * strip of quality cells. All of them show one time window, which follows the clock while FLive is
 * set and stands still once the user moves it. A move sets the window, clamps it, perhaps returns
 * to live and ends in a refresh that loads rows and repaints. Points come from the snapshot's
 * recent results and a cache of stored rows, joined by BuildWindowSeries. The snapshot is only
 * borrowed, so it must stay valid until the next UpdateFromSnapshot or Clear.
 */
#include "app/GUI.DetailPanel.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "app/Common.ColorSchemes.h"
#include "app/GUI.Translate.h"
#include "app/Graphics.StateSwitch.h"
#include "base/Base.Format.h"
#include "brisel/source/paintbox/Brisel.Bitmap.LCL.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"
#include "brisel/source/paintbox/Brisel.PaintBox.h"
#include "core/Common.Lang.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Snapshot.h"
#include "platform/widgets/Widgets.ExtCtrls.h"
#include "platform/widgets/Widgets.StdCtrls.h"

namespace {

// TDateTime counts in days, so these factors turn differences into seconds and minutes.
constexpr double SECONDS_PER_DAY = 86400;
constexpr double MINUTES_PER_DAY = 1440;
constexpr TDateTime ONE_SECOND = 1.0 / SECONDS_PER_DAY;
constexpr TDateTime CACHE_LIFETIME = 60 * ONE_SECOND;
// A window that ends this close to now counts as live again.
constexpr TDateTime LIVE_SLACK = 2 * ONE_SECOND;
// A press becomes a drag once the pointer has moved this far (graph pixels).
constexpr int32_t DRAG_THRESHOLD = 3;
constexpr int32_t HEADER_HEIGHT = 32;
constexpr int32_t HEAT_HEIGHT = 18;
constexpr int32_t SWITCH_WIDTH = 200;
constexpr int32_t SWITCH_HEIGHT = 24;
// The position in this list is also the index in the switch, the value of TTimeRange and the index
// into HEAT_CELLS; all four must keep the same order.
constexpr const char* RANGE_NAMES[] = {"5m", "30m", "1h", "24h", "7d"};
// Strip cells per range: one per minute, per hour (24 hours) or per day (7 days).
constexpr int32_t HEAT_CELLS[] = {5, 30, 60, 24, 7};

// Halves go to the even neighbour in the default rounding mode (2.5 to 2, 3.5 to 4). The clamp
// keeps the cast within int32_t.
int32_t RoundEven(double V) { return static_cast<int32_t>(std::nearbyint(std::clamp(V, -1e9, 1e9))); }

// The snapshot has a run of recent results to draw from.
bool HasLiveData(const THostSnapshot* S) {
  // Equal lengths matter, since other methods index Times by positions in Latencies.
  return S != nullptr && S->Latencies.size() >= 2 && S->Times.size() == S->Latencies.size();
}

}  // namespace

// The five lists are parallel: one index across all of them is one point, so they are cleared and
// filled together.
void TWindowSeries::Clear() {
  LatencyList.clear();
  TimeList.clear();
  LossList.clear();
  MinList.clear();
  MaxList.clear();
}

void TWindowSeries::Add(int32_t Latency, TDateTime Time, double Loss, int32_t Min, int32_t Max) {
  LatencyList.push_back(Latency);
  TimeList.push_back(Time);
  LossList.push_back(Loss);
  MinList.push_back(Min);
  MaxList.push_back(Max);
}

// Index must lie within all five lists of From; nothing is checked here.
void TWindowSeries::AddFrom(const TWindowSeries& From, size_t Index) {
  Add(From.LatencyList[Index], From.TimeList[Index], From.LossList[Index], From.MinList[Index], From.MaxList[Index]);
}

int32_t GetTimeRangeMinutes(TTimeRange Range) {
  switch (Range) {
    case TTimeRange::tr5Min: return 5;
    case TTimeRange::tr30Min: return 30;
    case TTimeRange::tr1Hour: return 60;
    case TTimeRange::tr24Hours: return 1440;
    case TTimeRange::tr7Days: return 10080;
  }
  return 5;
}

// The long ranges use hourly rows to keep the point count small: seven days are 168 hourly rows
// against 10080 minute rows.
TDataTier TierForRange(TTimeRange Range) {
  return Range == TTimeRange::tr24Hours || Range == TTimeRange::tr7Days ? TDataTier::dtHourly : TDataTier::dtMinute;
}

// The order matters: the window needs the clock, the renderers need the scheme, and Clear at the
// end touches controls that must exist by then.
TDetailPanelHelper::TDetailPanelHelper(TPanel* Panel) : FPanel(Panel), FClock([] { return Now(); }) {
  assert(Panel != nullptr && "the detail panel lives in a panel of the main window");
  SyncLiveWindow();
  FScheme = GetSavedColorScheme();
  FLatencyRenderer = std::make_unique<TLatencyGraphRenderer>();
  // The renderers get a plain pointer; FScheme keeps the scheme alive and must outlast their use
  // of it.
  FLatencyRenderer->Scheme = FScheme.get();
  FLatencyRenderer->FontName = GetSavedGraphFontName();
  FLatencyRenderer->FontScale = GetSavedGraphFontScale();
  FHeatRenderer = std::make_unique<THeatStripRenderer>();
  FHeatRenderer->Scheme = FScheme.get();
  CreateHeaderPanel();
  CreateGraphControls();
  Clear();
}

TDetailPanelHelper::~TDetailPanelHelper() {
  // The controls outlive the helper (the panel frees them): their handlers must not reach it.
  for (TBriselPaintBox* Box : {FStatusDot, FGraphBox, FHeatBox}) {
    Box->OnPaint = nullptr;
    Box->OnMouseDown = nullptr;
    Box->OnMouseUp = nullptr;
    Box->OnMouseMove = nullptr;
    Box->OnMouseWheel = nullptr;
    Box->OnMouseLeave = nullptr;
    Box->OnDblClick = nullptr;
    Box->OnKeyDown = nullptr;
    Box->OnEnter = nullptr;
    Box->OnExit = nullptr;
  }
  FTimeRangeSwitch->OnClick = nullptr;
  FTimeRangeSwitch->OnItemsChange = nullptr;
  FResolutionLabel->OnClick = nullptr;
  FHeaderPanel->OnResize = nullptr;
}

void TDetailPanelHelper::SetClock(std::function<TDateTime()> Clock) {
  FClock = std::move(Clock);
  // A live window jumps to the new clock at once; one the user has moved stays where it is.
  SyncLiveWindow();
}

void TDetailPanelHelper::CreateHeaderPanel() {
  const auto S = [this](int32_t V) { return FPanel->Scale96ToForm(V); };
  FHeaderPanel = new TPanel(FPanel);
  FHeaderPanel->SetParent(FPanel);
  FHeaderPanel->BevelOuter = TPanelBevel::bvNone;
  FHeaderPanel->SetAlign(TAlign::alTop);
  FHeaderPanel->SetHeight(S(HEADER_HEIGHT));

  FStatusDot = new TBriselPaintBox(FHeaderPanel);
  FStatusDot->SetParent(FHeaderPanel);
  FStatusDot->SetBuffered(true);
  FStatusDot->SetColor(clDefault);
  FStatusDot->SetBounds(S(8), S(10), S(12), S(12));
  FStatusDot->OnPaint = [this](TComponent*, TBriselDrawingCanvas* C) { StatusDotPaint(*C); };

  FHostLabel = new TLabel(FHeaderPanel);
  FHostLabel->SetName("lbDetailHost");
  FHostLabel->SetParent(FHeaderPanel);
  TFont Bold = FHostLabel->Font();
  Bold.Style = TFontStyles{TFontStyleEnum::fsBold};
  FHostLabel->SetFont(Bold);
  FHostLabel->SetLeft(S(24));

  FTimeRangeSwitch = new TStateSwitch(FHeaderPanel);
  FTimeRangeSwitch->SetName("swTimeRange");
  FTimeRangeSwitch->SetParent(FHeaderPanel);
  FTimeRangeSwitch->SetBorderWidth(1);
  FTimeRangeSwitch->SetBorderColor(clWindowFrame);
  for (const char* Name : RANGE_NAMES)
    FTimeRangeSwitch->Items().Add(
        TranslatedText(*FTimeRangeSwitch, TTextSlot::tsItem, Name, FTimeRangeSwitch->Items().Count()));
  FTimeRangeSwitch->SetItemIndex(0);
  FTimeRangeSwitch->TabStop = true;
  FTimeRangeSwitch->OnClick = [this](TComponent*) {
    if (FSnapshot == nullptr) return;
    FTimeRange = static_cast<TTimeRange>(FTimeRangeSwitch->ItemIndex());
    // Choosing a range drops any panned position and shows the latest stretch of that length.
    GoLive();
  };

  FResolutionLabel = new TLabel(FHeaderPanel);
  FResolutionLabel->SetName("lbDetailResolution");
  FResolutionLabel->SetParent(FHeaderPanel);
  TFont Grey = FResolutionLabel->Font();
  Grey.Color = clGrayText;
  FResolutionLabel->SetFont(Grey);
  // The label acts as a way back only while the window is away from now.
  FResolutionLabel->OnClick = [this](TComponent*) {
    if (FSnapshot != nullptr && !FLive) GoLive();
  };
  FHeaderPanel->OnResize = [this](TComponent*) { PlaceHeader(); };
  // Changed item texts can change the fitting width of the switch, so the header is laid out
  // again.
  FTimeRangeSwitch->OnItemsChange = [this](TComponent*) { PlaceHeader(); };
  PlaceHeader();
}

// Laid out from the right edge, and the label's place depends on the switch, so the switch comes
// first. At 96 dpi with a width of 600 and a switch of 200, the switch starts at 392 and a label
// 50 wide at 334.
void TDetailPanelHelper::PlaceHeader() {
  const auto S = [this](int32_t V) { return FPanel->Scale96ToForm(V); };
  const int32_t W = FHeaderPanel->ClientWidth();
  const int32_t H = FHeaderPanel->ClientHeight();
  // At least the usual width, more where the translated ranges need it.
  const int32_t SwitchW = std::max(S(SWITCH_WIDTH), FTimeRangeSwitch->FittingWidth());
  FTimeRangeSwitch->SetBounds(W - S(8) - SwitchW, S(4), SwitchW, S(SWITCH_HEIGHT));
  FHostLabel->SetTop((H - FHostLabel->Height()) / 2);
  FResolutionLabel->SetBounds(FTimeRangeSwitch->Left() - S(8) - FResolutionLabel->Width(),
                              (H - FResolutionLabel->Height()) / 2, FResolutionLabel->Width(),
                              FResolutionLabel->Height());
}

void TDetailPanelHelper::CreateGraphControls() {
  const auto NewPaintBox = [this] {
    auto* Box = new TBriselPaintBox(FPanel);
    Box->SetParent(FPanel);
    Box->SetBuffered(true);
    Box->SetColor(clDefault);
    return Box;
  };
  // The strip comes first so that it takes the bottom edge.
  FHeatBox = NewPaintBox();
  FHeatBox->SetName("pbHeatStrip");
  FHeatBox->SetAlign(TAlign::alBottom);
  FHeatBox->SetHeight(FPanel->Scale96ToForm(HEAT_HEIGHT));
  FHeatBox->OnPaint = [this](TComponent*, TBriselDrawingCanvas* C) { HeatStripPaint(*C); };

  FGraphBox = NewPaintBox();
  FGraphBox->SetName("pbLatencyGraph");
  FGraphBox->SetAlign(TAlign::alClient);
  FGraphBox->SetConstraints(TSizeConstraints{0, FPanel->Scale96ToForm(100), 0, 0});
  FGraphBox->SetCursor(crHandPoint);
  FGraphBox->TabStop = true;
  FGraphBox->OnPaint = [this](TComponent*, TBriselDrawingCanvas* C) { LatencyGraphPaint(*C); };
  FGraphBox->OnMouseDown = [this](TComponent*, TMouseButton Button, TShiftState, int32_t X, int32_t) {
    // Taking the focus on a press lets the keys work on the graph right after a click.
    FGraphBox->SetFocus();
    GraphMouseDown(Button, X);
  };
  FGraphBox->OnMouseMove = [this](TComponent*, TShiftState Shift, int32_t X, int32_t) { GraphMouseMove(Shift, X); };
  FGraphBox->OnMouseUp = [this](TComponent*, TMouseButton, TShiftState, int32_t, int32_t) { GraphMouseUp(); };
  FGraphBox->OnMouseWheel = [this](TComponent*, TShiftState Shift, int32_t Delta, TPoint Pos, bool& Handled) {
    GraphMouseWheel(Shift, Delta, Pos.X, Handled);
  };
  FGraphBox->OnMouseLeave = [this](TComponent*) { GraphMouseLeave(); };
  FGraphBox->OnDblClick = [this](TComponent*) { GraphDblClick(); };
  FGraphBox->OnKeyDown = [this](TComponent*, uint16_t& Key, TShiftState Shift) { GraphKeyDown(Key, Shift); };
  // The focus ring is part of the painted graph, so gaining or losing the focus needs a repaint.
  FGraphBox->OnEnter = [this](TComponent*) { FGraphBox->Invalidate(); };
  FGraphBox->OnExit = [this](TComponent*) { FGraphBox->Invalidate(); };
}

// Leaves a window the user has moved alone. Live, the window ends now and reaches back the full
// range: with 30 minutes at 12:00 it runs from 11:30 to 12:00.
void TDetailPanelHelper::SyncLiveWindow() {
  if (!FLive) return;
  FWindowEnd = NowTime();
  FWindowStart = FWindowEnd - GetTimeRangeMinutes(FTimeRange) / MINUTES_PER_DAY;
}

void TDetailPanelHelper::RepaintGraphs() {
  FGraphBox->Invalidate();
  FHeatBox->Invalidate();
}

// Rows are loaded here, before the repaint, because the paint handlers only read the cache and
// never fill it.
void TDetailPanelHelper::RefreshView() {
  LoadHistoricalData();
  UpdateResolutionLabel();
  RepaintGraphs();
}

void TDetailPanelHelper::GoLive() {
  FLive = true;
  SyncLiveWindow();
  RefreshView();
}

// Changes the range but not the window; the caller must set the window afterwards.
void TDetailPanelHelper::SetTimeRange(TTimeRange Range) {
  FTimeRange = Range;
  // Moving the selection in code raises no click.
  FTimeRangeSwitch->SetItemIndex(static_cast<int32_t>(Range));
}

void TDetailPanelHelper::ClampWindow() {
  const TDateTime Now_ = NowTime();
  const int32_t Retention = Settings().GetInteger("DATA_RETENTION_DAYS", 7);
  const TDateTime Span = FWindowEnd - FWindowStart;
  // First the end is held at now, keeping the span: a window reaching two hours into the future
  // moves back two hours.
  if (FWindowEnd > Now_) {
    FWindowEnd = Now_;
    FWindowStart = Now_ - Span;
  }
  // Then the start is held at the oldest day kept. If the window is longer than the retention, it
  // shrinks: with 1 day kept, a 7-day window becomes the last day. A retention of 0 or less sets
  // no limit.
  if (Retention > 0 && FWindowStart < Now_ - Retention) {
    FWindowStart = Now_ - Retention;
    FWindowEnd = std::min(FWindowStart + Span, Now_);
  }
}

// Going live also restores the full length of the range, so a window cut by ClampWindow regains
// its span.
void TDetailPanelHelper::MaybeResumeLive() {
  if (FWindowEnd >= NowTime() - LIVE_SLACK) {
    FLive = true;
    SyncLiveWindow();
  }
}

// Centres the current range on Anchor. With 1 hour around 10:00 the window is 9:30 to 10:30; if it
// is 10:10 now, clamping moves it to 9:10 to 10:10 and it goes live again.
void TDetailPanelHelper::SetSpanAroundAnchor(TDateTime Anchor) {
  const TDateTime Half = GetTimeRangeMinutes(FTimeRange) / MINUTES_PER_DAY / 2;
  FWindowStart = Anchor - Half;
  FWindowEnd = Anchor + Half;
  FLive = false;
  ClampWindow();
  MaybeResumeLive();
  RefreshView();
}

// Positive steps zoom in, towards shorter ranges: from 24h (index 3) one step leads to 1h (index
// 2). At either end of the list nothing happens. X is in graph pixels.
void TDetailPanelHelper::StepResolution(int32_t Steps, int32_t X) {
  const int32_t Index = std::clamp(static_cast<int32_t>(FTimeRange) - Steps, 0, 4);
  if (Index == static_cast<int32_t>(FTimeRange)) return;
  // Read before the range changes, while X still refers to the window on screen.
  const TDateTime Anchor = FLatencyRenderer->TimeAtX(X, FWindowStart, FWindowEnd);
  SetTimeRange(static_cast<TTimeRange>(Index));
  SetSpanAroundAnchor(Anchor);
}

// Moves by quarters of the visible span, negative ones back in time: with a 1-hour window one step
// is 15 minutes.
void TDetailPanelHelper::PanQuarters(int32_t Quarters) {
  const TDateTime Span = FWindowEnd - FWindowStart;
  if (Span <= 0 || Quarters == 0) return;
  FWindowStart += Span / 4 * Quarters;
  FWindowEnd += Span / 4 * Quarters;
  FLive = false;
  ClampWindow();
  MaybeResumeLive();
  RefreshView();
}

// Mouse positions are in control pixels, the renderer works in unscaled ones: at a scale of 1.5,
// 150 becomes 100.
int32_t TDetailPanelHelper::GraphX(int32_t X) const {
  const float Scale = FGraphBox->GetPaintScale();
  return Scale > 0 ? RoundEven(X / Scale) : X;
}

void TDetailPanelHelper::GraphMouseDown(TMouseButton Button, int32_t X) {
  if (Button != TMouseButton::mbLeft || FSnapshot == nullptr) return;
  FMouseDown = true;
  FDragging = false;
  FDragStartX = GraphX(X);
  // The drag is measured from the window as it was at the press, so it is kept until the button is
  // released.
  FDragWindowStart = FWindowStart;
  FDragWindowEnd = FWindowEnd;
}

void TDetailPanelHelper::GraphMouseMove(TShiftState, int32_t X) {
  if (FSnapshot == nullptr) return;
  const int32_t GX = GraphX(X);
  // Live mode ends here; otherwise the next repaint would pull the window back to now during the
  // drag.
  if (FMouseDown && !FDragging && std::abs(GX - FDragStartX) >= DRAG_THRESHOLD) {
    FDragging = true;
    FLive = false;
    FCrosshairVisible = false;
  }
  if (FDragging) {
    // Both times are taken in the window of the press, not the moved one, so rounding does not add
    // up over many moves. If the pointer moves to a later time, the shift is negative and earlier
    // data comes into view.
    const TDateTime Shift = FLatencyRenderer->TimeAtX(FDragStartX, FDragWindowStart, FDragWindowEnd) -
                            FLatencyRenderer->TimeAtX(GX, FDragWindowStart, FDragWindowEnd);
    FWindowStart = FDragWindowStart + Shift;
    FWindowEnd = FDragWindowEnd + Shift;
    // Live mode is not resumed here, or the window would snap to now under the pointer;
    // GraphMouseUp does that.
    ClampWindow();
    LoadHistoricalData();
    UpdateResolutionLabel();
    RepaintGraphs();
    return;
  }
  // Skips the repaint while the pointer stays on the same graph pixel.
  if (FCrosshairVisible && FCrosshairX == GX) return;
  FCrosshairVisible = true;
  FCrosshairX = GX;
  FGraphBox->Invalidate();
}

void TDetailPanelHelper::GraphMouseUp() {
  // Remembered before the flags are reset; a press without a drag leaves the window as it was.
  const bool Dragged = FDragging;
  FMouseDown = false;
  FDragging = false;
  if (Dragged && FSnapshot != nullptr) {
    MaybeResumeLive();
    RefreshView();
  }
}

void TDetailPanelHelper::GraphMouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, bool& Handled) {
  if (FSnapshot == nullptr) return;
  Handled = true;
  if (Shift.Contains(TShiftStateEnum::ssCtrl)) {
    StepResolution(WheelDelta > 0 ? 1 : -1, GraphX(X));
    return;
  }
  // Scrolling up looks back in time.
  PanQuarters(WheelDelta > 0 ? -1 : 1);
}

void TDetailPanelHelper::GraphMouseLeave() {
  if (!FCrosshairVisible) return;
  FCrosshairVisible = false;
  FGraphBox->Invalidate();
}

void TDetailPanelHelper::GraphDblClick() {
  if (FSnapshot != nullptr) GoLive();
}

void TDetailPanelHelper::GraphKeyDown(uint16_t& Key, TShiftState) {
  if (FSnapshot == nullptr) return;
  const TRect& P = FLatencyRenderer->PlotRect;
  // Keys have no pointer position, so zooming by key keeps the middle of the plot.
  const int32_t Middle = (P.Left + P.Right) / 2;
  switch (Key) {
    case VK_LEFT: PanQuarters(-1); break;
    case VK_RIGHT: PanQuarters(1); break;
    case VK_UP:
    case VK_ADD:
    case VK_OEM_PLUS: StepResolution(1, Middle); break;
    case VK_DOWN:
    case VK_SUBTRACT:
    case VK_OEM_MINUS: StepResolution(-1, Middle); break;
    case VK_HOME:
    case VK_END: GoLive(); break;
    default: return;
  }
  // A zero key marks the press as used. Other keys return above and stay available to the form.
  Key = 0;
}

TDateTime TDetailPanelHelper::SnapshotOldest() const {
  if (HasLiveData(FSnapshot)) return FSnapshot->Times[0];
  // Without live samples the answer lies a day ahead, later than a window that ends by now can
  // start, so NeedsCache turns true.
  return NowTime() + 1;
}

// True when the window begins before the first live sample, so that stored rows must fill the
// front.
bool TDetailPanelHelper::NeedsCache() const { return FWindowStart < SnapshotOldest(); }

// The tier dtNone marks the cache as not loaded, which is different from loaded with no rows.
void TDetailPanelHelper::ClearHistoricalCache() {
  FCache.Clear();
  FCacheHostId = 0;
  FCacheTier = TDataTier::dtNone;
  FCacheFrom = FCacheTo = FCacheLoadedAt = 0;
}

void TDetailPanelHelper::LoadHistoricalData() {
  if (FSnapshot == nullptr || !NeedsCache()) {
    ClearHistoricalCache();
    return;
  }
  const TDataTier Tier = TierForWindow();
  const TDateTime Span = FWindowEnd - FWindowStart;
  const TDateTime Now_ = NowTime();
  // The cache serves again for the same host and tier while it is under a minute old, has a
  // quarter span to spare before the window and reaches to the live samples or the window's end,
  // whichever is earlier.
  if (FCacheTier == Tier && FCacheHostId == FSnapshot->Id && Now_ - FCacheLoadedAt < CACHE_LIFETIME &&
      FWindowStart >= FCacheFrom + Span / 4 && FCacheTo >= std::min(SnapshotOldest(), FWindowEnd))
    return;
  // One extra span is loaded in front. A window from 11:00 to 12:00 loads from 10:00 and can go
  // back to 10:15, three quarter steps, before its start forces a reload.
  const TDateTime From = FWindowStart - Span;
  const TDateTime To = std::min(FWindowEnd, Now_);
  // Emptied before the query, so if that throws, the cache is marked as not loaded and holds no
  // rows of another window.
  ClearHistoricalCache();
  TWindowSeries Rows;
  if (Tier == TDataTier::dtHourly)
    HostManager().GetHourlyStats(FSnapshot->Id, From, To, Rows.LatencyList, Rows.TimeList, Rows.LossList, Rows.MinList,
                                 Rows.MaxList);
  else
    HostManager().GetMinuteStats(FSnapshot->Id, From, To, Rows.LatencyList, Rows.TimeList, Rows.LossList, Rows.MinList,
                                 Rows.MaxList);
  ++FCacheLoads;
  FCache = std::move(Rows);
  // Set even when no rows came back, so an empty result is not queried again on every refresh.
  FCacheHostId = FSnapshot->Id;
  FCacheTier = Tier;
  FCacheFrom = From;
  FCacheTo = To;
  FCacheLoadedAt = Now_;
}

// The result can hold points outside the window, since the cache reaches a span further back;
// callers that count points must filter by time.
TWindowSeries TDetailPanelHelper::BuildWindowSeries() const {
  TWindowSeries Series;
  if (FSnapshot == nullptr) return Series;
  const bool Live = HasLiveData(FSnapshot);
  const auto AddLive = [&](size_t From) {
    for (size_t I = From; I < FSnapshot->Latencies.size(); ++I) {
      const int32_t L = FSnapshot->Latencies[I];
      // A negative latency is a timeout and counts as 100 percent loss. One sample is its own
      // minimum and maximum.
      Series.Add(L, FSnapshot->Times[I], L < 0 ? 100.0 : 0.0, L, L);
    }
  };
  if (NeedsCache() && FCacheTier != TDataTier::dtNone) {
    const size_t Rows = FCache.Count();
    Series.LatencyList.reserve(Rows + (Live ? FSnapshot->Latencies.size() : 0));
    if (Live && FCacheTier == TDataTier::dtMinute) {
      // Rows where the live samples do not reach yet, then the samples themselves.
      const TDateTime Oldest = SnapshotOldest();
      // Relies on rows in ascending time: the loop stops at the first one the live samples cover,
      // so no stretch appears twice.
      for (size_t I = 0; I < Rows && FCache.TimeList[I] < Oldest; ++I) Series.AddFrom(FCache, I);
      AddLive(0);
    } else {
      // Hourly rows are not mixed with single live samples. Rows dated more than a day ahead are
      // dropped.
      const TDateTime Limit = NowTime() + 1;
      for (size_t I = 0; I < Rows; ++I)
        if (FCache.TimeList[I] < Limit) Series.AddFrom(FCache, I);
    }
    return Series;
  }
  if (Live) AddLive(0);
  return Series;
}

// Twice the spacing of the rows, in seconds: two hours for hourly rows, two minutes for minute
// rows. For live samples it is 0, and CrosshairLabel then works out a tolerance from their
// spacing.
double TDetailPanelHelper::GapThreshold() const {
  if (!NeedsCache() || FCacheTier == TDataTier::dtNone) return 0;
  return FCacheTier == TDataTier::dtHourly ? 7200 : 120;
}

THeatCells TDetailPanelHelper::BuildHeatCells() const {
  THeatCells Cells;
  const TDateTime Span = FWindowEnd - FWindowStart;
  if (FSnapshot == nullptr || Span <= 0) return Cells;
  const int32_t Count = HEAT_CELLS[static_cast<int32_t>(FTimeRange)];
  const TDateTime CellSpan = Span / Count;
  struct TCell {
    int64_t LatencySum = 0;
    int32_t Valid = 0, Points = 0;
    double LossSum = 0;
  };
  std::vector<TCell> Sums(static_cast<size_t>(Count));
  const TWindowSeries Series = BuildWindowSeries();
  for (size_t I = 0; I < Series.Count(); ++I) {
    const TDateTime Time = Series.TimeList[I];
    // The start belongs to the window and the end does not.
    if (Time < FWindowStart || Time >= FWindowEnd) continue;
    // For 1h there are 60 cells of a minute, so a point 90 seconds in gives 1.5 and lands in cell
    // 1. The clamp catches rounding at the last edge.
    const int32_t Index = std::clamp(static_cast<int32_t>(std::trunc((Time - FWindowStart) / CellSpan)), 0, Count - 1);
    TCell& C = Sums[static_cast<size_t>(Index)];
    if (Series.LatencyList[I] >= 0) {
      C.LatencySum += Series.LatencyList[I];
      ++C.Valid;
    }
    // Timeouts add to the loss and the point count but not to the latency: live results of 20, 40
    // and -1 give an average of 30 ms and about 33 percent loss.
    C.LossSum += Series.LossList[I];
    ++C.Points;
  }
  Cells.reserve(Sums.size());
  // A cell without points stays empty, and one with timeouts only is bad whatever the thresholds;
  // this also avoids dividing by a Valid of 0.
  for (const TCell& C : Sums) {
    if (C.Points == 0)
      Cells.emplace_back();
    else if (C.Valid == 0)
      Cells.emplace_back(TConnectionQuality::cqBad);
    else
      Cells.emplace_back(ClassifyQuality(static_cast<int32_t>(C.LatencySum / C.Valid), C.LossSum / C.Points,
                                         FSnapshot->ThresholdGood, FSnapshot->ThresholdDegraded,
                                         FSnapshot->ThresholdCritical));
  }
  return Cells;
}

// Picks the point nearest to the cursor and words it. Valid is false both for a timeout and for no
// point in reach; Time is the point's own time if one was taken, else the cursor's.
std::string TDetailPanelHelper::CrosshairLabel(const TWindowSeries& Series, int32_t X, double GapSeconds,
                                               int32_t& Value, TDateTime& Time, bool& Valid) const {
  const TDateTime Cursor = FLatencyRenderer->TimeAtX(X, FWindowStart, FWindowEnd);
  const size_t N = Series.Count();
  // Every list is indexed by the same position below, so lists of unequal length count as no data.
  const bool Consistent = Series.TimeList.size() == N && Series.LossList.size() == N && Series.MinList.size() == N &&
                          Series.MaxList.size() == N;
  // N stands for no point found. Of two equally near points the earlier in the list wins.
  size_t Nearest = N;
  if (Consistent)
    for (size_t I = 0; I < N; ++I)
      if (Nearest == N || std::abs(Series.TimeList[I] - Cursor) < std::abs(Series.TimeList[Nearest] - Cursor))
        Nearest = I;
  double Tolerance = GapSeconds;
  // Without a given gap, three times the average spacing is allowed: 61 samples over 60 seconds
  // are 1 second apart, so the reach is 3 seconds. A single point falls back to 5 seconds.
  if (Tolerance <= 0 && N >= 2 && Consistent)
    Tolerance = 3 * (Series.TimeList[N - 1] - Series.TimeList[0]) * SECONDS_PER_DAY / static_cast<double>(N - 1);
  if (Tolerance <= 0) Tolerance = 5;
  const bool Taken = Nearest < N && std::abs(Series.TimeList[Nearest] - Cursor) * SECONDS_PER_DAY <= Tolerance;
  Valid = false;
  Value = 0;
  Time = Cursor;
  if (Taken) {
    Time = Series.TimeList[Nearest];
    Value = Series.LatencyList[Nearest];
    Valid = Value >= 0;
  }
  const double SpanMinutes = (FWindowEnd - FWindowStart) * MINUTES_PER_DAY;
  std::string TimeText;
  // Up to six hours the label shows seconds, up to a day hours and minutes, and beyond that the
  // day as well, since the time alone would be ambiguous.
  if (SpanMinutes <= 360)
    TimeText = FormatDateTime("hh:nn:ss", Time);
  else if (SpanMinutes <= 1440)
    TimeText = FormatDateTime("hh:nn", Time);
  else
    TimeText = FormatDayMonth(Time) + " " + FormatDateTime("hh:nn", Time);
  std::string ValueText;
  if (!Taken) {
    ValueText = T("No data available");
  } else if (!Valid) {
    ValueText = T("Timeout");
  } else {
    ValueText = Format("%d", {Value}) + " " + T("ms");
    // Only stored rows can show a spread, as in "12 ms (8-30)"; for live samples both values are
    // equal.
    if (Series.MaxList[Nearest] > Series.MinList[Nearest])
      ValueText += Format(" (%d-%d)", {Series.MinList[Nearest], Series.MaxList[Nearest]});
    if (Series.LossList[Nearest] > 0)
      ValueText += "  " + Format(T("%s loss"), {FormatPacketLoss(Series.LossList[Nearest])});
  }
  return TimeText + "  " + ValueText;
}

void TDetailPanelHelper::UpdateHeader() {
  if (FSnapshot == nullptr) {
    FHeaderStatus = THostStatus::hsUnknown;
    FStatusDot->Invalidate();
    FHostLabel->SetCaption("");
    return;
  }
  FHeaderStatus = FSnapshot->Status;
  FStatusDot->Invalidate();
  std::string Text = FSnapshot->GetDisplayText();
  if (!FSnapshot->DisplayName.empty() && !FSnapshot->Address.empty()) Text += " (" + FSnapshot->Address + ")";
  // Setting the caption only on a change spares a new layout on each refresh.
  if (FHostLabel->Caption() != Text) {
    FHostLabel->SetCaption(Text);
    PlaceHeader();
  }
}

void TDetailPanelHelper::UpdateResolutionLabel() {
  std::string Text;
  TCursor Cursor = crDefault;
  if (FSnapshot != nullptr) {
    if (FLive) {
      // "Live" means that the snapshot's samples cover the whole window; otherwise the label names
      // the spacing of the stored rows.
      const char* English = !NeedsCache() ? "Live" : TierForWindow() == TDataTier::dtHourly ? "1 hour" : "1 min";
      Text = TranslatedText(*FResolutionLabel, TTextSlot::tsCaption, English);
    } else {
      // A window away from now: the label leads back to live.
      Cursor = crHandPoint;
      // Under a day two times are enough; longer windows show the days instead.
      if (FWindowEnd - FWindowStart < 1)
        Text = FormatDateTime("hh:nn", FWindowStart) + " - " + FormatDateTime("hh:nn", FWindowEnd);
      else
        Text = FormatDayMonth(FWindowStart) + " - " + FormatDayMonth(FWindowEnd);
    }
  }
  FResolutionLabel->SetCursor(Cursor);
  if (FResolutionLabel->Caption() != Text) {
    FResolutionLabel->SetCaption(Text);
    PlaceHeader();
  }
}

void TDetailPanelHelper::Clear() {
  FSnapshot = nullptr;
  FCrosshairVisible = false;
  // Makes the next snapshot count as a new host, even if it is the one shown before. The chosen
  // range and window are kept.
  FLastHostId = -1;
  ClearHistoricalCache();
  FHeaderStatus = THostStatus::hsUnknown;
  FStatusDot->Invalidate();
  FHostLabel->SetCaption(TranslatedText(*FHostLabel, TTextSlot::tsCaption, "No host selected"));
  FResolutionLabel->SetCaption("");
  PlaceHeader();
  RepaintGraphs();
}

void TDetailPanelHelper::UpdateFromSnapshot(const THostSnapshot* S) {
  // Hosts are compared by id, not by pointer, so a new snapshot of the same host keeps the cache
  // and the crosshair.
  if (S == nullptr || S->Id != FLastHostId) {
    ClearHistoricalCache();
    FCrosshairVisible = false;
  }
  FSnapshot = S;
  if (S == nullptr) {
    Clear();
    return;
  }
  FLastHostId = S->Id;
  // The new snapshot is taken over even during a drag, but the window and labels are left to the
  // mouse handlers until the button is released.
  if (FDragging) return;
  SyncLiveWindow();
  LoadHistoricalData();
  UpdateHeader();
  UpdateResolutionLabel();
  RepaintGraphs();
}

// The argument is ignored: the saved scheme and font settings are read again.
void TDetailPanelHelper::UpdateColorScheme(const TGraphColorScheme*) {
  FScheme = GetSavedColorScheme();
  // Both renderers must be given the new pointer before the next paint, as they do not own the
  // scheme.
  FLatencyRenderer->Scheme = FScheme.get();
  FHeatRenderer->Scheme = FScheme.get();
  FLatencyRenderer->FontName = GetSavedGraphFontName();
  FLatencyRenderer->FontScale = GetSavedGraphFontScale();
  RepaintGraphs();
}

void TDetailPanelHelper::StatusDotPaint(TBriselDrawingCanvas& Canvas) {
  // Paints the status stored by the header update, so it does not touch the snapshot.
  DrawStatusDot(Canvas, FHeaderStatus, 0, 0, Canvas.Width());
}

void TDetailPanelHelper::LatencyGraphPaint(TBriselDrawingCanvas& Canvas) {
  // A live window moves on with every repaint, not only when a snapshot arrives.
  SyncLiveWindow();
  const TRect R = Canvas.AreaRect();
  if (FSnapshot == nullptr) {
    Canvas.SetFill(BriselColor(FScheme->Back, 255));
    Canvas.FillRect(static_cast<float>(R.Left), static_cast<float>(R.Top), static_cast<float>(R.Width()),
                    static_cast<float>(R.Height()));
  } else {
    const TWindowSeries Series = BuildWindowSeries();
    // Graph and crosshair get the same series and gap, so the label speaks of the points that were
    // drawn.
    const double Gap = GapThreshold();
    FLatencyRenderer->Draw(Canvas, R, Series.LatencyList, Series.TimeList, FWindowStart, FWindowEnd, Gap);
    if (FCrosshairVisible && !FDragging) DrawCrosshair(Canvas, Series, Gap);
  }
  // The graph takes keys (pan, zoom, back to live): a dotted ring shows when it has the focus.
  if (FGraphBox->Focused() && R.Width() > 6 && R.Height() > 6) {
    Canvas.SetStroke(BriselColor(FScheme->Text, 255), 1, TBriselPenStyle::bpsDot);
    Canvas.Rectangle(static_cast<float>(R.Left) + 2.5f, static_cast<float>(R.Top) + 2.5f,
                     static_cast<float>(R.Width()) - 5, static_cast<float>(R.Height()) - 5);
  }
}

void TDetailPanelHelper::DrawCrosshair(TBriselDrawingCanvas& Canvas, const TWindowSeries& Series, double GapSeconds) {
  int32_t Value = 0;
  TDateTime Time = 0;
  bool Valid = false;
  const std::string Label = CrosshairLabel(Series, FCrosshairX, GapSeconds, Value, Time, Valid);
  FLatencyRenderer->DrawCrosshair(Canvas, Value, Label, Valid, Time, FWindowStart, FWindowEnd);
}

void TDetailPanelHelper::HeatStripPaint(TBriselDrawingCanvas& Canvas) {
  const TRect A = Canvas.AreaRect();
  const TRect R{A.Left + 8, A.Top + 4, A.Right - 8, A.Bottom - 4};
  // Without a host or a window of positive length the strip stays blank.
  if (FSnapshot == nullptr || FWindowEnd - FWindowStart <= 0) return;
  const THeatCells Cells = BuildHeatCells();
  FHeatRenderer->Draw(Canvas, R, &Cells);
}
