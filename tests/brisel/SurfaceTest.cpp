// Off-screen surfaces, tiles and images from pixel buffers and SVG files on the cairo canvas:
// drawing into a surface and reading its bytes back, handing drawing back to the outer
// context, nesting rules, and the bounds on pixel buffers and SVG files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <cairo.h>

#include "CanvasFixture.h"
#include "brisel/source/paintbox/Brisel.Bitmap.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"
#include "platform/graphics/Graphics.Context.h"

namespace {

using HwTestSupport::PixelAt;
using HwTestSupport::PixelNear;
using HwTestSupport::TRgba;

// X and Y are device pixels of the surface, whatever scale was given to BeginSurfaceDraw.
TRgba SurfacePixel(TBriselSurface& S, int32_t X, int32_t Y) { return PixelAt(S.Bits(), S.Stride, X, Y); }

TEST(BriselCGSurface, DrawAtAScaleAndReadBack) {
  TCanvasFixture F;
  std::unique_ptr<TBriselSurface> S = F.Canvas.CreateSurface(100, 50);
  ASSERT_NE(S, nullptr);
  ASSERT_NE(S->Bits(), nullptr);
  // Four bytes per pixel with no row padding: 100 * 4 = 400.
  EXPECT_EQ(S->Stride, 400);
  EXPECT_EQ(F.Canvas.CreateSurface(0, 5), nullptr);
  EXPECT_EQ(F.Canvas.CreateSurface(9000, 9000), nullptr);

  F.Canvas.SaveState();
  F.Canvas.SetClipRect(TBriselPosition{0, 0, 10, 10}, TBriselBorderRadiuses{});
  // Taken after the save and the clip, so that the check after EndSurfaceDraw covers a state that
  // was already changed.
  const int32_t OuterDepth = F.Canvas.StateDepth();
  ASSERT_TRUE(F.Canvas.BeginSurfaceDraw(S.get(), 2));
  EXPECT_EQ(F.Canvas.ViewWidth(), 100);
  // At scale 2 these 50 x 25 units cover 100 x 50 device pixels, the full surface. The outer 10 x
  // 10 clip must not reach in here, or the corner pixel (99, 49) would stay empty.
  F.Canvas.FillRect(0, 0, 50, 25, Rgba(255, 0, 0));
  F.Canvas.SaveState();
  F.Canvas.SetClipRect(TBriselPosition{0, 0, 1, 1}, TBriselBorderRadiuses{});
  // The saved state, the 1 x 1 clip and this opacity group are all still open when the drawing
  // ends. EndSurfaceDraw has to unwind them itself; otherwise the outer state depth would be off.
  F.Canvas.PushOpacity(0.5f);  // left open on purpose
  F.Canvas.EndSurfaceDraw();
  const uint8_t* Bytes = S->Bits();
  EXPECT_EQ(std::vector<uint8_t>(Bytes, Bytes + 4), (std::vector<uint8_t>{0, 0, 255, 255})) << "BGRA, premultiplied";
  EXPECT_TRUE(PixelNear(SurfacePixel(*S, 99, 49), OpaqueRed, 0)) << "the whole surface in device pixels";

  EXPECT_EQ(F.Canvas.StateDepth(), OuterDepth) << "the outer painting continues where it was";
  EXPECT_EQ(F.Canvas.ViewWidth(), 100);
  F.Canvas.FillRect(0, 0, 100, 100, Rgba(0, 0, 255));
  EXPECT_TRUE(F.Is(5, 5, OpaqueBlue));
  EXPECT_TRUE(F.Is(50, 50, Empty)) << "the outer clip is still in force";
  F.Canvas.RestoreState();
  EXPECT_TRUE(PixelNear(SurfacePixel(*S, 10, 10), OpaqueRed, 0)) << "the surface got nothing of it";

  // Drawing into the surface again starts clean: what was left open is gone.
  ASSERT_TRUE(F.Canvas.BeginSurfaceDraw(S.get(), 1));
  // A leftover 1 x 1 clip would hide this square, and a leftover opacity of 0.5 would mix it with
  // the red beneath. At scale 1 it covers device pixels 60 to 69 across and 30 to 39 down.
  F.Canvas.FillRect(60, 30, 10, 10, Rgba(0, 0, 255));
  F.Canvas.EndSurfaceDraw();
  EXPECT_TRUE(PixelNear(SurfacePixel(*S, 65, 35), OpaqueBlue, 0));
}

TEST(BriselCGSurface, NoNestingAndEndsMustMatch) {
  TCanvasFixture F;
  auto A = F.Canvas.CreateSurface(10, 10);
  auto B = F.Canvas.CreateSurface(10, 10);
  ASSERT_TRUE(F.Canvas.BeginSurfaceDraw(A.get(), 1));
  // The refusal leaves the first surface as the target, so the red fill below lands in A and B
  // stays empty.
  EXPECT_FALSE(F.Canvas.BeginSurfaceDraw(B.get(), 1));
  F.Canvas.FillRect(0, 0, 10, 10, Rgba(255, 0, 0));
  // The mismatched end returns no image and also leaves the surface open, since the EndSurfaceDraw
  // that follows still has to finish it.
  EXPECT_EQ(F.Canvas.EndTileRender(), 0u) << "no tile is open on top";
  F.Canvas.EndSurfaceDraw();
  EXPECT_TRUE(PixelNear(SurfacePixel(*A, 5, 5), OpaqueRed, 0));
  EXPECT_TRUE(PixelNear(SurfacePixel(*B, 5, 5), Empty, 0)) << "the refused surface was not drawn";
  F.Canvas.EndSurfaceDraw();  // without a begin: harmless
  F.Canvas.FillRect(0, 0, 1, 1, Rgba(255, 0, 0));
  EXPECT_TRUE(F.Is(0, 0, OpaqueRed));

  // A surface type the canvas did not create. BeginSurfaceDraw has to turn it down and not treat
  // it as one of its own.
  class TOther : public TBriselSurface {
    uint8_t* Bits() override { return nullptr; }
    void DrawToDC(uint64_t, int32_t, int32_t, int32_t, int32_t, bool) override {}
  } Other;
  EXPECT_FALSE(F.Canvas.BeginSurfaceDraw(&Other, 1)) << "only surfaces of this canvas";
  EXPECT_FALSE(F.Canvas.BeginSurfaceDraw(nullptr, 1));
}

TEST(BriselCGSurface, ClearSurfaceReplacesEveryPixel) {
  TCanvasFixture F;
  auto S = F.Canvas.CreateSurface(8, 4);
  F.Canvas.ClearSurface(Rgba(255, 0, 0));  // not drawing a surface: nothing
  EXPECT_TRUE(F.Is(0, 0, Empty));
  ASSERT_TRUE(F.Canvas.BeginSurfaceDraw(S.get(), 2));
  F.Canvas.FillRect(0, 0, 4, 2, Rgba(0, 255, 0));
  F.Canvas.ClearSurface(Rgba(255, 0, 0, 128));
  // Red 255 at alpha 128 is stored premultiplied as 128. Had the colour been blended, about half
  // of the green beneath would still show.
  EXPECT_TRUE(PixelNear(SurfacePixel(*S, 7, 3), TRgba{128, 0, 0, 128}, 1)) << "replaced, not blended";
  F.Canvas.ClearSurface(TBriselWebColor::Transparent());
  F.Canvas.EndSurfaceDraw();
  const uint8_t* Bits = S->Bits();
  // Compares the buffer as one run of 128 bytes, which works because the rows are packed: 8 pixels
  // * 4 bytes * 4 rows.
  EXPECT_EQ(std::vector<uint8_t>(Bits, Bits + 8 * 4 * 4), std::vector<uint8_t>(8 * 4 * 4, 0));
}

TEST(BriselCGSurface, PaintingASurface) {
  TCanvasFixture F;
  auto S = F.Canvas.CreateSurface(2, 2);
  // Written directly, without drawing: the canvas still sees it.
  uint8_t* Bits = S->Bits();
  for (int I = 0; I < 4; ++I) {
    // Byte 2 is red and byte 3 is alpha in the BGRA layout, so the four pixels become opaque red.
    Bits[I * 4 + 2] = 255;
    Bits[I * 4 + 3] = 255;
  }
  // Half of 255 is 127.5, hence the expected 128 with a tolerance of 1.
  F.Canvas.DrawSurface(S.get(), 0, 0, 20, 20, 0.5f);
  EXPECT_TRUE(F.Is(10, 10, {128, 0, 0, 128}, 1));
  F.Canvas.DrawSurface(S.get(), 30, 0, 0, 20, 1);
  EXPECT_TRUE(F.Is(30, 5, Empty)) << "no area, no drawing";

  // Into a device context, blending or replacing.
  auto Target = TGraphicsBitmap::Create(20, 10);
  TGraphicsContext DC(*Target);
  DC.BeginPath();
  DC.AddRect(0, 0, 20, 10);
  DC.FillPath(TGraphicsColor{0, 0, 1, 1}, TGraphicsFillRule::frWinding);
  auto Half = F.Canvas.CreateSurface(1, 1);
  Half->Bits()[3] = 0;  // transparent
  Half->DrawToDC(BriselDCFromContext(&DC), 0, 0, 10, 10, false);
  Half->DrawToDC(BriselDCFromContext(&DC), 10, 0, 10, 10, true);
  // A device context of 0 has nothing to draw into, and the call must simply return.
  S->DrawToDC(0, 0, 0, 10, 10, true);
  // Pending cairo drawing has to be flushed before the bitmap's bytes are read directly.
  Target->Flush();
  EXPECT_TRUE(PixelNear(PixelAt(Target->Bits(), Target->Stride(), 5, 5), OpaqueBlue, 0)) << "blended: unchanged";
  EXPECT_TRUE(PixelNear(PixelAt(Target->Bits(), Target->Stride(), 15, 5), Empty, 0)) << "copied: transparent";
  // Both DrawToDC calls must restore whatever state they saved on the target context.
  EXPECT_EQ(DC.StackDepth(), 0);

  EXPECT_EQ(F.Canvas.DCScale(0), 1.0f);
  DC.ScaleCTM(2, 2);
  EXPECT_EQ(F.Canvas.DCScale(BriselDCFromContext(&DC)), 2.0f);
}

TEST(BriselCGSurface, TilesStackAndHandDrawingBack) {
  TCanvasFixture F;
  const int32_t Depth = F.Canvas.StateDepth();
  ASSERT_TRUE(F.Canvas.BeginTileRender(4, 4));
  F.Canvas.FillRect(0, 0, 4, 4, Rgba(255, 0, 0));
  ASSERT_TRUE(F.Canvas.BeginTileRender(2, 2)) << "a tile inside a tile";
  F.Canvas.FillRect(0, 0, 2, 2, Rgba(0, 0, 255));
  const uint64_t Inner = F.Canvas.EndTileRender();
  ASSERT_NE(Inner, 0u);
  EXPECT_EQ(F.Canvas.ViewWidth(), 4) << "back in the outer tile";
  // The inner image goes into the bottom right quarter of the 4 x 4 tile. Stretched to 40 x 40
  // below, that quarter covers 20 to 40 on both axes, so (5, 5) is red and (35, 35) blue.
  F.Canvas.DrawImage(Inner, 2, 2, 2, 2);
  const uint64_t Outer = F.Canvas.EndTileRender();
  ASSERT_NE(Outer, 0u);
  EXPECT_EQ(F.Canvas.ViewWidth(), 100);
  EXPECT_EQ(F.Canvas.StateDepth(), Depth);
  EXPECT_TRUE(F.Is(0, 0, Empty)) << "neither tile drew on the outer image";
  F.Canvas.DrawImage(Outer, 0, 0, 40, 40);
  EXPECT_TRUE(F.Is(5, 5, OpaqueRed));
  EXPECT_TRUE(F.Is(35, 35, OpaqueBlue));
  // The images returned by EndTileRender are freed by the caller, here once nothing draws them any
  // more.
  F.Canvas.FreeImage(Inner);
  F.Canvas.FreeImage(Outer);
  EXPECT_EQ(F.Canvas.EndTileRender(), 0u) << "no tile open";

  for (size_t I = 0; I < TBriselCGCanvas::MaxTileDepth; ++I) EXPECT_TRUE(F.Canvas.BeginTileRender(1, 1));
  EXPECT_FALSE(F.Canvas.BeginTileRender(1, 1)) << "too deep: refused";
  // One end for each successful begin. The refused begin opened nothing, so it needs no end of its
  // own.
  for (size_t I = 0; I < TBriselCGCanvas::MaxTileDepth; ++I) F.Canvas.FreeImage(F.Canvas.EndTileRender());
  EXPECT_FALSE(F.Canvas.BeginTileRender(0, 1));
  // Row 90 lies outside the 40 x 40 area painted earlier, so red here can only come from this
  // fill.
  F.Canvas.FillRect(0, 90, 1, 1, Rgba(255, 0, 0));
  EXPECT_TRUE(F.Is(0, 90, OpaqueRed)) << "drawing is back on the off-screen image";

  // A tile still open when the off-screen image ends is dropped with it.
  ASSERT_TRUE(F.Canvas.BeginTileRender(2, 2));
  F.Canvas.EndOffscreen();
  EXPECT_EQ(F.Canvas.EndTileRender(), 0u);
}

TEST(BriselCGSurface, PixelBuffersAreChecked) {
  TCanvasFixture F;
  // Two rows of one pixel each, 8 bytes apart: red, then blue.
  const uint8_t Padded[12] = {0, 0, 255, 255, 9, 9, 9, 9, 255, 0, 0, 255};
  struct TRow {
    int32_t W, H, Stride;
    bool Loads;
    const char* Why;
  };
  const TRow Rows[] = {
      {1, 2, 8, true, "padded rows"},
      {1, 2, 4, true, "tight rows"},
      {1, 2, 3, false, "a stride below four bytes per pixel"},
      {2, 1, 4, false, "a stride below the row"},
      {1, 2, -8, false, "a negative stride"},
      {1, 2, 0x7FFFFFFF, false, "a stride that makes the buffer huge"},
      {0, 2, 8, false, "no width"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // The refused sizes and strides must be turned down before any pixel is read, because the
    // array has just 12 bytes behind it.
    const uint64_t Image = F.Canvas.LoadImageFromPixels(Row.W, Row.H, Padded, Row.Stride);
    EXPECT_EQ(Image != 0, Row.Loads);
    // Also runs for refused rows, so FreeImage has to accept 0.
    F.Canvas.FreeImage(Image);
  }
  const uint64_t Image = F.Canvas.LoadImageFromPixels(1, 2, Padded, 8);
  F.Canvas.DrawImage(Image, 0, 0, 1, 2);
  EXPECT_TRUE(F.Is(0, 0, OpaqueRed, 0));
  EXPECT_TRUE(F.Is(0, 1, OpaqueBlue, 0)) << "the second row read a stride further";
  // Starts at 1 to show that a failed call still writes the ratio, setting it to 0.
  float Ratio = 1;
  EXPECT_FALSE(F.Canvas.GetImageAspectInfo(Image, Ratio));
  EXPECT_EQ(Ratio, 0);
  EXPECT_EQ(F.Canvas.ImageSvgRenderer(Image), nullptr);
  F.Canvas.FreeImage(Image);
}

// Records what reaches the SVG parser.
class TSvgRecordingCanvas : public TBriselCGCanvas {
 public:
  // Sizes of the documents that got as far as the parser. The override returns 0, so loading
  // reports failure even for a good file, and this list is what tells a file that was read from
  // one that was refused.
  std::vector<int32_t> Sizes;
  uint64_t LoadSVGFromData(const void* Data, int32_t Size) override {
    if (Data) Sizes.push_back(Size);
    return 0;
  }
};

TEST(BriselCGSurface, SvgFilesAreBoundedAndNeverBlock) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // folder.
  const auto Dir = std::filesystem::temp_directory_path() / ("brisel-svg-" + std::to_string(::getpid()));
  std::filesystem::create_directories(Dir);
  const std::string Doc = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>";
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // anything loads it.
  std::ofstream(Dir / "icon.svg") << Doc;
  std::ofstream(Dir / "empty.svg");
  std::ofstream(Dir / "huge.svg") << Doc;
  // The file starts with a valid document and is one byte over the limit, so its size is the
  // reason to refuse it.
  std::filesystem::resize_file(Dir / "huge.svg", TBriselCGCanvas::MaxSvgFileSize + 1);
  // Opening a pipe for reading normally waits for a writer, and there is none here. A loader that
  // opened it that way would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((Dir / "pipe.svg").c_str(), 0600), 0);
  std::filesystem::create_directories(Dir / "folder.svg");

  TSvgRecordingCanvas Canvas;
  EXPECT_EQ(Canvas.LoadImage((Dir / "icon.svg").string()), 0u) << "no SVG renderer in this build yet";
  for (const char* Name : {"empty.svg", "huge.svg", "pipe.svg", "folder.svg", "missing.svg"})
    EXPECT_EQ(Canvas.LoadSVGFile((Dir / Name).string()), 0u) << Name;
  EXPECT_EQ(Canvas.Sizes, std::vector<int32_t>{static_cast<int32_t>(Doc.size())})
      << "only the small document reached the parser";
  std::filesystem::remove_all(Dir);
}

}  // namespace

// A tile is drawn in its own pixels: none of the outer transform or clip reaches it, its image
// is exactly the size asked for, and the outer drawing goes on afterwards with both intact.
TEST(BriselCGSurface, TileRenderDrawsInItsOwnSpaceAndRepeats) {
  TCanvasFixture F;
  const TBriselBorderRadiuses NoRadii{};
  F.Canvas.SaveState();
  F.Canvas.ConcatMatrix(1, 0, 0, 1, 50, 50);
  // After the translation this clip covers 50 to 75 on both axes of the outer image.
  F.Canvas.SetClipRect(TBriselPosition{0, 0, 25, 25}, NoRadii);
  ASSERT_TRUE(F.Canvas.BeginTileRender(10, 10));
  // Starts outside the tile and is larger than it, so the fill is cut at the tile's edges and the
  // image still measures 10 x 10.
  F.Canvas.FillRect(-5, -5, 20, 20, Rgba(255, 0, 0));
  F.Canvas.FillRect(5, 0, 5, 10, Rgba(0, 0, 255));
  const uint64_t Tile = F.Canvas.EndTileRender();
  ASSERT_NE(Tile, 0u);
  float W = 0, H = 0;
  F.Canvas.GetImageSize(Tile, W, H);
  EXPECT_EQ(W, 10);
  EXPECT_EQ(H, 10);
  EXPECT_TRUE(F.Is(45, 45, Empty)) << "the tile drew nothing on the outer image";

  // The tile is enlarged four times and starts at 50, so its blue half begins at 50 + 20 = 70.
  // That makes column 52 red and column 72 blue, while column 80 falls beyond the clip edge at 75.
  F.Canvas.DrawImage(Tile, 0, 0, 40, 40);  // through the outer translation and clip
  EXPECT_TRUE(F.Is(52, 52, OpaqueRed));
  EXPECT_TRUE(F.Is(72, 52, OpaqueBlue));
  EXPECT_TRUE(F.Is(80, 52, Empty)) << "the outer clip still holds";
  EXPECT_TRUE(F.Is(5, 5, Empty)) << "the outer translation still holds";
  F.Canvas.RestoreState();

  // As a pattern: copies side by side from the origin, cut at the clip rectangle.
  F.Canvas.FillTiledImage(Tile, 0, 0, 10, 10, 0, 0, 30, 10);
  const struct {
    int32_t X;
    HwTestSupport::TRgba Want;
  } Probes[] = {{2, OpaqueRed}, {7, OpaqueBlue}, {12, OpaqueRed}, {27, OpaqueBlue}, {32, Empty}};
  for (const auto& P : Probes) EXPECT_TRUE(F.Is(P.X, 5, P.Want));
  F.Canvas.FreeImage(Tile);
}

// A window on a screen scaled twice paints through a cairo context whose surface has a device
// scale of 2 and an identity transform. A bitmap drawn for it has two device pixels per logical
// pixel, so a one-pixel line lands on exactly two device columns, sharp, not a stretched blur.
TEST(BriselBitmap, DrawsAtTheDeviceResolutionOfAWindowOnAScreenScaledTwice) {
  auto Target = TGraphicsBitmap::Create(40, 20);
  ASSERT_NE(Target, nullptr);
  // The 40 x 20 pixel bitmap now measures 20 x 10 logical units.
  cairo_surface_set_device_scale(Target->NativeSurface(), 2, 2);
  cairo_t* Cr = cairo_create(Target->NativeSurface());
  {
    // The scope ends before cairo_destroy, so the context wrapper, the canvas and the bitmap are
    // gone while Cr still exists.
    TGraphicsContext DC(Cr);
    EXPECT_EQ(DC.DeviceScale(), 2.0);
    TCanvasFixture F;
    EXPECT_EQ(F.Canvas.DCScale(BriselDCFromContext(&DC)), 2.0f);
    TBriselBitmap B(&F.Canvas);
    // The size is given in logical units; at a device scale of 2 the bitmap gets 40 x 20 pixels.
    TBriselDrawingCanvas* D = B.BeginDrawFor(BriselDCFromContext(&DC), 20, 10, Rgba(255, 255, 255), 1.0f);
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(B.GetWidth(), 40);
    EXPECT_EQ(B.GetHeight(), 20);
    D->Canvas()->FillRect(5, 0, 1, 10, Rgba(0, 0, 0));  // logical column 5
    B.EndDrawTo(BriselDCFromContext(&DC), 0, 0, 20, 10, true);
  }
  cairo_destroy(Cr);
  Target->Flush();
  struct TProbe {
    int32_t X;
    // Logical column 5 fills device columns 10 and 11. Columns 9 and 12 beside them must stay
    // white; a stretched copy would leave grey there.
    HwTestSupport::TRgba Want;
  } Probes[] = {{9, {255, 255, 255, 255}}, {10, {0, 0, 0, 255}}, {11, {0, 0, 0, 255}}, {12, {255, 255, 255, 255}}};
  for (const TProbe& P : Probes)
    EXPECT_TRUE(PixelNear(PixelAt(Target->Bits(), Target->Stride(), P.X, 10), P.Want, 2)) << "device column " << P.X;
}
