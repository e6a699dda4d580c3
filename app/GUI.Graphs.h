// The graph drawing the views share: sparklines (table cells, tiles, route hops), the detail
// panel's latency graph with its axes, loss markers and crosshair, the quality heat strip, and
// three free routines (status dot, five-segment quality meter, the meter centred in a cell).
// Renderers are plain objects: the caller passes a drawing canvas already bound to a paint box
// or bitmap, a rectangle in its logical pixels and the data, and they draw at once. Only the
// latency graph keeps something between calls: the plot rectangle and value-axis maximum of its
// last Draw, for the crosshair and for turning mouse positions into times. Main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/Base.DateTime.h"
#include "base/Base.Rect.h"
#include "core/Common.Types.h"

class TBriselDrawingCanvas;
class TGraphColorScheme;

// A run of latency samples in milliseconds (negative: failed), oldest first, and their times. An
// empty span stands for an absent list. A host snapshot's histories convert to these directly.
using TLatencySpan = std::span<const int32_t>;
using TTimeSpan = std::span<const TDateTime>;

// One heat-strip cell: a quality grade, or none for a span without data.
using THeatCell = std::optional<TConnectionQuality>;
using THeatCells = std::vector<THeatCell>;

// 100 for v ≤ 0, else the smallest of 1, 2, 5 and 10 times a power of ten that is ≥ v.
double CalculateNiceMax(double Value);
// 1 for an empty range or no ticks, else Range / Ticks moved to 1, 2, 5 or 10 times a power of
// ten.
double CalculateNiceStep(double Range, int32_t Ticks);

// A filled circle in the status colour inside the square (X, Y, Size).
void DrawStatusDot(TBriselDrawingCanvas& Canvas, THostStatus Status, float X, float Y, float Size);
// Five rounded segments W × H, Gap apart, the first Level of them opaque, the rest faint.
void DrawQualitySegments(TBriselDrawingCanvas& Canvas, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t Gap,
                         int32_t Level);
// The meter centred in cell R, drawn at Scale (cell contents are laid out at 1/Scale).
void DrawQualityCell(TBriselDrawingCanvas& Canvas, const TRect& R, int32_t Level, float Scale);

class TGraphRenderer {
 public:
  // Not owned; must be set before drawing.
  const TGraphColorScheme* Scheme = nullptr;
  // Empty lets the canvas choose its default family.
  std::string FontName;
  // Multiplies every font size and the scaled margins.
  double FontScale = 1.0;

  // Dotted horizontal lines dividing R into Count bands (nothing when Count < 1).
  void DrawHorizontalGrid(TBriselDrawingCanvas& Canvas, const TRect& R, int32_t Count, uint8_t Alpha);

 protected:
  // The graph font at Size × FontScale pixels in the scheme's text colour.
  void SetupFont(TBriselDrawingCanvas& Canvas, int32_t Size);
};

// The samples a sparkline shows and the value at its top.
struct TSparklineWindow {
  size_t First = 0;  // the oldest sample shown
  size_t Count = 0;  // how many; fewer than 2 draw nothing
  int32_t Max = 0;
};

class TSparklineRenderer : public TGraphRenderer {
 public:
  bool ShowFill = true;
  float LineWidth = 1.5f;

  // Nothing with fewer than 2 values; of a longer list than R is wide in device pixels only the
  // most recent samples are drawn. The scale never goes below 100 ms; failed samples drop to
  // the base line.
  void Draw(TBriselDrawingCanvas& Canvas, const TRect& R, TLatencySpan Values);
  // Draw inside cell R at Scale, clipped to it.
  void DrawCell(TBriselDrawingCanvas& Canvas, const TRect& R, TLatencySpan Values, float Scale);
  // DrawCell's pixels in the columns (of the cell's own units) before StartEnd and from EndStart
  // on, drawn from the samples whose line and fill reach them (and a few columns beyond) in one
  // pass, so that the cost follows the width of the two ends. The columns between take some ink
  // too, near the ends: the caller covers them.
  void DrawCellEnds(TBriselDrawingCanvas& Canvas, const TRect& R, TLatencySpan Values, float Scale, int32_t StartEnd,
                    int32_t EndStart);
  // Sets the canvas's brush and pen as Draw leaves them, for a caller that puts the pixels of a
  // sparkline drawn before in its place.
  void LeaveCanvasAsDraw(TBriselDrawingCanvas& Canvas) const;
  // What Draw shows of Values in R on a canvas of DeviceScale device pixels to one unit.
  static TSparklineWindow Window(const TRect& R, TLatencySpan Values, float DeviceScale);

 private:
  // A run of the samples Window chose, by index counted from its first: Begin .. End - 1.
  struct TRun {
    size_t Begin, End;
  };
  // Draws the runs as one fill and one line, each run on its own.
  void DrawRuns(TBriselDrawingCanvas& Canvas, const TRect& R, TLatencySpan Values, const TSparklineWindow& W,
                std::span<const TRun> Runs);
};

class TLatencyGraphRenderer : public TGraphRenderer {
 public:
  bool ShowGrid = true;
  bool ShowAxes = true;
  bool ShowLossMarkers = true;
  // Logical pixels; all but MarginRight are multiplied by FontScale.
  int32_t MarginLeft = 56;
  int32_t MarginBottom = 25;
  int32_t MarginTop = 28;
  int32_t MarginRight = 30;
  float LineWidth = 2.0f;
  // Of the last Draw.
  TRect PlotRect;
  int32_t ValueAxisMax = 0;

  // The whole graph of the window [T0, T1]. Times may be empty (the values are then spread
  // evenly; so they are when the two runs differ in length); with times, samples outside the window are left out except one on each side so the
  // line enters and leaves it. GapSeconds > 0 breaks the line where samples lie further apart;
  // 0 breaks it at three average sample spacings.
  void Draw(TBriselDrawingCanvas& Canvas, const TRect& R, TLatencySpan Values, TTimeSpan Times, TDateTime T0,
            TDateTime T1, double GapSeconds);
  // The plot area inside R after the margins (each at most a third of R's size).
  TRect GetGraphRect(const TRect& R) const;
  void DrawYAxis(TBriselDrawingCanvas& Canvas, const TRect& P, int32_t Max);
  void DrawXAxis(TBriselDrawingCanvas& Canvas, const TRect& P, TDateTime T0, TDateTime T1);
  void DrawLatencyLine(TBriselDrawingCanvas& Canvas, const TRect& P, TLatencySpan Values, TTimeSpan Times,
                       TDateTime T0, TDateTime T1, double GapSeconds, int32_t Max);
  void DrawLossMarkers(TBriselDrawingCanvas& Canvas, const TRect& P, TTimeSpan Times, TDateTime T0, TDateTime T1);
  // The cursor line at time T over the last drawn graph, a dot at Value when ShowDot, and the
  // label Text in a box that stays inside the plot.
  void DrawCrosshair(TBriselDrawingCanvas& Canvas, int32_t Value, const std::string& Text, bool ShowDot, TDateTime T,
                     TDateTime T0, TDateTime T1);
  // The time under X in PlotRect (held to the window); T0 when PlotRect has no width.
  TDateTime TimeAtX(int32_t X, TDateTime T0, TDateTime T1) const;
  // The x of T in R, not held to R; R.Left for an empty window.
  static double XAtTime(TDateTime T, TDateTime T0, TDateTime T1, const TRect& R);
};

class THeatStripRenderer : public TGraphRenderer {
 public:
  int32_t CornerRadius = 3;

  // One cell per entry, one pixel apart, coloured by grade (grey without data); the outer
  // corners of the strip are rounded.
  void Draw(TBriselDrawingCanvas& Canvas, const TRect& R, const THeatCells* Cells);
};
