// Inline svg elements: the SVG text written back from the HTML tree, the one parse, the drawing
// in the CSS colour (pixel probes on an off-screen native container) and the animation cursor.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.AnimatedImage.h"
#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.ElSvg.h"
#include "brisel/source/htmlview/Brisel.NativeContainer.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"
#include "support/PinFonts.h"
#include "support/Pixels.h"
#include "tests/brisel/OffscreenContainer.h"
#include "tests/brisel/RecordingContainer.h"

namespace {

using HwTestSupport::TRgba;

// The zero body margin makes page coordinates start at the canvas corner, which the fixed pixel
// probes count on. The document works with the given container, so each test declares the
// container first and the document is destroyed before it.
std::unique_ptr<TBriselDocument> Build(const std::string& Body, TBriselContainer* Container) {
  return TBriselDocument::CreateFromString("<!DOCTYPE html><html><body style='margin:0'>" + Body + "</body></html>",
                                           Container, "", "");
}

// The document owns the returned element, so the pointer is good only while Doc lives. A miss
// records a failure and gives null, which most callers pass on or dereference unchecked.
TBriselElSvg* FirstSvg(TBriselDocument& Doc) {
  for (const auto& E : Doc.Elements())
    if (auto* Svg = dynamic_cast<TBriselElSvg*>(E.get())) return Svg;
  ADD_FAILURE() << "no svg element";
  return nullptr;
}

// An off-screen native container on white.
struct TWhiteOffscreen : TOffscreen {
  // Probes must stay inside 100 by 60 pixels. The white ground makes an undrawn pixel equal to
  // WantWhite.
  TWhiteOffscreen() : TOffscreen(100, 60, TBriselWebColor::White()) {}
};

constexpr TRgba WantWhite{255, 255, 255, 255};
constexpr TRgba WantRed{255, 0, 0, 255};
// CSS green is half-bright, the same colour as the #008000 used in the markup below.
constexpr TRgba WantGreen{0, 128, 0, 255};
constexpr TRgba WantBlue{0, 0, 255, 255};

}  // namespace

TEST(ElSvgTest, XmlEscapeWritesOnlyTheFourSpecialCharacters) {
  // The apostrophe may stay because attribute values are written in double quotes, and the two
  // bytes of the accented letter pass through untouched.
  EXPECT_EQ(XmlEscape("a&b<c>d\"e'f \xC3\xA9"), "a&amp;b&lt;c&gt;d&quot;e'f \xC3\xA9");
  EXPECT_EQ(XmlEscape(""), "");
}

// The subtree written back as SVG: attributes in the map's order, presentation properties a rule
// declared, text escaped; comments vanish.
TEST(ElSvgTest, SerializesTheSubtree) {
  struct TRow {
    std::string Markup;
    std::string Svg;
    const char* Why;
  };
  // The first row is written with r before fill and comes back with fill first, so the order is
  // that of the names, not of the markup. A fill taken from a rule follows the element's own
  // attributes. Where both exist only one is written, since XML forbids an attribute name twice in
  // a tag.
  const TRow Rows[] = {
      {"<svg><circle r=2 fill=blue /></svg>", "<svg><circle fill=\"blue\" r=\"2\"/></svg>",
       "an own fill attribute stays"},
      {"<style>circle{fill:red;stroke-dasharray:2}</style><svg><circle r=2 /></svg>",
       "<svg><circle r=\"2\" fill=\"red\"/></svg>", "a declared fill is added, stroke-dasharray is not"},
      {"<style>circle{fill:red}</style><svg><circle fill=blue /></svg>", "<svg><circle fill=\"blue\"/></svg>",
       "the attribute wins over the rule"},
      {"<div style='--c:green'><svg><rect fill='var(--c)' /></svg></div>", "<svg><rect fill=\"green\"/></svg>",
       "var() resolved against the ancestors"},
      {"<svg><text>a&lt;b 'c'</text></svg>", "<svg><text>a&lt;b 'c'</text></svg>", "text escaped"},
      {"<svg><!-- note --><g></g></svg>", "<svg><g/></svg>", "comments are dropped"},
      {"<svg><title>T</title></svg>", "<svg><title>T</title></svg>", "a title is an ordinary element"},
      {"<svg data-x='\"q\"'></svg>", "<svg data-x=\"&quot;q&quot;\"/>", "quotes in values"},
  };
  TFixedMetricsContainer Container;
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    auto Doc = Build(Row.Markup, &Container);
    std::string Text;
    TBriselElSvg::SerializeElement(FirstSvg(*Doc), Text);
    EXPECT_EQ(Text, Row.Svg);
  }
}

TEST(ElSvgTest, DeclaresTheNamespaceOnlyWhereNoneIsNamed) {
  struct TRow {
    std::string Markup;
    std::string Svg;
  };
  // A missing namespace is put in front of the other attributes; one that the markup names is kept
  // once, at its sorted place behind width. A tag with no attributes at all comes back bare.
  const TRow Rows[] = {
      {"<svg width=10></svg>", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\"/>"},
      {"<svg xmlns='http://www.w3.org/2000/svg' width=10></svg>",
       "<svg width=\"10\" xmlns=\"http://www.w3.org/2000/svg\"/>"},
      {"<svg></svg>", "<svg/>"},
  };
  TFixedMetricsContainer Container;
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Markup);
    auto Doc = Build(Row.Markup, &Container);
    EXPECT_EQ(TBriselElSvg::SvgText(FirstSvg(*Doc)), Row.Svg);
  }
}

TEST(ElSvgTest, MeasuresTheDrawingsIntrinsicSize) {
  TWhiteOffscreen F;
  auto Doc = Build("<svg width=30 height=20><rect width=30 height=20 /></svg>", F.C.get());
  Doc->Render(100);
  TBriselElSvg* Svg = FirstSvg(*Doc);
  // The renderer is there because layout had to measure the drawing, which builds it.
  ASSERT_NE(Svg->Renderer(), nullptr);
  const TBriselRenderItem* Item = Svg->GetRenderItem();
  ASSERT_NE(Item, nullptr);
  EXPECT_FLOAT_EQ(Item->Pos.Width, 30);
  EXPECT_FLOAT_EQ(Item->Pos.Height, 20);
  EXPECT_TRUE(Svg->IsReplaced());
}

// currentColor in the drawing is the element's CSS colour, read at every paint.
TEST(ElSvgTest, DrawsWithTheCssColour) {
  TWhiteOffscreen F;
  // The second drawing maps a 10 unit viewBox to 20 pixels, a scale of 2. Its rect from x 5 to 10
  // therefore covers pixels 10 to 20, so the probe at 15 must be blue and the one at 5 white.
  auto Doc = Build(
      "<div style='color:#008000'><svg width=20 height=20><rect width=20 height=20 fill=currentColor /></svg></div>"
      "<div style='color:blue'><svg width=20 height=20 viewBox='0 0 10 10'><rect x=5 width=5 height=10 "
      "fill=currentColor /></svg></div>",
      F.C.get());
  Doc->Render(100);
  Doc->Draw(0, 0, 0, nullptr);
  EXPECT_TRUE(F.Is(10, 10, WantGreen));
  EXPECT_TRUE(F.Is(25, 10, WantWhite));
  // The second drawing fills only its right half.
  const TBriselRenderItem* Second = nullptr;
  // There is no break, so the last svg with a render item wins. Its position is then read from
  // layout instead of assumed, because the height of the first line is not fixed by the svg alone.
  for (const auto& E : Doc->Elements())
    if (dynamic_cast<TBriselElSvg*>(E.get()) && E->GetRenderItem()) Second = E->GetRenderItem();
  ASSERT_NE(Second, nullptr);
  const TBriselPosition P = Second->AbsolutePos();
  EXPECT_TRUE(F.Is(static_cast<int32_t>(P.X) + 15, static_cast<int32_t>(P.Y) + 10, WantBlue));
  EXPECT_TRUE(F.Is(static_cast<int32_t>(P.X) + 5, static_cast<int32_t>(P.Y) + 10, WantWhite));
}

TEST(ElSvgTest, OutsideTheNativeContainerMeasuresNothing) {
  TFixedMetricsContainer Container;
  auto Doc = Build("<svg width=30 height=20><rect width=30 height=20 /></svg>", &Container);
  TBriselElSvg* Svg = FirstSvg(*Doc);
  // Starting from 1 by 1 shows that the zeros below were really written.
  TBriselSize Size{1, 1};
  Svg->GetContentSize(Size, 100);
  EXPECT_FLOAT_EQ(Size.Width, 0);
  EXPECT_FLOAT_EQ(Size.Height, 0);
  // The one parse counts as done even though it left no renderer, so the two getters must not be
  // taken for the same test.
  EXPECT_TRUE(Svg->Parsed());
  EXPECT_EQ(Svg->Renderer(), nullptr);
}

// The drawing is built once, at the first measurement: later changes to the subtree do not
// reach it, and a restyle does not parse again.
TEST(ElSvgTest, ParsesOnceInItsLife) {
  TWhiteOffscreen F;
  auto Doc = Build("<svg width=30 height=20><rect width=30 height=20 /></svg>", F.C.get());
  TBriselElSvg* Svg = FirstSvg(*Doc);
  EXPECT_FALSE(Svg->Parsed());  // the cascade alone does not parse
  Doc->Render(100);
  const TBriselSvgCanvasRenderer* First = Svg->Renderer();
  ASSERT_NE(First, nullptr);
  // The new width would show as 90 if the rebuild led to another parse; both the intrinsic and the
  // laid-out width must stay 30.
  Svg->SetAttr("width", "90");
  Doc->Rebuild();
  Doc->Render(100);
  // Comparing the pointers proves that the same renderer object survived, not merely an equal one.
  EXPECT_EQ(Svg->Renderer(), First);
  EXPECT_FLOAT_EQ(Svg->IntrinsicWidth(), 30);
  EXPECT_FLOAT_EQ(Svg->GetRenderItem()->Pos.Width, 30);
}

// An animated drawing takes one timed cursor at its first measurement and is painted at the
// cursor's time.
TEST(ElSvgTest, AnimatedDrawingFollowsItsCursor) {
  TWhiteOffscreen F;
  // The test owns the cursors and the element holds a plain pointer. Both this vector and Released
  // are declared before Doc, so they are still alive when the document releases its cursor, even
  // after a failed assertion.
  std::vector<std::unique_ptr<TBriselTimedAnimationCursor>> Cursors;
  int32_t Released = 0;
  F.C->OnAcquireTimedCursor = [&](TBriselNativeContainer*, void* Owner,
                                  std::unique_ptr<TBriselSvgAnimTimeline> Timeline) {
    Cursors.push_back(std::make_unique<TBriselTimedAnimationCursor>(Owner, 0, std::move(Timeline)));
    return Cursors.back().get();
  };
  // Releasing only counts; the cursor itself stays in the vector.
  F.C->OnReleaseAnimationCursor = [&](TBriselNativeContainer*, TBriselAnimationCursorBase*) { ++Released; };
  auto Doc = Build(
      "<svg width=20 height=20><rect width=20 height=20 fill=red>"
      "<set attributeName=fill to=blue begin=1s /></rect></svg>",
      F.C.get());
  Doc->Render(100);
  ASSERT_EQ(Cursors.size(), 1u);
  TBriselElSvg* Svg = FirstSvg(*Doc);
  EXPECT_EQ(Svg->AnimationCursor(), Cursors[0].get());
  EXPECT_EQ(Cursors[0]->Owner, Svg);

  Doc->Draw(0, 0, 0, nullptr);
  EXPECT_TRUE(F.Is(10, 10, WantRed));
  // At 1500 ms the set element, which begins at 1 s, has changed the fill to blue. No layout runs
  // between the two draws, so the time is read while painting.
  Cursors[0]->CurrentMs = 1500;
  Doc->Draw(0, 0, 0, nullptr);
  EXPECT_TRUE(F.Is(10, 10, WantBlue));
  Doc->Render(100);
  // A second layout must reuse the cursor instead of asking for another.
  EXPECT_EQ(Cursors.size(), 1u);

  // Destroying the document has to hand back its cursor exactly once.
  Doc.reset();
  EXPECT_EQ(Released, 1);
}
