// Flex containers laid out as the document lays them out: a block root holding a flex container
// whose items are blocks of explicit sizes (text inside items is not measured here). The cases
// check the items' border boxes against the geometry Chromium gives for the same styles; a
// comment names the deliberate differences and the cases only this engine's rules decide (the
// line-fitting tolerance, fractional sizes Chromium would round to 1/64 px).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brisel/source/htmlview/Brisel.RenderFlex.h"
#include "tests/brisel/LayoutFixtures.h"

namespace {

// Keyword indexes of flex-direction, flex-wrap and align-content.
enum : uint8_t { Row, RowReverse, Column, ColumnReverse };
// These enumerator names return below as member names. Inside a struct the member Wrap hides the
// enumerator, but a case table is written outside the struct's scope, so in ".Wrap = Wrap" the
// left side is the member and the right side is the value 1.
enum : uint8_t { NoWrap, Wrap, WrapReverse };
// The values go into the style unconverted, so a keyword's place in the list is its meaning; a
// keyword inserted in the middle would shift the ones after it.
enum : uint8_t { AcFlexStart, AcStart, AcFlexEnd, AcEnd, AcCenter, AcSpaceBetween, AcSpaceAround, AcStretch,
                 AcSpaceEvenly };

using TStyleFn = void (*)(TBriselCssProperties&);

// Style of one flex container. The defaults describe a single-line row 400 px wide with an auto
// height, so a case names only what differs. Designated initializers must keep the order in which
// the members are declared here.
struct TFlexStyle {
  // Only negative values leave the property unset; 0 is a real size and is written to the style.
  float W = 400, H = -1;  // < 0: auto
  uint8_t Direction = Row, Wrap = NoWrap;
  uint8_t Justify = cjFlexStart, AlignItems = caNormal, AlignContent = AcStretch;
  // A plain function pointer, so the lambdas given here cannot capture anything; the values they
  // set have to be written inside them.
  TStyleFn Extra = nullptr;
};

// Style of one item. Growing is off and shrinking is on by default, as in CSS, so a case about
// overflow has to set Shrink to 0 if the items must keep their sizes.
struct TItem {
  float W = -1, H = -1;  // < 0: auto
  float Grow = 0, Shrink = 1;
  int32_t Order = 0;
  uint8_t AlignSelf = caAuto;
  TStyleFn Extra = nullptr;
};

// One container with its items and the geometry expected of them. Boxes runs parallel to Items in
// source order, whatever order, reversal or wrapping does to the places on screen.
struct TFlexCase {
  const char* Why;
  TFlexStyle Flex;
  std::vector<TItem> Items;
  // The list must be as long as Items. For two items with order 2 and 1, the first entry is still
  // the item with order 2, although it stands further right.
  std::vector<TBriselPosition> Boxes;  // the items' border boxes in the container's content box
  float Height = -1;                   // the container's content height; < 0: not checked
};

// Builds small trees from the two style structs, lays them out and compares boxes. Flex and Item
// may be nested freely, since each takes its parent and returns the new element; the tests with a
// deeper tree call them directly instead of going through Check.
class LayoutFlexTest : public TLayoutTest {
 protected:
  // Appends a flex container to Parent. A negative size leaves the property as Box made it, which
  // is how a nested container gets an auto width instead of the default 400 px.
  TBriselHtmlTag* Flex(TBriselElement* Parent, const TFlexStyle& S) {
    TBriselHtmlTag* E = Box(Parent, cdFlex);
    TBriselCssProperties& Css = E->CssW();
    if (S.W >= 0) Css.Width = Px(S.W);
    if (S.H >= 0) Css.Height = Px(S.H);
    Css.FlexDirection = S.Direction;
    Css.FlexWrap = S.Wrap;
    Css.JustifyContent = S.Justify;
    Css.AlignItems = S.AlignItems;
    Css.AlignContent = S.AlignContent;
    // Runs after the plain fields are written, so it can replace any of them, for example a pixel
    // height by a percentage.
    if (S.Extra) S.Extra(Css);
    return E;
  }
  // Appends a block with item properties. The parent need not be a flex container: the same helper
  // makes an ordinary block under the root where a test needs one.
  TBriselHtmlTag* Item(TBriselElement* Parent, const TItem& I) {
    TBriselHtmlTag* E = Box(Parent);
    TBriselCssProperties& Css = E->CssW();
    if (I.W >= 0) Css.Width = Px(I.W);
    if (I.H >= 0) Css.Height = Px(I.H);
    Css.FlexGrow = I.Grow;
    Css.FlexShrink = I.Shrink;
    Css.Order = I.Order;
    Css.AlignSelf = I.AlignSelf;
    // Last again, so that a percentage width or an auto margin set here is not overwritten by the
    // fields above.
    if (I.Extra) I.Extra(Css);
    return E;
  }
  // The border box of E relative to the content box of its container's box.
  static TBriselPosition InContainer(const TBriselElement* E, const TBriselElement* Container) {
    // The origin is the container's content box, so its paddings drop out of the expected numbers:
    // the first item of a container with 5 px or 10 px padding is still expected at 0, 0.
    TBriselPosition P = Border(E);
    const TBriselPosition Origin = Container->GetRenderItem()->AbsolutePos();
    P.X -= Origin.X;
    P.Y -= Origin.Y;
    return P;
  }
  // Uses EXPECT and not ASSERT, so a wrong box reports all its wrong sides at once. The comparison
  // allows 4 units in the last place, which lets a third of a pixel be written as a rounded
  // literal such as 66.666664f.
  static void ExpectBox(const TBriselPosition& Got, const TBriselPosition& Want, const std::string& What) {
    EXPECT_FLOAT_EQ(Got.X, Want.X) << "x of " << What;
    EXPECT_FLOAT_EQ(Got.Y, Want.Y) << "y of " << What;
    EXPECT_FLOAT_EQ(Got.Width, Want.Width) << "width of " << What;
    EXPECT_FLOAT_EQ(Got.Height, Want.Height) << "height of " << What;
  }
  // Lays out one case in a tree of its own under a fresh root, so no case can be moved by the
  // boxes of another. The trace adds the case's description to each failure reported from here.
  void Check(const TFlexCase& C) {
    SCOPED_TRACE(C.Why);
    TBriselHtmlTag* R = Box(nullptr);
    TBriselHtmlTag* F = Flex(R, C.Flex);
    std::vector<TBriselHtmlTag*> Items;
    for (const TItem& I : C.Items) Items.push_back(Item(F, I));
    // The tree has to be complete by now: the boxes read below are the result of this one layout
    // pass.
    Layout(R);
    // Guards the indexing of Boxes in the loop. A failed ASSERT returns from Check only, so
    // CheckAll still runs the cases that follow.
    ASSERT_EQ(C.Boxes.size(), Items.size());
    for (size_t I = 0; I < Items.size(); ++I)
      ExpectBox(InContainer(Items[I], F), C.Boxes[I], "item " + std::to_string(I));
    // Pos.Height is the content height, without padding: a border-box height of 100 px with 10 px
    // padding on each side is expected as 80.
    if (C.Height >= 0) {
      EXPECT_FLOAT_EQ(F->GetRenderItem()->Pos.Height, C.Height) << "container height";
    }
  }
  void CheckAll(const std::vector<TFlexCase>& Cases) {
    for (const TFlexCase& C : Cases) Check(C);
  }
};

// --- main axis: direction, flexing, bases, gaps, order, auto margins, percentages ---

TEST_F(LayoutFlexTest, RowItemsFlexAlongTheMainAxis) {
  // Growing: items of 100 and 100 px in 400 leave 200, which factors 1 and 3 split into 50 and
  // 150. With a max-width of 150 the first item freezes after taking 50, and the other gets the
  // remaining 150. Shrinking: 300 and 300 px are 200 too many; the min-width of 250 lets the
  // second item give up only 50, so the first gives up 150. Weighted by base sizes 100 and 500,
  // the same excess splits 1 to 5, into 33.33 and 166.67.
  CheckAll({
      {"items stand side by side; an auto height stretches to the line",
       {},
       {{.W = 100, .H = 50}, {.W = 100}},
       {{0, 0, 100, 50}, {100, 0, 100, 50}},
       50},
      {"row-reverse starts at the end in reverse order",
       {.Direction = RowReverse},
       {{.W = 100, .H = 50}, {.W = 50, .H = 50}},
       {{300, 0, 100, 50}, {250, 0, 50, 50}},
       50},
      {"grow shares the free space by factors",
       {},
       {{.W = 100, .H = 20, .Grow = 1}, {.W = 100, .H = 20, .Grow = 3}},
       {{0, 0, 150, 20}, {150, 0, 250, 20}}},
      {"grow factors summing below 1 take only their part of the free space",
       {},
       {{.W = 100, .H = 20, .Grow = 0.5f}},
       {{0, 0, 250, 20}}},
      {"shrink by base size; a min-width freezes its item and the other takes the rest",
       {},
       {{.W = 300, .H = 20, .Extra = [](TBriselCssProperties& S) { S.MinWidth = Px(0); }},
        {.W = 300, .H = 20, .Extra = [](TBriselCssProperties& S) { S.MinWidth = Px(250); }}},
       {{0, 0, 150, 20}, {150, 0, 250, 20}}},
      // Fractional: Chromium rounds these to 1/64 px.
      {"shrink is weighted by the base size",
       {},
       {{.W = 100, .H = 20, .Extra = [](TBriselCssProperties& S) { S.MinWidth = Px(0); }},
        {.W = 500, .H = 20, .Extra = [](TBriselCssProperties& S) { S.MinWidth = Px(0); }}},
       {{0, 0, 66.666664f, 20}, {66.666664f, 0, 333.33334f, 20}}},
      {"flex-shrink 0 keeps the base size and overflows",
       {},
       {{.W = 300, .H = 20, .Shrink = 0}, {.W = 300, .H = 20, .Shrink = 0}},
       {{0, 0, 300, 20}, {300, 0, 300, 20}}},
      {"a max-width freezes a growing item; the other takes its share",
       {},
       {{.W = 100, .H = 20, .Grow = 1, .Extra = [](TBriselCssProperties& S) { S.MaxWidth = Px(150); }},
        {.W = 100, .H = 20, .Grow = 1}},
       {{0, 0, 150, 20}, {150, 0, 250, 20}}},
      {"flex-basis wins over width; a percentage basis is of the content width",
       {},
       {{.W = 200, .H = 20, .Extra = [](TBriselCssProperties& S) { S.FlexBasis = Px(50); }},
        {.H = 20, .Extra = [](TBriselCssProperties& S) { S.FlexBasis = Pct(25); }}},
       {{0, 0, 50, 20}, {50, 0, 100, 20}}},
      {"column-gap between items",
       {.Extra = [](TBriselCssProperties& S) { S.ColumnGap = Px(10); }},
       {{.W = 100, .H = 20}, {.W = 100, .H = 20}, {.W = 100, .H = 20}},
       {{0, 0, 100, 20}, {110, 0, 100, 20}, {220, 0, 100, 20}}},
      {"a percentage column-gap is of the content width; gaps leave less to grow into",
       {.Extra = [](TBriselCssProperties& S) { S.ColumnGap = Pct(5); }},
       {{.W = 100, .H = 20, .Grow = 1}, {.W = 100, .H = 20, .Grow = 1}},
       {{0, 0, 190, 20}, {210, 0, 190, 20}}},
      {"a negative gap counts as none",
       {.Extra = [](TBriselCssProperties& S) { S.ColumnGap = Px(-10); }},
       {{.W = 100, .H = 20}, {.W = 100, .H = 20}},
       {{0, 0, 100, 20}, {100, 0, 100, 20}}},
      {"order sorts the items; equal orders keep source order",
       {},
       {{.W = 100, .H = 20, .Order = 2}, {.W = 100, .H = 20, .Order = 1}, {.W = 100, .H = 20, .Order = 1}},
       {{200, 0, 100, 20}, {0, 0, 100, 20}, {100, 0, 100, 20}}},
      {"a negative order goes first",
       {},
       {{.W = 50, .H = 20}, {.W = 50, .H = 20, .Order = -1}},
       {{50, 0, 50, 20}, {0, 0, 50, 20}}},
      {"an auto main-start margin takes the free space",
       {},
       {{.W = 100, .H = 20, .Extra = [](TBriselCssProperties& S) { S.Margins.Left = Auto(); }}},
       {{300, 0, 100, 20}}},
      {"auto margins on both sides centre the item",
       {},
       {{.W = 100, .H = 20, .Extra = [](TBriselCssProperties& S) { S.Margins.Left = S.Margins.Right = Auto(); }}},
       {{150, 0, 100, 20}}},
      {"auto margins take the space before justify-content can",
       {.Justify = cjCenter},
       {{.W = 100, .H = 20, .Extra = [](TBriselCssProperties& S) { S.Margins.Right = Auto(); }},
        {.W = 100, .H = 20}},
       {{0, 0, 100, 20}, {300, 0, 100, 20}}},
      {"percentage widths and paddings of items are of the container's content width",
       {.Extra = [](TBriselCssProperties& S) { S.Paddings = {Px(10), Px(10), Px(10), Px(10)}; }},
       {{.H = 20,
         .Extra = [](TBriselCssProperties& S) {
           // Both percentages refer to the 400 px content width, not to the 420 px padding box:
           // 200 px of content plus 20 px of padding on either side give the 240 px border box.
           S.Width = Pct(50);
           S.Paddings.Left = S.Paddings.Right = Pct(5);
         }}},
       {{0, 0, 240, 20}},
       20},
      {"a percentage height of a definite container height",
       {.H = 200},
       {{.W = 100, .Extra = [](TBriselCssProperties& S) { S.Height = Pct(50); }}},
       {{0, 0, 100, 100}},
       200},
      {"a percentage height of an auto height is neither resolved nor stretched",
       {},
       {{.W = 100, .Extra = [](TBriselCssProperties& S) { S.Height = Pct(50); }}, {.W = 100, .H = 40}},
       {{0, 0, 100, 0}, {100, 0, 100, 40}},
       40},
  });
}

// justify-content on a row 400 px wide with two items 50 px wide (300 px free), then on reversed,
// single and overflowing lines.
TEST_F(LayoutFlexTest, JustifyContent) {
  // ItemWidth selects the kind of line: two items of 50 px leave 300 px free, two of 300 px
  // overflow the 400 px by 200. X holds the left edges in source order, so reversed rows list the
  // larger value first.
  struct TCase {
    const char* Why;
    uint8_t Justify;
    uint8_t Direction;
    float ItemWidth;
    int Count;
    // With a Count of 1 the second element is zero-initialized and is not read.
    float X[2];
  } Cases[] = {
      {"flex-start", cjFlexStart, Row, 50, 2, {0, 50}},
      {"flex-end", cjFlexEnd, Row, 50, 2, {300, 350}},
      {"center", cjCenter, Row, 50, 2, {150, 200}},
      {"space-between", cjSpaceBetween, Row, 50, 2, {0, 350}},
      {"space-around", cjSpaceAround, Row, 50, 2, {75, 275}},
      {"space-evenly", cjSpaceEvenly, Row, 50, 2, {100, 250}},
      {"start", cjStart, Row, 50, 2, {0, 50}},
      {"end", cjEnd, Row, 50, 2, {300, 350}},
      {"left", cjLeft, Row, 50, 2, {0, 50}},
      {"right", cjRight, Row, 50, 2, {300, 350}},
      {"normal packs like flex-start", cjNormal, Row, 50, 2, {0, 50}},
      {"stretch packs like flex-start", cjStretch, Row, 50, 2, {0, 50}},
      {"row-reverse flex-start packs at the right", cjFlexStart, RowReverse, 50, 2, {350, 300}},
      {"row-reverse flex-end packs at the left", cjFlexEnd, RowReverse, 50, 2, {50, 0}},
      {"row-reverse center", cjCenter, RowReverse, 50, 2, {200, 150}},
      {"row-reverse space-between", cjSpaceBetween, RowReverse, 50, 2, {350, 0}},
      {"space-between with one item is flex-start", cjSpaceBetween, Row, 50, 1, {0}},
      {"space-around with one item centres it", cjSpaceAround, Row, 50, 1, {175}},
      {"space-evenly with one item centres it", cjSpaceEvenly, Row, 50, 1, {175}},
      {"center overflows on both sides", cjCenter, Row, 300, 2, {-100, 200}},
      {"space-between overflowing is flex-start", cjSpaceBetween, Row, 300, 2, {0, 300}},
      // Unsafe centring, as flexbox defines it; a browser with the safe fallback starts at 0.
      {"space-around overflowing is center", cjSpaceAround, Row, 300, 2, {-100, 200}},
      {"flex-end overflows at the start", cjFlexEnd, Row, 300, 2, {-200, 100}},
  };
  // Traces for 300 px free: space-around gives each item 150, half of it on either side, so the
  // items start at 75 and 75 + 50 + 150 = 275. Space-evenly makes three gaps of 100, so they start
  // at 100 and 250. In the overflowing cases the free space is -200, and centring puts half of it,
  // -100, before the first item.
  for (const TCase& C : Cases) {
    // Height is left at its default of -1, so these cases check the items only.
    TFlexCase Case{C.Why, {.Direction = C.Direction, .Justify = C.Justify}, {}, {}};
    for (int I = 0; I < C.Count; ++I) {
      // Shrink is 0 because items of 300 px could otherwise be shrunk to fit the 400 px, and no
      // overflow would be left to distribute.
      Case.Items.push_back({.W = C.ItemWidth, .H = 20, .Shrink = 0});
      Case.Boxes.push_back({C.X[I], 0, C.ItemWidth, 20});
    }
    Check(Case);
  }
}

// The same property with the height as main axis, which has to be definite for there to be free
// space. Two 50 px items in 300 px leave 200: centring starts at 100, space-between puts the
// second at 250, and column-reverse counts from the bottom, so the first item is at 250 and the
// second at 200. For cjRight the single item must stay at 0, where end alignment would put it at
// 250.
TEST_F(LayoutFlexTest, JustifyContentInColumns) {
  CheckAll({
      {"center along the height",
       {.H = 300, .Direction = Column, .Justify = cjCenter},
       {{.W = 50, .H = 50}, {.W = 50, .H = 50}},
       {{0, 100, 50, 50}, {0, 150, 50, 50}}},
      {"left and right are start in a column", {.H = 300, .Direction = Column, .Justify = cjRight},
       {{.W = 50, .H = 50}}, {{0, 0, 50, 50}}},
      {"column-reverse flex-start packs at the bottom", {.H = 300, .Direction = ColumnReverse},
       {{.W = 50, .H = 50}, {.W = 50, .H = 50}}, {{0, 250, 50, 50}, {0, 200, 50, 50}}},
      {"space-between in a column", {.H = 300, .Direction = Column, .Justify = cjSpaceBetween},
       {{.W = 50, .H = 50}, {.W = 50, .H = 50}}, {{0, 0, 50, 50}, {0, 250, 50, 50}}},
  });
}

// --- cross axis: align-items and align-self ---

TEST_F(LayoutFlexTest, AlignSelfInARow) {
  // The line is 100 px high and the tested item 20, which leaves 80 px: end alignments expect y =
  // 80 and centring 40.
  struct TCase {
    const char* Why;
    uint8_t AlignItems, AlignSelf;
    float Y, H;  // of the 20 px item
  } Cases[] = {
      {"stretch keeps a set height at the top", caNormal, caStretch, 0, 20},
      {"flex-start", caNormal, caFlexStart, 0, 20},
      {"flex-end", caNormal, caFlexEnd, 80, 20},
      {"center", caNormal, caCenter, 40, 20},
      {"start", caNormal, caStart, 0, 20},
      {"end", caNormal, caEnd, 80, 20},
      {"self-start is the top of the line", caNormal, caSelfStart, 0, 20},
      {"self-end is the bottom of the line", caNormal, caSelfEnd, 80, 20},
      {"align-items applies to auto", caCenter, caAuto, 40, 20},
      {"align-self wins over align-items", caCenter, caFlexEnd, 80, 20},
  };
  // The second item has an auto height and stretches in each case. Its 100 px show that the line
  // fills the container, so a wrong y of the first item is a fault of its alignment and not of the
  // line's height.
  for (const TCase& C : Cases)
    Check({C.Why,
           {.H = 100, .AlignItems = C.AlignItems},
           {{.W = 50, .H = 20, .AlignSelf = C.AlignSelf}, {.W = 50, .AlignSelf = caStretch}},
           {{0, C.Y, 50, C.H}, {50, 0, 50, 100}},
           100});
}

TEST_F(LayoutFlexTest, AlignSelfInAColumn) {
  // Across a column the free space is horizontal: 400 - 50 = 350 for the end alignments and 175
  // for centring. X and W are the expected left edge and width.
  struct TCase {
    const char* Why;
    uint8_t AlignSelf;
    float X, W;
  } Cases[] = {
      {"an auto width stretches across", caStretch, 0, 400},
      {"center", caCenter, 175, 50},
      {"flex-end", caFlexEnd, 350, 50},
      {"end", caEnd, 350, 50},
      {"self-end", caSelfEnd, 350, 50},
      {"a column has no shared baseline: baseline is start", caBaseline, 0, 50},
  };
  // Stretching needs an auto width, so that case alone passes -1 and the others a set 50 px. The f
  // suffixes matter: the conditional is not a constant, and braces reject narrowing it from double
  // to float.
  for (const TCase& C : Cases)
    Check({C.Why,
           {.Direction = Column},
           {{.W = C.AlignSelf == caStretch ? -1.0f : 50.0f, .H = 20, .AlignSelf = C.AlignSelf}},
           {{C.X, 0, C.W, 20}},
           20});
}

TEST_F(LayoutFlexTest, AutoCrossMarginsAndBaselines) {
  // Baseline arithmetic of the third case: the items' baselines lie 20, 40 and 5 + 30 = 35 px
  // below their margin tops, so they move down by 20, 0 and 5, and the third border box ends up at
  // 5 + 5 = 10. In the last case the line holds 40 px above the baseline and the 30 px bottom
  // margin below it, 70 px in all.
  CheckAll({
      {"an auto top margin pushes the item to the bottom of the line",
       {.H = 100},
       {{.W = 50, .H = 20, .Extra = [](TBriselCssProperties& S) { S.Margins.Top = Auto(); }}},
       {{0, 80, 50, 20}}},
      {"auto top and bottom margins centre it across, whatever align-self says",
       {.H = 100},
       {{.W = 50, .H = 20, .AlignSelf = caFlexEnd,
         .Extra = [](TBriselCssProperties& S) { S.Margins.Top = S.Margins.Bottom = Auto(); }}},
       {{0, 40, 50, 20}}},
      {"baselines of boxes without text are their border-box bottoms, margins included",
       {.H = 100, .AlignItems = caBaseline},
       {{.W = 50, .H = 20},
        {.W = 50, .H = 40},
        {.W = 50, .H = 30, .Extra = [](TBriselCssProperties& S) { S.Margins.Top = Px(5); }}},
       {{0, 20, 50, 20}, {50, 0, 50, 40}, {100, 10, 50, 30}},
       100},
      {"an auto-height row holds the baseline extent",
       {.AlignItems = caBaseline},
       {{.W = 50, .H = 20, .Extra = [](TBriselCssProperties& S) { S.Margins.Bottom = Px(30); }},
        {.W = 50, .H = 40}},
       {{0, 20, 50, 20}, {50, 0, 50, 40}},
       70},
  });
}

// --- lines: wrapping and align-content ---

// A 200 x 200 container wrapping four 100 x 40 items into two lines, 120 px of free height.
TEST_F(LayoutFlexTest, AlignContent) {
  struct TCase {
    const char* Why;
    uint8_t Wrap, AlignContent;
    float First, Second;  // y of the first and of the second line's items
  } Cases[] = {
      {"flex-start", Wrap, AcFlexStart, 0, 40},
      {"start", Wrap, AcStart, 0, 40},
      {"flex-end", Wrap, AcFlexEnd, 120, 160},
      {"end", Wrap, AcEnd, 120, 160},
      {"center", Wrap, AcCenter, 60, 100},
      {"space-between", Wrap, AcSpaceBetween, 0, 160},
      {"space-around", Wrap, AcSpaceAround, 30, 130},
      {"space-evenly", Wrap, AcSpaceEvenly, 40, 120},
      {"stretch grows the lines; set heights stay at their tops", Wrap, AcStretch, 0, 100},
      {"wrap-reverse flex-start packs at the bottom", WrapReverse, AcFlexStart, 160, 120},
      {"wrap-reverse flex-end packs at the top", WrapReverse, AcFlexEnd, 40, 0},
      {"wrap-reverse center", WrapReverse, AcCenter, 100, 60},
      {"wrap-reverse stretch: set heights go to the line's flex-start, its bottom", WrapReverse, AcStretch, 160, 60},
  };
  // Two 100 px items fill the 200 px width exactly, so the third has to open the second line. Both
  // lines hold two items, and one y per line describes all four.
  for (const TCase& C : Cases)
    Check({C.Why,
           {.W = 200, .H = 200, .Wrap = C.Wrap, .AlignContent = C.AlignContent},
           {{.W = 100, .H = 40}, {.W = 100, .H = 40}, {.W = 100, .H = 40}, {.W = 100, .H = 40}},
           {{0, C.First, 100, 40}, {100, C.First, 100, 40}, {0, C.Second, 100, 40}, {100, C.Second, 100, 40}},
           200});
}

TEST_F(LayoutFlexTest, LinesAndTheContainersCrossSize) {
  // Which items share a line depends on the width after min-width and max-width: 120 + 120 = 240
  // px do not fit 100 but do fit the min-width of 300, and fit 400 but not the max-width of 200.
  // Gaps take part too: 100 + 10 + 95 = 205 wraps at 200. The tolerance cases sum to 200.005,
  // within 0.01 of the width, and 200.02, beyond it; the fitting item keeps its full 100.005 px.
  CheckAll({
      {"row-gap between lines of an auto-height container",
       {.W = 200, .Wrap = Wrap, .Extra = [](TBriselCssProperties& S) { S.RowGap = Px(10); }},
       {{.W = 100, .H = 40}, {.W = 100, .H = 40}, {.W = 100, .H = 40}},
       {{0, 0, 100, 40}, {100, 0, 100, 40}, {0, 50, 100, 40}},
       90},
      {"a percentage row-gap is of the content-box height",
       {.W = 200, .H = 120, .Wrap = Wrap, .AlignContent = AcFlexStart,
        .Extra = [](TBriselCssProperties& S) {
          // The base is 120 - 2 * 10 = 100 px, so the gap is 10 and the second line starts at 40 +
          // 10 = 50. Taking the percentage of the 120 px border box would give 52.
          S.RowGap = Pct(10);
          // The value 1 is border-box: the set height includes the paddings.
          S.BoxSizing = 1;
          S.Paddings.Top = S.Paddings.Bottom = Px(10);
        }},
       {{.W = 100, .H = 40}, {.W = 100, .H = 40}, {.W = 100, .H = 40}},
       {{0, 0, 100, 40}, {100, 0, 100, 40}, {0, 50, 100, 40}},
       100},
      {"a min-height leaves room that align-content shares",
       {.W = 200, .Wrap = Wrap, .AlignContent = AcCenter,
        .Extra = [](TBriselCssProperties& S) { S.MinHeight = Px(200); }},
       {{.W = 100, .H = 40}, {.W = 100, .H = 40}, {.W = 100, .H = 40}},
       {{0, 60, 100, 40}, {100, 60, 100, 40}, {0, 100, 100, 40}},
       200},
      {"the line of a single-line container fills it whatever align-content says",
       {.H = 200, .AlignContent = AcCenter},
       {{.W = 100}},
       {{0, 0, 100, 200}},
       200},
      {"space-between with one line of a wrapping container is flex-start",
       {.H = 200, .Wrap = Wrap, .AlignContent = AcSpaceBetween},
       {{.W = 100, .H = 40}},
       {{0, 0, 100, 40}}},
      {"space-around with one line of a wrapping container centres it",
       {.H = 200, .Wrap = Wrap, .AlignContent = AcSpaceAround},
       {{.W = 100, .H = 40}},
       {{0, 80, 100, 40}}},
      {"a max-height limits the line; a taller item overflows it",
       {.Extra = [](TBriselCssProperties& S) { S.MaxHeight = Px(30); }},
       {{.W = 100, .H = 50}, {.W = 100}},
       {{0, 0, 100, 50}, {100, 0, 100, 30}},
       30},
      {"a min-width above the width lays the lines out again at the wider width",
       {.W = 100, .Wrap = Wrap, .Extra = [](TBriselCssProperties& S) { S.MinWidth = Px(300); }},
       {{.W = 120, .H = 20}, {.W = 120, .H = 20}},
       {{0, 0, 120, 20}, {120, 0, 120, 20}},
       20},
      {"a max-width below the width wraps the lines at it",
       {.Wrap = Wrap, .Extra = [](TBriselCssProperties& S) { S.MaxWidth = Px(200); }},
       {{.W = 120, .H = 20}, {.W = 120, .H = 20}},
       {{0, 0, 120, 20}, {0, 20, 120, 20}},
       40},
      {"a border-box height leaves the padding out of the lines",
       {.H = 100, .Extra = [](TBriselCssProperties& S) {
          // The content box is 100 - 2 * 10 = 80 px high, which is what the stretched item and the
          // checked container height both show.
          S.BoxSizing = 1;
          S.Paddings = {Px(10), Px(10), Px(10), Px(10)};
        }},
       {{.W = 100}},
       {{0, 0, 100, 80}},
       80},
      // The line-fitting tolerance of 0.01 px (Chromium rounds to 1/64 px first).
      {"an item 0.005 px too wide still fits its line",
       {.W = 200, .Wrap = Wrap},
       {{.W = 100, .H = 20}, {.W = 100.005f, .H = 20}},
       {{0, 0, 100, 20}, {100, 0, 100.005f, 20}},
       20},
      {"an item 0.02 px too wide wraps",
       {.W = 200, .Wrap = Wrap},
       {{.W = 100, .H = 20}, {.W = 100.02f, .H = 20}},
       {{0, 0, 100, 20}, {0, 20, 100.02f, 20}},
       40},
      {"the gap counts when lines are broken",
       {.W = 200, .Wrap = Wrap, .Extra = [](TBriselCssProperties& S) { S.ColumnGap = Px(10); }},
       {{.W = 100, .H = 20}, {.W = 95, .H = 20}},
       {{0, 0, 100, 20}, {0, 20, 95, 20}},
       40},
      {"a nowrap row overflows instead of wrapping",
       {.W = 200},
       {{.W = 150, .H = 20, .Shrink = 0}, {.W = 150, .H = 20, .Shrink = 0}},
       {{0, 0, 150, 20}, {150, 0, 150, 20}},
       20},
      {"wrap-reverse puts the first line at the bottom of an auto height",
       {.W = 200, .Wrap = WrapReverse},
       {{.W = 150, .H = 20}, {.W = 150, .H = 30}},
       {{0, 30, 150, 20}, {0, 0, 150, 30}},
       50},
  });
}

// --- columns ---

TEST_F(LayoutFlexTest, Columns) {
  // The main size decides wrapping: three 40 px items in 100 px break after the second, since 120
  // would not fit. The two 50 px wide columns leave 300 px, 150 for each, so they are 200 wide and
  // the second starts at 200. With wrap-reverse the first column is the right one, and its items
  // end at 400, starting at 350. In the max-height case 200 px of items exceed 150 by 50, so each
  // gives up 25; their min-height of 0 permits that.
  CheckAll({
      {"items stack and stretch across",
       {.H = 300, .Direction = Column},
       {{.H = 50}, {.H = 50}},
       {{0, 0, 400, 50}, {0, 50, 400, 50}},
       300},
      {"column-reverse starts at the bottom",
       {.H = 300, .Direction = ColumnReverse},
       {{.H = 50}, {.H = 70}},
       {{0, 250, 400, 50}, {0, 180, 400, 70}},
       300},
      {"grow fills the definite height",
       {.H = 300, .Direction = Column},
       {{.H = 50, .Grow = 1}, {.H = 50, .Grow = 1}},
       {{0, 0, 400, 150}, {0, 150, 400, 150}},
       300},
      {"an auto height is the items' heights",
       {.Direction = Column},
       {{.H = 50}, {.H = 70}},
       {{0, 0, 400, 50}, {0, 50, 400, 70}},
       120},
      {"row-gap separates the items of a column",
       {.Direction = Column, .Extra = [](TBriselCssProperties& S) { S.RowGap = Px(10); }},
       {{.H = 50}, {.H = 50}},
       {{0, 0, 400, 50}, {0, 60, 400, 50}},
       110},
      {"a percentage height is of the definite container height",
       {.H = 300, .Direction = Column},
       {{.Extra = [](TBriselCssProperties& S) { S.Height = Pct(50); }}},
       {{0, 0, 400, 150}},
       300},
      {"an auto height never wraps",
       {.Direction = Column, .Wrap = Wrap},
       {{.W = 50, .H = 200}, {.W = 50, .H = 200}, {.W = 50, .H = 200}},
       {{0, 0, 50, 200}, {0, 200, 50, 200}, {0, 400, 50, 200}},
       600},
      {"a definite height wraps into columns that stretch across the width",
       {.H = 100, .Direction = Column, .Wrap = Wrap},
       {{.W = 50, .H = 40}, {.W = 50, .H = 40}, {.W = 50, .H = 40}},
       {{0, 0, 50, 40}, {0, 40, 50, 40}, {200, 0, 50, 40}},
       100},
      {"wrap-reverse puts the first column at the right; set widths go to its right edge",
       {.H = 100, .Direction = Column, .Wrap = WrapReverse},
       {{.W = 50, .H = 40}, {.W = 50, .H = 40}, {.W = 50, .H = 40}},
       {{350, 0, 50, 40}, {350, 40, 50, 40}, {150, 0, 50, 40}},
       100},
      {"a min-height gives an auto height room to grow into",
       {.Direction = Column, .Extra = [](TBriselCssProperties& S) { S.MinHeight = Px(200); }},
       {{.H = 50, .Grow = 1}},
       {{0, 0, 400, 200}},
       200},
      {"a max-height shrinks the items of an auto height",
       {.Direction = Column, .Extra = [](TBriselCssProperties& S) { S.MaxHeight = Px(150); }},
       {{.H = 100, .Extra = [](TBriselCssProperties& S) { S.MinHeight = Px(0); }},
        {.H = 100, .Extra = [](TBriselCssProperties& S) { S.MinHeight = Px(0); }}},
       {{0, 0, 400, 75}, {0, 75, 400, 75}},
       150},
      {"an auto top margin in a column takes the free height",
       {.H = 300, .Direction = Column},
       {{.W = 50, .H = 50, .Extra = [](TBriselCssProperties& S) { S.Margins.Top = Auto(); }}},
       {{0, 250, 50, 50}},
       300},
  });
}

// --- nesting, intrinsic widths and baselines of containers ---

TEST_F(LayoutFlexTest, NestedContainers) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* Outer = Flex(R, {});
  // The width must be auto here, or the default 400 px would become the flex base size instead of
  // the 100 px of its two items.
  TBriselHtmlTag* Inner = Flex(Outer, {.W = -1});
  // Set on the element directly because TFlexStyle has no item properties; the nested container is
  // an item of the outer one as well.
  Inner->CssW().FlexGrow = 1;
  TBriselHtmlTag* A = Item(Inner, {.W = 50, .H = 30});
  TBriselHtmlTag* B = Item(Inner, {.W = 50, .H = 30});
  // Without a grow factor this one keeps the 40 px its items need, which fixes the share left for
  // the row: 400 - 40 = 360.
  TBriselHtmlTag* Col = Flex(Outer, {.W = -1, .Direction = Column});
  TBriselHtmlTag* C = Item(Col, {.W = 40, .H = 30});
  TBriselHtmlTag* D = Item(Col, {.W = 40, .H = 30});
  Layout(R);
  // The row grows from its items' 100 px to what the column's 40 px leave; the column is as
  // wide as its items and as tall as both, which makes the line 60 px high.
  ExpectBox(InContainer(Inner, Outer), {0, 0, 360, 60}, "the nested row");
  // The column sets the height of the outer line, 30 + 30 = 60, and the nested row, only 30 px
  // high by itself, is stretched to it.
  ExpectBox(InContainer(Col, Outer), {360, 0, 40, 60}, "the nested column");
  // The inner items have no grow factor, so the space their container gained stays free behind
  // them and they keep their 50 px.
  ExpectBox(InContainer(A, Inner), {0, 0, 50, 30}, "a");
  ExpectBox(InContainer(B, Inner), {50, 0, 50, 30}, "b");
  ExpectBox(InContainer(C, Col), {0, 0, 40, 30}, "c");
  ExpectBox(InContainer(D, Col), {0, 30, 40, 30}, "d");
  EXPECT_FLOAT_EQ(Outer->GetRenderItem()->Pos.Height, 60);
}

// A nested container's min-content width is its widest item when it wraps and all of them in a
// row when it does not: it shrinks in a 50 px row down to that and no further.
TEST_F(LayoutFlexTest, IntrinsicMinimumWidthOfANestedContainer) {
  // Inner is given relative to the outer container and Second relative to the inner one. Items of
  // 60 and 70 px with a 10 px gap need 140 px on a single line. When wrapping, the floor is 70:
  // the items no longer fit side by side, the second goes to y = 10, and the container becomes 20
  // px high. The column-gap does not count there, as each line has one item.
  struct TCase {
    const char* Why;
    uint8_t Wrap;
    TBriselPosition Inner, Second;
  } Cases[] = {
      {"wrapping: the widest item", Wrap, {0, 0, 70, 20}, {0, 10, 70, 10}},
      {"single line: all items and the gap", NoWrap, {0, 0, 140, 10}, {70, 0, 70, 10}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    TBriselHtmlTag* R = Box(nullptr);
    // The 50 px are less than either minimum, so the nested container is pressed down to its floor
    // and overflows.
    TBriselHtmlTag* Outer = Flex(R, {.W = 50});
    // No min-width is set, so the automatic minimum applies; an explicit min-width of 0 would
    // remove the floor this test is about.
    TBriselHtmlTag* Inner =
        Flex(Outer, {.W = -1, .Wrap = C.Wrap, .Extra = [](TBriselCssProperties& S) { S.ColumnGap = Px(10); }});
    Item(Inner, {.W = 60, .H = 10});
    TBriselHtmlTag* Second = Item(Inner, {.W = 70, .H = 10});
    Layout(R);
    ExpectBox(InContainer(Inner, Outer), C.Inner, "the nested container");
    ExpectBox(InContainer(Second, Inner), C.Second, "its second item");
  }
}

TEST_F(LayoutFlexTest, AFloatingContainerShrinksToItsItems) {
  TBriselHtmlTag* R = Box(nullptr);
  // An auto width on a float is shrink-to-fit: 100 + 10 + 50 = 160 px, gap included, and not the
  // width of the root.
  TBriselHtmlTag* F = Flex(R, {.W = -1, .Extra = [](TBriselCssProperties& S) { S.ColumnGap = Px(10); }});
  F->CssW().Float = 1;
  Item(F, {.W = 100, .H = 20});
  TBriselHtmlTag* B = Item(F, {.W = 50, .H = 20});
  Box(R);  // an in-flow block makes the root a block formatting context that places the float
  Layout(R);
  EXPECT_BOX(F, 0, 0, 160, 20);
  ExpectBox(InContainer(B, F), {110, 0, 50, 20}, "b");
}

TEST_F(LayoutFlexTest, ContainerBaselines) {
  struct TCase {
    const char* Why;
    TFlexStyle Nested;
    float SiblingY;  // of a 30 px block baseline-aligned beside the nested container
  } Cases[] = {
      // The nested row's items share a baseline 40 px down; the outer line aligns to it.
      {"the first line's shared baseline", {.W = 100, .AlignItems = caBaseline}, 10},
      // No item of the nested row shares a baseline: its first item's, where that item sits.
      {"the first item's baseline, from where it sits", {.W = 100, .H = 100, .AlignItems = caCenter}, 30},
  };
  // First case: the nested items are 20 and 40 px high and share a baseline at 40, so the 30 px
  // sibling moves down by 10. Second case: the first item is centred in 100 px, from 40 to 60, so
  // its bottom gives the baseline 60 and the sibling moves down by 30.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    TBriselHtmlTag* R = Box(nullptr);
    TBriselHtmlTag* Outer = Flex(R, {.AlignItems = caBaseline});
    TBriselHtmlTag* Nested = Flex(Outer, C.Nested);
    // The heights differ on purpose of the second case: the taller item is centred from 30 to 70,
    // and using it instead of the first would put the sibling at 40.
    Item(Nested, {.W = 20, .H = 20});
    Item(Nested, {.W = 20, .H = 40});
    TBriselHtmlTag* Sibling = Item(Outer, {.W = 50, .H = 30});
    Layout(R);
    EXPECT_FLOAT_EQ(InContainer(Sibling, Outer).Y, C.SiblingY);
    // The nested container has the deeper baseline in both cases, 40 or 60 against the sibling's
    // 30, so it defines the line's baseline and does not move itself.
    EXPECT_FLOAT_EQ(InContainer(Nested, Outer).Y, 0);
    TBriselRenderItem* NestedBox = Nested->GetRenderItem();
    EXPECT_FLOAT_EQ(NestedBox->GetLastBaseline(), NestedBox->GetFirstBaseline()) << "both from the first line";
  }
}

// --- children that are not items ---

TEST_F(LayoutFlexTest, AnEmptyContainerHasNoLines) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* F = Flex(R, {.Extra = [](TBriselCssProperties& S) { S.Paddings = {Px(5), Px(5), Px(5), Px(5)}; }});
  // An ordinary block below the container; its position shows how much height the empty container
  // takes in the flow.
  TBriselHtmlTag* After = Item(R, {.H = 10});
  Layout(R);
  // No lines means no content height: what remains is 5 + 5 px of padding, and 400 + 10 px across.
  EXPECT_BOX(F, 0, 0, 410, 10);
  EXPECT_BOX(After, 0, 10, 800, 10);
  // The lines belong to the flex render class, so the cast also checks that the display value
  // produced that class; the null check has to come before they are read.
  const auto* FlexBox = dynamic_cast<const TBriselRenderFlex*>(F->GetRenderItem());
  ASSERT_NE(FlexBox, nullptr);
  EXPECT_TRUE(FlexBox->Lines.empty());
  EXPECT_FLOAT_EQ(F->GetRenderItem()->GetFirstBaseline(), 10) << "without items: the margin-box bottom";
}

TEST_F(LayoutFlexTest, RelativeOffsetsMoveItemsButNotTheirNeighbours) {
  TBriselHtmlTag* R = Box(nullptr);
  // The height is definite so that the percentage offset below has something to refer to: 10% of
  // 100 px is 10.
  TBriselHtmlTag* F = Flex(R, {.H = 100});
  TBriselHtmlTag* A = Item(F, {.W = 100, .H = 20, .Extra = [](TBriselCssProperties& S) {
                                S.Position = cpRelative;
                                S.Offsets.Left = Px(5);
                                S.Offsets.Top = Pct(10);
                              }});
  // No height is set, so the item is stretched to the 100 px line first; the offset then moves the
  // finished box without changing its size.
  TBriselHtmlTag* B = Item(F, {.W = 100, .AlignSelf = caStretch, .Extra = [](TBriselCssProperties& S) {
                                S.Position = cpRelative;
                                S.Offsets.Bottom = Px(4);
                              }});
  TBriselHtmlTag* C = Item(F, {.W = 100, .H = 20});
  Layout(R);
  ExpectBox(InContainer(A, F), {5, 10, 100, 20}, "left 5 px, top 10% of the container's height");
  ExpectBox(InContainer(B, F), {100, -4, 100, 100}, "stretched, then moved up by its bottom offset");
  // The third item follows two widths of 100 px and starts at 200, not at 205: relative offsets do
  // not enter the line's arithmetic.
  ExpectBox(InContainer(C, F), {200, 0, 100, 20}, "the next item keeps its place");
}

TEST_F(LayoutFlexTest, HiddenAndPositionedChildrenTakeNoPlace) {
  TBriselHtmlTag* R = Box(nullptr);
  // Makes the container the containing block of the absolute child, so that child's offsets count
  // from it. It has no padding, so they can be compared with the content box directly.
  TBriselHtmlTag* F = Flex(R, {.Extra = [](TBriselCssProperties& S) { S.Position = cpRelative; }});
  // With display: none the child must leave no trace: if it took its 100 px, the two items checked
  // below would start at 100 and 200.
  Item(F, {.W = 100, .H = 20, .Extra = [](TBriselCssProperties& S) { S.Display = cdNone; }});
  TBriselHtmlTag* Abs = Item(F, {.W = 50, .H = 50, .Extra = [](TBriselCssProperties& S) {
                                  S.Position = cpAbsolute;
                                  S.Offsets.Left = Px(20);
                                  S.Offsets.Top = Px(10);
                                }});
  TBriselHtmlTag* Invisible = Item(F, {.W = 100, .H = 20, .Extra = [](TBriselCssProperties& S) { S.Visibility = 1; }});
  TBriselHtmlTag* Shown = Item(F, {.W = 100, .H = 20});
  Layout(R);
  ExpectBox(InContainer(Invisible, F), {0, 0, 100, 20}, "a visibility: hidden item keeps its place");
  ExpectBox(InContainer(Shown, F), {100, 0, 100, 20}, "the item after it");
  ExpectBox(InContainer(Abs, F), {20, 10, 50, 50}, "the absolutely positioned child");
  // The absolute child is 50 px high and reaches down to 60, yet the height comes from the 20 px
  // items alone.
  EXPECT_FLOAT_EQ(F->GetRenderItem()->Pos.Height, 20);
  const auto* FlexBox = dynamic_cast<const TBriselRenderFlex*>(F->GetRenderItem());
  ASSERT_NE(FlexBox, nullptr);
  ASSERT_EQ(FlexBox->Lines.size(), 1u);
  // The invisible item and the shown one; the undisplayed and the absolute child are not in the
  // line.
  EXPECT_EQ(FlexBox->Lines[0]->Items.size(), 2u);
}

// A white-space run as the document makes one: white space to the flex normalisation.
class TSpaceRun : public TBriselElement {
 public:
  // The display value is the one for inline text, so the run is gathered with neighbouring inline
  // content instead of becoming an item by itself.
  explicit TSpaceRun(TBriselDocument* Doc) : TBriselElement(Doc) { CssW().Display = cdInlineText; }
  bool IsWhiteSpace() const override { return true; }
  bool IsSpace() const override { return true; }
};

TEST_F(LayoutFlexTest, TextRunsAndInlineChildrenAreWrappedInAnonymousBlocks) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* F = Flex(R, {});
  // Appends one space run to the container. The document's RegisterElement takes over the
  // unique_ptr, and its result goes to AppendChild.
  const auto Space = [&] { F->AppendChild(Tree.Doc.RegisterElement(std::make_unique<TSpaceRun>(&Tree.Doc))); };
  Space();  // leading white space of a run is dropped
  TTestTextRun* Lead = Tree.Text(F, "lead");
  Space();  // trailing white space too
  TBriselHtmlTag* Block = Item(F, {.W = 50, .H = 20});
  Space();  // a run of white space only disappears
  // An inline-block between texts ends the run of inline content before it, so the texts after it
  // form a wrapper of their own.
  TBriselHtmlTag* Inline = Box(F, cdInlineBlock);
  Tree.Text(F, "a");
  Space();
  Tree.Text(F, "b");
  Layout(R);
  // This local hides the fixture's Flex helper for the rest of the test, so no further container
  // can be built by that name below.
  const TBriselRenderItem* Flex = F->GetRenderItem();
  // The four are the wrapped "lead", the block, the wrapped inline-block and the wrapped "a b".
  // ASSERT is needed because the indexes 0 to 3 are used afterwards.
  ASSERT_EQ(Flex->Children.size(), 4u);
  // Wrapping moves render items under new parents, so the links are checked for wrappers and plain
  // items alike; each must also have an element, as the checks below go through it.
  for (const auto& Child : Flex->Children) {
    EXPECT_EQ(Child->Parent, Flex);
    ASSERT_NE(Child->Element, nullptr);
  }
  // Wrappers are untagged block elements under the flex element, or under the child they wrap.
  EXPECT_EQ(Flex->Children[0]->Element->GetTag(), -1);
  EXPECT_EQ(Flex->Children[0]->Element->Parent(), F);
  EXPECT_EQ(Flex->Children[0]->Element->Css().Display, cdBlock);
  // Exactly one child shows that the spaces on both sides of "lead" were dropped, not kept beside
  // it.
  ASSERT_EQ(Flex->Children[0]->Children.size(), 1u);
  EXPECT_EQ(Flex->Children[0]->Children[0]->Element, Lead);
  EXPECT_EQ(Flex->Children[1]->Element, Block);
  // The two trees run in opposite directions here: the wrapper's element has the inline-block's
  // element as its parent, while the inline-block's render item is a child of the wrapper's.
  EXPECT_EQ(Flex->Children[2]->Element->Parent(), Inline) << "an inline-block is wrapped on its own";
  ASSERT_EQ(Flex->Children[2]->Children.size(), 1u);
  EXPECT_EQ(Flex->Children[2]->Children[0]->Element, Inline);
  EXPECT_EQ(Flex->Children[3]->Children.size(), 3u) << "a, the space between and b";
  // The block is expected at x = 0 although the wrapped text stands before it: the test's text
  // runs add no width here.
  ExpectBox(InContainer(Block, F), {0, 0, 50, 20}, "the block after the wrapped text");
}

// A line break among the items, as a br blockified into an item.
class TBreakElement : public TBriselElement {
 public:
  // The loop writes the initial value of each listed length through a pointer to member, so a
  // field added to the list is covered without a change here. Display is set to block afterwards,
  // which makes the break an item in its own right and not inline content to be wrapped.
  explicit TBreakElement(TBriselDocument* Doc) : TBriselElement(Doc) {
    for (const TBriselCssLengthField& F : BriselCssLengthFields()) CssW().*F.Field = F.Initial;
    CssW().Display = cdBlock;
  }
  // The answer that lets layout tell this element from an empty block.
  bool IsBreak() const override { return true; }
};

// Deliberate: a line break ends the flex line even in a single-line container, where Chromium
// treats a br as an empty item. Documents use it to break rows of items.
TEST_F(LayoutFlexTest, ALineBreakEndsTheLine) {
  TBriselHtmlTag* R = Box(nullptr);
  // A default container: 400 px wide and not wrapping. The two 50 px items would fit side by side
  // easily, so only the break between them can produce a second line.
  TBriselHtmlTag* F = Flex(R, {});
  TBriselHtmlTag* A = Item(F, {.W = 50, .H = 20});
  F->AppendChild(Tree.Doc.RegisterElement(std::make_unique<TBreakElement>(&Tree.Doc)));
  TBriselHtmlTag* B = Item(F, {.W = 50, .H = 30});
  Layout(R);
  ExpectBox(InContainer(A, F), {0, 0, 50, 20}, "a");
  ExpectBox(InContainer(B, F), {0, 20, 50, 30}, "b");
  // The lines are 20 and 30 px high and add up to 50, so the break contributes no height of its
  // own.
  EXPECT_FLOAT_EQ(F->GetRenderItem()->Pos.Height, 50);
}

}  // namespace
