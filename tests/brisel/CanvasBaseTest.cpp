// The abstract canvas's own services, checked through the recording canvas: the width cache,
// shared fonts, surfaces, the tiled fill, path gradient fills, PNG and BMP writers.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include "RecordingCanvas.h"
#include "base/Base.Streams.h"
#include "brisel/source/common/Brisel.FontDescription.h"
#include "brisel/source/common/Brisel.GradientLayer.h"

namespace {

// Runs the abstract canvas's shared code through a subclass that logs backend calls as text, so
// the results can be checked without pixels. A typical test builds a fresh canvas, calls a public
// service, then compares Calls, Count or a counter with what the base should have passed down.
// Caches and logs belong to one canvas, so the order of calls inside a test matters, while the
// tests do not depend on each other. The BMP and PNG writers are static and are checked by
// decoding what they put in a memory stream, and the last test works on a gradient layer without a
// canvas.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
// NaN fails every ordered comparison and infinity passes a plain greater-than-zero test, so a fill
// that merely rejected sizes of zero or less would let both reach its tile loops.
constexpr float Inf = std::numeric_limits<float>::infinity();

TEST(BriselCanvasBase, IdsCountUp) {
  TRecordingCanvas A, B;
  EXPECT_GE(A.Id(), 1);
  // Holds because A is constructed just before B; a canvas created between the two would take the
  // number in between.
  EXPECT_EQ(B.Id(), A.Id() + 1);
  EXPECT_EQ(A.Scale(), 1.0f);
}

TEST(BriselCanvasBase, WidthCache) {
  TRecordingCanvas C;
  EXPECT_EQ(C.MeasureText("abc", 1), 21);
  EXPECT_EQ(C.MeasureText("abc", 1), 21);
  EXPECT_EQ(C.DoMeasureTextCount, 1) << "the same text twice measures once";
  C.MeasureText("abc", 2);
  EXPECT_EQ(C.DoMeasureTextCount, 2) << "cached per font";
  // With "abc" already held, these 4095 texts bring font 1 to exactly 4096 entries. The entry for
  // font 2 does not count towards that, since the limit applies per font.
  for (int I = 0; I < 4095; ++I) C.MeasureText("t" + std::to_string(I), 1);
  EXPECT_EQ(C.DoMeasureTextCount, 2 + 4095);
  C.MeasureText("abc", 1);
  EXPECT_EQ(C.DoMeasureTextCount, 2 + 4095) << "4096 entries are still kept";
  // This miss finds the font's cache full, empties it and then stores "new". So "abc" must be
  // measured again on the next line, which gives the two extra measurements.
  C.MeasureText("new", 1);
  C.MeasureText("abc", 1);
  EXPECT_EQ(C.DoMeasureTextCount, 2 + 4095 + 2) << "the 4097th text emptied the font's cache";
  C.MeasureText("new", 1);
  EXPECT_EQ(C.DoMeasureTextCount, 2 + 4095 + 2) << "the 4097th text was kept";
  // Only "t5" is measured here. The lookups of "new" and "abc" since the reset were stored and
  // stay valid, so the counter moves by one.
  C.MeasureText("t5", 1);
  EXPECT_EQ(C.DoMeasureTextCount, 2 + 4095 + 3) << "older texts were dropped";
  C.MeasureText("abc", 2);
  EXPECT_EQ(C.DoMeasureTextCount, 2 + 4095 + 3) << "other fonts keep theirs";
  // Deleting must drop the cached widths along with the font. If they stayed, a later font given
  // the same handle would be laid out with the old font's widths.
  C.DeleteFont(2);
  EXPECT_EQ(C.Count("DoDeleteFont(2)"), 1);
  C.MeasureText("abc", 2);
  EXPECT_EQ(C.DoMeasureTextCount, 2 + 4095 + 4) << "deleting a font drops its cache";
  C.DeleteFont(9);
  EXPECT_EQ(C.Count("DoDeleteFont(9)"), 1) << "a font never measured is still released";
  C.ClearTextWidthCache();
  C.MeasureText("abc", 1);
  EXPECT_EQ(C.DoMeasureTextCount, 2 + 4095 + 5);
}

TEST(BriselCanvasBase, SharedFonts) {
  TBriselFontDescription D;
  D.Init();
  D.Family = "Arial";
  D.Size = 16;
  EXPECT_EQ(D.Hash(), "Arial:sz=16:st=0:va=0:w=400:ephs=:ephc=000000FF:ephp=0");
  // E copies D and then changes a decoration and the size. Only sz differs in the key, 16 against
  // 13.5, so a font can be shared between texts that differ just in underlining.
  TBriselFontDescription E = D;
  E.DecorationLine = 3;
  E.Size = 13.5f;
  EXPECT_EQ(E.Hash(), "Arial:sz=13.5:st=0:va=0:w=400:ephs=:ephc=000000FF:ephp=0")
      << "decorations are not part of the key";
  E.EmphasisColor = TBriselWebColor::Create(255, 0, 0, 0);
  EXPECT_NE(E.Hash().find(":ephc=FF0000:"), std::string::npos) << "six digits when transparent";

  {
    TRecordingCanvas C;
    TBriselFontMetrics M1, M2;
    const uint64_t F1 = C.SharedFont(D, M1);
    TBriselFontDescription Same = D;
    Same.DecorationLine = 1;
    // Same has an equal key, so this call is served from the first one. M2 starts out separate
    // from M1, and its ascent of 12 shows that a hit fills the caller's metrics too.
    const uint64_t F2 = C.SharedFont(Same, M2);
    EXPECT_EQ(F1, F2);
    EXPECT_EQ(M2.Ascent, 12);
    EXPECT_EQ(C.Count("CreateFont"), 1);
    C.Calls.clear();
  }
  TRecordingCanvas Failing;
  Failing.FontsFail = true;
  TBriselFontMetrics M;
  // A handle of 0 means failure and is not stored under the key. The second request therefore
  // reaches CreateFont again, which is why the count below is 2 and not 1.
  EXPECT_EQ(Failing.SharedFont(D, M), 0u);
  EXPECT_EQ(M.Size, 16) << "metrics come back even for a failed font";
  EXPECT_EQ(Failing.SharedFont(D, M), 0u);
  EXPECT_EQ(Failing.Count("CreateFont"), 2) << "a failed description is tried again";
}

TEST(BriselCanvasBase, SharedFontsAreReleasedWithTheCanvas) {
  // Declared outside the block so that it outlives the canvas, which writes its calls here while
  // being destroyed.
  std::vector<std::string> Calls;
  {
    TRecordingCanvas C;
    C.CallsOnDestroy = &Calls;
    TBriselFontDescription D;
    D.Init();
    D.Size = 10;
    TBriselFontMetrics M;
    C.SharedFont(D, M);
    // A new size makes a new key, so the canvas owns two fonts when the block ends and must
    // release both.
    D.Size = 11;
    C.SharedFont(D, M);
  }
  EXPECT_EQ(std::count_if(Calls.begin(), Calls.end(), [](const std::string& S) { return S.starts_with("DoDeleteFont"); }),
            2);
}

TEST(BriselCanvasBase, SimpleCalls) {
  TRecordingCanvas C;
  C.FillRoundedRect(1, 2, 3, 4, 5.0f, TBriselWebColor::Create(255, 0, 0, 255));
  C.DrawSimpleText("hi", 7, TBriselWebColor::Create(0, 0, 0, 255), 3, 4);
  TBriselFontMetrics M;
  M.Ascent = 12;
  M.Height = 15;
  // Text is drawn from its top edge, so the baseline is turned into a top by subtracting the
  // ascent: 20 - 12 = 8. The box takes the metrics' height of 15, and its width of 1000000 keeps
  // the text from being cut.
  C.DrawTextAtBaseline("x", 7, M, TBriselWebColor::Create(0, 0, 0, 255), 1, 20);
  C.DrawTextLine("y", 7, TBriselWebColor::Create(0, 0, 0, 255), 1, 2, true);
  const std::vector<std::string> Expected = {
      "FillRoundedRect(1,2,3,4,5,#FF0000FF)",
      "DrawText(\"hi\",7,#000000FF,3,4,1000000,1000000)",
      "DrawText(\"x\",7,#000000FF,1,8,1000000,15)",
      "DrawText(\"y\",7,#000000FF,1,2,1000000,1000000)",
  };
  EXPECT_EQ(C.Calls, Expected);
  // The out-parameters from here on start with values other than the expected ones, so the checks
  // prove that the base resets them on failure and does not merely leave them alone.
  TBriselTextEnds Ends{1, 2};
  EXPECT_FALSE(C.BreakTextLines("a b", 7, 10, false, Ends));
  EXPECT_TRUE(Ends.empty());
  uint64_t H = 5;
  EXPECT_FALSE(C.InstallFontFromMemory("x", 1, H));
  EXPECT_EQ(H, 0u);
  float Ratio = 3;
  EXPECT_FALSE(C.GetImageAspectInfo(1, Ratio));
  EXPECT_EQ(Ratio, 0);
  EXPECT_EQ(C.LoadAnimatedFromStream(nullptr), nullptr);
  TReadOnlyMemoryStream NotAnimated("just text", 9);
  EXPECT_EQ(C.LoadAnimatedFromStream(&NotAnimated), nullptr);
  EXPECT_EQ(C.LoadSVGFromData("<svg/>", 6), 0u);
  EXPECT_EQ(C.ImageSvgRenderer(1), nullptr);

  const float Dashes[] = {3, 1};
  C.SetPathDashStyle(Dashes, 2);
  C.SetPathStrokeStyle(TBriselLineCap::lcRound, TBriselLineJoin::ljBevel);
  EXPECT_EQ(C.DashArray(), std::vector<float>({3, 1}));
  EXPECT_EQ(C.DashOffset(), 2);
  EXPECT_EQ(C.PathLineCap(), TBriselLineCap::lcRound);
  EXPECT_EQ(C.PathLineJoin(), TBriselLineJoin::ljBevel);
  // Clears the dash array and its offset together; an offset left at 2 would shift the next dashed
  // path.
  C.ClearPathDashStyle();
  EXPECT_TRUE(C.DashArray().empty());
  EXPECT_EQ(C.DashOffset(), 0);
}

TEST(BriselCanvasBase, CreateSurfaceLimits) {
  TRecordingCanvas C;
  struct Row {
    int32_t W, H;
  } Rows[] = {{8192, 8193}, {0, 10}, {10, -1}, {70000, 70000}, {8192, 8192}};
  for (const Row& Row : Rows) EXPECT_EQ(C.CreateSurface(Row.W, Row.H), nullptr) << Row.W << "x" << Row.H;
}

TEST(BriselCanvasBase, PathGradientFills) {
  TRecordingCanvas C;
  TBriselLinearGradientLayer L;
  // The base has no direct gradient fill for paths: it clips to the path, paints an oversized
  // rectangle and restores the state. Without the save and restore pair the clip would stay on for
  // later drawing.
  C.FillPathLinearGradient(&L, TBriselFillRule::frEvenOdd);
  TBriselRadialGradientLayer R;
  // Only two entries are changed, so the expected ConcatMatrix(2,0,0,1,0,7) also checks that a new
  // layer starts from the identity. The matrix goes in after the clip, otherwise it would distort
  // the path's outline as well.
  R.HasMatrix = true;
  R.Matrix[0] = 2;
  R.Matrix[5] = 7;
  C.FillPathRadialGradient(&R, TBriselFillRule::frNonZero);
  const std::vector<std::string> Expected = {
      "SaveState", "ClipPath(1)", "FillLinearGradient(-1000000,-1000000,2000000,2000000,true)", "RestoreState",
      "SaveState", "ClipPath(0)", "ConcatMatrix(2,0,0,1,0,7)", "FillRadialGradient(-1,-1,3,3,true)", "RestoreState",
  };
  std::vector<std::string> Got;
  // The log writes these two calls with parentheses; they are removed here to keep the expected
  // list short.
  for (const std::string& S : C.Calls) Got.push_back(S == "SaveState()" ? "SaveState" : S == "RestoreState()" ? "RestoreState" : S);
  EXPECT_EQ(Got, Expected);
  C.Calls.clear();
  // Beginning a new path matters even though no stroke is drawn: a path left behind would be
  // joined to the next one built.
  C.StrokePathLinearGradient(&L, 2);
  EXPECT_EQ(C.Calls, std::vector<std::string>({"BeginPath()"})) << "the base discards the path";
}

// One tiled fill and the limit on its draws. MaxDraws is an upper bound, not an exact count, and 0
// means that the fill must draw nothing.
struct TTileRow {
  float OriginX, OriginY, TileW, TileH, ClipX, ClipY, ClipW, ClipH;
  bool TileFails;
  int MaxDraws;
  const char* Why;
};

TEST(BriselCanvasBase, TiledFillIsBounded) {
  // The bounds leave room for a partly covered tile at the edges: 100 / 10 gives 10 per axis, and
  // 11 x 11 = 121 is allowed. Tiles of 0.001 over 1000 units would need a million per axis, so the
  // limit of 1000 x 1000 holds only if they are enlarged. Near 3e9 neighbouring floats are 256
  // apart, so adding a tile width of 1 does not move the position, and a loop stepping that way
  // would never end.
  const TTileRow Rows[] = {
      {0, 0, 10, 10, 0, 0, 100, 100, false, 121, "100 x 100 area, tiles directly"},
      {0, 0, 10, 10, 0, 0, 1000, 1000, true, 1000000, "big area without a tile image"},
      {0, 0, 0.001f, 0.001f, 0, 0, 1000, 1000, true, 1000 * 1000, "tiny tiles are stretched"},
      {0, 0, NaN, 10, 0, 0, 100, 100, false, 0, "NaN tile width"},
      {0, 0, 10, 10, NaN, 0, 100, 100, false, 0, "NaN clip"},
      {Inf, 0, 10, 10, 0, 0, 100, 100, false, 0, "infinite origin"},
      {0, 0, 10, 10, 0, 0, Inf, 100, false, 0, "infinite clip width"},
      {0, 0, -10, 10, 0, 0, 100, 100, false, 0, "negative tile"},
      {0, 0, 1, 1, 3e9f, 3e9f, 5, 5, false, 49, "far from the origin, rounding cannot run away"},
  };
  for (const TTileRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TRecordingCanvas C;
    C.TileRenderFails = Row.TileFails;
    // Some rows allow up to a million draws, so these are counted but not written to the log.
    C.LogDrawImage = false;
    C.FillTiledImage(5, Row.OriginX, Row.OriginY, Row.TileW, Row.TileH, Row.ClipX, Row.ClipY, Row.ClipW, Row.ClipH);
    EXPECT_LE(C.DrawImageCount, Row.MaxDraws);
    // An upper bound alone would also pass if the fill drew nothing, so rows that expect output
    // must show at least one draw.
    if (Row.MaxDraws > 0) {
      EXPECT_GT(C.DrawImageCount, 0);
    }
  }
}

TEST(BriselCanvasBase, TiledFillUsesAPreRenderedTile) {
  TRecordingCanvas C;
  // Drawn one by one, this area would take 100 x 100 = 10,000 draws. Instead 26 x 26 small tiles
  // are drawn once into a 260 x 260 image, and 1000 / 260 rounds up to 4 of those per axis, 676 +
  // 16 = 692 draws in all.
  C.FillTiledImage(5, 0, 0, 10, 10, 0, 0, 1000, 1000);
  ASSERT_GE(C.Calls.size(), 3u);
  EXPECT_EQ(C.Calls[0], "BeginTileRender(260,260)");
  EXPECT_EQ(C.Calls[1], "ConcatMatrix(1,0,0,1,0,0)");
  EXPECT_EQ(C.Count("DrawImage(5,"), 26 * 26) << "RepeatX = 26";
  EXPECT_EQ(C.Count("EndTileRender"), 1);
  // The big tile (handle 1) covers the area in 4 x 4 draws of 260 pixels.
  EXPECT_EQ(C.Count("DrawImage(1,"), 4 * 4);
  EXPECT_EQ(C.Count("DrawImage(1,0,0,260,260)"), 1);
  // The temporary image must outlive the draws that use it, so its release has to be the last
  // call.
  EXPECT_EQ(C.Calls.back(), "FreeImage(1)");

  TRecordingCanvas Scaled;
  // With a horizontal scale of 2 the tile image gets 520 pixels for the same 260 units, and the
  // matrix stretches the drawing to match. At 260 pixels the pattern would be enlarged when
  // painted and turn blurry.
  Scaled.TransformScaleX = 2;
  Scaled.FillTiledImage(5, 0, 0, 10, 10, 0, 0, 1000, 1000);
  EXPECT_EQ(Scaled.Calls[0], "BeginTileRender(520,260)");
  EXPECT_EQ(Scaled.Calls[1], "ConcatMatrix(2,0,0,1,0,0)");
}

TEST(BriselCanvasBase, TiledFillStartsAtOrBeforeTheClip) {
  TRecordingCanvas C;
  // The last column starts at 27 and reaches 37, past the right edge at 30; the last row starts at
  // 13 and reaches 23, past 20. That makes 4 x 3 = 12 draws, row by row, painted directly without
  // a tile image.
  C.FillTiledImage(5, 7, 3, 10, 10, 0, 0, 30, 20);
  // Columns from x = -3 (the grid through 7 reaching left of 0), rows from y = -7.
  const std::vector<std::string> Expected = {
      "DrawImage(5,-3,-7,10,10)", "DrawImage(5,7,-7,10,10)", "DrawImage(5,17,-7,10,10)", "DrawImage(5,27,-7,10,10)",
      "DrawImage(5,-3,3,10,10)",  "DrawImage(5,7,3,10,10)",  "DrawImage(5,17,3,10,10)",  "DrawImage(5,27,3,10,10)",
      "DrawImage(5,-3,13,10,10)", "DrawImage(5,7,13,10,10)", "DrawImage(5,17,13,10,10)", "DrawImage(5,27,13,10,10)",
  };
  EXPECT_EQ(C.Calls, Expected);
}

TEST(BriselCanvasBase, BmpWriter) {
  const uint8_t Px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  TMemoryStream S;
  TBriselCanvas::WriteBMPStream(S, Px, 2, 1, 8);
  const std::string B(reinterpret_cast<const char*>(S.Memory()), static_cast<size_t>(S.Size()));
  // 14 bytes of file header, 40 of info header and 2 pixels of 4 bytes: 54 + 8 = 62.
  ASSERT_EQ(B.size(), 62u);
  EXPECT_EQ(B.substr(0, 2), "BM");
  // Reads a little-endian number. Each char goes through uint8_t first, because where char is
  // signed a byte of 0x80 or more would otherwise spread its sign over the higher bits.
  auto U32 = [&](size_t O) {
    return uint32_t(uint8_t(B[O])) | uint32_t(uint8_t(B[O + 1])) << 8 | uint32_t(uint8_t(B[O + 2])) << 16 |
           uint32_t(uint8_t(B[O + 3])) << 24;
  };
  EXPECT_EQ(U32(2), 62u);
  EXPECT_EQ(U32(10), 54u);
  EXPECT_EQ(U32(14), 40u);
  EXPECT_EQ(U32(18), 2u);
  EXPECT_EQ(U32(22), 1u);
  EXPECT_EQ(U32(34), 8u);
  EXPECT_EQ(std::memcmp(B.data() + 54, Px, 8), 0) << "bytes as held";

  // Input the writer must turn away before it touches a pixel, since Px holds only 8 bytes. A row
  // of 2 pixels needs a stride of 8, so 4 is too short, and 40000 x 40000 x 4 is 6,400,000,000
  // bytes, beyond a 32-bit size field.
  struct Row {
    const uint8_t* P;
    int32_t W, H, Stride;
    const char* Why;
  } Refused[] = {
      {nullptr, 2, 1, 8, "null pixels"}, {Px, 0, 1, 8, "zero width"}, {Px, 2, -1, 8, "negative height"},
      {Px, 2, 1, 4, "stride below a row"}, {Px, 40000, 40000, 160000, "byte count overflows 32 bits"},
  };
  for (const Row& Row : Refused) {
    TMemoryStream Out;
    TBriselCanvas::WriteBMPStream(Out, Row.P, Row.W, Row.H, Row.Stride);
    // The stream must stay wholly empty; a header written before the check would leave a broken
    // file.
    EXPECT_EQ(Out.Size(), 0) << Row.Why;
  }
}

// Reads a PNG back with gdk-pixbuf as straight RGBA bytes.
std::vector<uint8_t> ReadPngRgba(const std::string& Png, int& W, int& H) {
  GdkPixbufLoader* L = gdk_pixbuf_loader_new_with_type("png", nullptr);
  gdk_pixbuf_loader_write(L, reinterpret_cast<const guchar*>(Png.data()), Png.size(), nullptr);
  // Closing tells the loader that the data is complete, so it has to come before the pixbuf is
  // asked for.
  gdk_pixbuf_loader_close(L, nullptr);
  GdkPixbuf* P = gdk_pixbuf_loader_get_pixbuf(L);
  std::vector<uint8_t> Out;
  // Set before the test below, so a PNG that fails to decode or has no alpha channel gives 0 x 0
  // and no bytes.
  W = H = 0;
  if (P && gdk_pixbuf_get_n_channels(P) == 4) {
    W = gdk_pixbuf_get_width(P);
    H = gdk_pixbuf_get_height(P);
    // Rows may be padded, so each starts at a multiple of the rowstride but only W * 4 bytes of it
    // are copied.
    const uint8_t* D = gdk_pixbuf_read_pixels(P);
    for (int Y = 0; Y < H; ++Y)
      Out.insert(Out.end(), D + Y * gdk_pixbuf_get_rowstride(P), D + Y * gdk_pixbuf_get_rowstride(P) + W * 4);
  }
  // The loader owns the pixbuf, so it is released only after the bytes have been copied out.
  g_object_unref(L);
  return Out;
}

TEST(BriselCanvasBase, PngWriterStraightensAlpha) {
  // BGRA premultiplied: grey at half alpha, transparent with stray bytes, opaque orange.
  const uint8_t Px[12] = {64, 64, 64, 128, 9, 8, 7, 0, 0, 128, 255, 255};
  TMemoryStream S;
  TBriselCanvas::WritePNGStream(S, Px, 3, 1, 12);
  int W, H;
  const std::vector<uint8_t> Rgba =
      ReadPngRgba(std::string(reinterpret_cast<const char*>(S.Memory()), static_cast<size_t>(S.Size())), W, H);
  ASSERT_EQ(W, 3);
  ASSERT_EQ(H, 1);
  // Red and blue change places, and colour is divided by alpha: 64 * 255 / 128 = 127.5, rounded to
  // 128. At alpha 0 there is nothing to divide by, so 9, 8, 7 is only reordered to 7, 8, 9.
  const std::vector<uint8_t> Expected = {128, 128, 128, 128, 7, 8, 9, 0, 255, 128, 0, 255};
  EXPECT_EQ(Rgba, Expected);
  TMemoryStream Nothing;
  TBriselCanvas::WritePNGStream(Nothing, nullptr, 3, 1, 12);
  EXPECT_EQ(Nothing.Size(), 0);
}

TEST(BriselGradientLayer, TransparentFix) {
  const TBriselWebColor Red = TBriselWebColor::Create(255, 0, 0, 255);
  const TBriselWebColor Blue = TBriselWebColor::Create(0, 0, 255, 255);
  const TBriselWebColor Clear = TBriselWebColor::Create(0, 0, 0, 0);
  auto Pt = TBriselColorPoint::Create;
  auto Text = [](const std::vector<TBriselColorPoint>& Ps) {
    std::string S;
    for (const TBriselColorPoint& P : Ps) S += TRecordingCanvas::Num(P.Offset) + TRecordingCanvas::Col(P.Color) + " ";
    return S;
  };
  // A fully transparent point takes the colour of its neighbour at alpha 0, so a fade does not
  // pass through the black stored in Clear. Between two neighbours it becomes two points at the
  // same offset, 0.5 with red's colour and 0.5 with blue's. At either end one neighbour is enough,
  // and a lone point has none and stays as it is.
  struct Row {
    std::vector<TBriselColorPoint> In;
    std::string Out;
  } Rows[] = {
      {{Pt(0, Red), Pt(0.5f, Clear), Pt(1, Blue)}, "0#FF0000FF 0.5#FF000000 0.5#0000FF00 1#0000FFFF "},
      {{Pt(0, Clear), Pt(1, Blue)}, "0#0000FF00 1#0000FFFF "},
      {{Pt(0, Red), Pt(1, Clear)}, "0#FF0000FF 1#FF000000 "},
      {{Pt(0, Clear)}, "0#00000000 "},
      {{}, ""},
  };
  for (Row& Row : Rows) {
    TBriselLinearGradientLayer L;
    L.ColorPoints = Row.In;
    L.ColorPointsTransparentFix();
    EXPECT_EQ(Text(L.ColorPoints), Row.Out);
  }
}

}  // namespace
