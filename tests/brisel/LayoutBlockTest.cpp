// Block formatting: normalisation of block boxes (anonymous blocks, inline splitting, list
// numbering), vertical stacking with margin collapsing and clearance, float placement, heights,
// and vertical alignment of cell content.
#include <gtest/gtest.h>

#include "brisel/source/htmlview/Brisel.RenderInline.h"
#include "brisel/source/htmlview/Brisel.ScrollView.h"
#include "tests/brisel/LayoutFixtures.h"

namespace {

// Four nodes go in and four boxes come out, but two of the boxes are new wrappers. A block
// container with a block-level child holds block-level boxes alone, so the text and the
// cdInlineText box get an anonymous block each.
TEST_F(TLayoutTest, BlockBoxesBecomeContextBoxesAndInlineRunsAreWrapped) {
  TBriselHtmlTag* R = Box(nullptr);
  Tree.Text(R, "lead");
  TBriselHtmlTag* Div = Box(R);
  TBriselHtmlTag* Space = Box(R, cdInlineText);
  Box(R);
  Layout(R);
  // The body: [anonymous block [text], div, other div]; the white-space run between the
  // divs is not white space here (a test element), so it is wrapped too.
  ASSERT_EQ(Root->Children.size(), 4u);
  // typeid on a reference to a polymorphic object gives its real class. The match is exact, so a
  // class derived from TBriselRenderBlockContext would fail here too.
  const TBriselRenderItem& RootRef = *Root;
  EXPECT_EQ(typeid(RootRef), typeid(TBriselRenderBlockContext));
  EXPECT_TRUE(Root->Children[0]->Element->Anonymous() || Root->Children[0]->Element->GetTag() == -1);
  EXPECT_EQ(Root->Children[0]->Element->Parent(), R);
  ASSERT_EQ(Root->Children[0]->Children.size(), 1u);
  EXPECT_EQ(Root->Children[0]->Children[0]->Parent, Root->Children[0].get());
  EXPECT_EQ(Root->Children[1]->Element, Div);
  EXPECT_EQ(Root->Children[2]->Children[0]->Element, Space);
  // Regrouping must leave the links right in both directions: from the element to the final root
  // box, and from the direct children, wrappers included, back to that root.
  EXPECT_EQ(R->GetRenderItem(), Root);
  for (const auto& Child : Root->Children) EXPECT_EQ(Child->Parent, Root);
}

// A space run that is white space: dropped between blocks.
class TSpaceRun : public TBriselElement {
 public:
  explicit TSpaceRun(TBriselDocument* Doc) : TBriselElement(Doc) { CssW().Display = cdInlineText; }
  // This answer decides the outcome: the plain cdInlineText box in the same place in the test
  // above is wrapped and kept.
  bool IsWhiteSpace() const override { return true; }
};

TEST_F(TLayoutTest, WhiteSpaceBetweenBlocksDisappears) {
  TBriselHtmlTag* R = Box(nullptr);
  Box(R);
  // Ownership of the run moves to the document here; the tree is linked with what RegisterElement
  // returns.
  R->AppendChild(Tree.Doc.RegisterElement(std::make_unique<TSpaceRun>(&Tree.Doc)));
  Box(R);
  Layout(R);
  // Two boxes, not three: the run is dropped before wrapping, so it leaves no empty anonymous
  // block between its neighbours.
  EXPECT_EQ(Root->Children.size(), 2u);
}

// Div sits two inlines deep, so both Span and Bold have to be cut at it. Both get one box before
// Div and another after it, and the content keeps its document order a, x, b, y, c.
TEST_F(TLayoutTest, InlinesAreSplitAroundBlocks) {
  // <div><span>a<b>x<div>b</div>y</b>c</span></div>
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* Span = Box(R, cdInline);
  TTestTextRun* A = Tree.Text(Span, "a");
  TBriselHtmlTag* Bold = Box(Span, cdInline);
  TTestTextRun* X = Tree.Text(Bold, "x");
  TBriselHtmlTag* Div = Box(Bold);
  TTestTextRun* Y = Tree.Text(Bold, "y");
  TTestTextRun* C = Tree.Text(Span, "c");
  Layout(R);
  ASSERT_EQ(Root->Children.size(), 3u);
  // Before: an anonymous block holding a span clone with a and a bold clone with x.
  const TBriselRenderItem* Before = Root->Children[0]->Children[0].get();
  // The halves of a split inline point to the same element, so an inline element can have several
  // boxes and Element alone does not tell them apart.
  EXPECT_EQ(Before->Element, Span);
  EXPECT_EQ(typeid(*Before), typeid(TBriselRenderInline));
  ASSERT_EQ(Before->Children.size(), 2u);
  EXPECT_EQ(Before->Children[0]->Element, A);
  EXPECT_EQ(Before->Children[1]->Element, Bold);
  EXPECT_EQ(Before->Children[1]->Children[0]->Element, X);
  // Div leaves both inlines and becomes a direct child of the root, with no anonymous block around
  // it because it is a block already.
  EXPECT_EQ(Root->Children[1]->Element, Div);
  // After: the rest of the bold element comes before the span's own c.
  const TBriselRenderItem* After = Root->Children[2]->Children[0].get();
  ASSERT_EQ(After->Children.size(), 2u);
  EXPECT_EQ(After->Children[0]->Element, Bold);
  EXPECT_EQ(After->Children[0]->Children[0]->Element, Y);
  EXPECT_EQ(After->Children[1]->Element, C);
  // Content after the cut has to be linked to the second clone. A Parent still set to the first
  // one would place c in the line before Div.
  EXPECT_EQ(After->Children[1]->Parent, After);
}

// Numbers are handed out during layout and stored on the items as the list_index attribute. The
// counter moves on for every list item, numbered or not, so with start 5 the four items use the
// slots 5, 6, 7 and 8.
TEST_F(TLayoutTest, ListItemsAreNumberedFromStart) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* List = Box(R);
  List->SetAttr("start", "5");
  TBriselHtmlTag* Items[4];
  for (auto*& Item : Items) {
    Item = Box(List, cdListItem);
    Item->CssW().ListStyleType = 6;  // decimal
  }
  Items[1]->CssW().ListStyleType = 2;  // disc: takes a slot without a number
  Box(List);                           // not a list item: neither numbered nor counted
  Layout(R);
  EXPECT_EQ(Items[0]->GetAttr("list_index", "-"), "5");
  // The second argument of GetAttr comes back when the attribute is missing, so "-" means that
  // slot 6 was used up without a number being written.
  EXPECT_EQ(Items[1]->GetAttr("list_index", "-"), "-");
  EXPECT_EQ(Items[2]->GetAttr("list_index", "-"), "7");
  EXPECT_EQ(Items[3]->GetAttr("list_index", "-"), "8");

  // A start value that is not a number falls back to 1. The second layout also has to overwrite
  // the 5 left by the first.
  List->SetAttr("start", "x");
  Layout(R);
  EXPECT_EQ(Items[0]->GetAttr("list_index", "-"), "1");
  // The first item takes the largest 32-bit signed value and the fourth is three slots on,
  // 2147483650. A 32-bit counter would overflow here, so the count needs a wider type.
  List->SetAttr("start", "2147483647");
  Layout(R);
  EXPECT_EQ(Items[3]->GetAttr("list_index", "-"), "2147483650");
}

// --- vertical stacking and margins ---

struct TSiblingCase {
  // Becomes part of the test name, so it has to be unique and made of letters, digits and
  // underscores.
  const char* Name;
  // Bottom margin of the upper box and top margin of the lower one, in pixels; either may be
  // negative.
  float FirstBottom, SecondTop;
  float Gap;  // between the first's border-box bottom and the second's top
};

class SiblingMarginTest : public TLayoutTest, public ::testing::WithParamInterface<TSiblingCase> {};

TEST_P(SiblingMarginTest, Gap) {
  const TSiblingCase& C = GetParam();
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* A = Sized(R, 50);
  TBriselHtmlTag* B = Sized(R, 50);
  SetMargins(A, Px(0), Px(0), Px(0), Px(C.FirstBottom));
  SetMargins(B, Px(0), Px(0), Px(C.SecondTop), Px(0));
  Layout(R);
  // Measured between border boxes, because margins lie outside them and the collapsed margin is
  // then exactly the distance left over.
  EXPECT_FLOAT_EQ(Border(B).Y - Border(A).Bottom(), C.Gap);
  // The two boxes are 50 px high each and the shared margin counts once: larger_top gives 100 + 30
  // = 130, where adding both margins would give 150.
  EXPECT_FLOAT_EQ(Root->Pos.Height, 100 + C.Gap);
}

// Two positive margins give the larger one, so 20 and 30 leave 30. With one negative margin the
// two are added, so -10 and 20 leave 10. Both orders are listed to show that the result does not
// depend on which box has which margin.
INSTANTIATE_TEST_SUITE_P(Cases, SiblingMarginTest,
                         ::testing::Values(TSiblingCase{"larger_top", 20, 30, 30},
                                           TSiblingCase{"larger_bottom", 30, 20, 30},
                                           TSiblingCase{"equal", 16, 16, 16},
                                           TSiblingCase{"negative_bottom", -10, 20, 10},
                                           TSiblingCase{"negative_top", 20, -10, 10}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// With Overflow 0 the child's 20 px move up to Parent, which then starts at 20 and is just 50
// high. With Overflow 1 Parent is the root of its own formatting context, so the margin stays
// inside and the height is 20 + 50 = 70.
TEST_F(TLayoutTest, FirstChildMarginEscapesUnlessTheParentClips) {
  for (uint8_t Overflow : {0, 1}) {
    TBriselHtmlTag* R = Box(nullptr);
    TBriselHtmlTag* Parent = Box(R);
    Parent->CssW().Overflow = Overflow;
    TBriselHtmlTag* Child = Sized(Parent, 50);
    SetMargins(Child, Px(0), Px(0), Px(20), Px(0));
    Layout(R);
    if (Overflow == 0) {
      EXPECT_BOX(Parent, 0, 20, 800, 50);
      EXPECT_BOX(Child, 0, 20, 800, 50);
      // The escaped margin is recorded on the box that now carries it, so Parent reports 20
      // although its style sets no top margin.
      EXPECT_FLOAT_EQ(Parent->GetRenderItem()->Margins.Top, 20);
    } else {
      EXPECT_BOX(Parent, 0, 0, 800, 70);
      EXPECT_BOX(Child, 0, 20, 800, 50);
    }
  }
}

TEST_F(TLayoutTest, NestedFirstMarginsCollapseIntoOne) {
  // Margins 10 (outer), 30 (middle), 20 (inner): one margin of 30 above all three.
  TBriselHtmlTag* R = Box(nullptr);
  // A sibling above makes the merged margin show as a gap: Inner lands at 10 + 30 = 40, where
  // three separate margins would put it at 70.
  TBriselHtmlTag* Top = Sized(R, 10);
  TBriselHtmlTag* Outer = Box(R);
  TBriselHtmlTag* Middle = Box(Outer);
  TBriselHtmlTag* Inner = Sized(Middle, 40);
  SetMargins(Outer, Px(0), Px(0), Px(10), Px(0));
  SetMargins(Middle, Px(0), Px(0), Px(30), Px(0));
  SetMargins(Inner, Px(0), Px(0), Px(20), Px(0));
  Layout(R);
  EXPECT_BOX(Top, 0, 0, 800, 10);
  EXPECT_BOX(Inner, 0, 40, 800, 40);
  // No margin is left between the nested boxes, so the outermost and innermost border boxes
  // coincide.
  EXPECT_BOX(Outer, 0, 40, 800, 40);
  EXPECT_FLOAT_EQ(Root->Pos.Height, 80);
}

TEST_F(TLayoutTest, LastChildMarginEscapesThroughTheBottom) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* Parent = Box(R);
  TBriselHtmlTag* Child = Sized(Parent, 50);
  TBriselHtmlTag* Next = Sized(R, 10);
  SetMargins(Child, Px(0), Px(0), Px(0), Px(25));
  Layout(R);
  EXPECT_BOX(Parent, 0, 0, 800, 50);
  // The margin is moved, not copied: Parent takes the 25 and Child drops to 0. If both kept it,
  // the space would be counted twice. Next therefore starts at 50 + 25 = 75.
  EXPECT_FLOAT_EQ(Parent->GetRenderItem()->Margins.Bottom, 25);
  EXPECT_FLOAT_EQ(Child->GetRenderItem()->Margins.Bottom, 0);
  EXPECT_BOX(Next, 0, 75, 800, 10);
  // With bottom padding the margin stays inside.
  SetPadding(Parent, 0);
  Parent->CssW().Paddings.Bottom = Px(1);
  Layout(R);
  // The first layout set the used margin of Child to 0, so this one has to take it from the style
  // again. Inside Parent it adds up to 50 + 25 + 1 = 76, and Next follows without a gap.
  EXPECT_BOX(Parent, 0, 0, 800, 76);
  EXPECT_BOX(Next, 0, 76, 800, 10);
}

TEST_F(TLayoutTest, EmptyBoxesLetMarginsCollapseThroughThem) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* P1 = Sized(R, 20);
  TBriselHtmlTag* Empty = Box(R);
  TBriselHtmlTag* P2 = Sized(R, 20);
  SetMargins(P1, Px(0), Px(0), Px(0), Px(16));
  SetMargins(Empty, Px(0), Px(0), Px(10), Px(40));
  SetMargins(P2, Px(0), Px(0), Px(16), Px(0));
  Layout(R);
  EXPECT_FLOAT_EQ(Border(P2).Y - Border(P1).Bottom(), 16);
}

TEST_F(TLayoutTest, EmptyLastChildLeavesTheParentItsHeight) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* Parent = Box(R);
  TBriselHtmlTag* Child = Sized(Parent, 10);
  TBriselHtmlTag* Empty = Box(Parent);
  SetMargins(Child, Px(0), Px(0), Px(0), Px(2));
  SetMargins(Empty, Px(0), Px(0), Px(0), Px(7));
  Layout(R);
  // The empty box takes no space; its larger margin leaves through the bottom with the child's.
  EXPECT_BOX(Parent, 0, 0, 800, 10);
  // The larger of 2 and 7 leaves the parent, not their sum of 9.
  EXPECT_FLOAT_EQ(Parent->GetRenderItem()->Margins.Bottom, 7);
}

TEST_F(TLayoutTest, FixedHeightsAndMinMaxHeights) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* Fixed = Sized(R, 30);
  // Min starts at 30 in spite of this child, because overflowing content does not push later
  // siblings down.
  Sized(Fixed, 100);  // overflows; the box keeps its height
  TBriselHtmlTag* Min = Box(R);
  Min->CssW().MinHeight = Px(60);
  Sized(Min, 10);
  TBriselHtmlTag* Max = Box(R);
  Max->CssW().MaxHeight = Px(15);
  Sized(Max, 40);
  TBriselHtmlTag* BorderBox = Sized(R, 30);
  // The 30 px now include the padding, which leaves 30 - 2 * 5 = 20 for content. With content-box
  // sizing the border box would be 40 high.
  BorderBox->CssW().BoxSizing = 1;
  SetPadding(BorderBox, 5);
  Layout(R);
  EXPECT_BOX(Fixed, 0, 0, 800, 30);
  // The tops follow from the used heights: 30, then 30 + 60 = 90, then 90 + 15 = 105. The minimum
  // lifts 10 to 60 and the maximum cuts 40 to 15.
  EXPECT_BOX(Min, 0, 30, 800, 60);
  EXPECT_BOX(Max, 0, 90, 800, 15);
  EXPECT_BOX(BorderBox, 0, 105, 800, 30);
}

TEST_F(TLayoutTest, PercentHeightsResolveOnlyAgainstDefiniteHeights) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* Definite = Sized(R, 200);
  TBriselHtmlTag* Half = Box(Definite);
  // Half of the 200 px that Definite sets itself, so 100 even though the box is empty.
  Half->CssW().Height = Pct(50);
  TBriselHtmlTag* AutoParent = Box(R);
  TBriselHtmlTag* Ignored = Box(AutoParent);
  // The parent's height depends on this very box, so the percentage has nothing to refer to. It
  // counts as auto and the content gives 12.
  Ignored->CssW().Height = Pct(50);
  Sized(Ignored, 12);
  Layout(R);
  EXPECT_BOX(Half, 0, 0, 800, 100);
  EXPECT_BOX(Ignored, 0, 200, 800, 12);
}

// --- floats ---
// A block whose children are all floats or inline is an inline formatting context, laid out by
// line layout; the float tests give each such block an empty block child as well.

TEST_F(TLayoutTest, LeftFloatsStackAndWrapBelow) {
  // Three floats of 100 px fill the 300 px exactly, which still counts as fitting. The fourth
  // finds no room and starts at their bottom, 50.
  TBriselHtmlTag* R = Sized(nullptr, 200, 300);
  TBriselHtmlTag* F[4];
  for (auto*& E : F) {
    E = Sized(R, 50, 100);
    E->CssW().Float = 1;
  }
  F[3]->CssW().Height = Px(30);
  // Without this empty block the children would all be floats and line layout would place them.
  Box(R);
  Layout(R);
  EXPECT_BOX(F[0], 0, 0, 100, 50);
  EXPECT_BOX(F[1], 100, 0, 100, 50);
  EXPECT_BOX(F[2], 200, 0, 100, 50);
  EXPECT_BOX(F[3], 0, 50, 100, 30);
}

TEST_F(TLayoutTest, FloatNeverStartsAboveAnEarlierFloat) {
  TBriselHtmlTag* R = Sized(nullptr, 200, 300);
  TBriselHtmlTag* Wide = Sized(R, 30, 200);
  Wide->CssW().Float = 1;
  TBriselHtmlTag* Dropped = Sized(R, 20, 200);
  Dropped->CssW().Float = 1;
  TBriselHtmlTag* Small = Sized(R, 10, 50);
  Small->CssW().Float = 2;
  Box(R);
  Layout(R);
  // Wide leaves 100 of the 300 px free, too few for 200, so Dropped goes down to Wide's bottom at
  // 30.
  EXPECT_BOX(Dropped, 0, 30, 200, 20);
  // There is room beside the first float, but the float before it went down to 30.
  EXPECT_BOX(Small, 250, 30, 50, 10);
}

TEST_F(TLayoutTest, RightFloatsAreFlushRightAndShareTheLine) {
  TBriselHtmlTag* R = Sized(nullptr, 200, 300);
  TBriselHtmlTag* Right = Sized(R, 50, 100);
  Right->CssW().Float = 2;
  TBriselHtmlTag* Left = Sized(R, 40, 150);
  Left->CssW().Float = 1;
  TBriselHtmlTag* Right2 = Sized(R, 20, 100);
  Right2->CssW().Float = 2;
  Box(R);
  Layout(R);
  EXPECT_BOX(Right, 200, 0, 100, 50);
  EXPECT_BOX(Left, 0, 0, 150, 40);
  // Only 50 px are left between the first two: the third goes down to where the left float
  // ends and as far right as the first right float lets it.
  EXPECT_BOX(Right2, 100, 40, 100, 20);
}

TEST_F(TLayoutTest, ClearMovesBelowTheFloatsOfThatSide) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* Left = Sized(R, 50, 100);
  Left->CssW().Float = 1;
  TBriselHtmlTag* Right = Sized(R, 80, 100);
  Right->CssW().Float = 2;
  TBriselHtmlTag* ClearLeft = Sized(R, 10);
  ClearLeft->CssW().Clear = 1;
  TBriselHtmlTag* ClearBoth = Sized(R, 10);
  ClearBoth->CssW().Clear = 3;
  Layout(R);
  // Clear 1 looks at the left float alone, which ends at 50; the right one still runs beside this
  // box down to 80.
  EXPECT_BOX(ClearLeft, 0, 50, 800, 10);
  // In normal flow this box would follow at 60. Clear 3 covers both sides, so the lower float
  // decides.
  EXPECT_BOX(ClearBoth, 0, 80, 800, 10);
}

TEST_F(TLayoutTest, ClearedBoxKeepsItsMarginBelowTheFloat) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* Left = Sized(R, 50, 100);
  Left->CssW().Float = 1;
  TBriselHtmlTag* Cleared = Sized(R, 10);
  Cleared->CssW().Clear = 1;
  SetMargins(Cleared, Px(0), Px(0), Px(20), Px(0));
  Layout(R);
  // The box starts below the float and its own margin still applies.
  EXPECT_BOX(Cleared, 0, 70, 800, 10);
}

TEST_F(TLayoutTest, FormattingContextRootsEncloseFloats) {
  for (uint8_t Overflow : {0, 1}) {
    TBriselHtmlTag* R = Box(nullptr);
    TBriselHtmlTag* Parent = Box(R);
    Parent->CssW().Overflow = Overflow;
    TBriselHtmlTag* Float = Sized(Parent, 70, 100);
    Float->CssW().Float = 1;
    Box(Parent);
    Layout(R);
    // A plain block does not count floats in its height and stays at 0, while a formatting context
    // root grows to 70. The cast makes the message show a number, because a uint8_t is streamed as
    // a character.
    EXPECT_FLOAT_EQ(Border(Parent).Height, Overflow ? 70 : 0) << int(Overflow);
  }
}

TEST_F(TLayoutTest, FloatsShrinkToFit) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* Float = Box(R);
  Float->CssW().Float = 2;
  SetPadding(Float, 10);
  Sized(Float, 30, 120);
  TBriselHtmlTag* Capped = Box(R);
  Capped->CssW().Float = 1;
  Capped->CssW().MaxWidth = Px(50);
  Sized(Capped, 30, 120);
  Box(R);
  Layout(R);
  // Content of 120 plus padding of 10 on both sides gives 140 by 50, placed against the right edge
  // of the 800 px container.
  EXPECT_BOX(Float, 800 - 140, 0, 140, 50);
  // The content asks for 120 but the maximum limits the float to 50; the child overflows sideways
  // and its fixed height still gives 30.
  EXPECT_BOX(Capped, 0, 0, 50, 30);
}

TEST_F(TLayoutTest, FormattingContextRootsAvoidFloats) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* Float = Sized(R, 50, 200);
  Float->CssW().Float = 1;
  TBriselHtmlTag* Bfc = Sized(R, 20);
  Bfc->CssW().Overflow = 1;
  TBriselHtmlTag* Plain = Sized(R, 20);
  Layout(R);
  // A root with automatic width takes what the float leaves, 800 - 200 = 600.
  EXPECT_BOX(Bfc, 200, 0, 600, 20);
  // A plain block keeps its full width and runs underneath the float, starting right after Bfc at
  // 20.
  EXPECT_BOX(Plain, 0, 20, 800, 20);
  // A fixed-width root that does not fit beside the float goes below it; its top margin does
  // not push it further down, and what follows comes after its bottom.
  Bfc->CssW().Width = Px(700);
  SetMargins(Bfc, Px(0), Px(0), Px(10), Px(5));
  Layout(R);
  // 200 + 700 is more than 800, so the box moves to the float's bottom at 50. Plain then starts at
  // 50 + 20 + 5 = 75.
  EXPECT_BOX(Bfc, 0, 50, 700, 20);
  EXPECT_BOX(Plain, 0, 75, 800, 20);
}

// The shift is applied on top of the normal position and leaves the siblings where they were. The
// flow positions stay 0, 10, 20 and 30 although Percent is drawn at 60.
TEST_F(TLayoutTest, RelativeChildrenAndFloatsMoveByTheirOffsets) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* Parent = Sized(R, 200);
  TBriselHtmlTag* Both = Sized(Parent, 10);
  Both->CssW().Position = cpRelative;
  Both->CssW().Offsets.Left = Px(10);
  // When both sides are set, the left offset wins and the right one is ignored.
  Both->CssW().Offsets.Right = Px(30);
  TBriselHtmlTag* RightOnly = Sized(Parent, 10);
  RightOnly->CssW().Position = cpRelative;
  // A right offset pushes the box away from the right, so 30 becomes a move of -30.
  RightOnly->CssW().Offsets.Right = Px(30);
  TBriselHtmlTag* Percent = Sized(Parent, 10);
  Percent->CssW().Position = cpRelative;
  // Refers to the height of Parent: 20 % of 200 is 40, added to the flow position 20.
  Percent->CssW().Offsets.Top = Pct(20);
  TBriselHtmlTag* Float = Sized(Parent, 10, 10);
  Float->CssW().Float = 1;
  Float->CssW().Position = cpRelative;
  Float->CssW().Offsets.Top = Px(5);
  Layout(R);
  EXPECT_BOX(Both, 10, 0, 800, 10);
  EXPECT_BOX(RightOnly, -30, 10, 800, 10);
  EXPECT_BOX(Percent, 0, 60, 800, 10);
  EXPECT_BOX(Float, 0, 35, 10, 10);
}

TEST_F(TLayoutTest, CellContentAlignsVertically) {
  for (uint8_t Align : {0, 5, 6}) {
    TBriselHtmlTag* Cell = Sized(nullptr, 100);
    Cell->CssW().Display = cdTableCell;
    Cell->CssW().VerticalAlign = Align;
    TBriselHtmlTag* Content = Sized(Cell, 40);
    Layout(Cell);
    // Alignment is a separate step after layout, because the free space is known once the cell has
    // its height: 100 - 40 = 60. Value 5 moves the content by half of it, value 6 by the whole.
    Root->ApplyVerticalAlign();
    EXPECT_FLOAT_EQ(Border(Content).Y, Align == 0 ? 0 : Align == 5 ? 30 : 60) << int(Align);
  }
}

TEST_F(TLayoutTest, CellsGrowBeyondAFixedHeight) {
  TBriselHtmlTag* Cell = Sized(nullptr, 30);
  Cell->CssW().Display = cdTableCell;
  Sized(Cell, 40);
  Layout(Cell);
  // A cell treats its height as a minimum, so the content raises 30 to 40. An ordinary block keeps
  // its fixed height and lets the content overflow.
  EXPECT_FLOAT_EQ(Root->Pos.Height, 40);
}

TEST_F(TLayoutTest, FitContentAndListItemHeights) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* Fit = Box(R);
  Fit->CssW().Width = TBriselCssLength::PredefValue(1);  // fit-content
  // Not a float, so the shrinking to 120 comes from the width keyword and not from float sizing.
  Fit->CssW().Float = 0;
  TBriselHtmlTag* Inner = Sized(Fit, 10, 120);
  TBriselHtmlTag* Item = Box(R, cdListItem);
  Item->CssW().LineHeightPx = 18;
  Item->CssW().ListStyleImage = "marker.png";
  Layout(R);
  EXPECT_FLOAT_EQ(Border(Fit).Width, 120);
  EXPECT_FLOAT_EQ(Border(Inner).Width, 120);
  // An empty item is a line high, or as high as its marker image (40 x 30 here).
  EXPECT_FLOAT_EQ(Border(Item).Height, 30);
  // A marker lower than the line makes no difference: the item takes the larger of 18 and 5.
  Container.ImageSize = {5, 5};
  Layout(R);
  EXPECT_FLOAT_EQ(Border(Item).Height, 18);
}

TEST_F(TLayoutTest, BaselinesComeFromTheFirstAndLastInFlowChild) {
  TBriselHtmlTag* R = Box(nullptr);
  SetPadding(R, 3);
  // Placed first on purpose: it is out of flow, so both baseline searches have to step over it and
  // use the two boxes that follow.
  TBriselHtmlTag* Abs = Sized(R, 5);
  Abs->CssW().Position = cpAbsolute;
  Sized(R, 10);
  Sized(R, 20);
  Layout(R);
  // These boxes hold no text, so their bottoms serve as baselines, counted from the root's top and
  // including its padding of 3.
  EXPECT_FLOAT_EQ(Root->GetFirstBaseline(), 3 + 10);
  EXPECT_FLOAT_EQ(Root->GetLastBaseline(), 3 + 10 + 20);
}

}  // namespace

namespace {

TEST_F(TLayoutTest, TheDeepestTreeTheParserKeepsLaysOut) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* E = R;
  constexpr int Depth = 520;
  for (int I = 0; I < Depth; ++I) {
    E = Box(E);
    SetPadding(E, 1);
  }
  Sized(E, 10);
  // The nested paddings take 2 * 520 = 1040 px, so the width has to be larger than that for the
  // innermost content to keep some room.
  Layout(R, 2000);
  EXPECT_FLOAT_EQ(Root->Pos.Height, 10 + 2 * Depth);
  // E is the innermost padded box. Its border box lies inside the paddings of the 519 boxes around
  // it and outside its own, hence Depth - 1.
  EXPECT_FLOAT_EQ(Border(E).X, Depth - 1);
  EXPECT_FLOAT_EQ(Border(E).Width, 2000 - 2 * (Depth - 1));
}

}  // namespace

namespace {

TEST_F(TLayoutTest, DocumentSizeCoversWhatIsNotClipped) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* Scroller = Sized(R, 100, 200);
  Scroller->CssW().Overflow = 3;  // auto
  TBriselHtmlTag* Long = Sized(Scroller, 400, 150);
  TBriselHtmlTag* Hidden = Sized(R, 50, 100);
  Hidden->CssW().Overflow = 1;
  Sized(Hidden, 900, 1500);
  TBriselHtmlTag* Fixed = Sized(R, 2000, 3000);
  // A fixed box takes no part in the document size, so its 3000 by 2000 px must not appear in the
  // result.
  Fixed->CssW().Position = cpFixed;
  TBriselHtmlTag* Wide = Sized(R, 10, 1200);
  SetMargins(Wide, Px(0), Px(0), Px(0), Px(30));
  Layout(R);
  TBriselSize Size;
  Root->CalcDocumentSize(Size, 0, 0);
  EXPECT_FLOAT_EQ(Size.Width, 1200) << "content that cannot be broken widens the document";
  // The clipped content of Scroller and Hidden adds nothing beyond their own 100 and 50 px, while
  // the bottom margin of the last box counts.
  EXPECT_FLOAT_EQ(Size.Height, 100 + 50 + 10 + 30);

  TBriselRenderItem* ScrollBox = Scroller->GetRenderItem();
  // The lines below dereference the scroll view, so a missing one has to end the test here.
  ASSERT_TRUE(ScrollBox->ScrollView);
  // Content height less visible height, 400 - 100. Sideways the content of 150 fits into 200, so
  // that range is 0.
  EXPECT_FLOAT_EQ(ScrollBox->ScrollView->GetMaxVScroll(), 300);
  EXPECT_FLOAT_EQ(ScrollBox->ScrollView->GetMaxHScroll(), 0);
  EXPECT_FLOAT_EQ(ScrollBox->ScrollView->VScroll(250), 250);
  // Overflow 1 clips without scrolling, so no scroll view exists even though the content is far
  // larger.
  EXPECT_FALSE(Hidden->GetRenderItem()->ScrollView);

  // The content shrinks: the next measurement keeps the scroll view and clamps its offset.
  Long->GetRenderItem()->Pos.Height = 150;
  Root->CalcDocumentSize(Size, 0, 0);
  EXPECT_FLOAT_EQ(ScrollBox->ScrollView->GetTop(), 50);
}

}  // namespace
