// Hit testing in the reverse of the painting order: z-index, floats over blocks and under
// inline content, overflow clips, scroll offsets, transforms, sticky displacement, filters, and
// the text under or nearest to a point.
#include <gtest/gtest.h>

#include "brisel/source/htmlview/Brisel.ScrollView.h"
#include "tests/brisel/PaintFixtures.h"

namespace {

// Builds small box trees, lays them out and asks which element or text lies at a point, so that
// the answer matches what painting shows there. Boxes are sized by probes with a known height and
// width, and some tests overwrite positions after layout to get exact overlaps. Style changes made
// after layout affect the next query without a new pass, except for sticky boxes, whose
// displacement is recorded by painting. Hit passes the same point as document and view
// coordinates, which holds only while the document is not scrolled.
class THitTest : public TPaintTest {
 protected:
  TBriselElement* Hit(float X, float Y, const TBriselRenderItem::THitFilter& Filter = nullptr) {
    return Root->GetElementByPoint(Filter, X, Y, X, Y);
  }
};

TEST_F(THitTest, HigherZIndexWinsAndNegativeZIndexIsUnderTheFlow) {
  TBriselHtmlTag* R = Box(nullptr);
  TPaintProbe* Block = Probe(R, "block", 50, 100);
  TPaintProbe* Two = Probe(R, "two", 50, 100);
  Position(Two, cpAbsolute, 2);
  Two->CssW().Offsets.Top = Px(0);
  Two->CssW().Offsets.Left = Px(20);
  TPaintProbe* One = Probe(R, "one", 50, 100);
  Position(One, cpAbsolute, 1);
  One->CssW().Offsets.Top = Px(40);
  One->CssW().Offsets.Left = Px(0);
  TPaintProbe* Under = Probe(R, "under", 100, 300);
  Position(Under, cpAbsolute, -1);
  Under->CssW().Offsets.Top = Px(0);
  Under->CssW().Offsets.Left = Px(0);
  // After layout, "two" covers x 20 to 120 and y 0 to 50, "one" covers x 0 to 100 and y 40 to 90,
  // and "under" covers 300 by 100 from the origin. The point (50, 45) is thus in all three, and
  // (10, 95) only in "under".
  Layout(R);

  const struct {
    float X, Y;
    TBriselElement* Expected;
    const char* Why;
  } Rows[] = {{50, 45, Two, "in both: z-index 2 over 1"},
              {10, 60, One, "only z-index 1"},
              {110, 10, Two, "only z-index 2"},
              {10, 10, Block, "the in-flow block is over the negative z-index box"},
              {10, 95, Under, "below the others: the negative z-index box"},
              {250, 10, Under, "right of the block"},
              {350, 10, R, "nothing but the root"}};
  for (const auto& Row : Rows) EXPECT_EQ(Hit(Row.X, Row.Y), Row.Expected) << Row.Why;

  Position(One, cpAbsolute, -2);
  // The z-indexes change without another layout, so the stacking order is taken from the styles at
  // the time of the query.
  Position(Two, cpAbsolute, -3);
  EXPECT_EQ(Hit(50, 45), Block) << "the in-flow block covers negative z-indexes";
  EXPECT_EQ(Hit(10, 60), Under) << "-1 is over -2";
  // A rejected box does not end the search: with "under" filtered out, the next box below it is
  // found, the one at -2.
  EXPECT_EQ(Hit(10, 60, [&](const TBriselRenderItem* Box) { return Box->Element != Under; }), One);
}

TEST_F(THitTest, InlineContentOverFloatsOverBlocks) {
  TBriselHtmlTag* R = Box(nullptr);
  TPaintProbe* Float = Probe(R, "float", 30, 50);
  Float->CssW().Float = 1;
  TPaintProbe* Block = Probe(R, "block", 50, 200);
  TPaintProbe* Word = Make<TPaintProbe>(Block, cdInlineBlock, "word");
  Layout(R);
  // Inline layout places the word over the float's corner.
  ItemOf(Word)->Pos = TBriselPosition::Create(5, 5, 20, 10);

  EXPECT_EQ(Hit(10, 10), Word) << "inline content is painted over the float";
  EXPECT_EQ(Hit(40, 20), Float) << "the float is painted over the block's background";
  EXPECT_EQ(Hit(100, 20), Block);
  // With the word rejected, the search goes on to the next layer down, which is the float and not
  // the block that contains the word.
  EXPECT_EQ(Hit(10, 10, [&](const TBriselRenderItem* Box) { return Box->Element != Word; }), Float);
  EXPECT_EQ(Hit(10, 10, [](const TBriselRenderItem*) { return false; }), nullptr) << "a filter that rejects all";
}

TEST_F(THitTest, OverflowClipHidesTheOverflowingChild) {
  TBriselHtmlTag* R = Box(nullptr);
  // The clipper is only 60 px high with its padding. The set height makes the root reach y = 100,
  // so a clipped point there still has an ancestor to find.
  R->CssW().Height = Px(400);
  TPaintProbe* Clipper = Probe(R, "clipper", 50, 100);
  SetPadding(Clipper, 5);
  TPaintProbe* Tall = Probe(Clipper, "tall", 200, 300);
  Layout(R);

  const struct {
    uint8_t Overflow, OverflowX;
    float X, Y;
    TBriselElement* Expected;
    const char* Why;
  } Rows[] = {{0, 0, 20, 100, Tall, "visible: the child is found below the box"},
              {1, 1, 20, 100, R, "hidden: below the box finds the box's ancestor"},
              {1, 1, 20, 30, Tall, "hidden: inside the padding box"},
              {0, 1, 20, 100, Tall, "overflow-x only: far below still hits"},
              {0, 1, 200, 30, R, "overflow-x only: right of the box is clipped"}};
  for (const auto& Row : Rows) {
    // Only the clipping changes between rows; the geometry comes from the single layout above.
    Clipper->CssW().Overflow = Row.Overflow;
    Clipper->CssW().OverflowX = Row.OverflowX;
    EXPECT_EQ(Hit(Row.X, Row.Y), Row.Expected) << Row.Why;
  }
  // These checks use the overflow values left by the last table row, which clips horizontally
  // only. Another row at the end of the table would change their outcome.
  EXPECT_TRUE(ItemOf(Clipper)->IsPointClipped(200, 30));
  // The padding box is 5 + 100 + 5 = 110 px wide and covers x from 0 up to but not including 110.
  EXPECT_FALSE(ItemOf(Clipper)->IsPointClipped(109, 30)) << "the padding box's right edge is outside, 109 is in";
  EXPECT_TRUE(ItemOf(Clipper)->IsPointClipped(110, 30));
}

TEST_F(THitTest, ScrolledBoxHitsWhatIsPaintedThere) {
  TBriselHtmlTag* R = Box(nullptr);
  TPaintProbe* Scroller = Probe(R, "scroller", 100, 200);
  Scroller->CssW().Overflow = 3;
  Scroller->CssW().OverflowX = 3;
  TPaintProbe* First = Probe(Scroller, "first", 100);
  TPaintProbe* Second = Probe(Scroller, "second", 300);
  TTestTextRun* Text = Tree.Text(Second, "word");
  Layout(R);
  TBriselSize Size;
  Root->CalcDocumentSize(Size, 0, 0);
  ASSERT_TRUE(ItemOf(Scroller)->ScrollView);
  EXPECT_EQ(Hit(20, 10), First);
  ItemOf(Scroller)->ScrollView->VScroll(100);
  EXPECT_EQ(Hit(20, 10), Second) << "10 px below the top shows the content at 110 px";

  // The run lies 5 to 25 px below the top of "second", which starts at 100 in the content.
  // Scrolled by 100, it shows at y 5 to 25, so 10 hits it and 30 misses.
  ItemOf(Text)->Pos = TBriselPosition::Create(0, 5, 40, 20);
  EXPECT_EQ(Root->GetTextByPoint(20, 10), Text);
  EXPECT_EQ(Root->GetTextByPoint(20, 30), nullptr);
}

TEST_F(THitTest, TransformedBoxesAreHitWhereTheyArePainted) {
  TBriselHtmlTag* R = Box(nullptr);
  Probe(R, "spacer", 100);
  TPaintProbe* Turned = Probe(R, "turned", 20, 100);
  // A quarter turn about the centre (50, 110): the box covers x 40..60, y 60..160.
  Turned->CssW().TransformOps = {PaintTransformOp(BriselTransformRotate, 90)};
  Turned->CssW().TransformOriginX = Pct(50);
  Turned->CssW().TransformOriginY = Pct(50);
  TPaintProbe* Flat = Probe(R, "flat", 20, 100);
  // A scale of zero cannot be inverted, so no point can be mapped back into the box.
  Flat->CssW().TransformOps = {PaintTransformOp(BriselTransformScale, 0, 0)};
  Layout(R);

  EXPECT_EQ(Hit(50, 150), Turned) << "inside the turned box, outside its layout rectangle";
  EXPECT_EQ(Hit(90, 110), R) << "inside the layout rectangle, outside the turned box";
  // This point is also inside the layout rectangle of "flat", which starts at y = 120 and comes
  // later in the document. It would win here if its transform were ignored.
  EXPECT_EQ(Hit(50, 125), Turned);
  EXPECT_NE(Hit(10, 125), Flat) << "scale(0) is never hit";
}

TEST_F(THitTest, StickyBoxIsHitAtItsPaintedPlace) {
  TBriselHtmlTag* R = Box(nullptr);
  TPaintProbe* Section = Probe(R, "section", 300);
  TPaintProbe* Header = Probe(Section, "header", 20);
  Position(Header, cpSticky);
  Header->CssW().Offsets.Top = Px(40);
  Layout(R);
  PaintAll();  // painting records the displacement: 40 px down
  ASSERT_FLOAT_EQ(ItemOf(Header)->StickyShift.Y, 40);
  // The header is laid out at y 0 to 20 and painted at 40 to 60, so 50 is inside only after the
  // shift.
  EXPECT_EQ(Hit(10, 50), Header);
  EXPECT_EQ(Hit(10, 5), Section) << "the header's layout place shows the section";
}

TEST_F(THitTest, FixedBoxesAreTestedInViewCoordinates) {
  TBriselHtmlTag* R = Box(nullptr);
  Probe(R, "page", 2000);
  TPaintProbe* Bar = Probe(R, "bar", 30, 100);
  Position(Bar, cpFixed);
  Bar->CssW().Offsets.Top = Px(0);
  Bar->CssW().Offsets.Left = Px(0);
  Layout(R);
  // The document scrolled by 500: the point (10, 510) of the document is (10, 10) in the view.
  EXPECT_EQ(Root->GetElementByPoint(nullptr, 10, 510, 10, 10), Bar);
  // The document point alone would match the bar. The view point is at y = 500, far below its 30
  // px, and that decides for a fixed box.
  EXPECT_NE(Root->GetElementByPoint(nullptr, 10, 10, 10, 500), Bar);
}

TEST_F(THitTest, InlineBoxesAreHitOnTheirLineFragmentsOnly) {
  TBriselHtmlTag* Span = Make<TBriselHtmlTag>(nullptr, cdInline);
  TPaintFragmentedItem Item(Span);
  Item.AddInlineBox(TBriselPosition::Create(100, 0, 50, 20));
  Item.AddInlineBox(TBriselPosition::Create(0, 20, 30, 20));
  EXPECT_TRUE(Item.IsPointInside(120, 10));
  EXPECT_TRUE(Item.IsPointInside(10, 30));
  // The point lies inside the rectangle around both fragments, so a test against the overall
  // bounds would wrongly accept it.
  EXPECT_FALSE(Item.IsPointInside(60, 10)) << "between the fragments";
  EXPECT_FALSE(Item.IsPointInside(150, 10)) << "right edges are outside";
  Span->CssW().Visibility = 1;
  EXPECT_FALSE(Item.IsPointInside(120, 10)) << "an invisible box is never hit";
}

TEST_F(THitTest, NearestTextPrefersTheSameLine) {
  TBriselHtmlTag* R = Box(nullptr);
  TPaintProbe* P = Probe(R, "p", 100, 500);
  TTestTextRun* Above = Tree.Text(P, "above");
  TTestTextRun* Far = Tree.Text(P, "far");
  TTestTextRun* Hidden = Tree.Text(P, "hidden");
  Layout(R);
  ItemOf(Above)->Pos = TBriselPosition::Create(0, 0, 40, 20);
  ItemOf(Far)->Pos = TBriselPosition::Create(340, 20, 40, 20);
  ItemOf(Hidden)->Pos = TBriselPosition::Create(45, 20, 10, 20);
  // The skipped run is the closest on the line of y = 30, only 25 px from x = 20. The search has
  // to pass it over to arrive at "far".
  ItemOf(Hidden)->Skip = true;

  EXPECT_EQ(Root->GetTextByPoint(20, 30), nullptr) << "no text under the point";
  EXPECT_EQ(Root->GetNearestTextByPoint(20, 30), Far) << "300 px along the line beats a line above";
  EXPECT_EQ(Root->GetNearestTextByPoint(20, 10), Above) << "inside";
  // A tie keeps the first in document order.
  ItemOf(Far)->Pos = TBriselPosition::Create(60, 0, 40, 20);
  // The point is 10 px from both runs: "above" ends at x = 40 and "far" now starts at 60.
  EXPECT_EQ(Root->GetNearestTextByPoint(50, 10), Above);
  // The visibility is set on the parent and not on the runs, so it has to reach them through the
  // style.
  P->CssW().Visibility = 1;
  EXPECT_EQ(Root->GetNearestTextByPoint(50, 10), nullptr) << "text that does not paint is never chosen";
}

}  // namespace
