// The graph renderers: the exact calls on a recording canvas (points, colours, labels) and
// pixel probes on a real bitmap for the filled shapes.
#include <gtest/gtest.h>

#include <cmath>

#include "app/Common.ColorSchemes.h"
#include "app/GUI.Graphs.h"
#include "base/Base.DateTime.h"
#include "brisel/RecordingCanvas.h"
#include "brisel/source/common/Brisel.Canvas.CG.h"
#include "brisel/source/common/Brisel.Engine.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"
#include "core/Core.Snapshot.h"
#include "platform/graphics/Graphics.Context.h"
#include "support/PinFonts.h"
#include "support/Pixels.h"

namespace {

using HwTestSupport::PixelAt;
using HwTestSupport::PixelNear;
using HwTestSupport::TRgba;

// Keeps the points of every stroked polyline, drawn as one or as a stroked path of lines.
class TCaptureCanvas : public TRecordingCanvas {
 public:
  // Each entry holds x, y pairs in one flat list, so a line of n points has 2n floats. Entries
  // pile up in stroke order until a test clears them, so a second Draw is read at index 1.
  std::vector<std::vector<float>> Polylines;
  void StrokePolyline(std::span<const float> Points, const TBriselWebColor& C, float LW) override {
    Polylines.emplace_back(Points.begin(), Points.end());
    TRecordingCanvas::StrokePolyline(Points, C, LW);
  }
  void BeginPath() override {
    FPath.clear();
    TRecordingCanvas::BeginPath();
  }
  // Starts the kept path anew instead of adding to it: of a path with several MoveTo calls, only
  // the part after the last one is captured.
  void MoveTo(float X, float Y) override {
    FPath = {X, Y};
    TRecordingCanvas::MoveTo(X, Y);
  }
  void LineTo(float X, float Y) override {
    FPath.insert(FPath.end(), {X, Y});
    TRecordingCanvas::LineTo(X, Y);
  }
  void StrokePath(const TBriselWebColor& C, float LW) override {
    // Four floats are two points, the least that makes a line. A path of a lone point is still
    // recorded as a call by the base class but does not count as a polyline.
    if (FPath.size() >= 4) Polylines.push_back(FPath);
    TRecordingCanvas::StrokePath(C, LW);
  }
  // The texts of the recorded DrawText calls, in drawing order. The prefix up to and including the
  // opening quote is 10 characters long, and the text ends at the next quote, so a label that
  // itself contains a quote would come back cut short.
  std::vector<std::string> Texts() const {
    std::vector<std::string> Out;
    for (const std::string& C : Calls)
      if (C.starts_with("DrawText(\"")) Out.push_back(C.substr(10, C.find('"', 10) - 10));
    return Out;
  }
  // Counts the calls that start with Prefix and contain Part anywhere, which lets a test name the
  // kind of call and its colour without spelling out the coordinates.
  int CountWith(std::string_view Prefix, std::string_view Part) const {
    int N = 0;
    for (const std::string& C : Calls) N += C.starts_with(Prefix) && C.find(Part) != std::string::npos;
    return N;
  }

 private:
  std::vector<float> FPath;
};

// Googletest builds a new fixture for each test, so the recording starts empty there, but within a
// test it grows over all draws. Rec is declared before D because D is bound to its address and
// must not outlive it.
class GraphsTest : public ::testing::Test {
 protected:
  void SetUp() override { Bind(1); }
  void Bind(float Scale) { D.Bind(&Rec, 600, 300, Scale); }
  // The scheme must exist under this name, as the lookup's result is dereferenced at once.
  // Renderers are given its address, hence the reference.
  const TGraphColorScheme& Citrus() { return *FindColorScheme("Citrus"); }

  TCaptureCanvas Rec;
  TBriselDrawingCanvas D;
};

// A real bitmap to probe.
struct TPixelTarget {
  // The initialisers rely on the order in which the members are declared: the context needs the
  // bitmap. D can only be bound once BeginPaint has given the canvas its target.
  explicit TPixelTarget(int W, int H) : Bitmap(TGraphicsBitmap::Create(W, H)), Context(*Bitmap), Canvas(BriselNewCanvas()) {
    Canvas->SetScale(1);
    Canvas->BeginPaint(BriselDCFromContext(&Context));
    D.Bind(Canvas.get(), static_cast<float>(W), static_cast<float>(H), 1);
  }
  // The first probe ends the painting: D is unbound, the canvas finishes and the bitmap is
  // flushed, in that order, before the bits are read. Everything must therefore be drawn before
  // the first call; later calls only read.
  TRgba At(int X, int Y) {
    if (!Ended) {
      D.Unbind();
      Canvas->EndPaint();
      Bitmap->Flush();
      Ended = true;
    }
    return PixelAt(Bitmap->Bits(), Bitmap->Stride(), X, Y);
  }
  std::unique_ptr<TGraphicsBitmap> Bitmap;
  TGraphicsContext Context;
  std::unique_ptr<TBriselCanvas> Canvas;
  TBriselDrawingCanvas D;
  bool Ended = false;
};

// Times count in days, so the time of day is a fraction added to the date, and adding 1 to the
// result gives the same time on the next day.
TDateTime At(int Hour, int Minute, int Second = 0) { return EncodeDate(2024, 3, 5) + EncodeTime(Hour, Minute, Second, 0); }

TEST(NiceNumbers, MaxAndStep) {
  // The maximum is rounded up to 1, 2 or 5 times a power of ten: 51 gives 100 and 201 gives 500,
  // while 50 is already nice and stays. Zero and negative values fall back to 100.
  const struct {
    double V, Max;
  } Maxima[] = {{0, 100}, {-3, 100}, {1, 1}, {3, 5}, {7, 10}, {50, 50}, {51, 100}, {200, 200}, {201, 500}, {0.4, 0.5}};
  for (const auto& R : Maxima) {
    SCOPED_TRACE(R.V);
    EXPECT_DOUBLE_EQ(CalculateNiceMax(R.V), R.Max);
  }
  // The step is not simply rounded up: 7 / 5 = 1.4 goes down to 1, yet 1000 / 3 = 333 goes up to
  // 500. A zero range or zero ticks gives 1 rather than a division by zero.
  const struct {
    double Range;
    int Ticks;
    double Step;
  } Steps[] = {{100, 5, 20}, {100, 2, 50}, {0, 5, 1}, {100, 0, 1}, {1000, 3, 500}, {7, 5, 1}};
  for (const auto& R : Steps) {
    SCOPED_TRACE(R.Range);
    EXPECT_DOUBLE_EQ(CalculateNiceStep(R.Range, R.Ticks), R.Step);
  }
}

TEST_F(GraphsTest, SparklineScaleSampleCapAndFailedSamples) {
  TSparklineRenderer S;
  S.Scheme = &Citrus();
  TIntegerList One{5};
  S.Draw(D, TRect{0, 0, 100, 42}, {});
  S.Draw(D, TRect{0, 0, 100, 42}, One);
  EXPECT_TRUE(Rec.Calls.empty()) << "nothing for none or one sample";

  // Below 100 ms the scale is 100 ms: sy = (42 − 2) / 100.
  TIntegerList Low{50, -1, 0, 99};
  S.Draw(D, TRect{0, 0, 100, 42}, Low);
  ASSERT_EQ(Rec.Polylines.size(), 1u);
  // Four samples spread over 99 pixels lie 33 apart, plus half a pixel: 0.5, 33.5, 66.5, 99.5.
  // Heights are 41 − value × 0.4 + 0.5, so 50 gives 21.5. The failed sample (−1) is drawn at the
  // base line, 41.5, just like 0.
  const std::vector<float> Expected{0.5f, 21.5f, 33.5f, 41.5f, 66.5f, 41.5f, 99.5f, 42 - 1 - 99 * 0.4f + 0.5f};
  ASSERT_EQ(Rec.Polylines[0].size(), Expected.size());
  for (size_t I = 0; I < Expected.size(); ++I) EXPECT_NEAR(Rec.Polylines[0][I], Expected[I], 1e-4) << I;
  EXPECT_EQ(Rec.CountWith("FillPath", "#FFA5003C"), 1) << "area at alpha 60";
  EXPECT_EQ(Rec.CountWith("StrokePath", "#FFA500FF"), 1) << "the line, opaque";

  // A largest sample of 140 ms scales to 200 ms.
  TIntegerList High{140, 0};
  S.ShowFill = false;
  S.Draw(D, TRect{0, 0, 100, 42}, High);
  EXPECT_NEAR(Rec.Polylines[1][1], 41 - 140 * 0.2f + 0.5f, 1e-4);
  // The one call counted is left from the first draw, since the recording was not cleared in
  // between.
  EXPECT_EQ(Rec.Count("FillPath"), 1) << "no area without ShowFill";

  // 500 samples in a 100-pixel cell on a 2x canvas: the last 200.
  Bind(2);
  TIntegerList Many(500);
  for (int I = 0; I < 500; ++I) Many[static_cast<size_t>(I)] = I;
  S.Draw(D, TRect{0, 0, 100, 42}, Many);
  // 100 pixels at scale 2 are 200 device pixels, one sample for each, and two floats per sample.
  ASSERT_EQ(Rec.Polylines[2].size(), 400u);
  // The newest sample (499 ms on a 500 ms scale) ends the line.
  EXPECT_NEAR(Rec.Polylines[2].back(), 41 - 499 * (40.0f / 500) + 0.5f, 1e-3);
}

TEST_F(GraphsTest, ASnapshotHistoryDrawsLikeItsSamples) {
  TSparklineRenderer S;
  S.Scheme = &Citrus();
  const TIntegerList Samples{50, -1, 0, 99};
  S.Draw(D, TRect{0, 0, 100, 42}, Samples);
  // The history keeps dropped samples in front of its data until it reclaims them.
  THostSnapshot Snap;
  const int32_t Older[] = {7, 7, 7};
  Snap.Latencies.Append(Older, 3);
  Snap.Latencies.Append(Samples.data(), Samples.size());
  Snap.Latencies.DropFront(3);
  S.Draw(D, TRect{0, 0, 100, 42}, Snap.Latencies);
  ASSERT_EQ(Rec.Polylines.size(), 2u);
  EXPECT_EQ(Rec.Polylines[1], Rec.Polylines[0]);
}

TEST_F(GraphsTest, ACellIsDrawnScaledAndClipped) {
  TSparklineRenderer S;
  S.Scheme = &Citrus();
  TIntegerList V{10, 20};
  S.DrawCell(D, TRect{10, 20, 210, 60}, V, 2);
  EXPECT_EQ(Rec.Calls.front(), "SaveState()");
  // The cell's rectangle is given by its edges, the clip by position and size: 210 − 10 = 200 and
  // 60 − 20 = 40. The clip comes before the matrix, so it is in unscaled coordinates.
  EXPECT_EQ(Rec.Calls[1], "SetClipRect(10,20,200,40,false)");
  EXPECT_EQ(Rec.Calls[2], "ConcatMatrix(2,0,0,2,10,20)");
  EXPECT_EQ(Rec.Calls.back(), "RestoreState()");
  // Inside, the cell is 100 × 20: the line ends at x = 99.5.
  EXPECT_FLOAT_EQ(Rec.Polylines[0][2], 99.5f);
}

TEST_F(GraphsTest, AllFailedSamplesShowAxesAndLossMarksButNoLine) {
  TLatencyGraphRenderer G;
  G.Scheme = &Citrus();
  TIntegerList Failed{-1, -1, -1, -1, -1};
  // With no list of times, the samples are spread evenly over the window: five of them on a plot
  // 570 − 56 = 514 wide are 128.5 apart.
  G.Draw(D, TRect{0, 0, 600, 300}, Failed, {}, At(10, 0), At(10, 5), 0);
  EXPECT_EQ(G.ValueAxisMax, 100);
  EXPECT_EQ(G.PlotRect, (TRect{56, 28, 570, 275}));
  EXPECT_TRUE(Rec.Polylines.empty());
  EXPECT_EQ(Rec.CountWith("DrawLine", "#EF4444B4"), 5) << "one loss mark per failed sample";
  EXPECT_EQ(Rec.Calls.front(), "FillRect(0,0,600,300,#808080FF)");
  // The spread loss marks run from the window's start to its end.
  EXPECT_EQ(Rec.CountWith("DrawLine(56.5,28.5,56.5,275.5", "#EF4444B4"), 1);
  EXPECT_EQ(Rec.CountWith("DrawLine(570.5,28.5,570.5,275.5", "#EF4444B4"), 1);
  const auto Texts = Rec.Texts();
  EXPECT_NE(std::find(Texts.begin(), Texts.end(), "ms"), Texts.end());
  EXPECT_NE(std::find(Texts.begin(), Texts.end(), "100"), Texts.end());
  EXPECT_EQ(std::find(Texts.begin(), Texts.end(), "0"), Texts.end()) << "the zero line has no label";
}

TEST_F(GraphsTest, TheLineBreaksAtGapsLongerThanTheThreshold) {
  const struct {
    std::vector<int> Seconds;  // sample times; a negative entry is a failed sample at −entry
    // The longest distance in seconds between neighbours that are still joined. With 0 the
    // renderer picks the threshold itself; for these one-second samples it lies between 3 s and 4
    // s.
    double Gap;
    std::vector<size_t> SegmentPoints;
    const char* Why;
  } Rows[] = {
      {{0, 1, 2, 3, -4, -5, 6, 7, 8, 9}, 0, {8}, "two failed samples: neighbours 3 s apart stay joined"},
      {{0, 1, 2, 3, -4, -5, -6, 7, 8, 9}, 0, {4, 3}, "three failed samples: 4 s apart break"},
      {{0, 60, 120, 180, 240}, 120, {5}, "minute rows stay joined"},
      {{0, 60, 120, 240, 300}, 120, {5}, "one missing minute is 120 s, not more"},
      {{0, 60, 120, 300, 360}, 120, {3, 2}, "two missing minutes break"},
      {{0, 1, 2, 30, 60, 61, 62}, 5, {3, 3}, "a lone sample between gaps is not drawn"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    Rec.Calls.clear();
    Rec.Polylines.clear();
    TIntegerList Values;
    TDateTimeList Times;
    for (int S : Row.Seconds) {
      Values.push_back(S < 0 ? -1 : 20);
      // Seconds become a fraction of a day. The sign only marks a failure, so a failed sample at
      // second 0 cannot be written in this table.
      Times.push_back(At(10, 0) + std::abs(S) / 86400.0);
    }
    TLatencyGraphRenderer G;
    G.Scheme = &Citrus();
    G.Draw(D, TRect{0, 0, 600, 300}, Values, Times, Times.front(), Times.back(), Row.Gap);
    std::vector<size_t> Got;
    for (const auto& P : Rec.Polylines) Got.push_back(P.size() / 2);
    EXPECT_EQ(Got, Row.SegmentPoints);
    // The capture drops one-point paths by itself, so this count is what shows that the lone
    // sample at 30 s gets no area either.
    EXPECT_EQ(Rec.Count("FillPath"), static_cast<int>(Row.SegmentPoints.size())) << "an area under each segment";
  }
}

TEST_F(GraphsTest, SamplesOutsideTheWindowAddOneEdgeSampleOnEachSide) {
  TIntegerList Values{500, 10, 20, 30, 40, 900};
  TDateTimeList Times{At(9, 0), At(9, 59), At(10, 1), At(10, 2), At(10, 6), At(11, 0)};
  TLatencyGraphRenderer G;
  G.Scheme = &Citrus();
  // The gap of 600 s is above the longest distance drawn, 240 s from 10:02 to 10:06, so the line
  // stays in one piece. The largest value drawn is then 40, which gives an axis up to 50; the 900
  // would have stretched it to 1000.
  G.Draw(D, TRect{0, 0, 600, 300}, Values, Times, At(10, 0), At(10, 5), 600);
  ASSERT_EQ(Rec.Polylines.size(), 1u);
  ASSERT_EQ(Rec.Polylines[0].size(), 8u) << "9:59, 10:01, 10:02 and 10:06";
  // 9:59 lies left of the plot (clipped), 10:06 right of it.
  EXPECT_LT(Rec.Polylines[0][0], 56);
  EXPECT_GT(Rec.Polylines[0][6], 570);
  EXPECT_EQ(G.ValueAxisMax, 50) << "the edge samples count, those further out do not";
}

TEST_F(GraphsTest, TimeAxisLabelsFollowTheWindow) {
  const auto Labels = [&](TDateTime T0, TDateTime T1) {
    Rec.Calls.clear();
    TLatencyGraphRenderer G;
    G.Scheme = &Citrus();
    G.DrawXAxis(D, TRect{56, 28, 570, 275}, T0, T1);
    return Rec.Texts();
  };
  EXPECT_EQ(Labels(At(10, 0), At(10, 5)),
            (std::vector<std::string>{"10:00", "10:01", "10:02", "10:03", "10:04", "10:05"}));
  // Labels sit on round clock times, not at steps from the window's start: from 10:30 the first
  // multiple of three hours is 12:00.
  EXPECT_EQ(Labels(At(10, 30), At(10, 30) + 1),
            (std::vector<std::string>{"12:00", "15:00", "18:00", "21:00", "00:00", "03:00", "06:00", "09:00"}));
  std::vector<std::string> Days;
  // Day labels stand at midnight. The midnight of 5 March is before the window's start at 10:30,
  // so the seven labels run from 6 to 12 March.
  for (int I = 1; I <= 7; ++I) Days.push_back(FormatDayMonth(EncodeDate(2024, 3, 5) + I));
  EXPECT_EQ(Labels(At(10, 30), At(10, 30) + 7), Days);
  EXPECT_EQ(Days.front(), FormatDayMonth(EncodeDate(2024, 3, 6)));
  EXPECT_TRUE(Labels(At(10, 0), At(10, 0)).empty());
}

TEST_F(GraphsTest, CrosshairLabelStaysInsideThePlot) {
  TLatencyGraphRenderer G;
  G.Scheme = &Citrus();
  TIntegerList Values{10, 20};
  // Draw has to come first: DrawCrosshair and TimeAtX take no plot rectangle and work with the one
  // it leaves in PlotRect.
  G.Draw(D, TRect{0, 0, 600, 300}, Values, {}, At(10, 0), At(10, 5), 0);
  ASSERT_EQ(G.PlotRect, (TRect{56, 28, 570, 275}));
  // "12 ms" is 5 × 7 = 35 wide, plus 8 of padding is 43, and 15 + 4 = 19 high. The box starts 6
  // right of the line (56 + 6 = 62) or ends 6 left of it (570 − 6 − 43 = 521). The long text needs
  // 708, so its box starts at 570 − 708 = −138.
  const struct {
    TDateTime T;
    std::string Text;
    std::string Box;
    const char* Why;
  } Rows[] = {
      // The recording canvas measures 7 px per byte; a 12 px font is 15 px high.
      {At(10, 0), "12 ms", "FillRect(62,30,43,19,#808080FF)", "right of the line"},
      {At(10, 5), "12 ms", "FillRect(521,30,43,19,#808080FF)", "near the right edge: left of the line"},
      {At(10, 2), std::string(100, 'x'), "FillRect(-138,30,708,19,#808080FF)", "wider than the plot: right edges meet"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    Rec.Calls.clear();
    G.DrawCrosshair(D, 50, Row.Text, true, Row.T, At(10, 0), At(10, 5));
    EXPECT_EQ(Rec.Count(Row.Box), 1) << testing::PrintToString(Rec.Calls);
  }
  Rec.Calls.clear();
  // The window's end lies before its start here, which counts as empty.
  G.DrawCrosshair(D, 50, "x", true, At(10, 0), At(10, 5), At(10, 0));
  EXPECT_TRUE(Rec.Calls.empty()) << "nothing for an empty window";

  EXPECT_DOUBLE_EQ(G.TimeAtX(56, At(10, 0), At(10, 5)), At(10, 0));
  EXPECT_DOUBLE_EQ(G.TimeAtX(10, At(10, 0), At(10, 5)), At(10, 0)) << "held to the window";
  EXPECT_DOUBLE_EQ(G.TimeAtX(999, At(10, 0), At(10, 5)), At(10, 5));
  // Unlike TimeAtX, this is not held to the window: ten minutes into a window of five is twice the
  // width, 200.
  EXPECT_NEAR(TLatencyGraphRenderer::XAtTime(At(10, 10), At(10, 0), At(10, 5), TRect{0, 0, 100, 10}), 200, 1e-4);
}

TEST(GraphPixels, HeatStripCellsStatusDotAndQualityMeter) {
  TPixelTarget T(200, 60);
  THeatStripRenderer H;
  const THeatCells Cells{TConnectionQuality::cqExcellent, TConnectionQuality::cqFair, std::nullopt,
                         TConnectionQuality::cqBad, TConnectionQuality::cqGood};
  // 5 cells on 100 pixels: 19.2 pixels each, 1 pixel apart.
  H.Draw(T.D, TRect{0, 0, 100, 20}, &Cells);
  DrawStatusDot(T.D, THostStatus::hsOffline, 110, 0, 20);
  // Five segments 8 wide and 3 apart start at 0, 11, 22, 33 and 44 and take 52 pixels in all; the
  // probes at x 4 and 48 hit the middle of the first and the last.
  DrawQualitySegments(T.D, 0, 30, 8, 10, 3, 2);
  DrawQualityCell(T.D, TRect{100, 30, 220, 60}, 5, 2);

  const struct {
    int X, Y;
    // Colours are as stored in the bitmap, multiplied by alpha: the faint segment's green of 0xC5
    // at alpha 50 is 197 × 50 / 255 = 38.
    TRgba Want;
    const char* Why;
  } Probes[] = {
      {10, 10, {0x63, 0xBE, 0x1E, 255}, "excellent is green"},
      {30, 10, {0xFF, 0xC6, 0x1A, 255}, "fair is yellow"},
      {50, 10, {0x8C, 0x8C, 0x8C, 255}, "no data is grey"},
      {70, 10, {0xE7, 0x53, 0x29, 255}, "bad is red"},
      {120, 10, {0xE7, 0x53, 0x29, 255}, "the offline dot"},
      {110, 1, {0, 0, 0, 0}, "outside the dot"},
      {4, 35, {0xEF, 0x44, 0x44, 255}, "an opaque first segment"},
      {48, 35, {0x22 * 50 / 255, 0xC5 * 50 / 255, 0x5E * 50 / 255, 50}, "a faint last segment"},
      // In the 120 × 30 cell at 2x the 52 × 10 meter starts at (4, 2) of 60 × 15.
      {100 + 8 + 8, 30 + 4 + 10, {0xEF, 0x44, 0x44, 255}, "the scaled meter's first segment"},
      {100 + 2, 30 + 10, {0, 0, 0, 0}, "left of the scaled meter"},
  };
  for (const auto& P : Probes) {
    SCOPED_TRACE(P.Why);
    EXPECT_TRUE(PixelNear(T.At(P.X, P.Y), P.Want, 3));
  }
  EXPECT_LT(T.At(0, 0).A, 40) << "the strip's outer corner is rounded";
  // The one-pixel gap between the first two cells lies between x 19.2 and 20.2.
  const TRgba Gap = T.At(19, 10);
  // Pixel 19 spans x 19 to 20, of which the first cell covers only the first 0.2, so it cannot be
  // fully opaque.
  EXPECT_LT(Gap.A, 255);
}

}  // namespace
