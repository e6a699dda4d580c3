// Loading, the structure walk (use with symbols, switch, nested svg, images), text chunks and
// markers as call sequences on the recording back end; gradient models and periods, pattern
// tiles, data: URIs and SVG sniffing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "RecordingSvgRenderer.h"
#include "brisel/source/common/Brisel.Canvas.CG.h"
#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/common/Brisel.DataUri.h"
#include "brisel/source/common/Brisel.Html.h"
#include "brisel/source/common/Brisel.SvgRenderer.Canvas.h"

namespace {

// Parses, walks and joins the recorded calls into one string. A failed load yields "not loaded"
// rather than an empty string, because an empty string is a valid result in the tables below: it
// means that the document loaded but drew nothing.
std::string Walk(std::string_view Svg, bool Markers = false) {
  TRecordingSvgRenderer R;
  R.DrawMarkers = Markers;
  float W = 0, H = 0;
  if (!R.ParseSVG(Svg, W, H)) return "not loaded";
  R.RenderDocument();
  return R.Joined();
}

// ParseSVG hands back the document size through its last two arguments. With one side missing and
// a viewBox present, the missing side follows the box's ratio: width 100 with a 40 by 20 box gives
// 100 * 20 / 40 = 50. A bare root falls back to 300 by 150. The root need not be an svg element,
// as the g row shows.
TEST(SvgLoading, SizesAndFallbacks) {
  struct Row {
    std::string_view Svg;
    float W, H, Ratio;
    // Set in the rows that give both width and height as plain lengths. A percentage does not
    // count, so width='50%' with height='80' stays false.
    bool Explicit;
  } Rows[] = {
      {"<svg width='200' height='100'/>", 200, 100, 2, true},
      {"<svg viewBox='0 0 40 20'/>", 40, 20, 2, false},
      {"<svg width='100' viewBox='0 0 40 20'/>", 100, 50, 2, false},
      {"<svg width='50%' height='80'/>", 80, 80, 1, false},
      {"<svg/>", 300, 150, 2, false},
      {"<g width='10' height='10'/>", 10, 10, 1, true},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Svg);
    TRecordingSvgRenderer Rec;
    float W = 0, H = 0;
    ASSERT_TRUE(Rec.ParseSVG(R.Svg, W, H));
    EXPECT_FLOAT_EQ(W, R.W);
    EXPECT_FLOAT_EQ(H, R.H);
    EXPECT_FLOAT_EQ(Rec.GetAspectRatio(), R.Ratio);
    EXPECT_EQ(Rec.HasExplicitSize, R.Explicit);
  }
  // One renderer is reused for the three loads that follow, since the point is what a failed load
  // does to a document already held. The order matters: the empty text has to leave the root in
  // place, so that the plain text then has something to clear.
  TRecordingSvgRenderer Rec;
  float W = 0, H = 0;
  ASSERT_TRUE(Rec.ParseSVG("<svg width='5' height='5'/>", W, H));
  EXPECT_FALSE(Rec.ParseSVG("", W, H));
  EXPECT_NE(Rec.Root, nullptr) << "an empty text keeps the document";
  EXPECT_FALSE(Rec.ParseSVG("just text", W, H));
  EXPECT_EQ(Rec.Root, nullptr) << "a text without an element clears it";
  // The comment inside the DOCTYPE subset holds a '>' of its own, which must not end the
  // declaration early. The entity must also survive that scan, because the rectangle's width of 7
  // comes from it.
  EXPECT_EQ(Walk("<!DOCTYPE svg [<!ENTITY w \"7\"> <!-- > -->]><svg><rect width='&w;' height='1'/></svg>"),
            "Save M(0,0) L(7,0) L(7,1) L(0,1) Z Paint Restore");
}

// Saves and restores pair up in the expected strings, so a missing Restore shows as a mismatch. An
// offset or scale that would be the identity is left out of the recording: a use without x or y
// adds no Transform, while x='5' adds Transform(1,0,0,1,5,0).
TEST(SvgStructure, WalkTable) {
  struct Row {
    std::string_view Body;
    // Worked scales: a symbol with a 10 by 10 viewBox used at 20 by 40 gives factors 2 and 4, so
    // the axes stretch separately. A nested svg of 10 by 10 with viewBox 200 by 10 gives 10 / 200
    // = 0.05 and 1, and its child's 50% is taken from the viewBox width, 100, not from the
    // viewport. The clip comes before the viewBox transform because it is written in viewport
    // units.
    std::string_view Calls;
  } Rows[] = {
      {"<rect width='1' height='1' display='none'/>", ""},
      {"<g visibility='hidden'><rect width='1' height='1'/><rect width='2' height='1' visibility='visible'/></g>",
       "Save Save M(0,0) L(2,0) L(2,1) L(0,1) Z Paint Restore Restore"},
      {"<rect id='r' width='1' height='1'/><use href='#r' x='5'/>",
       "Save M(0,0) L(1,0) L(1,1) L(0,1) Z Paint Restore Save Transform(1,0,0,1,5,0) Save M(0,0) L(1,0) L(1,1) "
       "L(0,1) Z Paint Restore Restore"},
      {"<g id='g'><use href='#g'/></g>", "Save Restore"},
      {"<symbol id='s' viewBox='0 0 10 10'><rect width='1' height='1'/></symbol><use href='#s' width='20' "
       "height='40'/>",
       "Save Transform(2,0,0,4,0,0) Save M(0,0) L(1,0) L(1,1) L(0,1) Z Paint Restore Restore"},
      {"<symbol id='s' viewBox='0 0 10 10'><rect width='1' height='1'/></symbol><use href='#s'/>",
       "Save Save M(0,0) L(1,0) L(1,1) L(0,1) Z Paint Restore Restore"},
      {"<switch><g id='a'/><g systemLanguage='en'/></switch>", "Save Save Restore Restore"},
      {"<switch><rect width='1' height='1'/><rect width='2' height='2' systemLanguage='en-US'/></switch>",
       "Save Save M(0,0) L(1,0) L(1,1) L(0,1) Z Paint Restore Restore"},
      {"<switch><rect width='1' height='1' requiredExtensions='x'/></switch>", "Save Restore"},
      {"<switch><rect width='1' height='1'/><rect width='3' height='3' systemLanguage='fr, EN'/></switch>",
       "Save Save M(0,0) L(3,0) L(3,3) L(0,3) Z Paint Restore Restore"},
      {"<svg x='1' width='10' height='10' viewBox='0 0 5 5'/>",
       "Save Transform(1,0,0,1,1,0) M(0,0) L(10,0) L(10,10) L(0,10) Z Clip Transform(2,0,0,2,0,0) Restore"},
      {"<svg width='0' height='0'/>", "Save Restore"},
      {"<svg width='10' height='10' overflow='visible'/>", "Save Restore"},
      {"<svg viewBox='0 0 200 10' width='10' height='10'><rect width='50%' height='1'/></svg>",
       "Save M(0,0) L(10,0) L(10,10) L(0,10) Z Clip Transform(0.05,0,0,1,0,0) Save M(0,0) L(100,0) L(100,1) "
       "L(0,1) Z Paint Restore Restore"},
      {"<image href='a.png' x='1' width='2' height='3'/>", "Save Image[a.png](1,0,2,3) Restore"},
      {"<image href='a.png' width='0' height='3'/>", ""},
      {"<symbol><rect width='1' height='1'/></symbol><marker/><pattern/><clipPath/><mask/>", ""},
  };
  // The switch rows fix the choice of child: one whose systemLanguage list holds "en", in either
  // case, wins over an earlier child without conditions. "en-US" does not match, so the
  // unconditional child is drawn there, and a child with requiredExtensions='x' is passed over.
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Body);
    // The outer svg has a fixed size and no viewBox, and its own handling adds nothing to the
    // recording, so the expected strings describe the body alone.
    EXPECT_EQ(Walk("<svg width='100' height='100'>" + std::string(R.Body) + "</svg>"), R.Calls);
  }
}

// Builds a chain in which u1 points at the rectangle u0, u2 at u1, and so on up to u11. Starting
// from u10 passes through ten use elements before the rectangle, and from u11 through eleven,
// which puts the two calls on either side of the limit.
TEST(SvgStructure, UseNestingStopsAtTenLevels) {
  std::string Body = "<rect id='u0' width='1' height='1'/>";
  for (int I = 1; I <= 11; ++I)
    Body += "<use id='u" + std::to_string(I) + "' href='#u" + std::to_string(I - 1) + "'/>";
  TRecordingSvgRenderer R;
  float W = 0, H = 0;
  // The chain sits in defs so that it is reachable by id but is drawn through the direct RenderUse
  // calls below, one start point at a time.
  ASSERT_TRUE(R.ParseSVG("<svg><defs>" + Body + "</defs></svg>", W, H));
  R.RenderUse(R.ById("u10"), R.RootState);
  EXPECT_NE(R.Joined().find("Paint"), std::string::npos) << "ten levels draw";
  // Without this the Paint recorded for u10 would still be in the list and the check for u11 would
  // fail.
  R.Calls.clear();
  R.RenderUse(R.ById("u11"), R.RootState);
  EXPECT_EQ(R.Joined().find("Paint"), std::string::npos) << "the eleventh is refused";
}

// The recording back end advances 7 units per character, which explains the positions: " world"
// starts at 5 * 7 = 35 after "Hello". With a middle anchor, "ab" is 14 wide and starts at 50 - 7 =
// 43, while "cdef" is 28 wide and starts at 100 - 14 = 86, because a new absolute x opens a chunk
// that is anchored by itself.
TEST(SvgText, Chunks) {
  struct Row {
    std::string_view Text;
    // Whitespace collapses across element borders, so a space at the end of "Hello " swallows the
    // one that opens the tspan. A newline is dropped, not turned into a space. Characters beyond
    // the end of an x list carry on from the last one placed, 30 + 7 = 37. Hidden text draws
    // nothing but still advances the pen, and a dy shift stays in force after its tspan closes.
    std::string_view Calls;
  } Rows[] = {
      {"<text>  \n </text>", ""},
      {"<text>  Hello   world  </text>", "Save Text[Hello world](0,0) Restore"},
      {"<text>A\nB</text>", "Save Text[AB](0,0) Restore"},
      {"<text>Hello<tspan> world</tspan></text>", "Save Text[Hello](0,0) Text[ world](35,0) Restore"},
      {"<text>Hello <tspan> world</tspan></text>", "Save Text[Hello ](0,0) Text[world](42,0) Restore"},
      {"<text x='50' text-anchor='middle'>ab<tspan x='100'>cdef</tspan></text>",
       "Save Text[ab](43,0) Text[cdef](86,0) Restore"},
      {"<text><tspan x='10 20 30'>abcd</tspan></text>",
       "Save Text[a](10,0) Text[b](20,0) Text[c](30,0) Text[d](37,0) Restore"},
      {"<text><tspan x='10 20' y='5'>ab</tspan></text>", "Save Text[a](10,5) Text[b](20,5) Restore"},
      {"<text>a<tspan dy='5'>b</tspan>c</text>", "Save Text[a](0,0) Text[b](7,5) Text[c](14,5) Restore"},
      {"<text>a<tspan visibility='hidden'>b</tspan>c</text>", "Save Text[a](0,0) Text[c](14,0) Restore"},
      {"<text xml:space='preserve'>a\tb  c</text>", "Save Text[a b  c](0,0) Restore"},
      {"<text>a<textPath>b</textPath></text>", "Save Text[a](0,0) Restore"},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Text);
    EXPECT_EQ(Walk("<svg>" + std::string(R.Text) + "</svg>"), R.Calls);
  }
}

// The matrices combine the vertex position, the line's direction and the marker scale. For the
// line to (10,10) the angle is 45 degrees, hence 0.707; auto-start-reverse turns the start marker
// by a further 180 degrees, which flips the signs. By default the scale is the stroke width, while
// userSpaceOnUse keeps it at 1 even with a stroke of 4.
TEST(SvgMarkers, PlacementTable) {
  // Marker 'v' exercises viewBox and reference point together: 5 / 10 = 0.5 for the box, times a
  // stroke width of 2, gives scale 1. The reference point (5,5) must land on the line's end
  // (10,0), so the origin goes to (5,-5).
  const std::string Marker =
      "<marker id='m'><rect width='1' height='1'/></marker>"
      "<marker id='r' orient='auto-start-reverse'><rect width='1' height='1'/></marker>"
      "<marker id='u' orient='90' markerUnits='userSpaceOnUse'><rect width='1' height='1'/></marker>"
      "<marker id='v' viewBox='0 0 10 10' markerWidth='5' markerHeight='5' refX='5' refY='5'>"
      "<rect width='1' height='1'/></marker>";
  // The calls recorded for the 1 by 1 rectangle that the four markers share. It has the same text
  // wherever the marker is placed, since coordinates are recorded before the transform is applied.
  const std::string Unit = "Save M(0,0) L(1,0) L(1,1) L(0,1) Z Paint Restore";
  struct Row {
    std::string_view Shape;
    std::string Calls;
  } Rows[] = {
      {"<line x2='10' y2='10' stroke='red' marker-end='url(#m)'/>",
       "Save M(0,0) L(10,10) Paint Save Transform(0.707,0.707,-0.707,0.707,10,10) Save M(0,0) L(1,0) L(1,1) L(0,1) Z "
       "Paint Restore Restore Restore"},
      {"<line x2='10' stroke='red' stroke-width='4' marker-start='url(#m)'/>",
       "Save M(0,0) L(10,0) Paint Save Transform(4,0,0,4,0,0) Save M(0,0) L(1,0) L(1,1) L(0,1) Z Paint Restore "
       "Restore Restore"},
      {"<polyline points='0,0 5,0 10,0' stroke='red' marker-mid='url(#m)'/>",
       "Save M(0,0) L(5,0) L(10,0) Paint Restore"},
      {"<rect width='1' height='1' marker-start='url(#m)'/>", "Save M(0,0) L(1,0) L(1,1) L(0,1) Z Paint Restore"},
      {"<line x2='10' marker-start='url(#m)'/>", ""},
      {"<line x2='10' y2='10' stroke='red' marker-start='url(#r)' marker-end='url(#r)'/>",
       "Save M(0,0) L(10,10) Paint Save Transform(-0.707,-0.707,0.707,-0.707,0,0) " + Unit +
           " Restore Save Transform(0.707,0.707,-0.707,0.707,10,10) " + Unit + " Restore Restore"},
      {"<line x2='10' y2='10' stroke='red' stroke-width='4' marker-end='url(#u)'/>",
       "Save M(0,0) L(10,10) Paint Save Transform(1,0,0,1,10,10) " + Unit + " Restore Restore"},
      {"<line x2='10' stroke='red' stroke-width='2' marker-end='url(#v)'/>",
       "Save M(0,0) L(10,0) Paint Save Transform(1,0,0,1,5,-5) " + Unit + " Restore Restore"},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Shape);
    // Markers are switched on explicitly here, because Walk leaves them off by default.
    EXPECT_EQ(Walk("<svg>" + Marker + std::string(R.Shape) + "</svg>", true), R.Calls);
  }
  // A marker whose content uses itself draws four levels and stops.
  const std::string Calls = Walk("<svg><marker id='m' orient='0'><line x2='1' stroke='red' marker-start='url(#m)'/>"
                                 "</marker><line x2='1' stroke='red' marker-start='url(#m)'/></svg>",
                                 true);
  // Counts the line segments: one from the shape itself plus one for each of the four nested
  // marker levels makes 5. Counting a local coordinate works because the nested copies record the
  // same L(1,0) whatever their transforms.
  size_t Lines = 0;
  for (size_t P = Calls.find("L(1,0)"); P != std::string::npos; P = Calls.find("L(1,0)", P + 1)) ++Lines;
  EXPECT_EQ(Lines, 5u) << Calls;
}

// Gradients 'c' and 'd' name each other as templates on purpose. 'c' owns the stops and borrows x1
// and the spread from 'd'; 'd' owns those and borrows the stops from 'c'. Both lookups must
// therefore end despite the cycle and still collect what the other side has.
TEST(SvgGradients, ModelAndTemplates) {
  TRecordingSvgRenderer R;
  float W = 0, H = 0;
  ASSERT_TRUE(R.ParseSVG("<svg><linearGradient id='a'/><radialGradient id='b' r='0.3' fx='0.1'/>"
                         "<linearGradient id='c' href='#d'><stop offset='1.5' style='stop-color:red'/>"
                         "<stop offset='0.2' stop-opacity='0.5'/></linearGradient>"
                         "<linearGradient id='d' href='#c' x1='5' spreadMethod='reflect'/>"
                         "<linearGradient id='e' href='#c'/><linearGradient id='e' x1='9'/></svg>",
                         W, H));
  const TBriselSvgGradient* A = R.GradientById("a");
  ASSERT_NE(A, nullptr);
  // With no attributes the vector runs across the whole bounding box, so x2 is 1 in box units.
  EXPECT_EQ(A->X2, 1);
  EXPECT_FALSE(A->UserSpaceUnits);
  EXPECT_EQ(R.ResolveGradientStops("a"), nullptr) << "no stops anywhere";
  const TBriselSvgGradient* B = R.GradientById("b");
  EXPECT_TRUE(B->HasCoords);
  // The element sets r and fx but no cx, so the centre keeps its default of one half.
  EXPECT_FLOAT_EQ(B->Cx, 0.5f);
  const TBriselSvgGradient* C = R.ResolveGradientStops("c");
  ASSERT_NE(C, nullptr);
  ASSERT_EQ(C->Stops.size(), 2u);
  // The offset of 1.5 in the source is clamped to the end of the range.
  EXPECT_EQ(C->Stops[0].Offset, 1);
  EXPECT_EQ(C->Stops[0].Color, TBriselWebColor::Create(255, 0, 0, 255));
  EXPECT_EQ(C->Stops[1].Color.A, 128) << "127.5 rounds to even";
  EXPECT_EQ(C->Spread, TBriselSvgSpread::spReflect) << "taken from the template";
  EXPECT_FLOAT_EQ(C->X1, 5);
  const TBriselSvgGradient* D = R.ResolveGradientStops("d");
  ASSERT_NE(D, nullptr) << "cycles end";
  EXPECT_EQ(D->Stops.size(), 2u);
  EXPECT_EQ(R.ResolveGradientStops("e")->X1, 5) << "the first element under an id keeps it (its template gives x1)";
}

// A repeating spread is turned into a plain gradient by lengthening the line and copying the stops
// once per period. A 10 unit vector over a box 35 wide needs four periods, so the line ends at 40
// and two stops become 8 points.
TEST(SvgGradients, RepeatAndReflectPeriods) {
  TBriselSvgGradient G;
  G.HasSpread = true;
  G.Spread = TBriselSvgSpread::spRepeat;
  G.Stops = {{0, TBriselWebColor::Create(255, 0, 0, 255)}, {1, TBriselWebColor::Create(0, 0, 255, 255)}};
  TBriselLinearGradientLayer L;
  TBriselSvgCanvasRenderer::SetupLinearGradientLayer(L, G, {0, 0}, {10, 0}, 0, 0, 35, 10, 1);
  EXPECT_EQ(L.X1, 0);
  EXPECT_EQ(L.X2, 40);
  ASSERT_EQ(L.ColorPoints.size(), 8u);
  // Point 2 is the first stop of the second period, which starts at 10 of 40.
  EXPECT_FLOAT_EQ(L.ColorPoints[2].Offset, 0.25f);
  G.Spread = TBriselSvgSpread::spReflect;
  TBriselLinearGradientLayer R;
  TBriselSvgCanvasRenderer::SetupLinearGradientLayer(R, G, {0, 0}, {10, 0}, 0, 0, 35, 10, 1);
  // In a reflected period the stops come in reverse order, so its first point is the blue end
  // stop, where the repeated one starts again from red.
  EXPECT_EQ(R.ColorPoints[2].Color, TBriselWebColor::Create(0, 0, 255, 255)) << "period 1 runs backwards";
  EXPECT_FLOAT_EQ(R.ColorPoints[2].Offset, 0.25f);
  TBriselLinearGradientLayer Many;
  // The box would take 1000 / 0.01 = 100000 periods. The cap of 256, with two stops in each, gives
  // 512 points.
  TBriselSvgCanvasRenderer::SetupLinearGradientLayer(Many, G, {0, 0}, {0.01f, 0}, 0, 0, 1000, 10, 1);
  EXPECT_EQ(Many.ColorPoints.size(), 512u) << "256 periods at most";
  TBriselLinearGradientLayer Huge;
  // Here the box spans about 2e19 periods, more than a 64-bit integer can hold, so the count has
  // to be limited while it is still a floating-point number.
  TBriselSvgCanvasRenderer::SetupLinearGradientLayer(Huge, G, {0, 0}, {1e-4f, 0}, -1e15f, 0, 2e15f, 10, 1);
  EXPECT_EQ(Huge.ColorPoints.size(), 512u) << "no overflow far beyond 32 bits";
}

// Pattern 'p' has no attributes or children, so its size, units and content all have to come from
// 't'. The units keyword is matched without regard to case.
TEST(SvgPatterns, ResolutionAndTemplates) {
  TRecordingSvgRenderer R;
  float W = 0, H = 0;
  ASSERT_TRUE(R.ParseSVG("<svg><pattern id='t' width='10' height='10' patternUnits='USERSPACEONUSE'>"
                         "<rect width='1' height='1'/></pattern><pattern id='p' href='#t'/>"
                         "<pattern id='z' width='0' height='10'><rect/></pattern>"
                         "<pattern id='i' width='1' height='1'><use href='#img'/></pattern>"
                         "<image id='img' href='x.png' width='4' height='5'/></svg>",
                         W, H));
  TBriselSvgPatternInfo Info;
  ASSERT_TRUE(R.GetPatternInfo("p", Info));
  EXPECT_TRUE(Info.UserSpaceUnits);
  EXPECT_EQ(Info.ContentNode, R.ById("t")) << "the template's children";
  // A zero width makes the pattern unusable, and the lookup reports this by its result instead of
  // returning an empty tile.
  EXPECT_FALSE(R.GetPatternInfo("z", Info));
  ASSERT_TRUE(R.GetPatternInfo("i", Info));
  // A pattern whose content is a use of an image is recognised as an image pattern. The image
  // stands later in the document, so the reference is resolved by id after parsing and not while
  // reading.
  EXPECT_EQ(Info.ImageHref, "x.png");
  EXPECT_EQ(Info.ImageHeight, 5);
  EXPECT_TRUE(R.IsPatternFill("p"));
  EXPECT_FALSE(R.IsPatternFill("img"));
}

// A canvas that counts tile renders and tile fills and refuses nothing.
class TTileCountingCanvas : public TBriselCanvas {
 public:
  // Tiles counts started offscreen tile renders, TiledFills the fills made with a finished tile,
  // and Clips the path clips. Together they tell the two ways of painting a pattern apart.
  int Tiles = 0, TiledFills = 0, Clips = 0;
  // The fonts are released in this destructor because DoDeleteFont is virtual: once the base
  // destructor runs, calls no longer reach the override in this class.
  ~TTileCountingCanvas() override { ReleaseSharedFonts(); }
  float DoMeasureText(std::string_view, uint64_t) override { return 0; }
  void DoDeleteFont(uint64_t) override {}
  void BeginPaint(uint64_t) override {}
  void EndPaint() override {}
  void SaveState() override {}
  void RestoreState() override {}
  void SetClipRect(const TBriselPosition&, const TBriselBorderRadiuses&) override {}
  void FillRect(float, float, float, float, const TBriselWebColor&) override {}
  void FillRoundedRect(float, float, float, float, const TBriselBorderRadiuses&, const TBriselWebColor&) override {}
  void FillLinearGradient(float, float, float, float, const TBriselBorderRadiuses&,
                          const TBriselLinearGradientLayer*) override {}
  void FillRadialGradient(float, float, float, float, const TBriselBorderRadiuses&,
                          const TBriselRadialGradientLayer*) override {}
  void FillConicGradient(float, float, float, float, const TBriselBorderRadiuses&,
                         const TBriselConicGradientLayer*) override {}
  void DrawBorders(const TBriselBorders&, const TBriselPosition&, bool) override {}
  uint64_t CreateFont(const TBriselFontDescription&, TBriselFontMetrics&) override { return 0; }
  void DrawText(std::string_view, uint64_t, const TBriselWebColor&, float, float, float, float) override {}
  float PtToPx(float Pt) override { return Pt; }
  uint64_t LoadImage(const std::string&) override { return 0; }
  uint64_t LoadImageFromPixels(int32_t, int32_t, const uint8_t*, int32_t) override { return 0; }
  void FreeImage(uint64_t) override {}
  void GetImageSize(uint64_t, float& W, float& H) override { W = H = 0; }
  void DrawImage(uint64_t, float, float, float, float) override {}
  void BeginOffscreen(int32_t, int32_t, const TBriselWebColor&) override {}
  void EndOffscreen() override {}
  void FillEllipse(float, float, float, float, const TBriselWebColor&) override {}
  void DrawEllipse(float, float, float, float, const TBriselWebColor&, float) override {}
  void DrawRect(float, float, float, float, const TBriselWebColor&, float) override {}
  void DrawLine(float, float, float, float, const TBriselWebColor&, float, TBriselBorderStyle) override {}
  void StrokePolyline(std::span<const float>, const TBriselWebColor&, float) override {}
  void ClipPath(TBriselFillRule) override { ++Clips; }
  // Counts the request and accepts it, so that the renderer goes on with the offscreen path.
  bool BeginTileRender(int32_t, int32_t) override { return ++Tiles, true; }
  // A nonzero handle, since 0 stands for no image in the image tests below.
  uint64_t EndTileRender() override { return 1; }
  void FillTiledImage(uint64_t, float, float, float, float, float, float, float, float) override { ++TiledFills; }
};

// The curve tolerance in force at each fill and stroke, under a fixed transform scale.
class TToleranceCanvas : public TTileCountingCanvas {
 public:
  // Tolerance starts at 0, which Paint prints as "other", so a paint made before a tolerance was
  // set fails the comparison.
  float Scale = 1, Tolerance = 0;
  std::string Paints;
  // Reports the chosen scale whatever transforms the renderer applies, which lets a row set the
  // device width of a stroke directly.
  void GetTransformScale(float& X, float& Y) override { X = Y = Scale; }
  void SetPathCurveTolerance(float DevicePixels) override { Tolerance = DevicePixels; }
  void FillPath(const TBriselWebColor&, TBriselFillRule) override { Paint("fill"); }
  void StrokePath(const TBriselWebColor&, float) override { Paint("stroke"); }
  void FillAndStrokePath(const TBriselWebColor&, const TBriselWebColor&, TBriselFillRule, float) override {
    Paint("fill+stroke");
  }

 private:
  void Paint(const char* What) {
    if (!Paints.empty()) Paints += ' ';
    // The tolerance is read when the paint happens, not when it is set, so a stale value left by
    // an earlier element would show up. Exact float comparison is enough because both values are
    // constants and not computed.
    Paints += What + std::string(" ") + (Tolerance == 0.25f ? "0.25" : Tolerance == 0.1f ? "0.1" : "other");
  }
};

// The limit applies to the stroke width in device pixels, not in user units: a width of 6 is
// fine-grained at scale 1, but at scale 0.5 it is 3 pixels and keeps the coarser 0.25. A
// stroke-width without a stroke colour has no effect, as the row with 60 shows.
TEST(SvgCurves, StrokesWiderThanFourPixelsFlattenFinely) {
  struct Row {
    const char* Body;
    float Scale;
    const char* Paints;
  } Rows[] = {
      {"<circle r='5' fill='none' stroke='black' stroke-width='2'/>", 1, "stroke 0.25"},
      {"<circle r='5' fill='none' stroke='black' stroke-width='6'/>", 1, "stroke 0.1"},
      {"<circle r='5' fill='none' stroke='black' stroke-width='6'/>", 0.5f, "stroke 0.25"},
      {"<circle r='5' fill='red' stroke='black' stroke-width='6'/>", 1, "fill+stroke 0.1"},
      {"<circle r='5' fill='red' stroke-width='60'/>", 1, "fill 0.25"},
      // The tolerance goes back for the element after a wide stroke.
      {"<path d='M0 0C5 5 5 5 10 0' fill='none' stroke='red' stroke-width='9'/><circle r='5'/>", 1, "stroke 0.1 fill 0.25"},
  };
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Body);
    TToleranceCanvas Canvas;
    // Must be set before RenderToRect, since the renderer asks for the scale while painting.
    Canvas.Scale = Row.Scale;
    TBriselSvgCanvasRenderer R(&Canvas);
    float W = 0, H = 0;
    ASSERT_TRUE(R.ParseSVG(std::string("<svg width='20' height='20'>") + Row.Body + "</svg>", W, H));
    R.RenderToRect(0, 0, 20, 20);
    EXPECT_EQ(Canvas.Paints, Row.Paints);
  }
}

TEST(SvgPatterns, OneOffscreenTileOrPerTileDrawing) {
  struct Row {
    // With 10 by 10 tiles a square of 35 touches 4 by 4 = 16 of them, so one tile is rendered
    // offscreen and filled in a single call, after one clip to the shape. A square of 15 touches 2
    // by 2 = 4, which are drawn directly: one clip for the shape plus four for the tiles gives 5.
    int Size, Tiles, TiledFills, Clips;
  } Rows[] = {{35, 1, 1, 1}, {15, 0, 0, 5}};
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Size);
    TTileCountingCanvas Canvas;
    TBriselSvgCanvasRenderer R(&Canvas);
    float W = 0, H = 0;
    const std::string S = std::to_string(Row.Size);
    ASSERT_TRUE(R.ParseSVG("<svg><pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse'>"
                           "<rect width='5' height='5'/></pattern><rect width='" + S + "' height='" + S +
                               "' fill='url(#p)'/></svg>",
                           W, H));
    R.RenderToRect(0, 0, 100, 100);
    EXPECT_EQ(Canvas.Tiles, Row.Tiles);
    EXPECT_EQ(Canvas.TiledFills, Row.TiledFills);
    EXPECT_EQ(Canvas.Clips, Row.Clips) << "the shape, then one clip per tile";
  }
  // A pattern filled with itself nests three levels, then stops; its content spends the budget.
  TTileCountingCanvas Canvas;
  TBriselSvgCanvasRenderer R(&Canvas);
  float W = 0, H = 0;
  ASSERT_TRUE(R.ParseSVG("<svg><pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse'>"
                         "<rect width='100' height='100' fill='url(#p)'/></pattern>"
                         "<rect width='100' height='100' fill='url(#p)'/></svg>",
                         W, H));
  R.RenderToRect(0, 0, 100, 100);
  // One offscreen tile is begun per nesting level, so three renders mean that the fourth level was
  // refused.
  EXPECT_EQ(Canvas.Tiles, 3);
  // Pattern content must draw on the same element budget as the document, or nested patterns could
  // multiply the work without limit.
  EXPECT_LT(R.ElementBudget, SvgElementBudget);
}

// Malformed percent escapes stay as literal text instead of failing the decode, and '+' is not
// turned into a space. An empty payload counts as a failure, with or without base64. The scheme is
// matched in lower case, so "DATA:" is refused.
TEST(SvgDataUri, Decoding) {
  struct Row {
    std::string_view Uri;
    bool Ok;
    std::string_view Bytes;
  } Rows[] = {
      {"data:image/svg+xml,%3Csvg%2F%3E", true, "<svg/>"},
      {"data:,a+b", true, "a+b"},
      {"data:,50%", true, "50%"},
      {"data:,%zz", true, "%zz"},
      {"data:image/png;base64,", false, ""},
      {"data:,", false, ""},
      {"data:;base64,QUJD", true, "ABC"},
      {"data:;base64,QU JD", true, "ABC"},
      {"x;base64,QUJD", true, "ABC"},
      {"DATA:,abc", false, ""},
      {"nodata", false, ""},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Uri);
    // Created anew for each row, so a null check after a failure shows that this very call
    // produced no stream.
    std::unique_ptr<TMemoryStream> S;
    ASSERT_EQ(DecodeDataURI(R.Uri, S), R.Ok);
    if (!R.Ok) {
      EXPECT_EQ(S, nullptr);
      continue;
    }
    // The length comes from the stream, because the decoded bytes need not end in a zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(S->Memory()), static_cast<size_t>(S->Size())), R.Bytes);
  }
}

// The sniffer skips a byte order mark, the XML declaration, comments and a DOCTYPE, then looks at
// the first element. Hence an svg inside html does not count, and a '>' inside a quoted entity
// value must not end the DOCTYPE. The tag is compared as a prefix without regard to case, which is
// why "<svgfoo>" passes.
TEST(SvgDataUri, Sniffing) {
  struct Row {
    std::string_view Text;
    bool Svg;
  } Rows[] = {
      {"\xEF\xBB\xBF<svg>", true},
      {"<?xml version='1.0'?>\n<!-- c -->\n<svg>", true},
      {"<!DOCTYPE svg [<!ENTITY a \"x>y\"> <!ELEMENT b (c)>]><svg>", true},
      {"<SVG>", true},
      {"<svgfoo>", true},
      {"<html><svg></svg></html>", false},
      {"svg", false},
      {"<sv", false},
      {"<!-- never closed <svg>", false},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Text);
    EXPECT_EQ(BriselIsLikelySvg(R.Text), R.Svg);
  }
  // The comment pushes the root tag to offset 4 + 4500 + 3 = 4507. The text check reads on until
  // it finds the tag, while the data check gives up before that offset.
  const std::string Long = "<!--" + std::string(4500, 'x') + "--><svg>";
  EXPECT_TRUE(BriselIsLikelySvg(Long));
  EXPECT_FALSE(BriselDataLooksLikeSvg(Long.data(), static_cast<int32_t>(Long.size())));
}

}  // namespace

namespace {

// Image files are read only inside the base folder the host gives, and an SVG that shows
// itself ends.
TEST(SvgImages, FilesOnlyInsideTheBaseFolder) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folders.
  const fs::path Dir = fs::temp_directory_path() / ("hw-svg-images-" + std::to_string(getpid()));
  fs::create_directories(Dir / "sub");
  const std::string Self = "<svg width='4' height='4'><image href='self.svg' width='4' height='4'/></svg>";
  // The temporary stream closes at the end of the statement, so the file is complete before
  // anything reads it.
  std::ofstream(Dir / "self.svg") << Self;
  std::ofstream(Dir / "sub" / "x.svg") << "<svg width='4' height='4'/>";
  // A real canvas is needed because the counting canvas above returns 0 for images, which would
  // make an accepted file look the same as a refused one.
  TBriselCGCanvas Canvas;
  // Gives the canvas a surface to draw on, which the final RenderToRect needs.
  Canvas.BeginOffscreen(8, 8, TBriselWebColor::Transparent());
  TBriselSvgCanvasRenderer R(&Canvas);
  float W = 0, H = 0;
  ASSERT_TRUE(R.ParseSVG(Self, W, H));
  EXPECT_EQ(R.LoadImageFromHref("self.svg"), 0u) << "no base folder: no files";
  EXPECT_EQ(R.LoadImageFromHref((Dir / "self.svg").string()), 0u);
  // The base is the subfolder, so self.svg is a real, loadable file one level above it and its
  // refusal comes down to its location.
  R.BaseFolder = (Dir / "sub").string();
  EXPECT_NE(R.LoadImageFromHref("x.svg"), 0u);
  EXPECT_EQ(R.LoadImageFromHref("../self.svg"), 0u) << "outside the folder";
  EXPECT_EQ(R.LoadImageFromHref("file:x.svg"), 0u);
  // A link that leads out of the folder, a folder and a file above the size cap are refused too.
  fs::create_symlink(Dir / "self.svg", Dir / "sub" / "link.svg");
  // The link's own path lies inside the folder, so the check must use the resolved target.
  EXPECT_EQ(R.LoadImageFromHref("link.svg"), 0u) << "a link pointing outside";
  // The folder carries an .svg name so that its extension cannot be the reason for the refusal.
  fs::create_directories(Dir / "sub" / "dir.svg");
  EXPECT_EQ(R.LoadImageFromHref("dir.svg"), 0u) << "not a regular file";
  {
    std::ofstream Big(Dir / "sub" / "big.svg");
    Big << "<svg width='4' height='4'/>";
  }
  // Growing the file fills it with zero bytes after the markup, so the content at the front stays
  // the same and the size is the one thing that changes.
  fs::resize_file(Dir / "sub" / "big.svg", TBriselSvgCanvasRenderer::MaxImageFileSize + 1);
  EXPECT_EQ(R.LoadImageFromHref("big.svg"), 0u) << "above the size cap";
  fs::resize_file(Dir / "sub" / "big.svg", TBriselSvgCanvasRenderer::MaxImageFileSize);
  // The cap is inclusive. The same name was refused a moment ago, so this also shows that a
  // refusal is not remembered.
  EXPECT_NE(R.LoadImageFromHref("big.svg"), 0u) << "at the size cap";
  // Widening the base to the parent folder makes self.svg readable, without which the recursion
  // below would not start. There is no check on the result: returning at all is the pass
  // condition.
  R.BaseFolder = Dir.string();
  R.RenderToRect(0, 0, 8, 8);  // draws itself through its own image: must end
  fs::remove_all(Dir);
}

}  // namespace
