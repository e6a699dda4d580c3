// Grid container layout on hand-styled trees: track sizing (fixed, percentage, fr, auto and
// minmax tracks, spans over flexible tracks, gaps, implicit tracks), the columns' distribution by
// justify-content, the items' alignment in their cells, the container's height and intrinsic
// width, and a grid nested in a grid. Items are blocks of explicit sizes, or blocks holding one.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>
#include <vector>

#include "brisel/source/htmlview/Brisel.CssProperties.h"
#include "brisel/source/htmlview/Brisel.RenderGrid.h"
#include "tests/brisel/LayoutFixtures.h"

namespace {

using U = TBriselCssUnits;
using TList = std::vector<TBriselCssLength>;

// The fr unit marks a flexible track: after the fixed and content-sized tracks and the gaps are
// taken off, fr tracks share the rest in proportion to V.
TBriselCssLength Fr(float V) { return TBriselCssLength::Create(V, U::cssUnitsFr); }
// A bare number without a unit is how a grid line reaches the style. The sign is kept, so a span
// of two travels as -2.
TBriselCssLength Line(float V) { return TBriselCssLength::Create(V, U::cssUnitsNone); }
// The marker that opens a minmax(min, max) pair in a computed track list.
TBriselCssLength MinMax() { return TBriselCssLength::PredefValue(32766); }

// Coordinates are measured from the root's corner, not from the grid or the cell: the leaves of a
// nested grid that starts at x 150 are expected at 150 and 225.
struct TBox {
  float X, Y, W, H;
};

// One item: a block of the given size (negative: auto), on the given lines (0: auto; a negative
// number n is a span of -n), with its own alignment, and the border box it must get.
struct TItem {
  // Item() sets a size when it is 0 or more, so 0 is a real size and -1 leaves the property alone.
  float W = -1, H = -1;
  // End lines are exclusive: ColumnStart 1 with ColumnEnd 3 covers columns 1 and 2, as does a row
  // start of 1 with an end of -2 for rows 1 and 2.
  int ColumnStart = 0, ColumnEnd = 0, RowStart = 0, RowEnd = 0;
  // With caAuto the item follows the container's justify-items and align-items, which Grid() sets
  // to caNormal.
  uint8_t JustifySelf = caAuto, AlignSelf = caAuto;
  // The loop compares the box of each item, so one left out of a case demands an empty box at (0,
  // 0) and does not skip the check.
  TBox Expected{};
};

// The cases fill this by position, and the trailing numbers are all floats: "10, 300, -1, 30" is
// grid height 10, width 300, auto height, column gap 30. Reordering or inserting a field would
// shift those numbers without a compile error.
struct TCase {
  const char* Why;
  TList Columns, Rows;
  std::vector<TItem> Items;
  float GridHeight;  // the grid's expected border-box height
  float Width = 300;
  float Height = -1;  // the grid's height property; negative: auto
  // A gap of 0 is not written to the style; the grid then keeps the auto gap that Grid() gave it,
  // which takes no space.
  float ColumnGap = 0, RowGap = 0;
  uint8_t Justify = cjNormal;
};

// Tests build the tree and finish styling it, then call Layout, and read Border or GridBox after
// that, since both depend on the boxes that the layout produces.
class LayoutGridTest : public TLayoutTest {
 protected:
  // Both lists are copied into vectors owned by the style, so temporaries may be passed. An empty
  // list leaves its template property untouched. A test that wants other gaps or alignment must
  // set them after this returns, because they are all assigned here.
  TBriselHtmlTag* Grid(TBriselElement* Parent, const TList& Columns, const TList& Rows = {}) {
    TBriselHtmlTag* G = Box(Parent, cdGrid);
    TBriselCssProperties& Css = G->CssW();
    if (!Columns.empty()) Css.GridTemplateColumns = std::make_unique<TList>(Columns);
    if (!Rows.empty()) Css.GridTemplateRows = std::make_unique<TList>(Rows);
    Css.RowGap = Css.ColumnGap = Auto();
    Css.JustifyContent = cjNormal;
    Css.AlignItems = Css.JustifyItems = caNormal;
    return G;
  }
  // Items without lines are placed in document order, so the order of the Item calls decides which
  // cell each one gets.
  TBriselHtmlTag* Item(TBriselElement* G, const TItem& I) {
    TBriselHtmlTag* E = Box(G);
    TBriselCssProperties& Css = E->CssW();
    if (I.W >= 0) Css.Width = Px(I.W);
    if (I.H >= 0) Css.Height = Px(I.H);
    const auto LineOf = [](int V) { return V == 0 ? Auto() : Line(static_cast<float>(V)); };
    Css.GridColumnStart = LineOf(I.ColumnStart);
    Css.GridColumnEnd = LineOf(I.ColumnEnd);
    Css.GridRowStart = LineOf(I.RowStart);
    Css.GridRowEnd = LineOf(I.RowEnd);
    Css.JustifySelf = I.JustifySelf;
    Css.AlignSelf = I.AlignSelf;
    return E;
  }
  // Null comes back both when the element has no render item and when its box is of another class,
  // so one check against nullptr covers the two.
  static TBriselRenderGrid* GridBox(const TBriselElement* E) {
    return dynamic_cast<TBriselRenderGrid*>(E->GetRenderItem());
  }
  // Lays the grid out as the document would, and as a measuring parent does (smContent in a
  // context Width wide); returns the measured outer width.
  static float Measure(TBriselRenderItem* Box, float Width) {
    // The width is tagged cbcAuto and repeated in RenderWidth: it is the room on offer, not a size
    // to fill. A Width of 0 therefore yields the min-content width. Box must come from an earlier
    // Layout, and since this renders it again, border boxes are best checked first.
    TBriselContainingBlockContext Cb;
    Cb.Width = TBriselTypedPixel::Create(Width, cbcAuto);
    Cb.RenderWidth = Cb.Width;
    Cb.SizeMode = smContent;
    return Box->Render(0, 0, Cb, nullptr, false);
  }
};

// Four separate non-fatal checks, so one failure does not hide the others. Failures are reported
// at these lines, which is why looping callers add a SCOPED_TRACE to tell the cases apart.
void ExpectBorderBox(const TBriselPosition& P, const TBox& B) {
  EXPECT_FLOAT_EQ(P.X, B.X) << "x";
  EXPECT_FLOAT_EQ(P.Y, B.Y) << "y";
  EXPECT_FLOAT_EQ(P.Width, B.W) << "width";
  EXPECT_FLOAT_EQ(P.Height, B.H) << "height";
}

// Display is changed after Grid() but before Layout, so the box made for the second element
// reflects inline-grid.
TEST_F(LayoutGridTest, GridElementsGetGridBoxes) {
  TBriselHtmlTag* Root = Box(nullptr);
  TBriselHtmlTag* G = Grid(Root, {Px(100)});
  TBriselHtmlTag* Inline = Grid(Root, {Px(100)});
  Inline->CssW().Display = cdInlineGrid;
  Layout(Root);
  EXPECT_NE(GridBox(G), nullptr);
  EXPECT_NE(GridBox(Inline), nullptr);
}

// Each case gets a tree of its own. The container is compared before its items, so a wrong grid
// height shows apart from a wrong track.
TEST_F(LayoutGridTest, TracksSizeAndItemsTakeTheirCells) {
  // Some sums behind the numbers. Auto columns of 50 and 100 in 300 leave 150, 75 each, so the
  // second starts at 125. With an item of 40 in implicit column 3, 300 - 100 - 40 leaves 160, 80
  // each, so column 3 starts at 180. The 100 px item over rows of 20 and 30 has 50 too much, 25
  // each, so row 2 starts at 45. Two 1fr columns of 300 would get 150, but a 200 px item holds the
  // first at 200 and leaves 100.
  const TCase Cases[] = {
      {"fixed columns; auto rows as tall as their tallest item",
       {Px(100), Px(50)}, {},
       {{.H = 20, .Expected = {0, 0, 100, 20}}, {.H = 40, .Expected = {100, 0, 50, 40}},
        {.Expected = {0, 40, 100, 0}}},
       40},
      {"percentage columns of the content width",
       {Pct(25), Pct(75)}, {},
       {{.H = 10, .Expected = {0, 0, 100, 10}}, {.H = 10, .Expected = {100, 0, 300, 10}}},
       10, 400},
      {"fr columns share the width",
       {Fr(1), Fr(2)}, {},
       {{.H = 10, .Expected = {0, 0, 100, 10}}, {.H = 10, .Expected = {100, 0, 200, 10}}},
       10},
      {"fr columns share what the gap leaves",
       {Fr(1), Fr(2)}, {},
       {{.H = 10, .Expected = {0, 0, 90, 10}}, {.H = 10, .Expected = {120, 0, 180, 10}}},
       10, 300, -1, 30},
      {"an fr column keeps its item's min-content width and stops being flexible",
       {Fr(1), Fr(1)}, {},
       {{.W = 200, .H = 10, .Expected = {0, 0, 200, 10}}, {.H = 10, .Expected = {200, 0, 100, 10}}},
       10},
      {"fr factors below 1 in total leave space free",
       {Fr(0.5f)}, {},
       {{.H = 10, .Expected = {0, 0, 100, 10}}},
       10, 200},
      {"fixed and fr columns",
       {Px(100), Fr(1), Fr(3)}, {},
       {{.H = 10, .Expected = {0, 0, 100, 10}}, {.H = 10, .Expected = {100, 0, 50, 10}},
        {.H = 10, .Expected = {150, 0, 150, 10}}},
       10},
      {"auto columns grow to their content and share the rest",
       {Auto(), Auto()}, {},
       {{.W = 50, .H = 10, .Expected = {0, 0, 50, 10}}, {.W = 100, .H = 10, .Expected = {125, 0, 100, 10}}},
       10},
      {"auto columns are centred at their content size",
       {Auto(), Auto()}, {},
       {{.W = 50, .H = 10, .Expected = {75, 0, 50, 10}}, {.W = 100, .H = 10, .Expected = {125, 0, 100, 10}}},
       10, 300, -1, 0, 0, cjCenter},
      {"minmax(100px, 1fr) takes what the fixed column leaves",
       {MinMax(), Px(100), Fr(1), Px(50)}, {},
       {{.H = 10, .Expected = {0, 0, 250, 10}}, {.H = 10, .Expected = {250, 0, 50, 10}}},
       10},
      {"minmax(50px, 100px) grows to its maximum and no further",
       {MinMax(), Px(50), Px(100), MinMax(), Px(50), Px(100)}, {},
       {{.H = 10, .Expected = {0, 0, 100, 10}}, {.H = 10, .Expected = {100, 0, 100, 10}}},
       10},
      {"minmax(auto, 60px) starts at its content and grows to 60",
       {MinMax(), Auto(), Px(60), Fr(1)}, {},
       {{.W = 40, .H = 10, .Expected = {0, 0, 40, 10}}, {.H = 10, .Expected = {60, 0, 240, 10}}},
       10},
      {"minmax(100px, 50px): the maximum never undercuts the minimum",
       {MinMax(), Px(100), Px(50)}, {},
       {{.H = 10, .Expected = {0, 0, 100, 10}}},
       10},
      {"an item spanning a fixed and an fr column enlarges the fr column only",
       {Px(100), Fr(1), Fr(1)}, {},
       {{.W = 300, .H = 10, .ColumnStart = 1, .ColumnEnd = 3, .Expected = {0, 0, 300, 10}},
        {.H = 10, .Expected = {300, 0, 100, 10}}},
       10, 400},
      {"an item spanning two auto rows shares its excess height",
       {Px(100), Px(100)}, {},
       {{.H = 20, .Expected = {0, 0, 100, 20}},
        {.H = 100, .ColumnStart = 2, .RowStart = 1, .RowEnd = -2, .Expected = {100, 0, 100, 100}},
        {.H = 30, .ColumnStart = 1, .Expected = {0, 45, 100, 30}}},
       100},
      {"gaps between columns and between rows",
       {Px(100), Px(100)}, {Px(20), Px(20)},
       {{.Expected = {0, 0, 100, 20}}, {.Expected = {110, 0, 100, 20}}, {.Expected = {0, 25, 100, 20}},
        {.Expected = {110, 25, 100, 20}}},
       45, 300, -1, 10, 5},
      {"implicit columns are auto and take the free space with the others",
       {Px(100)}, {},
       {{.H = 10, .Expected = {0, 0, 100, 10}}, {.W = 40, .H = 10, .ColumnStart = 3, .Expected = {180, 0, 40, 10}}},
       10},
      {"implicit rows hold the items past the explicit ones",
       {Px(100), Px(100)}, {Px(15)},
       {{.H = 10, .Expected = {0, 0, 100, 10}}, {.H = 5, .Expected = {100, 0, 100, 5}},
        {.H = 30, .Expected = {0, 15, 100, 30}}, {.H = 40, .Expected = {100, 15, 100, 40}},
        {.H = 50, .Expected = {0, 55, 100, 50}}},
       105},
      {"a percentage row of an auto height sizes by its content",
       {Px(100)}, {Pct(50)},
       {{.H = 30, .Expected = {0, 0, 100, 30}}},
       30},
      {"a percentage row of a definite height",
       {Px(100)}, {Pct(50), Fr(1)},
       {{.Expected = {0, 0, 100, 100}}, {.Expected = {0, 100, 100, 100}}},
       200, 300, 200},
      {"fr rows share a definite height",
       {Px(100)}, {Fr(1), Fr(2)},
       {{.Expected = {0, 0, 100, 100}}, {.Expected = {0, 100, 100, 200}}},
       300, 300, 300},
      {"auto rows of a definite height grow to their content only",
       {Px(100)}, {Auto(), Auto()},
       {{.H = 20, .Expected = {0, 0, 100, 20}}, {.H = 30, .Expected = {0, 20, 100, 30}}},
       300, 300, 300},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    TBriselHtmlTag* Root = Box(nullptr);
    TBriselHtmlTag* G = Grid(Root, C.Columns, C.Rows);
    G->CssW().Width = Px(C.Width);
    // A definite height changes how rows resolve: a 50% row is 100 px of a height of 200, but
    // sizes by its content when the height is auto.
    if (C.Height >= 0) G->CssW().Height = Px(C.Height);
    if (C.ColumnGap > 0) G->CssW().ColumnGap = Px(C.ColumnGap);
    if (C.RowGap > 0) G->CssW().RowGap = Px(C.RowGap);
    G->CssW().JustifyContent = C.Justify;
    // Kept in the order of C.Items, so that one index finds both the element and its expected box.
    std::vector<TBriselHtmlTag*> Elements;
    for (const TItem& I : C.Items) Elements.push_back(Item(G, I));
    Layout(Root);
    // ASSERT leaves the whole test function, so the cases after a missing grid box are not run
    // either.
    ASSERT_NE(GridBox(G), nullptr);
    ExpectBorderBox(Border(G), {0, 0, C.Width, C.GridHeight});
    for (size_t I = 0; I < Elements.size(); ++I) {
      SCOPED_TRACE(testing::Message() << "item " << I);
      ExpectBorderBox(Border(Elements[I]), C.Items[I].Expected);
    }
  }
}

// Two 50 px columns in 300 leave 200 px to distribute. Space-around puts a quarter, 50, at each
// outer edge and 100 between, so the columns start at 50 and 200. Space-evenly makes three gaps of
// 200/3, so the second starts at 200/3 + 50 + 200/3.
TEST_F(LayoutGridTest, JustifyContentDistributesTheColumns) {
  const struct {
    uint8_t Justify;
    int Columns;
    // X1 is not read for a case with one column.
    float X0, X1;
    const char* Why;
  } Cases[] = {
      {cjNormal, 2, 0, 50, "normal keeps fixed columns at the start"},
      {cjStart, 2, 0, 50, "start"},
      {cjEnd, 2, 200, 250, "end"},
      {cjFlexEnd, 2, 200, 250, "flex-end"},
      {cjRight, 2, 200, 250, "right"},
      {cjCenter, 2, 100, 150, "center"},
      {cjSpaceBetween, 2, 0, 250, "space-between"},
      {cjSpaceAround, 2, 50, 200, "space-around"},
      {cjSpaceEvenly, 2, 200.0f / 3, 50 + 400.0f / 3, "space-evenly"},
      {cjSpaceBetween, 1, 0, 0, "space-between with one column stays at the start"},
      {cjStretch, 2, 0, 50, "stretch moves nothing"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Why);
    TBriselHtmlTag* Root = Box(nullptr);
    TBriselHtmlTag* G = Grid(Root, C.Columns == 2 ? TList{Px(50), Px(50)} : TList{Px(50)});
    G->CssW().Width = Px(300);
    G->CssW().JustifyContent = C.Justify;
    TBriselHtmlTag* A = Item(G, {.H = 10});
    // With a single column this item falls into an implicit second row, so its place is checked
    // for two columns only; there, y 0 proves that both share a row.
    TBriselHtmlTag* B = Item(G, {.H = 10});
    Layout(Root);
    EXPECT_FLOAT_EQ(Border(A).X, C.X0);
    if (C.Columns == 2) {
      EXPECT_FLOAT_EQ(Border(B).X, C.X1);
      EXPECT_FLOAT_EQ(Border(B).Y, 0);
    }
  }
}

// A 40 x 20 item leaves 60 x 30 of the cell free: end moves it by all of that, to (60, 30), and
// center by half, to (30, 15). The 30 x 10 content leaves 70 x 40, so center gives (35, 20).
TEST_F(LayoutGridTest, ItemsAlignInTheirCells) {
  // One 100 x 50 cell. Sized items are 40 x 20; "content" items hold a 30 x 10 block.
  const struct {
    uint8_t JustifySelf, AlignSelf;
    bool Sized;
    TBox Expected;
    const char* Why;
  } Cases[] = {
      {caAuto, caAuto, false, {0, 0, 100, 50}, "normal stretches an auto-sized item on both axes"},
      {caAuto, caAuto, true, {0, 0, 40, 20}, "a sized item is not stretched"},
      {caStart, caStart, false, {0, 0, 30, 10}, "start shrinks an auto-sized item to its content"},
      {caEnd, caEnd, true, {60, 30, 40, 20}, "end"},
      {caSelfEnd, caFlexEnd, true, {60, 30, 40, 20}, "self-end and flex-end"},
      {caCenter, caCenter, true, {30, 15, 40, 20}, "center"},
      {caCenter, caCenter, false, {35, 20, 30, 10}, "center at the content size"},
      {caFlexStart, caSelfStart, true, {0, 0, 40, 20}, "flex-start and self-start"},
      {caBaseline, caBaseline, true, {0, 0, 40, 20}, "baseline aligns at the start"},
      {caStretch, caEnd, false, {0, 40, 100, 10}, "stretched across, at the bottom"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Why);
    TBriselHtmlTag* Root = Box(nullptr);
    TBriselHtmlTag* G = Grid(Root, {Px(100)}, {Px(50)});
    // An unsized item passes -1 and so keeps auto sizes, without which there would be nothing to
    // stretch or shrink.
    TBriselHtmlTag* I = Item(G, {.W = C.Sized ? 40.0f : -1, .H = C.Sized ? 20.0f : -1, .JustifySelf = C.JustifySelf,
                                 .AlignSelf = C.AlignSelf});
    // The helper takes the height before the width: this is the block 30 wide and 10 high.
    if (!C.Sized) Sized(I, 10, 30);
    Layout(Root);
    ExpectBorderBox(Border(I), C.Expected);
  }
}

TEST_F(LayoutGridTest, ContainerAlignmentAndAutoMargins) {
  TBriselHtmlTag* Root = Box(nullptr);
  TBriselHtmlTag* G = Grid(Root, {Px(100), Px(100), Px(100), Px(100)}, {Px(50)});
  // These replace the caNormal set by Grid(): an item with no alignment of its own now sits
  // centred at the bottom, 30 px in and 30 px down.
  G->CssW().JustifyItems = caCenter;
  G->CssW().AlignItems = caEnd;
  TBriselHtmlTag* Items = Item(G, {.W = 40, .H = 20});
  // Its own start values win over the container's, so it stays at the corner of the second cell,
  // (100, 0).
  TBriselHtmlTag* Own = Item(G, {.W = 40, .H = 20, .JustifySelf = caStart, .AlignSelf = caStart});
  TBriselHtmlTag* PushedRight = Item(G, {.W = 40, .H = 20});
  // SetMargins takes left, right, top, bottom. The auto left margin absorbs the 60 px free across,
  // giving x 260, and the auto bottom margin the 30 px free below, giving y 0 although the
  // container aligns to the end.
  SetMargins(PushedRight, Auto(), Px(0), Px(0), Auto());
  TBriselHtmlTag* Centred = Item(G, {.W = 40, .H = 20});
  // Opposite auto margins split the free space: 30 px on each side and 15 px above and below.
  SetMargins(Centred, Auto(), Auto(), Auto(), Auto());
  // At 140 px in a 100 px column there is no free space for the auto margin to take. Centring by
  // justify-items would have put the item at -20.
  TBriselHtmlTag* TooWide = Item(G, {.W = 140, .H = 20});
  SetMargins(TooWide, Auto(), Px(0), Px(0), Px(0));
  Layout(Root);
  ExpectBorderBox(Border(Items), {30, 30, 40, 20});
  ExpectBorderBox(Border(Own), {100, 0, 40, 20});
  ExpectBorderBox(Border(PushedRight), {260, 0, 40, 20});
  ExpectBorderBox(Border(Centred), {330, 15, 40, 20});
  // The fifth item sits in an implicit row of its own; wider than its cell it starts at its start.
  EXPECT_FLOAT_EQ(Border(TooWide).X, 0);
}

TEST_F(LayoutGridTest, EdgesOfItemsAndContainer) {
  TBriselHtmlTag* Root = Box(nullptr);
  TBriselHtmlTag* G = Grid(Root, {Px(100), Px(100)});
  SetPadding(G, 5);
  SetBorder(G, 1);
  TBriselHtmlTag* A = Item(G, {});
  // Left 4 and right 6 reduce the stretched width from 100 to 90; top 2 and bottom 3 reduce the
  // height from the row's 29 to 24.
  SetMargins(A, Px(4), Px(6), Px(2), Px(3));
  SetPadding(A, 2);
  Sized(A, 20);
  TBriselHtmlTag* B = Item(G, {.W = 50});  // border-box, stretched to the row
  // The value 1 selects border-box, so the 50 px include the padding; as a content width the box
  // would come out 60 wide.
  B->CssW().BoxSizing = 1;
  SetPadding(B, 5);
  Layout(Root);
  // The grid's content box starts at (6, 6); A's row is 2 + 2 + 20 + 2 + 3 = 29 tall.
  ExpectBorderBox(Border(A), {10, 8, 90, 24});
  ExpectBorderBox(Border(B), {106, 6, 50, 29});
  // No width is set, so the grid fills the 800 px of the layout; its height is the 29 px row plus
  // 6 px of border and padding above and below.
  ExpectBorderBox(Border(G), {0, 0, 800, 41});
}

TEST_F(LayoutGridTest, PercentageGapsAreOfADefiniteSizeOnly) {
  TBriselHtmlTag* Root = Box(nullptr);
  TBriselHtmlTag* G = Grid(Root, {Px(100), Px(100)});
  G->CssW().Width = Px(300);
  // 10% of the 300 px width is 30, which puts the second column at 130.
  G->CssW().ColumnGap = Pct(10);
  G->CssW().RowGap = Pct(10);  // of an auto height: no gap
  TBriselHtmlTag* A = Item(G, {.H = 10});
  TBriselHtmlTag* B = Item(G, {.H = 10});
  // The third item wraps to a second row, and its y of 10, right below the first row, is what
  // shows that the row gap came to nothing.
  TBriselHtmlTag* C = Item(G, {.H = 10});
  Layout(Root);
  ExpectBorderBox(Border(A), {0, 0, 100, 10});
  ExpectBorderBox(Border(B), {130, 0, 100, 10});
  ExpectBorderBox(Border(C), {0, 10, 100, 10});
}

// The height stays auto here, so the fr row has free space to take only because of the min-height.
// With content-box, 300 - 50 leaves 250 and the padding makes the grid 320 high. With border-box,
// 300 - 20 of padding - 50 leaves 230 and the grid stays 300.
TEST_F(LayoutGridTest, MinHeightMakesTheRowsDefinite) {
  const struct {
    uint8_t BoxSizing;
    float RowB;
    const char* Why;
  } Cases[] = {
      {0, 250, "content-box: the fr row takes what the fixed row leaves of 300"},
      {1, 230, "border-box: the min-height holds the padding once"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Why);
    TBriselHtmlTag* Root = Box(nullptr);
    TBriselHtmlTag* G = Grid(Root, {Px(100)}, {Px(50), Fr(1)});
    G->CssW().MinHeight = Px(300);
    G->CssW().BoxSizing = C.BoxSizing;
    SetPadding(G, 10);
    TBriselHtmlTag* A = Item(G, {});
    TBriselHtmlTag* B = Item(G, {});
    Layout(Root);
    ExpectBorderBox(Border(A), {10, 10, 100, 50});
    ExpectBorderBox(Border(B), {10, 60, 100, C.RowB});
    EXPECT_FLOAT_EQ(Border(G).Height, C.BoxSizing == 1 ? 300 : 320);
  }
}

TEST_F(LayoutGridTest, EmptyGridAndIntrinsicWidths) {
  TBriselHtmlTag* Root = Box(nullptr);
  // No items and no row template: the columns still count towards the intrinsic width, but there
  // is no row to give the grid any height.
  TBriselHtmlTag* Empty = Grid(Root, {Px(100), Px(100)});
  Empty->CssW().ColumnGap = Px(10);
  TBriselHtmlTag* NoTracks = Grid(Root, {});
  TBriselHtmlTag* Content = Grid(Root, {Auto(), Auto()});
  Content->CssW().ColumnGap = Px(10);
  Item(Content, {.W = 50, .H = 10});
  Item(Content, {.W = 70, .H = 10});
  TBriselHtmlTag* Flexible = Grid(Root, {Fr(1), Fr(1)});
  Item(Flexible, {.W = 30, .H = 10});
  Item(Flexible, {.W = 60, .H = 10});
  Layout(Root);

  ExpectBorderBox(Border(Empty), {0, 0, 800, 0});
  // It also starts at y 0, because the empty grid before it is 0 high.
  ExpectBorderBox(Border(NoTracks), {0, 0, 800, 0});
  EXPECT_FLOAT_EQ(Measure(GridBox(Empty), 800), 210) << "the columns and the gap";
  EXPECT_FLOAT_EQ(Measure(GridBox(NoTracks), 800), 0);
  // 50 + 10 + 70. In the normal layout these auto columns would have grown to fill the 800 px.
  EXPECT_FLOAT_EQ(Measure(GridBox(Content), 800), 130) << "no stretching while measuring";
  // 30 + 60: with no room on offer each column stops at its own item. Two equal columns wide
  // enough for the 60 px item would give 120.
  EXPECT_FLOAT_EQ(Measure(GridBox(Flexible), 0), 90) << "min-content: each fr column at its minimum";
}

TEST_F(LayoutGridTest, NestedGridMeasuresItsMinimumWhenTheColumnsOverflow) {
  // Each outer item is a grid of two fr columns holding 40 and 60 px blocks: its max-content
  // width is the whole content width, its min-content width 100. Two of them overflow 300 at
  // max-content, so the outer auto columns start at 100 each and share the rest.
  TBriselHtmlTag* Root = Box(nullptr);
  // The two minimums of 100 leave 100 of the 300 free, 50 for each column, hence inner grids 150
  // wide.
  TBriselHtmlTag* Outer = Grid(Root, {Auto(), Auto()});
  Outer->CssW().Width = Px(300);
  TBriselHtmlTag* Inner[2];
  TBriselHtmlTag* Leaves[2][2];
  for (int I = 0; I < 2; ++I) {
    Inner[I] = Grid(Outer, {Fr(1), Fr(1)});
    Leaves[I][0] = Item(Inner[I], {.W = 40, .H = 10});
    Leaves[I][1] = Item(Inner[I], {.W = 60, .H = 20});
  }
  Layout(Root);
  ExpectBorderBox(Border(Inner[0]), {0, 0, 150, 20});
  ExpectBorderBox(Border(Inner[1]), {150, 0, 150, 20});
  // Inside, the fr columns of 150: 1fr each would be 75; the 40 px item fits, the 60 px one too.
  ExpectBorderBox(Border(Leaves[1][0]), {150, 0, 40, 10});
  // The second fr column starts at 150 + 75. The item keeps its 60 px, as a set width is not
  // stretched.
  ExpectBorderBox(Border(Leaves[1][1]), {225, 0, 60, 20});
}

TEST_F(LayoutGridTest, AnAbsolutelyPositionedChildTakesACellInPlacement) {
  TBriselHtmlTag* Root = Box(nullptr);
  TBriselHtmlTag* G = Grid(Root, {Px(100), Px(100)});
  // A positioned grid is the containing block that the absolute child's offsets refer to.
  G->CssW().Position = cpRelative;
  TBriselHtmlTag* Positioned = Item(G, {.W = 30, .H = 30});
  Positioned->CssW().Position = cpAbsolute;
  Positioned->CssW().Offsets.Left = Px(0);
  Positioned->CssW().Offsets.Top = Px(0);
  TBriselHtmlTag* Next = Item(G, {.H = 10});
  Layout(Root);
  // An x of 100 shows that the positioned child used up the first cell; at 0 it would have been
  // passed over in placement.
  ExpectBorderBox(Border(Next), {100, 0, 100, 10});
  EXPECT_FLOAT_EQ(Border(Positioned).Width, 30);
}

TEST_F(LayoutGridTest, ASecondPassGivesTheSameLayout) {
  TBriselHtmlTag* Root = Box(nullptr);
  TBriselHtmlTag* G = Grid(Root, {Px(100), Fr(1)});
  TBriselHtmlTag* A = Item(G, {.H = 30});
  // Its height is auto, so the 15 px of content are stretched to the row's 30 px, while
  // justify-self end keeps it 60 wide against the right edge, 800 - 60 = 740.
  TBriselHtmlTag* B = Item(G, {.W = 60, .ColumnStart = 2, .JustifySelf = caEnd});
  Sized(B, 15);
  Layout(Root);
  ExpectBorderBox(Border(A), {0, 0, 100, 30});
  ExpectBorderBox(Border(B), {740, 0, 60, 30});
  // The same boxes are rendered again in a context 400 wide. The fr column must shrink from 700 to
  // 300, so a track size kept from the first pass would leave B at 740 and not at 400 - 60 = 340.
  TBriselContainingBlockContext Cb;
  Cb.Width = TBriselTypedPixel::Create(400, cbcFixed);
  Cb.Height = TBriselTypedPixel::Create(600, cbcFixed);
  // The local Root hides the fixture's member of the same name, so this-> is needed to reach the
  // one that can be rendered.
  this->Root->Render(0, 0, Cb, nullptr, false);
  ExpectBorderBox(Border(B), {340, 0, 60, 30});
}

}  // namespace
