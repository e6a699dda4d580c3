// Grid placement: line values from computed lengths, explicit tracks from track lists, axis
// resolution, the occupancy map and auto-placement, checked on records without a render tree;
// then the grid container box that runs them in a layout pass.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "brisel/source/htmlview/Brisel.CssProperties.h"
#include "brisel/source/htmlview/Brisel.GridItem.h"
#include "brisel/source/htmlview/Brisel.RenderGrid.h"
#include "brisel/source/htmlview/Brisel.Style.h"
#include "tests/brisel/LayoutFixtures.h"

namespace {

using U = TBriselCssUnits;

// The unit decides how a line value is read: without one, 2 is a plain line and -2 a span, while
// the same negative number in fr counts lines from the end.
TBriselCssLength Num(float V, U Units = U::cssUnitsNone) { return TBriselCssLength::Create(V, Units); }
// Index 0 stands for auto wherever these tests use it, for lines as well as for margins and
// heights.
TBriselCssLength Keyword(int32_t Index) { return TBriselCssLength::PredefValue(Index); }

// GridLine packs four meanings into one integer, and the ranges must stay apart. Values from 0 up
// are line indexes, -1 is auto, -2 to -1000 are spans, and values from -100001 down are lines
// counted from the end. The caps keep them apart: a span of 5000 stops at -1000, far above the
// first value that means a line from the end.
TEST(GridLineTest, EncodesLinesSpansAndLinesFromTheEnd) {
  struct TCase {
    TBriselCssLength L;
    int32_t Expected;
    const char* Why;
  } Cases[] = {
      {Keyword(0), -1, "auto"},
      {Num(1), 0, "line 1 is index 0"},
      {Num(3), 2, "line 3"},
      {Num(3, U::cssUnitsPx), 2, "any unit but fr counts as a plain number"},
      {Num(2.5f), 1, "rounded half to even"},
      {Num(5000), 1000, "capped at line 1001"},
      {Num(0.5f), -1, "between -1 and 1 is auto"},
      {Num(-0.5f), -1, "between -1 and 1 is auto (negative)"},
      {Num(-2), -2, "span 2"},
      {Num(-1), -1, "span 1 equals auto"},
      {Num(-5000), -1000, "spans are capped at 1000"},
      {Num(-1, U::cssUnitsFr), -100001, "the last line"},
      {Num(-3, U::cssUnitsFr), -100003, "third line from the end"},
      {Num(-5000, U::cssUnitsFr), -101001, "lines from the end are capped at 1001"},
      {Num(2, U::cssUnitsFr), -1, "a positive fr value is auto"},
      {Num(std::nanf("")), -1, "NaN is auto"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    EXPECT_EQ(GridLine(C.L), C.Expected);
  }
}

// A line from the end is resolved against the explicit track count as count + 1 - n. With three
// columns, line -1 gives 3 + 1 - 1 = 3, the edge after the last column. With two columns, line -5
// gives -2, which is clamped to 0. Two auto or span values have no position yet, so they stay
// negative and only their span is known.
TEST(GridLineTest, ResolveAxisAndSpanOf) {
  struct TCase {
    int32_t Start, End, Explicit;
    int32_t ExpectedStart, ExpectedEnd, ExpectedSpan;
    const char* Why;
  } Cases[] = {
      {1, 0, 3, 0, 1, 1, "reversed lines are swapped"},
      {-100001, -1, 3, 3, 4, 1, "line -1 of three columns, auto end: an implicit fourth column"},
      {-100005, -1, 2, 0, 1, 1, "line -5 of two columns is clamped to line 0"},
      {1000, -1, 0, 999, 1000, 1, "a start past the limit"},
      {2, -3, 0, 2, 5, 3, "start and a span"},
      {-3, 4, 0, 1, 4, 3, "a span and an end"},
      {-3, 1, 0, 0, 1, 1, "a span before line 0 is cut there"},
      {2, 2, 0, 2, 3, 1, "zero width widens to one track"},
      {-2, -2, 5, -2, -2, 2, "span on both lines stays auto with that span"},
      {-1, -4, 5, -1, -4, 4, "auto start with a span end"},
      {-1, -1, 5, -1, -1, 1, "fully auto"},
      {-1, -100001, 4, 3, 4, 1, "auto start before the last line"},
      {990, -1000, 0, 990, 1000, 10, "the span is cut at the last line"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    // GridResolveAxis rewrites both arguments in place, so it gets copies and the table row stays
    // constant. GridSpanOf then has to cope with both kinds of result: 2 and 5 give a span of 3 by
    // subtraction, while the unresolved pair -1 and -4 gives 4 from the encoded span.
    int32_t Start = C.Start, End = C.End;
    GridResolveAxis(Start, End, C.Explicit);
    EXPECT_EQ(Start, C.ExpectedStart);
    EXPECT_EQ(End, C.ExpectedEnd);
    EXPECT_EQ(GridSpanOf(Start, End), C.ExpectedSpan);
  }
}

TEST(GridTracksTest, ExplicitTracksFromTheTrackList) {
  // The marker is a keyword length that makes the two entries after it the minimum and maximum of
  // a single track. That is why the four entries below yield two tracks.
  const TBriselCssLength Marker = Keyword(BriselGridMinmaxMarker);
  TBriselGridTracks Tracks;
  const std::vector<TBriselCssLength> MinMax = {Marker, Num(100, U::cssUnitsPx), Num(1, U::cssUnitsFr),
                                                Num(50, U::cssUnitsPx)};
  GridTracksFromList(&MinMax, Tracks);
  ASSERT_EQ(Tracks.size(), 2u);
  EXPECT_TRUE(Tracks[0].IsMinMax);
  EXPECT_EQ(Tracks[0].MinSizing.Val(), 100);
  EXPECT_EQ(Tracks[0].MaxSizing.Units(), U::cssUnitsFr);
  // For a minmax track, Size carries the maximum, here 1fr, and not the 100 px minimum. Code that
  // looks only at Size therefore sees a flexible track.
  EXPECT_EQ(Tracks[0].Size.Units(), U::cssUnitsFr);
  EXPECT_FALSE(Tracks[1].IsMinMax);
  EXPECT_EQ(Tracks[1].Size.Val(), 50);

  // A marker without two entries after it is a keyword-sized track.
  const std::vector<TBriselCssLength> Dangling = {Num(10, U::cssUnitsPx), Marker, Num(5, U::cssUnitsPx)};
  // The same Tracks object is passed again with two tracks still in it. The result is three and
  // not five, so the function replaces the contents and does not append.
  GridTracksFromList(&Dangling, Tracks);
  ASSERT_EQ(Tracks.size(), 3u);
  EXPECT_TRUE(Tracks[1].Size.IsPredefined());
  EXPECT_FALSE(Tracks[1].IsMinMax);

  const std::vector<TBriselCssLength> Long(1500, Num(10, U::cssUnitsPx));
  GridTracksFromList(&Long, Tracks);
  EXPECT_EQ(Tracks.size(), 1000u) << "only the first 1000 tracks";

  // Tracks still holds 1000 entries from the call before, so an empty result shows that a null
  // list clears the output as well as being accepted.
  GridTracksFromList(nullptr, Tracks);
  EXPECT_TRUE(Tracks.empty()) << "an absent list gives no explicit tracks";

  GridGrowTracks(Tracks, 3);
  ASSERT_EQ(Tracks.size(), 3u);
  EXPECT_TRUE(Tracks[2].Size.IsPredefined());
  EXPECT_EQ(Tracks[2].Size.Predef(), 0) << "implicit tracks are auto";
  // The second argument is a wanted minimum count and not an amount to add: asking for 1 when
  // there are 3 changes nothing.
  GridGrowTracks(Tracks, 1);
  EXPECT_EQ(Tracks.size(), 3u) << "growing never shrinks";
}

// Alignment is settled in steps. An own value other than auto wins, otherwise the container's
// items value is taken, and normal becomes stretch. Auto margins on an axis then override the
// outcome: one on the start side gives end, one on the end side gives start, and two give centre.
// The stretch flags are separate from the alignment, since a set height leaves AlignSelf at
// stretch but turns StretchHeight off.
TEST(GridItemTest, ReadStyleResolvesAlignmentAndAutoMargins) {
  struct TCase {
    uint8_t JustifySelf, AlignSelf, JustifyItems, AlignItems;
    bool AutoLeft, AutoRight, AutoTop, AutoBottom, AutoHeight;
    int32_t Justify, Align;
    bool StretchWidth, StretchHeight;
    const char* Why;
  } Cases[] = {
      {caAuto, caAuto, caNormal, caNormal, false, false, false, false, true, caStretch, caStretch, true, true,
       "normal items stretch"},
      {caAuto, caAuto, caCenter, caEnd, false, false, false, false, true, caCenter, caEnd, false, false,
       "auto takes the container's items value"},
      {caStart, caBaseline, caCenter, caCenter, false, false, false, false, true, caStart, caBaseline, false,
       false, "an own value wins"},
      {caAuto, caAuto, caNormal, caNormal, false, false, false, false, false, caStretch, caStretch, true, false,
       "a set height is not stretched"},
      {caAuto, caAuto, caNormal, caNormal, true, false, false, false, true, caEnd, caStretch, false, true,
       "margin-left auto pushes to the end"},
      {caAuto, caAuto, caNormal, caNormal, false, true, false, false, true, caStart, caStretch, false, true,
       "margin-right auto keeps the start"},
      {caAuto, caAuto, caNormal, caNormal, true, true, true, true, true, caCenter, caCenter, false, false,
       "auto margins on both sides centre"},
      {caAuto, caAuto, caNormal, caNormal, false, false, true, false, true, caStretch, caEnd, true, false,
       "margin-top auto"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    TBriselCssProperties Own, Container;
    Own.JustifySelf = C.JustifySelf;
    Own.AlignSelf = C.AlignSelf;
    Container.JustifyItems = C.JustifyItems;
    Container.AlignItems = C.AlignItems;
    // A margin that is not auto gets a real length of 4 px, so the rows also show that a non-zero
    // margin alone does not disturb the alignment.
    const auto Margin = [](bool Auto) { return Auto ? Keyword(0) : Num(4, U::cssUnitsPx); };
    Own.Margins = {Margin(C.AutoLeft), Margin(C.AutoRight), Margin(C.AutoTop), Margin(C.AutoBottom)};
    // Only the height varies between rows. The width keeps its default, so StretchWidth can change
    // only through the alignment and the horizontal margins.
    Own.Height = C.AutoHeight ? Keyword(0) : Num(20, U::cssUnitsPx);
    // The four lines are the same in every row and cover each kind of value: a line, a span, a
    // line from the end and auto. Alignment and margins must have no influence on them.
    Own.GridColumnStart = Num(2);
    Own.GridColumnEnd = Num(-2);
    Own.GridRowStart = Num(-1, U::cssUnitsFr);
    Own.GridRowEnd = Keyword(0);
    // The item is made without a render box, because ReadStyle takes what it needs here from the
    // two style records passed to it.
    TBriselGridItem Item(nullptr, 7);
    Item.ReadStyle(Own, Container);
    EXPECT_EQ(Item.SourceIndex, 7);
    EXPECT_EQ(Item.JustifySelf, C.Justify);
    EXPECT_EQ(Item.AlignSelf, C.Align);
    EXPECT_EQ(Item.StretchWidth, C.StretchWidth);
    EXPECT_EQ(Item.StretchHeight, C.StretchHeight);
    EXPECT_EQ(Item.AutoMarginX, C.AutoLeft || C.AutoRight);
    EXPECT_EQ(Item.AutoMarginY, C.AutoTop || C.AutoBottom);
    // ReadStyle stores the encoded lines and does not resolve them. Column start 1 with end -2
    // would resolve to columns 1 to 3, but that needs the explicit track count, which neither
    // style record supplies as a number.
    EXPECT_EQ(Item.Placement.ColumnStart, 1);
    EXPECT_EQ(Item.Placement.ColumnEnd, -2);
    EXPECT_EQ(Item.Placement.RowStart, -100001);
    EXPECT_EQ(Item.Placement.RowEnd, -1);
  }
}

// Mark and IsOccupied take the row start, column start, row end and column end, in that order,
// with both ends exclusive. The extent follows the largest ends marked so far, while the
// capacities describe the storage behind it and may be larger.
TEST(GridOccupancyTest, MarksProbesAndGrowsKeepingCells) {
  TBriselGridOccupancy Map;
  EXPECT_FALSE(Map.IsOccupied(0, 0, 5, 5)) << "an empty map is free everywhere";
  // This marks rows 1 and 2 in columns 2 and 3. The extent becomes 3 by 4, since the exclusive
  // ends are at the same time the counts needed to hold the last cell.
  Map.Mark(1, 2, 3, 4);
  EXPECT_EQ(Map.RowCount, 3);
  EXPECT_EQ(Map.ColumnCount, 4);
  EXPECT_TRUE(Map.IsOccupied(2, 3, 3, 4));
  EXPECT_TRUE(Map.IsOccupied(0, 0, 2, 3)) << "overlapping the corner cell (1, 2)";
  EXPECT_FALSE(Map.IsOccupied(0, 0, 1, 4)) << "half-open: row 1 is not in [0, 1)";
  // The same rows are probed in columns 0 and 1, directly left of the marked cells. An inclusive
  // end column would wrongly reach column 2.
  EXPECT_FALSE(Map.IsOccupied(1, 0, 3, 2));
  EXPECT_FALSE(Map.IsOccupied(3, 0, 9, 9)) << "outside the extent counts as free";

  // Growing the columns moves every row to a new stride; cells keep their places.
  Map.Mark(0, 70, 1, 130);
  EXPECT_EQ(Map.ColumnCount, 130);
  EXPECT_GE(Map.ColumnCapacity, 130);
  EXPECT_TRUE(Map.IsOccupied(2, 3, 3, 4));
  // These are the cells that came into being right of the old ones. They must read as free: marks
  // left behind at offsets of the old stride could show up here.
  EXPECT_FALSE(Map.IsOccupied(1, 4, 3, 130));
  EXPECT_TRUE(Map.IsOccupied(0, 129, 1, 130));
  EXPECT_FALSE(Map.IsOccupied(0, 0, 1, 70));
  // Doubling: a capacity grows to at least twice its old value.
  const int32_t Capacity = Map.RowCapacity;
  // One row more than the capacity forces a new allocation, and doubling leaves room beyond that
  // single row. The column argument of 1 is below the present count and must not cut columns off,
  // which the probe of column 3 afterwards confirms.
  Map.EnsureSize(Capacity + 1, 1);
  EXPECT_EQ(Map.RowCapacity, 2 * Capacity);
  EXPECT_TRUE(Map.IsOccupied(2, 3, 3, 4));

  Map.Clear();
  // Clear gives up the capacities along with the counts, so the next Mark has to build the storage
  // again from nothing.
  EXPECT_EQ(Map.RowCount + Map.ColumnCount + Map.RowCapacity + Map.ColumnCapacity, 0);
  EXPECT_FALSE(Map.IsOccupied(0, 0, 5, 200));
}

// Lines as written in CSS for one item: 0 is auto, a positive number a line, "-n" a span.
struct TLines {
  int32_t RowStart = -1, RowEnd = -1, ColumnStart = -1, ColumnEnd = -1;
};
// A resolved placement: rows [R1, R2), columns [C1, C2).
struct TCells {
  int32_t R1, R2, C1, C2;
  // The defaulted comparison checks all four bounds, so EXPECT_EQ on two placements fails when any
  // one of them differs.
  bool operator==(const TCells&) const = default;
};
// GoogleTest finds this operator by argument-dependent lookup. A failed comparison then prints
// text such as "rows [0, 1) columns [1, 2)" in place of the raw bytes of the record.
std::ostream& operator<<(std::ostream& Out, const TCells& C) {
  return Out << "rows [" << C.R1 << ", " << C.R2 << ") columns [" << C.C1 << ", " << C.C2 << ")";
}

// Owns everything a placement pass reads and writes. The order of use is the constructor for the
// explicit tracks, Add for each item, Place, and only then Cells and the counts. The tracks and
// the map outlive the placer, so a second Place meets the state the first one left.
struct TPlacementRun {
  TBriselGridTracks Columns, Rows;
  TBriselGridOccupancy Occupancy;
  TBriselGridItems Items;
  int64_t BudgetLeft = 0;

  // Growing an empty list gives auto tracks. Their sizes play no part here, since these tests
  // check only where items land and how many tracks exist.
  TPlacementRun(int32_t ExplicitColumns, int32_t ExplicitRows) {
    GridGrowTracks(Columns, ExplicitColumns);
    GridGrowTracks(Rows, ExplicitRows);
  }
  void Add(const TBriselGridPlacement& P) {
    // The source index is the item count before the insertion, so the first item gets 0 and the
    // index equals the position in Items.
    Items.push_back(std::make_unique<TBriselGridItem>(nullptr, static_cast<int32_t>(Items.size())));
    Items.back()->Placement = P;
  }
  void Place() {
    TBriselGridPlacer Placer(Columns, Rows, Occupancy);
    Placer.AutoPlace(Items);
    // The placer lives only inside this method, so the rest of its budget has to be copied out
    // before it is destroyed.
    BudgetLeft = Placer.Budget();
  }
  // The placer writes the resolved lines back into the item's own placement. Before Place has run,
  // the same fields still hold encoded values, where -1 means auto and is not a position.
  TCells Cells(size_t I) const {
    const TBriselGridPlacement& P = Items[I]->Placement;
    return {P.RowStart, P.RowEnd, P.ColumnStart, P.ColumnEnd};
  }
};

// Placement values as GridLine gives them: A = auto, S(n) = span n, L(n) = CSS line n,
// E(n) = CSS line -n.
constexpr int32_t A = -1;
// S(1) is -1 and thus the same value as A: a span of one cannot be told from auto.
constexpr int32_t S(int32_t N) { return -N; }
constexpr int32_t L(int32_t N) { return N - 1; }
constexpr int32_t E(int32_t N) { return BriselGridFromEnd - N; }

// Out follows the order of In and not the order of placing. Items with definite lines on both axes
// take their cells first; auto items then follow a cursor that does not go back. In the sparse
// row, item 0 fills columns 0 and 1 of row 0, and item 1 needs two columns where one is left, so
// it starts row 1. Item 2 goes behind it to column 2, and the hole at row 0, column 2 stays open.
TEST(GridAutoPlaceTest, PlacesItemsAsTheTableSays) {
  struct TCase {
    const char* Why;
    int32_t Columns, Rows;
    std::vector<TBriselGridPlacement> In;  // RowStart, RowEnd, ColumnStart, ColumnEnd
    std::vector<TCells> Out;
    int32_t ColumnsAfter, RowsAfter;
  } Cases[] = {
      {"all auto in three columns: the fourth item starts row 1",
       3, 0, {{A, A, A, A}, {A, A, A, A}, {A, A, A, A}, {A, A, A, A}},
       {{0, 1, 0, 1}, {0, 1, 1, 2}, {0, 1, 2, 3}, {1, 2, 0, 1}}, 3, 2},
      {"no explicit columns: one column, one item per row",
       0, 0, {{A, A, A, A}, {A, A, A, A}}, {{0, 1, 0, 1}, {1, 2, 0, 1}}, 1, 2},
      {"a definite item is placed before earlier auto items",
       2, 0, {{A, A, A, A}, {L(1), A, L(1), A}}, {{0, 1, 1, 2}, {0, 1, 0, 1}}, 2, 1},
      {"a definite row takes the first free column of its rows from column 0",
       3, 0, {{L(1), A, L(2), A}, {L(1), A, A, A}, {L(1), A, A, A}}, {{0, 1, 1, 2}, {0, 1, 0, 1}, {0, 1, 2, 3}}, 3, 1},
      {"a definite row with every column taken goes right of them",
       2, 0, {{L(1), A, L(1), S(2)}, {L(1), A, A, A}}, {{0, 1, 0, 2}, {0, 1, 2, 3}}, 3, 1},
      {"a definite column left of the cursor goes to the next row",
       3, 0, {{A, A, A, A}, {A, A, A, A}, {A, A, L(1), A}}, {{0, 1, 0, 1}, {0, 1, 1, 2}, {1, 2, 0, 1}}, 3, 2},
      {"a definite column right of the cursor stays on its row",
       3, 0, {{A, A, A, A}, {A, A, L(3), A}}, {{0, 1, 0, 1}, {0, 1, 2, 3}}, 3, 1},
      {"a definite column moves down past taken cells",
       2, 0, {{L(1), S(2), L(1), A}, {A, A, L(1), A}}, {{0, 2, 0, 1}, {2, 3, 0, 1}}, 2, 3},
      {"sparse: a hole left by a wide item is not filled later",
       3, 0, {{A, A, S(2), A}, {A, A, S(2), A}, {A, A, A, A}}, {{0, 1, 0, 2}, {1, 2, 0, 2}, {1, 2, 2, 3}}, 3, 2},
      {"span on both lines spans that many tracks",
       3, 0, {{A, A, S(2), S(2)}, {A, A, A, A}}, {{0, 1, 0, 2}, {0, 1, 2, 3}}, 3, 1},
      {"a span wider than the grid widens it",
       2, 0, {{A, A, S(3), A}, {A, A, A, A}}, {{0, 1, 0, 3}, {1, 2, 0, 1}}, 3, 2},
      {"row spans skip rows a spanning item holds",
       2, 0, {{A, A, A, A}, {S(2), A, A, A}, {A, A, A, A}}, {{0, 1, 0, 1}, {0, 2, 1, 2}, {1, 2, 0, 1}}, 2, 2},
      {"line -1 of three columns makes an implicit fourth",
       3, 1, {{L(1), A, E(1), A}}, {{0, 1, 3, 4}}, 4, 1},
      {"line -1 of two explicit rows with a span of 2",
       1, 2, {{E(1), S(2), L(1), A}}, {{2, 4, 0, 1}}, 1, 4},
      {"reversed column lines are swapped",
       3, 0, {{L(1), A, L(2), L(1)}}, {{0, 1, 0, 1}}, 3, 1},
      {"line -5 of two columns resolves to line 0",
       2, 0, {{L(1), A, E(5), A}}, {{0, 1, 0, 1}}, 2, 1},
      {"a start far past the limit: the grid grows to 1000 columns",
       1, 0, {{L(1), A, L(5001), A}, {A, A, A, A}}, {{0, 1, 999, 1000}, {0, 1, 0, 1}}, 1000, 1},
      {"definite overlapping items overlap",
       2, 2, {{L(1), A, L(1), A}, {L(1), A, L(1), A}}, {{0, 1, 0, 1}, {0, 1, 0, 1}}, 2, 2},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    // Each table row gets a fresh run, because placing grows the tracks and fills the map, and
    // either would shift the items of the next row.
    TPlacementRun Run(C.Columns, C.Rows);
    for (const TBriselGridPlacement& P : C.In) Run.Add(P);
    Run.Place();
    // Cells indexes Items unchecked, so a table row whose In and Out differ in length has to stop
    // here, before the loop.
    ASSERT_EQ(Run.Items.size(), C.Out.size());
    for (size_t I = 0; I < C.Out.size(); ++I) EXPECT_EQ(Run.Cells(I), C.Out[I]) << "item " << I;
    // The final counts include implicit tracks. Line -1 with a span of 2 over two explicit rows
    // resolves to rows 2 to 4, so the row list ends with four entries.
    EXPECT_EQ(static_cast<int32_t>(Run.Columns.size()), C.ColumnsAfter);
    EXPECT_EQ(static_cast<int32_t>(Run.Rows.size()), C.RowsAfter);
  }
}

TEST(GridAutoPlaceTest, AnotherPassStartsFromScratch) {
  TPlacementRun Run(2, 0);
  Run.Add({A, A, A, A});
  Run.Add({A, A, A, A});
  Run.Place();
  // The container's next pass reads the lines from the style again; the old cells are gone.
  for (auto& Item : Run.Items) Item->Placement.Init();
  // The run still holds the map from the first pass. If its marks survived, both cells of row 0
  // would count as taken and the items would land in row 1.
  Run.Place();
  EXPECT_EQ(Run.Cells(0), (TCells{0, 1, 0, 1}));
  EXPECT_EQ(Run.Cells(1), (TCells{0, 1, 1, 2}));
}

// Checks the bounds every pass keeps, whatever its items: definite placements inside the line
// limits, an occupancy extent within the cell limit and a budget never overdrawn.
void ExpectBounded(const TPlacementRun& Run) {
  EXPECT_GE(Run.BudgetLeft, 0);
  // One factor is widened before the multiplication, so the product is formed in 64 bits.
  EXPECT_LE(int64_t{Run.Occupancy.RowCount} * Run.Occupancy.ColumnCount, BriselGridMaxCells);
  EXPECT_LE(Run.Columns.size(), static_cast<size_t>(BriselGridMaxLine));
  EXPECT_LE(Run.Rows.size(), static_cast<size_t>(BriselGridMaxRowLimit));
  for (size_t I = 0; I < Run.Items.size(); ++I) {
    const TCells C = Run.Cells(I);
    ASSERT_TRUE(C.R1 >= 0 && C.R1 < C.R2 && C.C1 >= 0 && C.C1 < C.C2 && C.C2 <= BriselGridMaxLine) << C;
  }
}

TEST(GridAutoPlaceTest, HugeSpansExhaustTheBudgetAndStillPlaceEveryItem) {
  // Each probe of a 1000 x 1000 item costs a million cells: the budget pays for ten of them.
  TPlacementRun Run(0, 0);
  for (int I = 0; I < 50; ++I) Run.Add({A, S(1000), A, S(1000)});
  Run.Place();
  ExpectBounded(Run);
  // One probe of such an item costs 1,000,000, so a smaller remainder cannot pay for another one.
  EXPECT_LT(Run.BudgetLeft, 1000000) << "the budget ran out";
  EXPECT_EQ(Run.Cells(0), (TCells{0, 1000, 0, 1000}));
  // Later items stop searching where the budget ran out and overlap earlier ones.
  EXPECT_EQ(Run.Cells(49).R1, Run.Cells(48).R1);
}

TEST(GridAutoPlaceTest, AutoRowsStopAtTheRowLimit) {
  // One column: rows end at 100,000; the items beyond share the last row.
  TPlacementRun Run(1, 0);
  for (int I = 0; I < 100005; ++I) Run.Add({A, A, A, A});
  Run.Place();
  ExpectBounded(Run);
  // The items have the indexes 0 to 100004. Number 99999 is the last to get a row of its own, and
  // the five after it all share that row.
  EXPECT_EQ(Run.Cells(99999), (TCells{99999, 100000, 0, 1}));
  EXPECT_EQ(Run.Cells(100004), (TCells{99999, 100000, 0, 1}));
  EXPECT_EQ(Run.Rows.size(), 100000u);
}

TEST(GridAutoPlaceTest, TheOccupancyExtentStaysWithinTheCellLimit) {
  // 20,000 rows in one column, then an item in column 1000 would make 20 million cells: the item
  // is placed and its tracks grow, but its cells are not recorded.
  TPlacementRun Run(1, 0);
  for (int I = 0; I < 20000; ++I) Run.Add({A, A, A, A});
  Run.Add({A, A, L(1000), A});
  Run.Add({A, A, L(1000), A});
  Run.Place();
  ExpectBounded(Run);
  // The track list and the map may differ in extent: the columns grow to 1000 for the wide item,
  // while the map keeps its single column because the item was not marked.
  EXPECT_EQ(Run.Columns.size(), 1000u);
  EXPECT_EQ(Run.Occupancy.ColumnCount, 1);
  // After 20,000 auto items the cursor stands in row 19999. Column 999 lies to the right of it, so
  // the item keeps that row.
  EXPECT_EQ(Run.Cells(20000), (TCells{19999, 20000, 999, 1000}));
  // With 1000 columns the row limit drops to 10,000 rows: the next item is kept above it.
  EXPECT_EQ(Run.Cells(20001), (TCells{9999, 10000, 999, 1000}));
}

}  // namespace

// --- the grid container box ---

namespace {

// White space between elements, as the document makes it.
class TSpaceRun : public TTestTextRun {
 public:
  using TTestTextRun::TTestTextRun;
  bool IsWhiteSpace() const override { return true; }
  bool IsSpace() const override { return true; }
};

// Grid elements get grid boxes while a test runs.
class RenderGridTest : public TLayoutTest {
 protected:
  // The hook is a global that decides which box a grid element gets. The old value is kept,
  // because a replacement left in place would reach every later test in the process.
  void SetUp() override {
    Saved = BriselRenderGridClass;
    BriselRenderGridClass = [](TBriselElement* E) -> std::unique_ptr<TBriselRenderBlock> {
      return std::make_unique<TBriselRenderGrid>(E);
    };
  }
  // GoogleTest runs TearDown even after a failed ASSERT in the test body, so the hook is restored
  // on that path too.
  void TearDown() override { BriselRenderGridClass = Saved; }
  // The document takes ownership through RegisterElement, and the parent is linked with the plain
  // pointer that comes back.
  TSpaceRun* Space(TBriselElement* Parent) {
    auto* E = static_cast<TSpaceRun*>(Tree.Doc.RegisterElement(std::make_unique<TSpaceRun>(&Tree.Doc, " ")));
    Parent->AppendChild(E);
    return E;
  }
  TBriselRenderBlockClass Saved = nullptr;
};

// The definite item takes the first cell, so Auto1 gets column 1. The span of three finds only
// column 2 left in row 0 and moves to row 1. Line -1 of three explicit columns is index 3, which
// creates a fourth column beside it.
TEST_F(RenderGridTest, ALayoutPassPlacesTheChildrenOnTheTemplateTracks) {
  TBriselHtmlTag* Grid = Box(nullptr, cdGrid);
  Grid->CssW().GridTemplateColumns =
      std::make_unique<std::vector<TBriselCssLength>>(std::vector<TBriselCssLength>{Px(100), Px(100), Px(100)});
  Grid->CssW().GridTemplateRows = std::make_unique<std::vector<TBriselCssLength>>(std::vector<TBriselCssLength>{Px(40)});
  TBriselHtmlTag* Auto1 = Box(Grid);
  TBriselHtmlTag* Hidden = Box(Grid, cdNone);
  TBriselHtmlTag* Fixed = Box(Grid);
  Fixed->CssW().GridColumnStart = Num(1);
  Fixed->CssW().GridRowStart = Num(1);
  TBriselHtmlTag* Wide = Box(Grid);
  // Without a unit, -3 is a span of three. The -1 in fr further down is a line counted from the
  // end instead.
  Wide->CssW().GridColumnEnd = Num(-3);
  TBriselHtmlTag* Last = Box(Grid);
  Last->CssW().GridColumnStart = Num(-1, U::cssUnitsFr);
  Layout(Grid);
  ASSERT_NE(Hidden, nullptr);

  auto* GridBox = dynamic_cast<TBriselRenderGrid*>(Root);
  ASSERT_NE(GridBox, nullptr) << "the grid keeps its own box through normalisation";
  ASSERT_TRUE(GridBox->Items);
  ASSERT_EQ(GridBox->Items->size(), 4u) << "display none makes no item";
  // The lambda looks the items up at each call, so the same helper also reads the placements of
  // the second pass.
  const auto Cells = [&](size_t I) {
    const TBriselGridPlacement& P = (*GridBox->Items)[I]->Placement;
    return TCells{P.RowStart, P.RowEnd, P.ColumnStart, P.ColumnEnd};
  };
  EXPECT_EQ((*GridBox->Items)[0]->Box->Element, Auto1);
  EXPECT_EQ((*GridBox->Items)[1]->Box->Element, Fixed);
  // The source index counts items and not child elements: the hidden box is the second child, yet
  // the item after it has index 1.
  EXPECT_EQ((*GridBox->Items)[1]->SourceIndex, 1);
  EXPECT_EQ(Cells(0), (TCells{0, 1, 1, 2})) << "after the definite item";
  EXPECT_EQ(Cells(1), (TCells{0, 1, 0, 1}));
  EXPECT_EQ(Cells(2), (TCells{1, 2, 0, 3})) << "a span of three does not fit behind the cursor";
  EXPECT_EQ(Cells(3), (TCells{1, 2, 3, 4})) << "the last line of three columns, beside the wide item";
  EXPECT_EQ(GridBox->Columns->size(), 4u);
  EXPECT_EQ(GridBox->Rows->size(), 2u);
  EXPECT_TRUE((*GridBox->Columns)[0].Size.Units() == U::cssUnitsPx);
  EXPECT_TRUE((*GridBox->Rows)[1].Size.IsPredefined()) << "implicit rows are auto";

  // A second pass starts again from the styles.
  Fixed->CssW().GridColumnStart = Keyword(0);
  Fixed->CssW().GridRowStart = Keyword(0);
  TBriselContainingBlockContext Cb;
  Cb.Width = TBriselTypedPixel::Create(800, cbcFixed);
  // Render is called directly on the existing box, so the pass runs over the items and track lists
  // left by the first one.
  Root->Render(0, 0, Cb, nullptr, false);
  EXPECT_EQ(Cells(0), (TCells{0, 1, 0, 1}));
  EXPECT_EQ(Cells(1), (TCells{0, 1, 1, 2}));
  // The explicit count must again come from the template's three columns. If the four tracks of
  // the first pass counted as explicit, line -1 would resolve to index 4 and a fifth column would
  // appear.
  EXPECT_EQ(GridBox->Columns->size(), 4u);
}

// Ten children become three boxes. The two text runs and the space between them share one
// anonymous block, the block box stays as it is, and the inline box gets a wrapper. The white
// space at the start, at the end and next to the block box leaves nothing, even where two runs
// follow each other.
TEST_F(RenderGridTest, TextRunsBecomeAnonymousBlocksAndWhiteSpaceRunsDisappear) {
  TBriselHtmlTag* Grid = Box(nullptr, cdGrid);
  Space(Grid);
  Tree.Text(Grid, "one");
  Space(Grid);
  Tree.Text(Grid, "two");
  Space(Grid);
  Box(Grid);
  Space(Grid);
  Space(Grid);
  TBriselHtmlTag* Inline = Box(Grid, cdInline);
  Space(Grid);
  Layout(Grid);

  ASSERT_EQ(Root->Children.size(), 3u);
  const TBriselRenderItem* Run = Root->Children[0].get();
  ASSERT_TRUE(Run->Element);
  EXPECT_EQ(Run->Element->Parent(), Grid) << "the text run's block hangs under the grid element";
  ASSERT_EQ(Run->Children.size(), 3u) << "one, the space between, two; the trailing space is dropped";
  EXPECT_EQ(Run->Children[2]->Element->IsText(), true);
  EXPECT_EQ(Root->Children[1]->Element->IsBlockBox(), true);
  const TBriselRenderItem* Wrapper = Root->Children[2].get();
  EXPECT_EQ(Wrapper->Element->Parent(), Inline) << "an inline child is wrapped under its own element";
  // Wrapping moves boxes to new owners, so each direct child must still point back to the grid box
  // as its parent.
  for (const auto& Child : Root->Children) EXPECT_EQ(Child->Parent, Root);
}

}  // namespace
