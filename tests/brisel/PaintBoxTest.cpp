// The off-screen bitmap and its widget bridge, the control base and the paint box: painted
// without a display into images, and once in a real window under Xvfb.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "brisel/source/common/Brisel.Canvas.CG.h"
#include "brisel/source/common/Brisel.CustomControl.h"
#include "brisel/source/common/Brisel.Engine.h"
#include "brisel/source/paintbox/Brisel.Bitmap.LCL.h"
#include "brisel/source/paintbox/Brisel.Bitmap.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"
#include "brisel/source/paintbox/Brisel.PaintBox.h"
#include "platform/graphics/Graphics.Context.h"
#include "platform/system/System.Clock.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Gtk.h"
#include "platform/widgets/Widgets.Headless.h"
#include "support/ChildRun.h"
#include "support/GtkWindowTest.h"
#include "support/HeadlessApp.h"
#include "support/Pixels.h"
#include "support/Xvfb.h"

namespace {

using HwTestSupport::PixelAt;
using HwTestSupport::PixelNear;
using HwTestSupport::TRgba;

// Tests the drawing stack from the bottom up: the bitmap, then the control base, then the paint
// box on a headless form and in real GTK windows. The control base is reached through a subclass
// with an empty paint method, which leaves only the inherited colour, canvas, cursor and scale
// behaviour to check. Headless tests read pixels from an image the control paints into. The window
// tests must show the form, pump messages until OnPaint has run and let the screen settle before
// they take a screenshot.
class TPlainControl : public TBriselCustomControl {
 public:
  using TBriselCustomControl::TBriselCustomControl;

 protected:
  void DoPaint() override {}
};

class PaintBoxTest : public THeadlessAppTest {
 protected:
  void SetUp() override { StartApp(300, 200); }
};

TEST_F(PaintBoxTest, BitmapsDrawOnlyWithPixelsAndSizeThemselvesForADeviceContext) {
  TBriselBitmap B;
  EXPECT_EQ(B.BeginDraw(), nullptr) << "no size";
  // One zero side is enough to refuse drawing, even with a height of 10.
  B.SetSize(0, 10);
  EXPECT_EQ(B.BeginDraw(), nullptr);
  B.SetSize(4, 3);
  EXPECT_EQ(B.ScanLine(-1), nullptr);
  EXPECT_EQ(B.ScanLine(3), nullptr);
  EXPECT_EQ(B.ScanLine(0), B.GetBits());
  // Rows 0 to 2 are valid, and a row of 4 pixels at 4 bytes each takes 16 bytes, so row 2 starts
  // at byte 32.
  EXPECT_EQ(B.ScanLine(2), B.GetBits() + 2 * 16);
  ASSERT_NE(B.BeginDraw(), nullptr);
  EXPECT_EQ(B.BeginDraw(), nullptr) << "a second BeginDraw leaves the first intact";
  B.EndDraw();

  auto Target = TGraphicsBitmap::Create(10, 10);
  // The device scale sets the pixel size, and both scales together set the drawing scale. In the
  // second row 100 x 50 becomes 200 x 100 pixels, the drawing scale is 2 * 1.25 = 2.5, and 200 /
  // 2.5 leaves 80 CSS pixels of width. Device scales of 0.05 and 20 are not taken over: those rows
  // expect the result of scale 1.
  const struct {
    double DeviceScale;
    float Scale;
    int32_t W, H;
    float CssW, CssH, DrawScale;
  } Rows[] = {
      {2, 1, 200, 100, 100, 50, 2},  {2, 1.25f, 200, 100, 80, 40, 2.5f},
      {0.05, 1, 100, 50, 100, 50, 1}, {20, 1, 100, 50, 100, 50, 1},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.DeviceScale);
    // Each row gets a context of its own, so one row's scale does not carry over into the next.
    TGraphicsContext Context(*Target);
    Context.ScaleCTM(R.DeviceScale, R.DeviceScale);
    TBriselBitmap Buffer;
    TBriselDrawingCanvas* D = Buffer.BeginDrawFor(BriselDCFromContext(&Context), 100, 50,
                                                  TBriselWebColor::Transparent(), R.Scale);
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(Buffer.GetWidth(), R.W);
    EXPECT_EQ(Buffer.GetHeight(), R.H);
    EXPECT_FLOAT_EQ(D->Width(), R.CssW);
    EXPECT_FLOAT_EQ(D->Height(), R.CssH);
    EXPECT_FLOAT_EQ(D->Scale(), R.DrawScale);
    EXPECT_FLOAT_EQ(Buffer.Scale, 1.0f) << "the bitmap's own scale is restored";
    Buffer.EndDraw();
  }
}

TEST_F(PaintBoxTest, BitmapsCompositeOrReplaceAndConvertToStraightAlpha) {
  auto Target = TGraphicsBitmap::Create(2, 1);
  for (bool Copy : {false, true}) {
    SCOPED_TRACE(Copy ? "copy" : "composite");
    {
      // The target is filled with opaque red again in each round, as the round before has drawn
      // over it.
      TGraphicsContext C(*Target);
      C.BeginPath();
      C.AddRect(0, 0, 2, 1);
      C.FillPath(TGraphicsColor{1, 0, 0, 1}, TGraphicsFillRule::frWinding);
    }
    TBriselBitmap B(1, 1);
    ASSERT_NE(B.BeginDraw(TBriselWebColor::Create(0, 0, 255, 128)), nullptr);
    TGraphicsContext C(*Target);
    B.EndDrawTo(BriselDCFromContext(&C), 0, 0, 2, 1, Copy);
    Target->Flush();
    // Pixels are premultiplied, so blue at alpha 128 is stored as 0, 0, 128, 128, and a copy puts
    // exactly that into the target. Compositing keeps 255 - 128 = 127 of the red beneath and stays
    // opaque.
    const TRgba Want = Copy ? TRgba{0, 0, 128, 128} : TRgba{127, 0, 128, 255};
    EXPECT_TRUE(PixelNear(PixelAt(Target->Bits(), Target->Stride(), 0, 0), Want, 1));
  }

  TBriselBitmap B(3, 1);
  // The three pixels are half transparent, empty and opaque. Straight alpha divides by the alpha:
  // 64 * 255 / 128 is 127.5, expected as 128. The empty pixel must stay all zero although its
  // alpha gives nothing to divide by, and the opaque one is unchanged.
  const uint8_t Pixels[] = {64, 64, 64, 128, 0, 0, 0, 0, 10, 20, 30, 255};
  std::copy(std::begin(Pixels), std::end(Pixels), B.ScanLine(0));
  std::unique_ptr<TBitmap> L = BriselBitmapToLCL(B);
  ASSERT_EQ(L->Width(), 3);
  EXPECT_EQ(L->Pixels(), (std::vector<uint8_t>{128, 128, 128, 128, 0, 0, 0, 0, 10, 20, 30, 255}));
  TBriselBitmap Empty;
  EXPECT_TRUE(BriselBitmapToLCL(Empty)->Empty());
  EXPECT_EQ(BriselSvgResourceToLCL("no-such-icon.svg", 16, 16), nullptr);
  EXPECT_EQ(BriselLoadSvgResource("", nullptr), 0u);
  EXPECT_EQ(BriselColor(clRed, 100), TBriselWebColor::Create(255, 0, 0, 100));
}

TEST_F(PaintBoxTest, ControlsWithoutAColourShowTheirParentThroughAndResolveItsColour) {
  auto* Panel = new TPlainControl(Form);
  Panel->SetParent(Form);
  Panel->SetColor(clRed);
  auto* C = new TPlainControl(Form);
  C->SetParent(Panel);
  EXPECT_TRUE(C->ShowsThrough());
  EXPECT_FALSE(C->ControlStyle.Contains(TControlStyleEnum::csOpaque));
  EXPECT_EQ(C->GetBackgroundFill().A, 0);
  EXPECT_EQ(C->ResolvedColor(), clRed);
  // With no colour on the control, its panel or the form, the search up the parents ends at the
  // system's form colour.
  Panel->SetColor(clDefault);
  Form->SetColor(clNone);
  EXPECT_EQ(C->ResolvedColor(), ColorToRGB(clForm));
  C->SetColor(clBlue);
  EXPECT_TRUE(C->ControlStyle.Contains(TControlStyleEnum::csOpaque));
  EXPECT_EQ(C->GetBackgroundFill(), TBriselWebColor::Create(0, 0, 255, 255));

  TBriselCanvas* Own = C->BriselCanvas();
  C->ShareCanvas(true);
  EXPECT_EQ(C->BriselCanvas(), BriselSharedCanvas());
  // Sharing twice in a row must leave the same state as sharing once; turning it off gives the
  // control a canvas of its own again.
  C->ShareCanvas(true);
  EXPECT_FALSE(C->OwnsCanvas());
  C->ShareCanvas(false);
  EXPECT_TRUE(C->OwnsCanvas());
  EXPECT_NE(C->BriselCanvas(), BriselSharedCanvas());
  (void)Own;

  EXPECT_TRUE(C->TabStop);
  C->SetBriselCursor(1);
  EXPECT_EQ(C->Cursor(), crHandPoint);
  C->SetBriselCursor(0);
  EXPECT_EQ(C->Cursor(), crDefault);
  Form->SetPixelsPerInch(144);
  // Scales are relative to 96 pixels per inch: 144 / 96 is 1.5 here, and 120 / 96 is 1.25 for the
  // loose control below.
  EXPECT_FLOAT_EQ(BriselControlScale(C), 1.5f);
  Backend->PixelsPerInch = 120;
  TPlainControl Loose(nullptr);
  EXPECT_FLOAT_EQ(BriselControlScale(&Loose), 1.25f) << "without a form the screen decides";
}

TEST_F(PaintBoxTest, PaintBoxesPaintDirectlyOrThroughTheirBuffer) {
  auto* Box = new TBriselPaintBox(Form);
  EXPECT_EQ(Box->Width(), 200);
  EXPECT_EQ(Box->Height(), 150);
  EXPECT_EQ(Box->Color(), clWhite);
  EXPECT_FALSE(Box->Buffered());
  Box->SetBounds(0, 0, 40, 30);
  Box->SetParent(Form);

  std::unique_ptr<TGraphicsBitmap> Image = Box->PaintToBitmap();
  ASSERT_NE(Image, nullptr);
  EXPECT_TRUE(PixelNear(PixelAt(Image->Bits(), Image->Stride(), 20, 15), TRgba{255, 255, 255, 255}, 0))
      << "without OnPaint the background still paints";

  int Paints = 0;
  Box->OnPaint = [&](TComponent* Sender, TBriselDrawingCanvas* D) {
    EXPECT_EQ(Sender, Box);
    ++Paints;
    D->SetFill(TBriselWebColor::Create(0, 128, 0, 255));
    D->Rectangle(10, 10, 10, 10);
  };
  // Both paths must give the same picture. At scale 2 the rectangle from 10 to 20 covers pixels 20
  // to 40, so (30, 30) is green and (50, 30) is background.
  for (bool Buffered : {false, true}) {
    SCOPED_TRACE(Buffered ? "buffered" : "direct");
    Box->SetBuffered(Buffered);
    EXPECT_EQ(Box->OwnsCanvas(), !Buffered);
    Image = Box->PaintToBitmap(2.0f);
    ASSERT_NE(Image, nullptr);
    EXPECT_TRUE(PixelNear(PixelAt(Image->Bits(), Image->Stride(), 30, 30), TRgba{0, 128, 0, 255}, 0));
    EXPECT_TRUE(PixelNear(PixelAt(Image->Bits(), Image->Stride(), 50, 30), TRgba{255, 255, 255, 255}, 0));
  }
  // Without a colour the buffer composites over what the parent painted.
  Box->SetColor(clNone);
  // The box is still buffered from the last round of the loop. This image has scale 1, so the
  // rectangle now covers pixels 10 to 20.
  Image = Box->PaintToBitmap();
  EXPECT_TRUE(PixelNear(PixelAt(Image->Bits(), Image->Stride(), 2, 2), TRgba{0, 0, 0, 0}, 0));
  EXPECT_TRUE(PixelNear(PixelAt(Image->Bits(), Image->Stride(), 15, 15), TRgba{0, 128, 0, 255}, 0));
  // No pixels for the buffer: the direct path paints instead.
  TBriselPaintBox Thin(nullptr);
  Thin.SetBuffered(true);
  Thin.OnPaint = Box->OnPaint;
  Thin.SetWidth(0);
  Form->ShowForm();
  THeadlessWindow* W = THeadlessBackend::WindowOf(*Box);
  ASSERT_NE(W, nullptr);
  // Clears what showing the form has marked as invalid, so that the rectangle checked below comes
  // from the height change alone.
  W->Invalid = TRect{};
  Box->SetHeight(20);
  EXPECT_EQ(W->Invalid, (TRect{0, 0, 40, 20})) << "every size change repaints";
  // Two rounds of the loop and the image without a colour make three. The first image was painted
  // before OnPaint was set, and neither showing the form nor resizing the box may call the handler
  // here.
  EXPECT_EQ(Paints, 3);
}

TEST(PaintBoxWindowTest, APaintBoxInARealWindowPaintsAndTakesAClick) {
  if (!SharedXvfb().Started()) GTEST_SKIP() << SharedXvfb().Error();
  if (!ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  TApplication App;
  App.Initialize(std::make_unique<TGtkBackend>());
  auto* Form = App.CreateForm<TForm>();
  Form->SetBounds(30, 30, 200, 120);
  auto* Box = new TBriselPaintBox(Form);
  Box->SetBounds(10, 10, 120, 80);
  Box->SetBuffered(true);
  Box->SetParent(Form);
  int Paints = 0, Clicks = 0;
  Box->OnPaint = [&](TComponent*, TBriselDrawingCanvas* D) {
    ++Paints;
    D->SetFill(TBriselWebColor::Create(0, 128, 0, 255));
    D->Rectangle(20, 20, 40, 30);
  };
  Box->OnClick = [&](TComponent*) { ++Clicks; };
  Form->ShowForm();
  // The empty queued call gives HandleMessage something to process, so it returns and the deadline
  // of ten seconds is looked at again even when no event arrives. The condition is evaluated once
  // more at the end, so the result tells success from a timeout.
  const auto PumpUntil = [&](auto Done) {
    const uint64_t Deadline = GetTickCount64() + 10000;
    while (!Done() && GetTickCount64() < Deadline) {
      App.QueueAsyncCall(&App, [] {});
      App.HandleMessage();
    }
    return Done();
  };
  ASSERT_TRUE(PumpUntil([&] { return Paints > 0; }));
  // A counted paint only shows that the handler has run. Another 200 ms of messages gives the
  // pixels time to reach the screen before the shot.
  const uint64_t Settled = GetTickCount64() + 200;
  PumpUntil([&] { return GetTickCount64() > Settled; });
  const TPoint O = Box->ClientToScreen(TPoint{});
  GdkPixbuf* Shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), 0, 0, 800, 600);
  ASSERT_NE(Shot, nullptr);
  const auto At = [&](int X, int Y) {
    // Row stride and channel count come from the pixbuf, since rows may be padded and pixels may
    // have three or four bytes. Alpha is set to 255 because the expected colours are opaque.
    const guchar* P = gdk_pixbuf_get_pixels(Shot) + Y * gdk_pixbuf_get_rowstride(Shot) + X * gdk_pixbuf_get_n_channels(Shot);
    return TRgba{P[0], P[1], P[2], 255};
  };
  EXPECT_TRUE(PixelNear(At(O.X + 30, O.Y + 30), TRgba{0, 128, 0, 255}, 2)) << "the green rectangle";
  EXPECT_TRUE(PixelNear(At(O.X + 100, O.Y + 70), TRgba{255, 255, 255, 255}, 2)) << "the white box";
  g_object_unref(Shot);
  // The child has finished before messages are pumped again, so the click waits in the queue until
  // the loop below delivers it.
  ASSERT_EQ(RunChild({"xdotool", "mousemove", "--sync", std::to_string(O.X + 30), std::to_string(O.Y + 30), "click", "1"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return Clicks == 1; }));
}

// On a screen of twice the density (GDK_SCALE=2) the buffered paint box draws into a bitmap of
// the screen's own pixels: half a CSS pixel fills one whole device pixel and leaves its
// neighbour untouched, where a bitmap drawn at 1x and stretched would smear both. GDK reads the
// scale once, when the display opens, so the check runs in a child of its own.
class PaintBoxDoubleDensityTest : public TGtkWindowTest {
 protected:
  // In the parent process the window set-up is skipped, so App may be used only after the branch
  // for the parent has returned.
  void SetUp() override {
    if (ChildTestMode("scale2")) TGtkWindowTest::SetUp();
  }
};

TEST_F(PaintBoxDoubleDensityTest, ABufferedPaintBoxIsSharp) {
  // The parent sets the variables first and then starts this program again with a filter for this
  // test alone. The mode variable sends the child past this branch; without it the child would
  // take the parent's path too.
  if (!ChildTestMode("scale2")) {
    TTempHome Home;
    Home.Set("GDK_SCALE", std::string("2"));
    Home.Set("GDK_DPI_SCALE", std::string("1"));
    Home.Set("HW_CHILD_TEST_MODE", std::string("scale2"));
    EXPECT_EQ(RunChild({TestProgramPath(), "--gtest_filter=PaintBoxDoubleDensityTest.*"}), 0);
    return;
  }
  auto* Form = App->CreateForm<TForm>();
  Form->SetBounds(20, 20, 200, 120);
  auto* Box = new TBriselPaintBox(Form);
  Box->SetBounds(10, 10, 120, 80);
  Box->SetBuffered(true);
  Box->SetParent(Form);
  int Paints = 0;
  Box->OnPaint = [&](TComponent*, TBriselDrawingCanvas* D) {
    ++Paints;
    D->SetFill(TBriselWebColor::Create(0, 128, 0, 255));
    // Half a CSS pixel at scale 2 is exactly one device pixel wide.
    D->Rectangle(20, 20, 0.5f, 30);
  };
  Form->ShowForm();
  EXPECT_FLOAT_EQ(Box->GetCanvasScaleFactor(), 2.0f);
  ASSERT_TRUE(PumpUntil([&] { return Paints > 0; }));
  Settle();
  // The coordinates below are doubled by hand, so they hold only if GDK has really taken the scale
  // of 2.
  ASSERT_EQ(gdk_window_get_scale_factor(gdk_get_default_root_window()), 2);
  GdkPixbuf* Shot = Screenshot("hostwatch-paintbox-scale2.png");
  ASSERT_NE(Shot, nullptr);
  ASSERT_EQ(gdk_pixbuf_get_width(Shot), 2 * gdk_window_get_width(gdk_get_default_root_window()))
      << "one pixel of the shot per device pixel";
  const TPoint O = Box->ClientToScreen(TPoint{});
  // The line starts at CSS x 20, device column 2 * (O.X + 20). CSS y 30 lies well inside its
  // height, from 20 to 50, so only the columns on either side can show smearing.
  const int X = 2 * (O.X + 20), Y = 2 * (O.Y + 30);
  EXPECT_TRUE(PixelNear(ScreenPixel(Shot, {X, Y}), TRgba{0, 128, 0, 255}, 2)) << "the half-pixel line fills its device pixel";
  EXPECT_TRUE(PixelNear(ScreenPixel(Shot, {X + 1, Y}), TRgba{255, 255, 255, 255}, 2)) << "and not its neighbour";
  EXPECT_TRUE(PixelNear(ScreenPixel(Shot, {X - 1, Y}), TRgba{255, 255, 255, 255}, 2));
  g_object_unref(Shot);
}

}  // namespace
