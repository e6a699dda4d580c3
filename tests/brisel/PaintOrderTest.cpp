// Painting order: stacking contexts by z-index around the normal flow's three passes, opacity
// groups, overflow clips, transforms, sticky displacement, visibility, atomic inlines as their
// own stacking contexts, and scroll offsets with their overlay thumbs.
#include <gtest/gtest.h>

#include "brisel/source/htmlview/Brisel.ScrollView.h"
#include "tests/brisel/PaintFixtures.h"

namespace {

using TStrings = std::vector<std::string>;

TEST_F(TPaintTest, StackingContextPaintsNegativeZFlowFloatsInlinesThenZOrder) {
  TBriselHtmlTag* R = Box(nullptr);
  TPaintProbe* Z5 = Probe(R, "z5");
  Position(Z5, cpRelative, 5);
  TPaintProbe* A = Probe(R, "A");
  Make<TPaintProbe>(A, cdInlineBlock, "A.inline");
  TPaintProbe* F = Probe(A, "F", 10, 20);
  F->CssW().Float = 1;
  Probe(F, "F.block");
  TPaintProbe* Z0 = Probe(R, "z0");
  Position(Z0, cpRelative);
  TPaintProbe* Neg = Probe(R, "neg");
  Position(Neg, cpRelative, -1);
  TPaintProbe* Z0b = Probe(R, "z0b");
  Position(Z0b, cpAbsolute);
  Probe(R, "B");
  Layout(R);

  PaintAll();
  TStrings Names;
  for (const std::string& D : Draws()) Names.push_back(D.substr(5, D.find(' ', 5) - 5));
  // The float paints over the blocks' backgrounds and under the inline content; z-index 0
  // boxes follow the inline content in document order; z-index 5 comes last.
  EXPECT_EQ(Names, (TStrings{"neg", "A", "B", "F", "F.block", "A.inline", "z0", "z0b", "z5"}));
}

TEST_F(TPaintTest, OpacityGroupHoldsTheElementAndItsPositionedDescendants) {
  TBriselHtmlTag* R = Box(nullptr);
  TPaintProbe* G = Probe(R, "G");
  G->CssW().Opacity = 0.5f;
  TPaintProbe* Inner = Probe(G, "G.pos");
  Position(Inner, cpRelative, 1);
  Probe(G, "G.block");
  TPaintProbe* Under = Probe(G, "G.neg");
  Position(Under, cpRelative, -1);
  TPaintProbe* Outside = Probe(R, "out");
  Position(Outside, cpRelative, 1);
  Layout(R);

  TStrings Log;
  for (const std::string& E : PaintAll())
    if (E.starts_with("draw "))
      Log.push_back(E.substr(0, E.find(' ', 5)));  // the box's name without its place
    else if (E.find("Opacity") != std::string::npos)
      Log.push_back(E);
  EXPECT_EQ(Log, (TStrings{"PushOpacity 0.5", "draw G", "draw G.neg", "draw G.block", "draw G.pos", "PopOpacity",
                           "draw out"}))
      << "the group's positioned boxes paint inside it, once";
}

TEST_F(TPaintTest, TranslucentFloatsInlinesAndPositionedBoxesBracketTheirOwnDrawing) {
  TBriselHtmlTag* R = Box(nullptr);
  TPaintProbe* F = Probe(R, "F", 10, 10);
  F->CssW().Float = 1;
  F->CssW().Opacity = 0.25f;
  TPaintProbe* Inline = Make<TPaintProbe>(R, cdInline, "I");
  Inline->CssW().Opacity = 0.5f;
  Make<TPaintProbe>(Inline, cdInlineBlock, "I.child");
  TPaintProbe* P = Probe(R, "P");
  Position(P, cpRelative);
  P->CssW().Opacity = 0.75f;
  Layout(R);

  TStrings Log;
  for (const std::string& E : PaintAll())
    if (E.starts_with("draw "))
      Log.push_back(E.substr(0, E.find(' ', 5)));  // the box's name without its place
    else if (E.find("Opacity") != std::string::npos)
      Log.push_back(E);
  EXPECT_EQ(Log, (TStrings{"PushOpacity 0.25", "draw F", "PopOpacity", "PushOpacity 0.5", "draw I", "draw I.child",
                           "PopOpacity", "PushOpacity 0.75", "draw P", "PopOpacity"}));
}

struct TPaintClipCase {
  const char* Why;
  uint8_t Overflow, OverflowX;
  float Radius;
  const char* Clip;  // the SetClip entry, or "" for none
};

class PaintClipTest : public TPaintTest, public ::testing::WithParamInterface<TPaintClipCase> {};

TEST_P(PaintClipTest, PaddingBoxClipsTheChildren) {
  const TPaintClipCase& C = GetParam();
  TBriselHtmlTag* R = Box(nullptr);
  TPaintProbe* Clipper = Probe(R, "clip", 50, 100);
  SetPadding(Clipper, 5);
  SetBorder(Clipper, 2);
  Clipper->CssW().Overflow = C.Overflow;
  Clipper->CssW().OverflowX = C.OverflowX;
  TBriselCssBorderRadius& Radius = Clipper->CssW().Borders.Radius;
  for (TBriselCssLength* L : {&Radius.TopLeftX, &Radius.TopLeftY, &Radius.TopRightX, &Radius.TopRightY,
                              &Radius.BottomRightX, &Radius.BottomRightY, &Radius.BottomLeftX, &Radius.BottomLeftY})
    *L = Px(C.Radius);
  Probe(Clipper, "child", 500);
  Layout(R);

  const TStrings Log = PaintAll();
  if (*C.Clip == 0) {
    EXPECT_EQ(Log, (TStrings{"draw clip 7,7", "draw child 7,7"})) << C.Why;
    return;
  }
  // Each pass over the children sets the clip again.
  EXPECT_EQ(Log, (TStrings{"draw clip 7,7", C.Clip, "draw child 7,7", "DelClip", C.Clip, "DelClip", C.Clip, "DelClip"}))
      << C.Why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaintClipTest,
    ::testing::Values(TPaintClipCase{"visible: no clip", 0, 0, 10, ""},
                      // The padding box (2, 2, 110, 60); radii of the border box less the borders.
                      TPaintClipCase{"hidden with radius: inner radii", 1, 1, 10, "SetClip 2,2,110,60 r8/8/8/8"},
                      TPaintClipCase{"auto without radius", 3, 3, 0, "SetClip 2,2,110,60"},
                      // Only the horizontal axis clips: content far below still shows.
                      TPaintClipCase{"overflow-x only", 0, 1, 10, "SetClip 2,-999998,110,2.00006e+06"}));

TEST_F(TPaintTest, TransformsWrapTheChildAndDegenerateOnesSuppressItsSubtree) {
  TBriselHtmlTag* R = Box(nullptr);
  TPaintProbe* Scaled = Probe(R, "scaled", 20, 100);
  Scaled->CssW().TransformOps = {PaintTransformOp(BriselTransformScale, 2, 2)};
  Scaled->CssW().TransformOriginX = Px(0);
  Scaled->CssW().TransformOriginY = Px(0);
  TPaintProbe* Flat = Probe(R, "flat", 20, 100);
  Flat->CssW().TransformOps = {PaintTransformOp(BriselTransformScale, 0, 0)};
  Probe(Flat, "flat.child");
  TPaintProbe* FlatPos = Probe(Flat, "flat.pos");
  Position(FlatPos, cpRelative, 3);
  Layout(R);

  // Every pass visits the scaled child inside a saved state (the positioned pass descends into
  // it too); the scaled-away one and its positioned child never show.
  const TStrings Wrapped{"SaveState", "ConcatMatrix 2,0,0,2,0,0", "RestoreState"};
  TStrings Expected{"SaveState", "ConcatMatrix 2,0,0,2,0,0", "draw scaled 0,0", "RestoreState"};
  for (int Pass = 2; Pass <= 4; ++Pass) Expected.insert(Expected.end(), Wrapped.begin(), Wrapped.end());
  EXPECT_EQ(PaintAll(), Expected);

  Container.TransformSupported = false;
  EXPECT_EQ(PaintAll(), (TStrings{"draw scaled 0,0"})) << "without transform support the box paints flat";
}

TEST_F(TPaintTest, VisibilityHidesTheElementButNotItsVisibleDescendants) {
  TBriselHtmlTag* R = Box(nullptr);
  TPaintProbe* Hidden = Probe(R, "hidden", 30);
  Hidden->CssW().Visibility = 1;
  Probe(Hidden, "inherits");  // a hand-styled tree: this child stays visible
  TPaintProbe* Gone = Probe(Hidden, "gone");
  Gone->CssW().Visibility = 1;
  Layout(R);
  PaintAll();
  EXPECT_EQ(Draws(), (TStrings{"draw inherits 0,0"}));

  // A text node follows its parent element's visibility.
  TTestTextRun* Text = Tree.Text(Hidden, "word");
  TBriselRenderItem TextBox(Text);
  TextBox.Parent = ItemOf(Hidden);
  EXPECT_FALSE(TextBox.PaintsSelf());
  Hidden->CssW().Visibility = 0;
  EXPECT_TRUE(TextBox.PaintsSelf());
  TextBox.Skip = true;
  EXPECT_FALSE(TextBox.PaintsSelf()) << "collapsed white space never paints";
}

TEST_F(TPaintTest, AtomicInlinesPaintTheirWholeContentInTheInlinePass) {
  TBriselHtmlTag* R = Box(nullptr);
  TPaintProbe* Outer = Probe(R, "outer-float", 10, 10);
  Outer->CssW().Float = 1;
  TBriselHtmlTag* Line = Box(R);
  for (uint8_t Display : {cdInlineBlock, cdInlineFlex, cdInlineGrid}) {
    const std::string N = std::to_string(Display);
    TPaintProbe* Atomic = Make<TPaintProbe>(Line, Display, "ib" + N);
    Probe(Atomic, "ib" + N + ".block");
    TPaintProbe* InnerFloat = Probe(Atomic, "ib" + N + ".float", 5, 5);
    InnerFloat->CssW().Float = 2;
  }
  Layout(R);
  PaintAll();
  TStrings Names;
  for (const std::string& D : Draws()) Names.push_back(D.substr(5, D.find(' ', 5) - 5));
  const std::string B = std::to_string(cdInlineBlock), F = std::to_string(cdInlineFlex),
                    G = std::to_string(cdInlineGrid);
  EXPECT_EQ(Names, (TStrings{"outer-float", "ib" + B, "ib" + B + ".block", "ib" + B + ".float", "ib" + F,
                             "ib" + F + ".block", "ib" + F + ".float", "ib" + G, "ib" + G + ".block",
                             "ib" + G + ".float"}));
}

TEST_F(TPaintTest, StickyBoxPaintsDisplacedAndKeepsItsLayout) {
  TBriselHtmlTag* R = Box(nullptr);
  TPaintProbe* Section = Probe(R, "section", 300);
  TPaintProbe* Header = Probe(Section, "header", 20);
  Position(Header, cpSticky);
  Header->CssW().Offsets.Top = Px(0);
  Layout(R);

  // The document scrolled by 100: the header sticks to the top of the view.
  PaintAll(0, -100);
  EXPECT_EQ(Draws(), (TStrings{"draw section 0,-100", "draw header 0,0"}));
  EXPECT_FLOAT_EQ(ItemOf(Header)->StickyShift.Y, 100);
  EXPECT_FLOAT_EQ(ItemOf(Header)->Pos.Y, 0) << "the layout position is restored";

  // Near the section's end the header is pushed up with it.
  PaintAll(0, -290);
  EXPECT_EQ(Draws(), (TStrings{"draw section 0,-290", "draw header 0,-10"}));
}

TEST_F(TPaintTest, ScrolledContentMovesAndGetsOverlayThumbs) {
  TBriselHtmlTag* R = Box(nullptr);
  TPaintProbe* Scroller = Probe(R, "scroller", 100, 200);
  Scroller->CssW().Overflow = 3;
  Scroller->CssW().OverflowX = 3;
  Probe(Scroller, "content", 400);
  Layout(R);
  TBriselSize Size;
  Root->CalcDocumentSize(Size, 0, 0);
  TBriselRenderItem* Item = ItemOf(Scroller);
  ASSERT_TRUE(Item->ScrollView);
  Item->ScrollView->VScroll(50);

  PaintAll();
  EXPECT_EQ(Draws(), (TStrings{"draw scroller 0,0", "draw content 0,-50"}));
  // Thumb: 100² / (100 + 300) = 25 px long; offset 50 / 300 of the 75 px travel.
  EXPECT_EQ(Container.PaintedWith("Fill"), (TStrings{"Fill 128 192,12.5,6,25"}));
  ASSERT_FALSE(Container.Drawn.empty());
  EXPECT_EQ(Container.Drawn.back().Color, TBriselWebColor::Create(128, 128, 128, 160));
  EXPECT_FLOAT_EQ(Container.Drawn.back().Layer.BorderRadius.TopLeftX, 3);
  EXPECT_EQ(Container.Painted.back(), "Fill 128 192,12.5,6,25") << "thumbs go over the content";

  // A short extent: the thumb keeps its 24 px minimum.
  TBriselScrollView Short(TBriselPosition::Create(0, 0, 200, 100), TBriselSize::Create(200, 500));
  Container.Painted.clear();
  Item->ScrollView = std::make_unique<TBriselScrollView>(Short);
  Item->DrawScrollbars(0, &Container, TBriselPosition::Create(0, 0, 200, 100));
  EXPECT_EQ(Container.Painted, (TStrings{"Fill 128 192,0,6,24"}));
}

}  // namespace
