// TDetailPanelHelper: the panel under the main window's views that shows one host over time: a
// header (status dot, name and address, the resolution read-out and a switch of five time
// ranges), the latency graph of the chosen window and a strip of quality-coloured cells under it.
// The window follows the clock (live) until the user drags, scrolls or zooms it. Points come from
// the host's recent samples carried in its snapshot and, for the part of the window older than
// those, from the per-minute or per-hour statistics rows, which are cached per host and tier.
//
// The snapshot is borrowed: the main window calls InvalidateSnapshot before it frees or replaces
// the list the snapshot lives in and passes the new selection afterwards. The controls belong to
// the host panel; the helper owns the cache, the renderers and the colour scheme. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/GUI.Graphs.h"
#include "base/Base.DateTime.h"
#include "core/Common.Types.h"
#include "platform/widgets/Widgets.Controls.h"

class TBriselDrawingCanvas;
class TBriselPaintBox;
class TGraphColorScheme;
class THostSnapshot;
class TLabel;
class TPanel;
class TStateSwitch;

// The graph's windows, in the switch's order.
enum class TTimeRange : uint8_t { tr5Min, tr30Min, tr1Hour, tr24Hours, tr7Days };
// Which statistics table a window's older part is read from; dtNone for an empty cache.
enum class TDataTier : uint8_t { dtNone, dtMinute, dtHourly };

// One entry per point of a window in five parallel lists of equal length.
struct TWindowSeries {
  TIntegerList LatencyList;  // ms; -1 for a failed sample or a row without successes
  TDateTimeList TimeList;    // sample time, or start of the row's minute or hour
  TDoubleList LossList;      // percent (a live sample: 100 when failed, else 0)
  TIntegerList MinList;      // lowest latency of the row (a live sample: its own)
  TIntegerList MaxList;      // highest latency of the row (a live sample: its own)

  size_t Count() const { return LatencyList.size(); }
  bool Empty() const { return LatencyList.empty(); }
  void Clear();
  void Add(int32_t Latency, TDateTime Time, double Loss, int32_t Min, int32_t Max);
  // Appends entry Index of From.
  void AddFrom(const TWindowSeries& From, size_t Index);
};

// Minutes of a range: 5, 30, 60, 1440, 10080.
int32_t GetTimeRangeMinutes(TTimeRange Range);
// Hour rows for 24 hours and 7 days, minute rows for the shorter ranges.
TDataTier TierForRange(TTimeRange Range);

class TDetailPanelHelper {
 public:
  // Builds the header, the heat strip and the graph inside Panel (owned by the caller). The
  // window starts live over the last five minutes.
  explicit TDetailPanelHelper(TPanel* Panel);
  ~TDetailPanelHelper();
  TDetailPanelHelper(const TDetailPanelHelper&) = delete;
  TDetailPanelHelper& operator=(const TDetailPanelHelper&) = delete;

  // Shows S (null clears the panel). A different host drops the cache and hides the crosshair;
  // the range, the window and the live state stay. While a drag runs only the snapshot changes.
  void UpdateFromSnapshot(const THostSnapshot* S);
  // Forgets the borrowed snapshot without repainting: its list is about to be freed.
  void InvalidateSnapshot() { FSnapshot = nullptr; }
  // Loads the saved scheme and graph font again (the argument is not read) and repaints.
  void UpdateColorScheme(const TGraphColorScheme* Scheme);

  // The wall clock of the window; Now unless a test replaces it.
  void SetClock(std::function<TDateTime()> Clock);

  // State, for the main window's commands and for tests.
  const THostSnapshot* Snapshot() const { return FSnapshot; }
  TTimeRange TimeRange() const { return FTimeRange; }
  TDateTime WindowStart() const { return FWindowStart; }
  TDateTime WindowEnd() const { return FWindowEnd; }
  bool Live() const { return FLive; }
  bool CrosshairVisible() const { return FCrosshairVisible; }
  TDataTier CacheTier() const { return FCacheTier; }
  TDateTime CacheFrom() const { return FCacheFrom; }
  TDateTime CacheTo() const { return FCacheTo; }
  const TWindowSeries& Cache() const { return FCache; }
  int32_t CacheLoads() const { return FCacheLoads; }
  TBriselPaintBox& GraphBox() const { return *FGraphBox; }
  TBriselPaintBox& HeatBox() const { return *FHeatBox; }
  TStateSwitch& TimeRangeSwitch() const { return *FTimeRangeSwitch; }
  TLabel& HostLabel() const { return *FHostLabel; }
  TLabel& ResolutionLabel() const { return *FResolutionLabel; }
  TLatencyGraphRenderer& LatencyRenderer() const { return *FLatencyRenderer; }

  // The oldest live sample's time; now + 1 day without at least two recent results.
  TDateTime SnapshotOldest() const;
  // The window starts before the oldest live sample: statistics rows are needed.
  bool NeedsCache() const;
  TDataTier TierForWindow() const { return TierForRange(FTimeRange); }
  // The points of the window: statistics rows before the live samples, then the live samples.
  TWindowSeries BuildWindowSeries() const;
  // The quality grades of the strip's cells (5, 30, 60, 24 or 7 of them) over the window.
  THeatCells BuildHeatCells() const;
  // The crosshair's read-out at graph x X (logical pixels of the last drawn graph): the time,
  // two blanks and the value text. Valid reports a point with a latency (the dot is drawn);
  // Value and Time are where the cursor is drawn.
  std::string CrosshairLabel(const TWindowSeries& Series, int32_t X, double GapSeconds, int32_t& Value,
                             TDateTime& Time, bool& Valid) const;
  // The break threshold of the line in seconds: 7200 for hour rows and 120 for minute rows
  // while the cache is in use, else 0 (three average spacings).
  double GapThreshold() const;

  // Navigation, as the mouse and the switch drive it (public for the keyboard and for tests).
  // Range becomes the switch's selection; the window jumps back to live.
  void SetTimeRange(TTimeRange Range);
  void GoLive();
  // Moves the window by whole quarters of its span: negative earlier, positive later.
  void PanQuarters(int32_t Quarters);
  // One range shorter (Steps > 0) or longer (< 0) around the time under graph x X.
  void StepResolution(int32_t Steps, int32_t X);

  // The graph box's mouse handlers (public for tests); X and Y in the box's client pixels.
  void GraphMouseDown(TMouseButton Button, int32_t X);
  void GraphMouseMove(TShiftState Shift, int32_t X);
  void GraphMouseUp();
  void GraphMouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, bool& Handled);
  void GraphMouseLeave();
  void GraphDblClick();
  // Keys on the focused graph: Left/Right pan a quarter, Up/+ zoom in, Down/- zoom out around
  // the middle, Home or End go back to live.
  void GraphKeyDown(uint16_t& Key, TShiftState Shift);

 private:
  void CreateHeaderPanel();
  void CreateGraphControls();
  void PlaceHeader();
  TDateTime NowTime() const { return FClock(); }
  void SyncLiveWindow();
  void RefreshView();
  void RepaintGraphs();
  void SetSpanAroundAnchor(TDateTime Anchor);
  void ClampWindow();
  void MaybeResumeLive();
  int32_t GraphX(int32_t X) const;
  void LoadHistoricalData();
  void ClearHistoricalCache();
  void UpdateHeader();
  void UpdateResolutionLabel();
  void Clear();
  void LatencyGraphPaint(TBriselDrawingCanvas& Canvas);
  void HeatStripPaint(TBriselDrawingCanvas& Canvas);
  void StatusDotPaint(TBriselDrawingCanvas& Canvas);
  void DrawCrosshair(TBriselDrawingCanvas& Canvas, const TWindowSeries& Series, double GapSeconds);

  TPanel* FPanel;
  const THostSnapshot* FSnapshot = nullptr;
  TTimeRange FTimeRange = TTimeRange::tr5Min;
  TDateTime FWindowStart = 0, FWindowEnd = 0;
  bool FLive = true;
  bool FMouseDown = false, FDragging = false;
  int32_t FDragStartX = 0;
  TDateTime FDragWindowStart = 0, FDragWindowEnd = 0;
  bool FCrosshairVisible = false;
  int32_t FCrosshairX = 0;
  int32_t FLastHostId = -1;
  std::unique_ptr<TGraphColorScheme> FScheme;
  std::unique_ptr<TLatencyGraphRenderer> FLatencyRenderer;
  std::unique_ptr<THeatStripRenderer> FHeatRenderer;
  std::function<TDateTime()> FClock;

  // Controls, owned by the panel.
  TPanel* FHeaderPanel = nullptr;
  TBriselPaintBox* FStatusDot = nullptr;
  THostStatus FHeaderStatus = THostStatus::hsUnknown;
  TLabel* FHostLabel = nullptr;
  TLabel* FResolutionLabel = nullptr;
  TStateSwitch* FTimeRangeSwitch = nullptr;
  TBriselPaintBox* FGraphBox = nullptr;
  TBriselPaintBox* FHeatBox = nullptr;

  // Statistics rows of the last load: host, table, requested range and when it was read.
  TWindowSeries FCache;
  int32_t FCacheHostId = 0;
  TDataTier FCacheTier = TDataTier::dtNone;
  TDateTime FCacheFrom = 0, FCacheTo = 0, FCacheLoadedAt = 0;
  int32_t FCacheLoads = 0;  // reads from the database, for tests
};
