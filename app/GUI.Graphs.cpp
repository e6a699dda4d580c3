/*
 * Draws sparklines, the latency graph with its axes, markers and crosshair, the heat strip, and
 * the small status and quality marks, straight onto a canvas the caller has bound. Cell routines
 * save the canvas state, clip and scale to the cell, and draw in the cell's own units. A sparkline
 * first picks its samples and top value in Window, then DrawRuns turns them into one fill and one
 * line. The latency graph filters samples to the time window, fixes the value axis, and draws
 * axes, loss markers and line in that order. Its Draw also records the plot rectangle and axis
 * maximum, so DrawCrosshair and TimeAtX depend on an earlier Draw with the same window.
 */
#include "app/GUI.Graphs.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "app/Common.ColorSchemes.h"
#include "base/Base.Format.h"
#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/paintbox/Brisel.Bitmap.LCL.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"
#include "core/Common.Lang.h"

namespace {

// Date-times count days, so a difference times this gives minutes, and times SECONDS_PER_DAY gives
// seconds.
constexpr double MINUTES_PER_DAY = 1440;
constexpr double SECONDS_PER_DAY = 86400;
// Sample times carry rounding noise of microseconds: a spacing that equals the break threshold
// must not break the line.
constexpr double GAP_TOLERANCE_S = 0.001;
// Slack for comparisons on the time axis: without it a value such as 605.0000001 minutes would be
// rounded up past the tick it stands on.
constexpr double MINUTE_NOISE = 1e-6;

// Halves go to the even neighbour, as every rounding of the graphs does.
int32_t RoundEven(double V) { return static_cast<int32_t>(std::nearbyint(std::clamp(V, -1e9, 1e9))); }

// Saves the canvas state and restores it when the scope ends, also on an exception.
class [[nodiscard]] TStateScope {
 public:
  explicit TStateScope(TBriselDrawingCanvas& Canvas) : FCanvas(Canvas) { FCanvas.SaveState(); }
  ~TStateScope() { FCanvas.RestoreState(); }
  // A copy would restore the same saved state a second time, so copying and assigning are ruled
  // out.
  TStateScope(const TStateScope&) = delete;
  TStateScope& operator=(const TStateScope&) = delete;

 private:
  TBriselDrawingCanvas& FCanvas;
};

// Clips to R and maps the canvas so that one unit inside is Scale units outside, with the
// origin at R's top-left corner: cell contents are drawn at 1/Scale of the cell's size.
void EnterScaledCell(TBriselDrawingCanvas& Canvas, const TRect& R, float Scale) {
  // The clip is set before the matrix because R is in the outer units; after ConcatMatrix the same
  // numbers would be scaled and shifted again. A caller holds a TStateScope around this, since
  // nothing here undoes either step.
  Canvas.ClipRect(static_cast<float>(R.Left), static_cast<float>(R.Top), static_cast<float>(R.Width()),
                  static_cast<float>(R.Height()));
  if (Canvas.Canvas() != nullptr)
    Canvas.Canvas()->ConcatMatrix(Scale, 0, 0, Scale, static_cast<float>(R.Left), static_cast<float>(R.Top));
}

// The cell's size in its own units.
TRect ScaledCellArea(const TRect& R, float Scale) {
  // A cell of 150 × 30 at Scale 1.5 gives an area of 100 × 20 that starts at 0, 0, matching the
  // origin EnterScaledCell sets.
  return TRect{0, 0, RoundEven(R.Width() / Scale), RoundEven(R.Height() / Scale)};
}

// The fill below a line: its points closed along Bottom.
void FillUnder(TBriselDrawingCanvas& Canvas, const std::vector<TBriselPointF>& Points, float Bottom,
               const TBriselWebColor& Color) {
  // Points must not be empty, as its first and last points are read; callers pass a segment of two
  // or more. The two added corners go right then left, so the outline runs along the line and back
  // along Bottom without crossing itself.
  std::vector<TBriselPointF> Area = Points;
  Area.push_back(TBriselPointF{Points.back().X, Bottom});
  Area.push_back(TBriselPointF{Points.front().X, Bottom});
  Canvas.SetFill(Color);
  Canvas.Polygon(Area);
}

TColor HeatCellColor(const THeatCell& Cell) {
  // A cell without data is grey, so it can't be taken for a bad grade.
  if (!Cell) return RGBToColor(0x8C, 0x8C, 0x8C);
  switch (*Cell) {
    case TConnectionQuality::cqExcellent:
    case TConnectionQuality::cqGood: return RGBToColor(0x63, 0xBE, 0x1E);
    case TConnectionQuality::cqFair: return RGBToColor(0xFF, 0xC6, 0x1A);
    // Poor and bad leave the switch for the shared red below it, as would a value outside the
    // listed grades.
    case TConnectionQuality::cqPoor:
    case TConnectionQuality::cqBad: break;
  }
  return RGBToColor(0xE7, 0x53, 0x29);
}

}  // namespace

// The value is split into a power of ten and a factor from 1 up to 10, and the factor is raised to
// the next nice one. For 230 the power is 100 and the factor 2.3, which becomes 5, so the result
// is 500. The negated test also sends NaN to 100.
double CalculateNiceMax(double Value) {
  if (!(Value > 0)) return 100;
  const double Power = std::pow(10.0, std::floor(std::log10(Value)));
  const double F = Value / Power;
  const double Nice = F <= 1 ? 1 : F <= 2 ? 2 : F <= 5 ? 5 : 10;
  return Nice * Power;
}

// Unlike CalculateNiceMax this rounds to a near factor, up or down, so Ticks is a wish and not a
// limit. A range of 500 with 4 ticks gives 125, a factor of 1.25, and so a step of 100: five steps
// instead of four.
double CalculateNiceStep(double Range, int32_t Ticks) {
  if (!(Range > 0) || Ticks <= 0) return 1;
  const double R = Range / Ticks;
  const double Power = std::pow(10.0, std::floor(std::log10(R)));
  const double F = R / Power;
  const double Nice = F < 1.5 ? 1 : F < 3 ? 2 : F < 7 ? 5 : 10;
  return Nice * Power;
}

// The circle keeps a margin inside the square: at Size 20 its centre is 9.9 from the top left and
// its radius 8.
void DrawStatusDot(TBriselDrawingCanvas& Canvas, THostStatus Status, float X, float Y, float Size) {
  Canvas.SetFill(BriselColor(HostStatusToColor(Status), 255));
  Canvas.Circle(X + 0.495f * Size, Y + 0.495f * Size, 0.4f * Size);
}

void DrawQualitySegments(TBriselDrawingCanvas& Canvas, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t Gap,
                         int32_t Level) {
  // QualityBarColors must hold at least five entries. Level needs no range check: 0 or less leaves
  // all five faint, 5 or more makes all five opaque.
  for (int32_t I = 0; I < 5; ++I) {
    Canvas.SetFill(BriselColor(QualityBarColors[static_cast<size_t>(I)], I < Level ? 255 : 50));
    Canvas.RoundRect(static_cast<float>(X + (W + Gap) * I), static_cast<float>(Y), static_cast<float>(W),
                     static_cast<float>(H), 2);
  }
}

void DrawQualityCell(TBriselDrawingCanvas& Canvas, const TRect& R, int32_t Level, float Scale) {
  TStateScope State(Canvas);
  EnterScaledCell(Canvas, R, Scale);
  const TRect Area = ScaledCellArea(R, Scale);
  // The meter is 52 wide, five segments of 8 plus four gaps of 3, and 10 high. In a cell 80 units
  // wide it starts at 14; in one narrower than 52 the offset turns negative and the cell's clip
  // cuts both sides.
  DrawQualitySegments(Canvas, (Area.Width() - 52) / 2, (Area.Height() - 10) / 2, 8, 10, 3, Level);
}

// ---- TGraphRenderer --------------------------------------------------------------------------

void TGraphRenderer::SetupFont(TBriselDrawingCanvas& Canvas, int32_t Size) {
  assert(Scheme != nullptr && "a renderer draws with a colour scheme");
  // The size is rounded to whole pixels after scaling, so 14 at a FontScale of 1.25 is 17.5 and
  // becomes 18.
  Canvas.SetFont(FontName, static_cast<float>(RoundEven(Size * FontScale)), BriselColor(Scheme->Text, 255), false);
}

void TGraphRenderer::DrawHorizontalGrid(TBriselDrawingCanvas& Canvas, const TRect& R, int32_t Count,
                                        uint8_t Alpha) {
  assert(Scheme != nullptr && "a renderer draws with a colour scheme");
  if (Count < 1) return;
  Canvas.SetStroke(BriselColor(Scheme->Grid, Alpha), 1, TBriselPenStyle::bpsDot);
  // Starting at 1 and stopping before Count leaves out the lines on R's own edges: a Count of 4
  // draws three lines.
  for (int32_t I = 1; I < Count; ++I) {
    const float Y = static_cast<float>(R.Bottom) - static_cast<float>(I) * static_cast<float>(R.Height()) / Count;
    Canvas.Line(R.Left + 0.5f, Y + 0.5f, R.Right + 0.5f, Y + 0.5f);
  }
}

// ---- TSparklineRenderer ----------------------------------------------------------------------

TSparklineWindow TSparklineRenderer::Window(const TRect& R, TLatencySpan Values, float DeviceScale) {
  TSparklineWindow W;
  if (Values.size() < 2) return W;
  W.Count = Values.size();
  // At most one sample per device pixel: the most recent ones.
  const int32_t DevicePixels = RoundEven(R.Width() * static_cast<double>(DeviceScale));
  // With 200 samples in a width of 60 units at a scale of 1.5 there are 90 device pixels, so First
  // becomes 110 and Count 90. A width that rounds to 0 skips the cut.
  if (DevicePixels > 0 && static_cast<size_t>(DevicePixels) < W.Count) {
    W.First = W.Count - static_cast<size_t>(DevicePixels);
    W.Count = static_cast<size_t>(DevicePixels);
  }
  // A single device pixel leaves Count at 1. Max stays 0 then, so callers must test Count before
  // they divide by Max or by Count - 1.
  if (W.Count < 2) return W;
  // Starting from 0 keeps failed samples, which are negative, out of the scale. Only the chosen
  // samples count, so an old peak that has moved out of the window no longer flattens the line.
  int32_t Largest = 0;
  for (size_t I = W.First; I < W.First + W.Count; ++I) Largest = std::max(Largest, Values[I]);
  W.Max = RoundEven(CalculateNiceMax(std::max(Largest, 100)));
  return W;
}

void TSparklineRenderer::Draw(TBriselDrawingCanvas& Canvas, const TRect& R, TLatencySpan Values) {
  assert(Scheme != nullptr && "a renderer draws with a colour scheme");
  const TSparklineWindow W = Window(R, Values, Canvas.Scale());
  if (W.Count < 2) return;
  const TRun All{0, W.Count};
  DrawRuns(Canvas, R, Values, W, std::span(&All, 1));
}

void TSparklineRenderer::DrawRuns(TBriselDrawingCanvas& Canvas, const TRect& R, TLatencySpan Values,
                                  const TSparklineWindow& W, std::span<const TRun> Runs) {
  TBriselCanvas* C = Canvas.Canvas();
  if (C == nullptr) return;
  const size_t N = W.Count;
  // Needs Count of at least 2 and a positive Max. The last sample falls on column R.Right - 1 and
  // a value of Max on row R.Top + 1: in a height of 20 from 0, values run from row 19 for 0 up to
  // row 1 for Max.
  const float Dx = static_cast<float>(R.Right - 1 - R.Left) / static_cast<float>(N - 1);
  const float Sy = static_cast<float>(R.Bottom - 2 - R.Top) / static_cast<float>(W.Max);
  std::vector<TBriselPointF> Points;
  std::vector<size_t> Starts;  // where each run's points begin in Points
  for (const TRun& Run : Runs) {
    // One sample makes no line, so such a run is dropped. Adding 2 to Begin instead of subtracting
    // it from End avoids wrapping around in unsigned arithmetic.
    if (Run.End < Run.Begin + 2) continue;
    Starts.push_back(Points.size());
    for (size_t I = Run.Begin; I < Run.End; ++I) {
      const int32_t V = Values[W.First + I];
      const float X = static_cast<float>(R.Left) + static_cast<float>(I) * Dx;
      float Y =
          V >= 0 ? static_cast<float>(R.Bottom - 1) - static_cast<float>(V) * Sy : static_cast<float>(R.Bottom - 1);
      // A value beyond Max is held at the top row, which can happen because RoundEven limits Max
      // to a billion.
      Y = std::clamp(Y, static_cast<float>(R.Top + 1), static_cast<float>(R.Bottom - 1));
      Points.push_back(TBriselPointF{X + 0.5f, Y + 0.5f});
    }
  }
  if (Starts.empty()) return;
  Starts.push_back(Points.size());
  // Lists repaint every visible sparkline each second: coarser antialiasing halves the cost and
  // looks the same on a line this thin.
  C->SetFastPathAntialias(true);
  // The fill below the line, each run closed along the bottom; then the line, with bevelled
  // joins and flat ends. A table repaints every visible row's line on each tick, and round joins
  // cost several times as much at one or two pixels wide, where they look the same.
  const float Bottom = static_cast<float>(R.Bottom) - 0.5f;
  if (ShowFill) {
    Canvas.SetFill(BriselColor(Scheme->Latency, 60));
    C->BeginPath();
    for (size_t I = 0; I + 1 < Starts.size(); ++I) {
      const TBriselPointF &First = Points[Starts[I]], &Last = Points[Starts[I + 1] - 1];
      C->MoveTo(First.X, First.Y);
      for (size_t P = Starts[I] + 1; P < Starts[I + 1]; ++P) C->LineTo(Points[P].X, Points[P].Y);
      C->LineTo(Last.X, Bottom);
      C->LineTo(First.X, Bottom);
      C->ClosePath();
    }
    C->FillPath(Canvas.Brush.Color, TBriselFillRule::frNonZero);
  }
  const TBriselWebColor Line = BriselColor(Scheme->Latency, 255);
  Canvas.SetStroke(Line, LineWidth, TBriselPenStyle::bpsSolid);
  C->SetPathStrokeStyle(TBriselLineCap::lcButt, TBriselLineJoin::ljBevel);
  C->BeginPath();
  for (size_t I = 0; I + 1 < Starts.size(); ++I) {
    C->MoveTo(Points[Starts[I]].X, Points[Starts[I]].Y);
    for (size_t P = Starts[I] + 1; P < Starts[I + 1]; ++P) C->LineTo(Points[P].X, Points[P].Y);
  }
  C->StrokePath(Line, LineWidth);
  // Puts the join and antialiasing back to fixed values for whatever is drawn next; an early
  // return added above this point would leave later paths with the sparkline's settings.
  C->SetPathStrokeStyle(TBriselLineCap::lcButt, TBriselLineJoin::ljMiter);
  C->SetFastPathAntialias(false);
}

// Must set the same colours, alpha and width as DrawRuns, under the same ShowFill condition;
// change the two together.
void TSparklineRenderer::LeaveCanvasAsDraw(TBriselDrawingCanvas& Canvas) const {
  if (ShowFill) Canvas.SetFill(BriselColor(Scheme->Latency, 60));
  Canvas.SetStroke(BriselColor(Scheme->Latency, 255), LineWidth, TBriselPenStyle::bpsSolid);
}

void TSparklineRenderer::DrawCell(TBriselDrawingCanvas& Canvas, const TRect& R, TLatencySpan Values, float Scale) {
  TStateScope State(Canvas);
  EnterScaledCell(Canvas, R, Scale);
  Draw(Canvas, ScaledCellArea(R, Scale), Values);
}

void TSparklineRenderer::DrawCellEnds(TBriselDrawingCanvas& Canvas, const TRect& R, TLatencySpan Values, float Scale,
                                      int32_t StartEnd, int32_t EndStart) {
  assert(Scheme != nullptr && "a renderer draws with a colour scheme");
  TStateScope State(Canvas);
  EnterScaledCell(Canvas, R, Scale);
  const TRect Area = ScaledCellArea(R, Scale);
  const TSparklineWindow W = Window(Area, Values, Canvas.Scale());
  if (W.Count < 2) return;
  // A pixel takes ink from the line segments and fill edges within two columns of it, and the
  // ends of a partial run (caps, the fill's closing edges) must lie further away than that: the
  // runs reach four columns of samples beyond the columns they are for.
  const double Dx = static_cast<double>(Area.Right - 1 - Area.Left) / static_cast<double>(W.Count - 1);
  // Turns a column into the index of the sample at or just left of it, held to 0 .. Count so that
  // it can serve as a run's begin or end.
  auto Sample = [&](double Column) {
    const double I = std::clamp(std::floor((Column - Area.Left) / Dx), 0.0, static_cast<double>(W.Count));
    return static_cast<size_t>(I);
  };
  // The + 2 takes in the sample right of the column and allows for End being exclusive. With 100
  // samples over 100 units Dx is 1: a StartEnd of 10 gives samples 0 to 15, and an EndStart of 90
  // gives 85 to 99.
  const TRun Runs[] = {{0, std::min(W.Count, Sample(StartEnd + 4) + 2)}, {Sample(EndStart - 5), W.Count}};
  // Runs that overlap or just touch are drawn as one. If the first ended at 10 and the second
  // began at 10, the segment from sample 9 to sample 10 would belong to neither.
  if (Runs[0].End >= Runs[1].Begin) {
    const TRun All{0, W.Count};
    DrawRuns(Canvas, Area, Values, W, std::span(&All, 1));
  } else {
    DrawRuns(Canvas, Area, Values, W, Runs);
  }
}

// ---- TLatencyGraphRenderer -------------------------------------------------------------------

TRect TLatencyGraphRenderer::GetGraphRect(const TRect& R) const {
  // Capping each margin at a third leaves the plot at least a third of either side. At a width of
  // 90 the left margin of 56 is cut to 30, the right one is 30, and 30 remain for the plot.
  const int32_t Dx = R.Width() / 3;
  const int32_t Dy = R.Height() / 3;
  return TRect{R.Left + std::min(Dx, RoundEven(MarginLeft * FontScale)),
               R.Top + std::min(Dy, RoundEven(MarginTop * FontScale)), R.Right - std::min(Dx, MarginRight),
               R.Bottom - std::min(Dy, RoundEven(MarginBottom * FontScale))};
}

void TLatencyGraphRenderer::Draw(TBriselDrawingCanvas& Canvas, const TRect& R, TLatencySpan Values, TTimeSpan Times,
                                 TDateTime T0, TDateTime T1, double GapSeconds) {
  assert(Scheme != nullptr && "a renderer draws with a colour scheme");
  Canvas.SetFill(BriselColor(Scheme->Back, 255));
  Canvas.FillRect(static_cast<float>(R.Left), static_cast<float>(R.Top), static_cast<float>(R.Width()),
                  static_cast<float>(R.Height()));
  // Stored before any return, so the crosshair has a plot rectangle even when there are too few
  // samples for a line.
  PlotRect = GetGraphRect(R);
  const TRect& P = PlotRect;

  const bool HasTimes = !Times.empty() && Times.size() == Values.size();
  TIntegerList Visible;
  TDateTimeList VisibleTimes;
  TDateTimeList LossTimes;
  if (!Values.empty()) {
    const size_t N = Values.size();
    if (HasTimes) {
      std::optional<size_t> Before, After;
      for (size_t I = 0; I < N; ++I) {
        const TDateTime T = Times[I];
        // Relies on times running oldest first: Before is overwritten until it holds the last
        // sample ahead of the window, while After keeps the first one behind it.
        if (T < T0) {
          Before = I;
        } else if (T > T1) {
          if (!After) After = I;
        } else {
          Visible.push_back(Values[I]);
          VisibleTimes.push_back(T);
          if (Values[I] < 0) LossTimes.push_back(T);
        }
      }
      // One sample on each side, so that the line enters and leaves the window.
      if (Before) {
        // Values and times are inserted in pairs so that both lists keep the same length and
        // order; DrawLatencyLine compares the lengths to decide whether it has times. These outer
        // samples aren't added to LossTimes, so a failure outside the window gets no marker.
        Visible.insert(Visible.begin(), Values[*Before]);
        VisibleTimes.insert(VisibleTimes.begin(), Times[*Before]);
      }
      if (After) {
        Visible.push_back(Values[*After]);
        VisibleTimes.push_back(Times[*After]);
      }
    } else {
      // Without usable times, each failure is given the time at its even share of the window: the
      // third of five samples lands in the middle. The divisor of at least 1 covers a lone sample.
      Visible.assign(Values.begin(), Values.end());
      for (size_t I = 0; I < N; ++I)
        if (Values[I] < 0)
          LossTimes.push_back(T0 + (T1 - T0) * static_cast<double>(I) / static_cast<double>(std::max<size_t>(N - 1, 1)));
    }
  }

  // The two outer samples count here too, as parts of their segments are visible. When all samples
  // failed, the largest stays 0 and the axis goes to 100.
  int32_t Largest = 0;
  for (int32_t V : Visible) Largest = std::max(Largest, V);
  int32_t Max = RoundEven(CalculateNiceMax(Largest));
  if (Max <= 0) Max = 100;
  ValueAxisMax = Max;

  // With axes on, the axis routines draw the grid themselves, on their own ticks; the plain
  // four-band grid would not match the labels.
  if (ShowAxes) {
    DrawYAxis(Canvas, P, Max);
    DrawXAxis(Canvas, P, T0, T1);
  } else if (ShowGrid) {
    DrawHorizontalGrid(Canvas, P, 4, 50);
  }

  Canvas.SetStroke(BriselColor(Scheme->Grid, 100), 1, TBriselPenStyle::bpsSolid);
  Canvas.Line(P.Left + 0.5f, P.Bottom + 0.5f, P.Right + 0.5f, P.Bottom + 0.5f);
  Canvas.Line(P.Left + 0.5f, P.Top + 0.5f, P.Left + 0.5f, P.Bottom + 0.5f);

  if (Visible.size() < 2) return;
  // The clip cuts the line at the plot's edges, since the samples just outside the window have
  // positions outside P. Loss markers come first so that the latency line lies over them.
  TStateScope State(Canvas);
  Canvas.ClipRect(static_cast<float>(P.Left), static_cast<float>(P.Top), static_cast<float>(P.Width()),
                  static_cast<float>(P.Height()));
  if (ShowLossMarkers) DrawLossMarkers(Canvas, P, LossTimes, T0, T1);
  DrawLatencyLine(Canvas, P, Visible, HasTimes ? TTimeSpan(VisibleTimes) : TTimeSpan(), T0, T1, GapSeconds, Max);
}

void TLatencyGraphRenderer::DrawYAxis(TBriselDrawingCanvas& Canvas, const TRect& P, int32_t Max) {
  if (Max <= 0) return;
  const int32_t F = RoundEven(14 * FontScale);
  const int32_t Half = RoundEven(0.6 * F);
  const int32_t Ticks = std::clamp(P.Height() / std::max(1, RoundEven(1.8 * F)), 2, 5);
  // Labels are whole numbers below 1000, so steps under 1 would repeat them: a Max of 2 with 5
  // ticks would give a step of 0.5, which is raised to 1. A Max of 500 with 5 ticks gives 100,
  // hence 40 pixels per step in a plot 200 high.
  const double Step = std::max(1.0, CalculateNiceStep(Max, Ticks));
  const double PixelsPerStep = P.Height() * Step / Max;
  for (int32_t I = 0; I * Step <= Max; ++I) {
    const double Y = P.Bottom - I * PixelsPerStep;
    if (Y < P.Top) break;
    if (I == 0) continue;  // the zero line has neither label nor grid line
    if (ShowGrid) {
      Canvas.SetStroke(BriselColor(Scheme->Grid, 255), 1, TBriselPenStyle::bpsDot);
      Canvas.Line(static_cast<float>(P.Left), static_cast<float>(Y) + 0.5f, static_cast<float>(P.Right),
                  static_cast<float>(Y) + 0.5f);
    }
    if (ShowAxes) {
      const double Value = I * Step;
      // From 1000 on the label is shortened, so 2500 reads 2.5k.
      const std::string Label = Value < 1000 ? Format("%.0f", {Value}) : Format("%.1fk", {Value / 1000});
      SetupFont(Canvas, 14);
      Canvas.TextRect(Label, 1, 5, 0, static_cast<float>(RoundEven(Y) - Half), static_cast<float>(P.Left - 5),
                      static_cast<float>(2 * Half));
    }
  }
  if (ShowAxes) {
    SetupFont(Canvas, 12);
    // Puts the unit above the topmost value label: with P.Top at 28 and a FontScale of 1, Half is
    // 8 and the text starts at 28 - 8 - 5 - 12 = 3.
    Canvas.TextOut(5, static_cast<float>(std::max(2, P.Top - Half - 5 - RoundEven(12 * FontScale))),
                   T("ms"));
  }
}

void TLatencyGraphRenderer::DrawXAxis(TBriselDrawingCanvas& Canvas, const TRect& P, TDateTime T0, TDateTime T1) {
  // Date-times hold minutes with rounding noise: a window of exactly 5 minutes, or a start
  // exactly on a tick, must count as such.
  const double Span = (T1 - T0) * MINUTES_PER_DAY - MINUTE_NOISE;
  if (!(Span > 0)) return;
  // The step grows with the window to keep the labels apart: a window of 24 hours gets one every
  // three hours, anything longer one a day.
  const int64_t Step = Span <= 5 ? 1 : Span <= 30 ? 5 : Span <= 60 ? 10 : Span <= 360 ? 60 : Span <= 1440 ? 180 : 1440;
  // The first tick is the first multiple of Step at or after T0. From 10:07 with steps of 5, 607 /
  // 5 rounds up to 122, which is minute 610 or 10:10.
  const double Day = std::floor(T0);
  // Ticks are counted in whole minutes from midnight of T0's day, so labels never drift.
  int64_t Minute =
      static_cast<int64_t>(std::ceil((T0 - Day) * MINUTES_PER_DAY / static_cast<double>(Step) - MINUTE_NOISE)) * Step;
  const double LastMinute = (T1 - Day) * MINUTES_PER_DAY + MINUTE_NOISE;
  for (; static_cast<double>(Minute) <= LastMinute; Minute += Step) {
    const TDateTime Tick = Day + static_cast<double>(Minute) / MINUTES_PER_DAY;
    double X = P.Left + (Tick - T0) / (T1 - T0) * P.Width();
    // The noise allowance can place a tick a hair outside the plot; it is accepted within a
    // hundredth of a pixel and then moved onto the edge.
    if (X < P.Left - 0.01 || X > P.Right + 0.01) continue;
    X = std::clamp(X, static_cast<double>(P.Left), static_cast<double>(P.Right));
    if (ShowGrid) {
      Canvas.SetStroke(BriselColor(Scheme->Grid, 255), 1, TBriselPenStyle::bpsDot);
      Canvas.Line(static_cast<float>(X) + 0.5f, static_cast<float>(P.Top), static_cast<float>(X) + 0.5f,
                  static_cast<float>(P.Bottom));
    }
    if (!ShowAxes) continue;
    // Minute keeps counting past midnight, so it is wrapped for the clock label: minute 1500
    // becomes 60 and reads 01:00.
    const int64_t OfDay = Minute % 1440;
    std::string Label;
    if (Step == 1440)
      Label = FormatDayMonth(Day + static_cast<double>(Minute / 1440));
    else if (Step == 60 || Step == 180)
      Label = Format("%.2d:00", {OfDay / 60});
    else
      Label = Format("%.2d:%.2d", {OfDay / 60, OfDay % 60});
    SetupFont(Canvas, 12);
    const float W = Canvas.TextWidth(Label);
    Canvas.TextOut(static_cast<float>(RoundEven(X - W / 2)), static_cast<float>(P.Bottom + 5), Label);
  }
}

void TLatencyGraphRenderer::DrawLatencyLine(TBriselDrawingCanvas& Canvas, const TRect& P, TLatencySpan Values,
                                            TTimeSpan Times, TDateTime T0, TDateTime T1, double GapSeconds,
                                            int32_t Max) {
  if (Values.size() < 2 || Max <= 0) return;
  const size_t N = Values.size();
  const double Sy = static_cast<double>(P.Height()) / Max;
  const bool HasTimes = Times.size() == N;
  const double Span = T1 - T0;
  // The automatic threshold is three times the average spacing: 61 samples over 60 seconds give 3
  // seconds. If all times are equal it is 0, which turns breaking off, as does a call without
  // times.
  double Threshold = 0;
  if (GapSeconds > 0)
    Threshold = GapSeconds;
  else if (HasTimes)
    Threshold = 3 * (Times.back() - Times.front()) * SECONDS_PER_DAY / static_cast<double>(N - 1);

  const TBriselWebColor AreaColor = BriselColor(Scheme->Latency, 40);
  const TBriselWebColor LineColor = BriselColor(Scheme->Latency, 255);
  std::vector<TBriselPointF> Segment;
  // A lone sample between gaps is not drawn: a segment needs two points.
  auto Flush = [&] {
    if (Segment.size() >= 2) {
      FillUnder(Canvas, Segment, P.Bottom + 0.5f, AreaColor);
      Canvas.SetStroke(LineColor, LineWidth, TBriselPenStyle::bpsSolid);
      Canvas.Polyline(Segment);
    }
    Segment.clear();
  };
  std::optional<TDateTime> Previous;
  for (size_t I = 0; I < N; ++I) {
    const int32_t V = Values[I];
    // A failed sample adds no point and leaves Previous alone, so the line bridges short failures.
    // At one sample a second and a threshold of 3, two failures in a row leave a distance of 3
    // seconds and the line holds; a third makes it 4 and breaks it.
    if (V < 0) continue;
    double X;
    if (HasTimes) {
      const TDateTime T = Times[I];
      if (Previous && Threshold > 0 && (T - *Previous) * SECONDS_PER_DAY > Threshold + GAP_TOLERANCE_S)
        Flush();
      // X isn't held to the plot: clamping it would bend the segments that lead in from and out to
      // the samples outside the window. The caller's clip cuts them instead.
      X = Span > 0 ? P.Left + (T - T0) / Span * P.Width() : P.Left;
      Previous = T;
    } else {
      X = P.Left + static_cast<double>(I) * P.Width() / static_cast<double>(N - 1);
    }
    const double Y = std::clamp(P.Bottom - V * Sy, static_cast<double>(P.Top), static_cast<double>(P.Bottom));
    Segment.push_back(TBriselPointF{static_cast<float>(X + 0.5), static_cast<float>(Y + 0.5)});
  }
  // The last segment has no gap after it to end it, so it is drawn here.
  Flush();
}

void TLatencyGraphRenderer::DrawLossMarkers(TBriselDrawingCanvas& Canvas, const TRect& P, TTimeSpan Times,
                                            TDateTime T0, TDateTime T1) {
  // An empty window is turned away because its length is the divisor below.
  if (Times.empty() || !(T1 - T0 > 0)) return;
  Canvas.SetStroke(BriselColor(Scheme->Loss, 180), 1.5f, TBriselPenStyle::bpsSolid);
  for (TDateTime T : Times) {
    const float X = static_cast<float>(P.Left + (T - T0) / (T1 - T0) * P.Width());
    Canvas.Line(X + 0.5f, P.Top + 0.5f, X + 0.5f, P.Bottom + 0.5f);
  }
}

void TLatencyGraphRenderer::DrawCrosshair(TBriselDrawingCanvas& Canvas, int32_t Value, const std::string& Text,
                                          bool ShowDot, TDateTime T, TDateTime T0, TDateTime T1) {
  const TRect& P = PlotRect;
  // Before the first Draw both the plot width and ValueAxisMax are 0, so nothing is drawn.
  if (P.Width() <= 0 || !(T1 - T0 > 0) || ValueAxisMax <= 0) return;
  const double X = std::clamp(XAtTime(T, T0, T1, P), static_cast<double>(P.Left), static_cast<double>(P.Right));
  Canvas.SetStroke(BriselColor(Scheme->Text, 128), 1, TBriselPenStyle::bpsSolid);
  Canvas.Line(static_cast<float>(X + 0.5), static_cast<float>(P.Top), static_cast<float>(X + 0.5),
              static_cast<float>(P.Bottom));
  if (ShowDot) {
    // The same mapping as in DrawLatencyLine, so the dot sits on the line; that holds while
    // ValueAxisMax comes from the Draw that is on screen.
    const double Y = std::clamp(P.Bottom - static_cast<double>(Value) * P.Height() / ValueAxisMax,
                                static_cast<double>(P.Top), static_cast<double>(P.Bottom));
    Canvas.SetFill(BriselColor(Scheme->Latency, 128));
    Canvas.Circle(static_cast<float>(X + 0.5), static_cast<float>(Y + 0.5), 3);
  }
  SetupFont(Canvas, 12);
  const TBriselPointF Extent = Canvas.TextExtent(Text);
  const int32_t BoxW = RoundEven(Extent.X) + 8;
  const int32_t BoxH = RoundEven(Extent.Y) + 4;
  int32_t BoxX = RoundEven(X) + 6;
  // Past the plot's right edge the label goes to the left of the line.
  if (BoxX + BoxW > P.Right) BoxX = RoundEven(X) - 6 - BoxW;
  // With the plot's right edge at 400, a line at 390 and a box 60 wide, 396 would overrun, so the
  // box moves to 324. A flipped box that would begin left of the plot is pulled back to its left
  // edge.
  BoxX = std::min(P.Right - BoxW, std::max(P.Left, BoxX));
  const int32_t BoxY = P.Top + 2;
  Canvas.SetFill(BriselColor(Scheme->Back, 255));
  Canvas.FillRect(static_cast<float>(BoxX), static_cast<float>(BoxY), static_cast<float>(BoxW),
                  static_cast<float>(BoxH));
  Canvas.SetStroke(BriselColor(Scheme->Grid, 255), 1, TBriselPenStyle::bpsSolid);
  // Half a pixel in and one pixel smaller, the outline falls on the outermost pixels of the filled
  // box.
  Canvas.Rectangle(BoxX + 0.5f, BoxY + 0.5f, static_cast<float>(BoxW - 1), static_cast<float>(BoxH - 1));
  Canvas.TextOut(static_cast<float>(BoxX + 4), static_cast<float>(BoxY + 2), Text);
}

TDateTime TLatencyGraphRenderer::TimeAtX(int32_t X, TDateTime T0, TDateTime T1) const {
  if (PlotRect.Width() <= 0) return T0;
  // The inverse of XAtTime over PlotRect: with a left edge of 56 and a width of 300, X 131 is 75 /
  // 300, a quarter into the window.
  return T0 + (T1 - T0) * std::clamp(static_cast<double>(X - PlotRect.Left) / PlotRect.Width(), 0.0, 1.0);
}

double TLatencyGraphRenderer::XAtTime(TDateTime T, TDateTime T0, TDateTime T1, const TRect& R) {
  if (!(T1 - T0 > 0)) return R.Left;
  return R.Left + (T - T0) / (T1 - T0) * R.Width();
}

// ---- THeatStripRenderer ----------------------------------------------------------------------

void THeatStripRenderer::Draw(TBriselDrawingCanvas& Canvas, const TRect& R, const THeatCells* Cells) {
  if (Cells == nullptr || Cells->empty()) return;
  const size_t N = Cells->size();
  // The N - 1 gaps of one pixel are taken off before dividing: five cells in a width of 100 are
  // 19.2 wide, start 20.2 apart, and the last ends exactly at 100.
  const float CellW = static_cast<float>(R.Width() - static_cast<int32_t>(N - 1)) / static_cast<float>(N);
  const auto Top = static_cast<float>(R.Top);
  const auto H = static_cast<float>(R.Height());
  for (size_t I = 0; I < N; ++I) {
    const float X = static_cast<float>(R.Left) + static_cast<float>(I) * (CellW + 1);
    Canvas.SetFill(BriselColor(HeatCellColor((*Cells)[I]), 255));
    // Many cells in a narrow strip get thin, so the radius is limited to half the cell's smaller
    // side.
    const float Radius = std::min(static_cast<float>(CornerRadius), std::min(CellW, H) / 2);
    if (I == 0)
      Canvas.RoundRect(TBriselCorners{TBriselCorner::bcTopLeft, TBriselCorner::bcBottomLeft}, X, Top, CellW, H, Radius);
    else if (I == N - 1)
      Canvas.RoundRect(TBriselCorners{TBriselCorner::bcTopRight, TBriselCorner::bcBottomRight}, X, Top, CellW, H,
                       Radius);
    else
      Canvas.FillRectF(X, Top, CellW, H);
  }
}
