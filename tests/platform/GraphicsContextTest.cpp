// The cairo drawing layer: fills, strokes, dashes, gradients in straight alpha, clipping,
// layers, masks and blend modes, probed pixel by pixel on bitmaps.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/graphics/Graphics.Context.h"
#include "support/Pixels.h"

namespace {

using HwTestSupport::PixelAt;
using HwTestSupport::PixelNear;
using HwTestSupport::TRgba;

const TGraphicsColor Red{1, 0, 0, 1};
const TGraphicsColor Blue{0, 0, 1, 1};

struct TSurface {
  std::unique_ptr<TGraphicsBitmap> Bitmap = TGraphicsBitmap::Create(100, 100);
  std::unique_ptr<TGraphicsContext> Context = std::make_unique<TGraphicsContext>(*Bitmap);
  TRgba At(int X, int Y) {
    Bitmap->Flush();
    return PixelAt(Bitmap->Bits(), Bitmap->Stride(), X, Y);
  }
};

// The pixels of one drawing made on a context over its own 100 × 100 bitmap, and on a context
// borrowed from a cairo context on another such bitmap (the path the widget layer paints on).
struct TOwnAndBorrowed {
  std::vector<uint8_t> Own, Borrowed;
};

template <typename TDraw>
TOwnAndBorrowed DrawOnOwnAndBorrowed(const TDraw& Draw) {
  TOwnAndBorrowed Result;
  for (std::vector<uint8_t>* Pixels : {&Result.Own, &Result.Borrowed}) {
    auto Target = TGraphicsBitmap::Create(100, 100);
    cairo_t* Cr = cairo_create(Target->NativeSurface());
    {
      auto Context = Pixels == &Result.Borrowed ? std::make_unique<TGraphicsContext>(Cr)
                                                : std::make_unique<TGraphicsContext>(*Target);
      Draw(*Context);
    }
    cairo_destroy(Cr);
    Target->Flush();
    Pixels->assign(Target->Bits(), Target->Bits() + static_cast<size_t>(Target->Stride()) * 100);
  }
  return Result;
}

TEST(GraphicsBitmap, CreateRefusesBadSizes) {
  EXPECT_EQ(TGraphicsBitmap::Create(0, 10), nullptr);
  EXPECT_EQ(TGraphicsBitmap::Create(10, -1), nullptr);
  EXPECT_EQ(TGraphicsBitmap::Create(40000, 1), nullptr);
  const uint8_t Px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(TGraphicsBitmap::CreateCopy(2, 1, Px, 4), nullptr) << "stride too small";
  auto B = TGraphicsBitmap::CreateCopy(2, 1, Px, 8);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->Bits()[5], 6);
  EXPECT_EQ(B->Stride(), 8);
}

TEST(GraphicsContext, FillAndStroke) {
  TSurface S;
  S.Context->AddRect(10, 10, 20, 20);
  S.Context->FillPath(Red, TGraphicsFillRule::frWinding);
  EXPECT_TRUE(PixelNear(S.At(15, 15), {255, 0, 0, 255}, 0));
  EXPECT_TRUE(PixelNear(S.At(30, 15), {0, 0, 0, 0}, 0));
  EXPECT_TRUE(S.Context->PathIsEmpty()) << "a fill consumes the path";

  TGraphicsStroke Stroke;
  Stroke.Width = 4;
  S.Context->MoveTo(50, 10);
  S.Context->LineTo(90, 10);
  S.Context->StrokePath(Blue, Stroke);
  EXPECT_TRUE(PixelNear(S.At(70, 9), {0, 0, 255, 255}, 0));
  EXPECT_TRUE(PixelNear(S.At(70, 12), {0, 0, 0, 0}, 0));

  // Even-odd leaves the inner square of two nested squares empty.
  S.Context->AddRect(10, 50, 40, 40);
  S.Context->AddRect(20, 60, 20, 20);
  S.Context->FillPath(Red, TGraphicsFillRule::frEvenOdd);
  EXPECT_TRUE(PixelNear(S.At(30, 70), {0, 0, 0, 0}, 0));
  EXPECT_TRUE(PixelNear(S.At(12, 52), {255, 0, 0, 255}, 0));
}

TEST(GraphicsContext, ZeroLengthDashesWithRoundCapsDrawDots) {
  TSurface S;
  TGraphicsStroke Stroke;
  Stroke.Width = 4;
  Stroke.Cap = TGraphicsLineCap::lcRound;
  Stroke.Dashes = {0, 10};
  S.Context->MoveTo(10, 50);
  S.Context->LineTo(90, 50);
  S.Context->StrokePath(Red, Stroke);
  EXPECT_TRUE(PixelNear(S.At(10, 50), {255, 0, 0, 255}, 40)) << "a dot at each dash start";
  EXPECT_TRUE(PixelNear(S.At(20, 50), {255, 0, 0, 255}, 40));
  EXPECT_TRUE(PixelNear(S.At(15, 50), {0, 0, 0, 0}, 0)) << "gaps stay empty";
  // All-zero dashes cannot dash: the line is solid.
  TGraphicsStroke Zero = Stroke;
  Zero.Dashes = {0, 0};
  S.Context->MoveTo(10, 80);
  S.Context->LineTo(90, 80);
  S.Context->StrokePath(Blue, Zero);
  EXPECT_TRUE(PixelNear(S.At(15, 80), {0, 0, 255, 255}, 0));
}

TEST(GraphicsContext, GradientsInterpolateStraightAlpha) {
  TSurface S;
  const TGraphicsGradientStop Stops[] = {{0, {1, 0, 0, 0}}, {1, {0, 0, 1, 1}}};
  S.Context->DrawLinearGradient(Stops, 0, 0, 100, 0);
  // Halfway: straight (127.5, 0, 127.5) at alpha 127.5 -> premultiplied about (64, 0, 64, 128).
  // Premultiplied interpolation would give pure blue (0, 0, 128, 128).
  EXPECT_TRUE(PixelNear(S.At(50, 50), {64, 0, 64, 128}, 3));
  EXPECT_TRUE(PixelNear(S.At(99, 50), {0, 0, 253, 253}, 3));
  EXPECT_TRUE(PixelNear(S.At(0, 50), {0, 0, 0, 1}, 2));

  TSurface R;
  const TGraphicsGradientStop Radial[] = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}};
  R.Context->DrawRadialGradient(Radial, 50, 50, 0, 50, 50, 40);
  EXPECT_TRUE(PixelNear(R.At(50, 50), {255, 0, 0, 255}, 8));
  EXPECT_TRUE(PixelNear(R.At(50, 95), {0, 0, 255, 255}, 0)) << "the end colour extends";
  EXPECT_TRUE(PixelNear(R.At(70, 50), {128, 0, 127, 255}, 8));
}

TEST(GraphicsContext, ClipAndRestore) {
  TSurface S;
  S.Context->SaveGState();
  S.Context->ClipToRect(0, 0, 50, 100);
  S.Context->AddRect(0, 0, 100, 50);
  S.Context->FillPath(Red, TGraphicsFillRule::frWinding);
  S.Context->RestoreGState();
  S.Context->AddRect(0, 50, 100, 50);
  S.Context->FillPath(Blue, TGraphicsFillRule::frWinding);
  EXPECT_TRUE(PixelNear(S.At(25, 25), {255, 0, 0, 255}, 0));
  EXPECT_TRUE(PixelNear(S.At(75, 25), {0, 0, 0, 0}, 0));
  EXPECT_TRUE(PixelNear(S.At(75, 75), {0, 0, 255, 255}, 0)) << "the clip ended with its state";
  S.Context->RestoreGState();
  EXPECT_EQ(S.Context->StackDepth(), 0) << "an unmatched restore does nothing";
}

TEST(GraphicsContext, TransparencyLayerCompositesAsAWhole) {
  TSurface S;
  S.Context->BeginTransparencyLayer(0.5);
  S.Context->AddRect(10, 10, 40, 40);
  S.Context->FillPath(Red, TGraphicsFillRule::frWinding);
  S.Context->AddRect(30, 30, 40, 40);
  S.Context->FillPath(Blue, TGraphicsFillRule::frWinding);
  S.Context->EndTransparencyLayer();
  // The overlap shows the blue on top at half opacity, not red showing through blue.
  EXPECT_TRUE(PixelNear(S.At(40, 40), {0, 0, 128, 128}, 1));
  EXPECT_TRUE(PixelNear(S.At(15, 15), {128, 0, 0, 128}, 1));
}

TEST(GraphicsContext, MaskShowsThroughAlpha) {
  TSurface S;
  // A 2 x 1 mask: left half opaque, right half a quarter.
  const uint8_t MaskBytes[4] = {255, 64, 0, 0};
  std::shared_ptr<const TGraphicsBitmap> Mask = TGraphicsBitmap::CreateCopy(
      2, 1, MaskBytes, 4, TGraphicsBitmap::TFormat::bfAlpha8);
  ASSERT_NE(Mask, nullptr);
  S.Context->BeginMaskLayer(Mask, 0, 0, 80, 100);
  S.Context->AddRect(0, 0, 100, 100);
  S.Context->FillPath(Red, TGraphicsFillRule::frWinding);
  S.Context->EndMaskLayer();
  EXPECT_TRUE(PixelNear(S.At(20, 50), {255, 0, 0, 255}, 0));
  EXPECT_TRUE(PixelNear(S.At(60, 50), {64, 0, 0, 64}, 1));
  EXPECT_TRUE(PixelNear(S.At(90, 50), {0, 0, 0, 0}, 0)) << "outside the mask nothing shows";
}

TEST(GraphicsContext, BlendModesAndCopy) {
  struct Row {
    TGraphicsBlendMode Mode;
    TRgba Expected;
    const char* Why;
  } Rows[] = {
      {TGraphicsBlendMode::gbNormal, {0, 0, 255, 255}, "normal"},
      {TGraphicsBlendMode::gbMultiply, {0, 0, 0, 255}, "red times blue is black"},
      {TGraphicsBlendMode::gbScreen, {255, 0, 255, 255}, "screen adds"},
      {TGraphicsBlendMode::gbLighten, {255, 0, 255, 255}, "lighten"},
      {TGraphicsBlendMode::gbDifference, {255, 0, 255, 255}, "difference"},
  };
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TSurface S;
    S.Context->AddRect(0, 0, 100, 100);
    S.Context->FillPath(Red, TGraphicsFillRule::frWinding);
    S.Context->SaveGState();
    S.Context->SetBlendMode(Row.Mode);
    S.Context->AddRect(0, 0, 100, 100);
    S.Context->FillPath(Blue, TGraphicsFillRule::frWinding);
    S.Context->RestoreGState();
    EXPECT_TRUE(PixelNear(S.At(50, 50), Row.Expected, 1));
  }
  TSurface C;
  C.Context->AddRect(0, 0, 100, 100);
  C.Context->FillPath(Red, TGraphicsFillRule::frWinding);
  C.Context->SetBlendMode(TGraphicsBlendMode::gbCopy);
  C.Context->AddRect(0, 0, 50, 100);
  C.Context->FillPath(TGraphicsColor{0, 1, 0, 0.5}, TGraphicsFillRule::frWinding);
  EXPECT_TRUE(PixelNear(C.At(25, 50), {0, 128, 0, 128}, 1)) << "copy replaces";
}

TEST(GraphicsContext, DegenerateTransformDrawsNothingAndRecovers) {
  TSurface S;
  S.Context->SaveGState();
  S.Context->ScaleCTM(0, 1);
  S.Context->AddRect(0, 0, 100, 100);
  S.Context->FillPath(Red, TGraphicsFillRule::frWinding);
  S.Context->TranslateCTM(NAN, 0);
  S.Context->RestoreGState();
  EXPECT_TRUE(PixelNear(S.At(50, 50), {0, 0, 0, 0}, 0));
  S.Context->AddRect(0, 0, 100, 100);
  S.Context->FillPath(Red, TGraphicsFillRule::frWinding);
  EXPECT_TRUE(PixelNear(S.At(50, 50), {255, 0, 0, 255}, 0)) << "the context still draws";
}

TEST(GraphicsContext, BitmapsStretchAndTile) {
  // 2 x 1: a red and a blue pixel.
  const uint8_t Px[8] = {0, 0, 255, 255, 255, 0, 0, 255};
  auto Tile = TGraphicsBitmap::CreateCopy(2, 1, Px, 8);
  TSurface S;
  S.Context->DrawBitmap(*Tile, 0, 0, 40, 20);
  EXPECT_TRUE(PixelNear(S.At(5, 10), {255, 0, 0, 255}, 0));
  EXPECT_TRUE(PixelNear(S.At(35, 10), {0, 0, 255, 255}, 0));
  EXPECT_TRUE(PixelNear(S.At(45, 10), {0, 0, 0, 0}, 0));
  S.Context->SaveGState();
  S.Context->ClipToRect(0, 50, 100, 50);
  S.Context->DrawBitmapTiled(*Tile, 5, 0, 20, 10);
  S.Context->RestoreGState();
  // Probes at the centres of the stretched bitmap pixels (interpolation blends their edges).
  EXPECT_TRUE(PixelNear(S.At(10, 60), {255, 0, 0, 255}, 30));
  EXPECT_TRUE(PixelNear(S.At(20, 60), {0, 0, 255, 255}, 30));
  EXPECT_TRUE(PixelNear(S.At(30, 60), {255, 0, 0, 255}, 30)) << "repeats every 20 pixels";
  EXPECT_TRUE(PixelNear(S.At(0, 60), {0, 0, 255, 255}, 30)) << "tiles reach left of the origin";
}

// A bitmap drawn pixel for pixel on the context's own bitmap is composited without cairo's
// drawing; a context on a borrowed cairo context always draws through cairo. Both must leave the
// same bytes, whatever the clip, layer, blend mode or placement.
TEST(GraphicsContext, AlignedBitmapMatchesCairoComposite) {
  // Premultiplied pixels of every kind: clear, opaque, half transparent, faint.
  std::vector<uint8_t> Px(16 * 12 * 4);
  for (size_t I = 0; I < Px.size() / 4; ++I) {
    const uint8_t A = static_cast<uint8_t>(I % 5 == 0 ? 0 : I % 5 == 1 ? 255 : (I * 37) % 256);
    for (int C = 0; C < 3; ++C) Px[I * 4 + C] = static_cast<uint8_t>(A * ((I * (C + 3)) % 256) / 255);
    Px[I * 4 + 3] = A;
  }
  const auto Source = TGraphicsBitmap::CreateCopy(16, 12, Px.data(), 16 * 4);
  ASSERT_NE(Source, nullptr);
  struct Row {
    const char* Why;
    double X, Y;
    void (*Setup)(TGraphicsContext&);
  } Rows[] = {
      {"plain", 3, 4, [](TGraphicsContext&) {}},
      {"partly outside the target", -5, 92, [](TGraphicsContext&) {}},
      {"clipped", 3, 4, [](TGraphicsContext& C) { C.ClipToRect(0, 0, 10, 10); }},
      {"translated", 1, 2, [](TGraphicsContext& C) { C.TranslateCTM(20, 30); }},
      {"multiply", 3, 4, [](TGraphicsContext& C) { C.SetBlendMode(TGraphicsBlendMode::gbMultiply); }},
      {"inside a layer", 3, 4, [](TGraphicsContext& C) { C.BeginTransparencyLayer(1); }},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Why);
    const TOwnAndBorrowed Result = DrawOnOwnAndBorrowed([&](TGraphicsContext& Context) {
      Context.AddRect(0, 0, 60, 100);
      Context.FillPath({0.2, 0.6, 0.9, 0.7}, TGraphicsFillRule::frWinding);
      Context.SaveGState();
      R.Setup(Context);
      Context.DrawBitmap(*Source, R.X, R.Y, 16, 12);
      Context.RestoreGState();
      // Drawn again after the restore: the clip and the blend mode are gone.
      Context.DrawBitmap(*Source, 50, 50, 16, 12);
    });
    EXPECT_TRUE(Result.Own == Result.Borrowed);
  }
}

TEST(GraphicsContext, PatternFillsMatchCairosOwnFill) {
  // A gradient fill on the context's own image goes through a mask of the shape's box; a
  // borrowed context fills through cairo. Both must give the same pixels (up to a rounding step),
  // however the shape lies, and wherever the mask is not used.
  const TGraphicsGradientStop Stops[] = {{0, {0.9, 0.2, 0.1, 1}}, {0.6, {0.1, 0.5, 0.9, 0.6}}, {1, {0.2, 0.8, 0.2, 1}}};
  struct Row {
    const char* Why;
    bool Radial;
    TGraphicsFillRule Rule;
    void (*Setup)(TGraphicsContext&);
  } Rows[] = {
      {"plain", false, TGraphicsFillRule::frWinding, [](TGraphicsContext&) {}},
      {"radial, even-odd", true, TGraphicsFillRule::frEvenOdd, [](TGraphicsContext&) {}},
      {"scaled and moved by a fraction", false, TGraphicsFillRule::frWinding,
       [](TGraphicsContext& C) { C.ConcatCTM({0.37, 0, 0, 0.41, 3.3, 7.6}); }},
      {"rotated", true, TGraphicsFillRule::frWinding, [](TGraphicsContext& C) { C.ConcatCTM({0.8, 0.6, -0.6, 0.8, 40, -10}); }},
      {"partly outside the target", false, TGraphicsFillRule::frWinding,
       [](TGraphicsContext& C) { C.TranslateCTM(-45.5, 60.25); }},
      {"wholly outside the target", false, TGraphicsFillRule::frWinding,
       [](TGraphicsContext& C) { C.TranslateCTM(300, 0); }},
      {"coarse curves", false, TGraphicsFillRule::frWinding, [](TGraphicsContext& C) { C.SetCurveTolerance(0.5); }},
      {"clipped", false, TGraphicsFillRule::frWinding, [](TGraphicsContext& C) { C.ClipToRect(10, 12, 50, 40); }},
      {"inside a layer", true, TGraphicsFillRule::frWinding, [](TGraphicsContext& C) { C.BeginTransparencyLayer(0.8); }},
      {"multiply", false, TGraphicsFillRule::frWinding,
       [](TGraphicsContext& C) { C.SetBlendMode(TGraphicsBlendMode::gbMultiply); }},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Why);
    const TOwnAndBorrowed Result = DrawOnOwnAndBorrowed([&](TGraphicsContext& Context) {
      Context.AddRect(0, 0, 100, 100);
      Context.FillPath({0.3, 0.3, 0.3, 0.5}, TGraphicsFillRule::frWinding);
      Context.SaveGState();
      R.Setup(Context);
      // A rounded square with a hole, so that the fill rule shows.
      Context.MoveTo(10, 20);
      Context.CurveTo(10, 5, 25, 5, 40, 5);
      Context.LineTo(85, 8);
      Context.CurveTo(95, 30, 90, 70, 80, 90);
      Context.LineTo(15, 88);
      Context.ClosePath();
      Context.AddEllipseInRect(30, 30, 30, 35);
      const TGraphicsMatrix Space{80, 0, 0, 80, 10, 5};
      if (R.Radial)
        Context.FillPathRadialGradient(Stops, 0.5, 0.5, 0.6, Space, R.Rule);
      else
        Context.FillPathLinearGradient(Stops, 0, 0, 1, 1, Space, R.Rule);
      EXPECT_TRUE(Context.PathIsEmpty()) << "the fill consumes the path";
      Context.RestoreGState();
    });
    // pixman steps a gradient from the start of each composite: cairo's composites start at
    // other pixels than the mask's single one, and a rotated gradient may round one unit apart.
    int Worst = 0;
    for (size_t I = 0; I < Result.Own.size(); ++I)
      Worst = std::max(Worst, std::abs(Result.Own[I] - Result.Borrowed[I]));
    EXPECT_LE(Worst, 1);
  }
}

TEST(GraphicsContext, CurveToleranceCoarsensCurvesUntilRestored) {
  const auto Draw = [](void (*Setup)(TGraphicsContext&)) {
    TSurface S;
    S.Context->SaveGState();
    Setup(*S.Context);
    S.Context->AddEllipseInRect(10, 10, 80, 80);
    S.Context->FillPath(Red, TGraphicsFillRule::frWinding);
    S.Context->RestoreGState();
    // After the restore the default holds again.
    S.Context->AddEllipseInRect(10, 10, 80, 80);
    S.Context->FillPath(Blue, TGraphicsFillRule::frWinding);
    S.Bitmap->Flush();
    return std::vector<uint8_t>(S.Bitmap->Bits(), S.Bitmap->Bits() + static_cast<size_t>(S.Bitmap->Stride()) * 100);
  };
  const std::vector<uint8_t> Default = Draw([](TGraphicsContext&) {});
  const std::vector<uint8_t> Coarse = Draw([](TGraphicsContext& C) { C.SetCurveTolerance(1); });
  EXPECT_TRUE(Draw([](TGraphicsContext& C) { C.SetCurveTolerance(0.1); }) == Default) << "0.1 is the default";
  for (const double Bad : {0.0, -1.0, std::nan(""), static_cast<double>(INFINITY)}) {
    SCOPED_TRACE(Bad);
    static double Value;
    Value = Bad;
    EXPECT_TRUE(Draw([](TGraphicsContext& C) { C.SetCurveTolerance(Value); }) == Default) << "ignored";
  }
  // The red disc under the blue one shows only where their edges differ.
  EXPECT_FALSE(Coarse == Default);
  TSurface Probe;
  Probe.Context->AddEllipseInRect(10, 10, 80, 80);
  Probe.Context->FillPath(Blue, TGraphicsFillRule::frWinding);
  EXPECT_TRUE(PixelNear(PixelAt(Coarse.data(), Probe.Bitmap->Stride(), 50, 50), {0, 0, 255, 255}, 0));
}

}  // namespace
