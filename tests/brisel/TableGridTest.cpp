// The table grid on its own: building the cell matrix (row and column spans, row groups, the
// cell and span budgets), column widths from cell measurements (spanning cells, automatic and
// fixed layout, percentage columns), column and row edges in both border models and the
// distribution of a table height over the rows. Boxes are stand-ins: the grid only keeps them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "brisel/source/htmlview/Brisel.RenderItem.h"
#include "brisel/source/htmlview/Brisel.Table.h"

namespace {

TBriselCssLength Px(float V) { return TBriselCssLength::Create(V, TBriselCssUnits::cssUnitsPx); }
TBriselCssLength Pct(float V) { return TBriselCssLength::Create(V, TBriselCssUnits::cssUnitsPercentage); }
// A predefined value stands for auto; the number in it is not a length.
TBriselCssLength Auto() { return TBriselCssLength::PredefValue(0); }

class TTableGridTest : public ::testing::Test {
 protected:
  TBriselTableGrid Grid;
  // Owns the boxes for the length of a test, because the grid holds plain pointers. The pointers
  // handed out stay valid when the vector grows, since only the owning pointers move.
  std::vector<std::unique_ptr<TBriselRenderItem>> Boxes;

  TBriselRenderItem* NewBox() {
    Boxes.push_back(std::make_unique<TBriselRenderItem>(nullptr));
    return Boxes.back().get();
  }
  // Adds to the row opened last, so Row has to come first.
  TBriselRenderItem* Cell(int32_t ColSpan = 1, int32_t RowSpan = 1, TBriselCssLength Width = Auto(),
                          TBriselMargins Borders = {}) {
    TBriselRenderItem* Box = NewBox();
    Grid.AddCell(Box, ColSpan, RowSpan, Width, Auto(), Borders);
    return Box;
  }
  void Row() { Grid.BeginRow(NewBox(), Auto()); }
  // Columns with the given ranges, as the table box leaves them after measuring.
  void Columns(std::initializer_list<std::pair<float, float>> Ranges) {
    // A single row with one cell for each range gives the grid its columns. The ranges are written
    // after Finish, once there is one column entry per cell.
    Row();
    for (size_t I = 0; I < Ranges.size(); ++I) Cell();
    Grid.EndRowGroup();
    Grid.Finish();
    size_t I = 0;
    for (const auto& [Min, Max] : Ranges) Grid.Columns[I++].InitWithWidths(Min, Max);
  }
  float Width(int32_t Col) const { return Grid.Columns[static_cast<size_t>(Col)].Width; }
};

TEST_F(TTableGridTest, RowSpansLeavePlaceholdersAndEndWithTheirGroup) {
  Row();
  // Spans all three rows of the first group, so the cells of the next two rows start at column 1.
  TBriselRenderItem* Tall = Cell(1, 3);
  TBriselRenderItem* B = Cell();
  Row();
  TBriselRenderItem* C = Cell();
  Row();
  TBriselRenderItem* D = Cell(2, 1);
  Grid.EndRowGroup();
  Row();
  TBriselRenderItem* E = Cell();
  Grid.EndRowGroup();
  Grid.Finish();

  ASSERT_EQ(Grid.RowsCount, 4);
  // The third row sets the width: a placeholder and a cell spanning two columns make 3, and the
  // other rows are padded to it.
  ASSERT_EQ(Grid.ColsCount, 3);
  const struct {
    int32_t Col, Row;
    TBriselRenderItem* Box;
    const char* Why;
  } Cases[] = {{0, 0, Tall, "the spanning cell at its first position"},
               {1, 0, B, "next to it"},
               {0, 1, nullptr, "row 2 starts with a placeholder under the span"},
               {1, 1, C, "its first cell moves right"},
               {0, 2, nullptr, "row 3 too"},
               {1, 2, D, "a cell spanning two columns"},
               {2, 2, nullptr, "the position its span covers"},
               {0, 3, E, "the next group is not shifted by the ended span"},
               {2, 0, nullptr, "short rows are padded"}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    const TBriselTableCell* Found = Grid.GetCell(Case.Col, Case.Row);
    // Each position inside the grid has a cell, even where a span or padding leaves its Box null.
    // A null cell means a position outside the grid, so callers have two different checks to make.
    ASSERT_NE(Found, nullptr);
    EXPECT_EQ(Found->Box, Case.Box);
  }
  EXPECT_EQ(Grid.GetCell(0, 0)->RowSpan, 3);
  EXPECT_EQ(Grid.GetCell(3, 0), nullptr) << "column first: outside the grid";
  EXPECT_EQ(Grid.GetCell(0, 4), nullptr);
  EXPECT_EQ(Grid.GetCell(-1, 0), nullptr);
}

TEST_F(TTableGridTest, ARowSpanPastItsGroupIsCut) {
  Row();
  Cell();
  Row();
  // The cell asks for three rows but stands in the last row of its group, so one row is left for
  // it.
  Cell(1, 3);
  Grid.EndRowGroup();
  Row();
  TBriselRenderItem* Next = Cell();
  Grid.EndRowGroup();
  Grid.Finish();
  EXPECT_EQ(Grid.GetCell(0, 1)->RowSpan, 1);
  // Column 0 of the next group is free again, since the cut span leaves no placeholder there.
  EXPECT_EQ(Grid.GetCell(0, 2)->Box, Next);
}

TEST_F(TTableGridTest, EmptyTable) {
  Grid.Finish();
  EXPECT_EQ(Grid.RowsCount, 0);
  EXPECT_EQ(Grid.ColsCount, 0);
  // The outputs start at -1, which no table width would be.
  float Min = -1, Max = -1;
  EXPECT_EQ(Grid.CalcTableWidth(800, true, false, Min, Max), 0);
  EXPECT_EQ(Grid.CalcTableWidth(800, false, false, Min, Max), 0);
  // With fixed layout the given width is kept even when there is no column to fill it.
  EXPECT_EQ(Grid.CalcTableWidth(250, false, true, Min, Max), 250);
  // The remaining steps must also cope with no rows and no columns; calls without an expectation
  // only have to return.
  Grid.CalcHorizontalPositions(0);
  Grid.CalcVerticalPositions(TBriselBorderCollapse::bcCollapse, 0);
  const TBriselMargins Half = Grid.CollapseBorders({2, 2, 2, 2});
  EXPECT_EQ(Half.Left, 1);
  Grid.CalcRowsHeight(100, 0);
}

TEST_F(TTableGridTest, FinishTakesTheFirstColumnWidth) {
  Row();
  Cell(1, 1, Auto());
  Cell(1, 1, Px(40));
  Row();
  // Column 0 skips the auto cell above and takes 70 from here. Column 1 already has 40 from the
  // first row, so the 90 below is ignored.
  Cell(1, 1, Px(70));
  Cell(1, 1, Px(90));
  Grid.EndRowGroup();
  Grid.Finish();
  EXPECT_EQ(Grid.Columns[0].CssWidth.Val(), 70) << "the first cell with a width, from the top";
  EXPECT_EQ(Grid.Columns[1].CssWidth.Val(), 40);
}

TEST_F(TTableGridTest, CollapsedBordersSplitEachLineInHalves) {
  // Borders are {left, right, top, bottom}. Two rows of two cells, the second row's first cell
  // spanning both columns.
  Row();
  TBriselRenderItem* A = Cell(1, 1, Auto(), {1, 3, 0, 2});
  TBriselRenderItem* B = Cell(1, 1, Auto(), {1, 1, 2, 1});
  Row();
  TBriselRenderItem* C = Cell(2, 1, Auto(), {0, 0, 5, 0});
  Grid.EndRowGroup();
  Grid.Finish();
  // Each grid line takes the widest border that meets it, the table's own included, and each side
  // gets half. Between A and C the 5 px of C beat the 2 px of A, so A has 2.5 at its bottom and C
  // 2.5 at its top.
  const TBriselMargins Table = Grid.CollapseBorders({4, 0, 1, 6});
  const struct {
    TBriselRenderItem* Box;
    int32_t Col, Row;
    TBriselMargins Half;
    const char* Why;
  } Rows[] = {
      {A, 0, 0, {2, 1.5f, 0.5f, 2.5f}, "the table's 4 px left border wins over 1 px; 3 px over the neighbour's 1 px"},
      {B, 1, 0, {1.5f, 0.5f, 1, 2.5f}, "the shared line is the wider of the two sides, 3 px"},
      {C, 0, 1, {2, 0, 2.5f, 3}, "a spanning cell takes the widest segment of each line it meets; no border on the right"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    const TBriselTableCell* Cell = Grid.GetCell(Row.Col, Row.Row);
    // Halting here avoids comparing borders with the wrong box.
    ASSERT_EQ(Cell->Box, Row.Box);
    EXPECT_FLOAT_EQ(Cell->HalfBorders.Left, Row.Half.Left);
    EXPECT_FLOAT_EQ(Cell->HalfBorders.Right, Row.Half.Right);
    EXPECT_FLOAT_EQ(Cell->HalfBorders.Top, Row.Half.Top);
    EXPECT_FLOAT_EQ(Cell->HalfBorders.Bottom, Row.Half.Bottom);
  }
  // The right edge has two segments, 0.5 beside B and 0 beside C, and the table reports the wider
  // one. The top is 1 because the 2 px of B beat the table's 1 px.
  EXPECT_FLOAT_EQ(Table.Left, 2) << "the widest outer segment on each side";
  EXPECT_FLOAT_EQ(Table.Right, 0.5f);
  EXPECT_FLOAT_EQ(Table.Top, 1);
  EXPECT_FLOAT_EQ(Table.Bottom, 3);

  TBriselTableGrid Empty;
  Empty.Finish();
  const TBriselMargins Own = Empty.CollapseBorders({2, 4, 6, 8});
  EXPECT_FLOAT_EQ(Own.Left, 1) << "without cells the table keeps half of its own borders";
  EXPECT_FLOAT_EQ(Own.Bottom, 4);
}

TEST_F(TTableGridTest, ColumnSpansShareOneBudget) {
  Row();
  // Columns beyond a cell's first one are paid from a budget shared by the table. This cell uses
  // 599,999, the next finds 400,000 left and is reduced to a span of 400,001, and the third stays
  // at one column.
  Cell(600000);
  Cell(600000);
  TBriselRenderItem* Last = Cell(5);
  Grid.EndRowGroup();
  EXPECT_EQ(Grid.SpanColumnsUsed, 999999) << "599,999 and 400,000 extra columns; the last cell gets none";
  Grid.Finish();
  // 600,000 + 400,001 + 1 columns: one row keeps a million of them.
  EXPECT_EQ(Grid.ColsCount, 1000000);
  EXPECT_EQ(Grid.GetCell(0, 0)->ColSpan, 600000);
  // It starts at column 600,000 and the grid ends at 1,000,000, so its 400,001 columns lose one
  // more.
  EXPECT_EQ(Grid.GetCell(600000, 0)->ColSpan, 400000) << "what is left of the budget, then cut to the grid";
  // The last cell would start at column 1,000,001, beyond the cut, so its box must not turn up.
  // ASSERT ends the loop at the first failure and spares up to 400,000 messages.
  for (int32_t C = 600001; C < Grid.ColsCount; ++C) ASSERT_NE(Grid.GetCell(C, 0)->Box, Last);
}

TEST_F(TTableGridTest, FinishKeepsAMillionCells) {
  // Two rows of 600,000 columns are cut to 500,000 columns; the spans are clipped to fit.
  Row();
  // This row is 600,000 columns wide and the next 400,003. Two rows at the wider width would make
  // 1,200,000 cells, so the columns are limited to 1,000,000 / 2.
  Cell(300000);
  Cell(300000);
  Row();
  Cell(1);
  Cell(400002);
  Grid.EndRowGroup();
  Grid.Finish();
  EXPECT_EQ(Grid.RowsCount, 2);
  EXPECT_EQ(Grid.ColsCount, 500000);
  // The cell starts at 300,000, which leaves 200,000 columns up to the edge.
  EXPECT_EQ(Grid.GetCell(300000, 0)->ColSpan, 200000);
  // 1 + 400,002 ends before the edge at 500,000, so this span is not clipped.
  EXPECT_EQ(Grid.GetCell(1, 1)->ColSpan, 400002);
  for (const TBriselTableCellList& Cells : Grid.CellRows) EXPECT_EQ(Cells.size(), 500000u);
  EXPECT_EQ(Grid.Columns.size(), 500000u);
}

TEST_F(TTableGridTest, HostileRowSpansStayBounded) {
  // A wide cell spanning every row would leave a run of placeholders in each of them: the grid
  // never stores the positions that Finish would cut, and trims what it stored when later rows
  // lower the bound.
  constexpr int32_t Rows = 4000;
  Row();
  Cell(1000, Rows);
  for (int32_t R = 1; R < Rows; ++R) {
    Row();
    Cell();
  }
  // Counted before Finish, because Finish cuts the rows and would hide how much was held while the
  // table was being built.
  int64_t Stored = 0;
  for (const TBriselTableCellList& Cells : Grid.CellRows) Stored += static_cast<int64_t>(Cells.size());
  EXPECT_LE(Stored, 2 * int64_t{TBriselTableGrid::MaxCells});
  Grid.EndRowGroup();
  Grid.Finish();
  EXPECT_EQ(Grid.RowsCount, Rows);
  // 1,000,000 / 4000 leaves 250 columns.
  EXPECT_EQ(Grid.ColsCount, TBriselTableGrid::MaxCells / Rows);
  EXPECT_LE(int64_t{Grid.RowsCount} * Grid.ColsCount, TBriselTableGrid::MaxCells);
  // The span of 1000 is clipped to those 250 columns.
  EXPECT_EQ(Grid.GetCell(0, 0)->ColSpan, Grid.ColsCount);
  // The wide cell still covers the last row: its first position is a placeholder.
  EXPECT_EQ(Grid.GetCell(0, Rows - 1)->Box, nullptr);
  EXPECT_NE(Grid.GetCell(Grid.ColsCount - 1, Rows - 1), nullptr);
  for (int32_t R = 0; R < Grid.RowsCount; ++R)
    for (int32_t C = 0; C < Grid.ColsCount; ++C)
      if (const TBriselTableCell* Found = Grid.GetCell(C, R); Found->Box) {
        // No cell may claim columns beyond the edge, since code that walks a span would then index
        // past the columns.
        ASSERT_LE(C + Found->ColSpan, Grid.ColsCount) << "row " << R << " column " << C;
      }
}

TEST_F(TTableGridTest, AKnownRowCountBoundsRowsFromTheStart) {
  constexpr int32_t Rows = 65534;
  // Given before the first row, the count fixes the column limit at once: 1,000,000 / 65,534 is 15
  // in whole numbers.
  Grid.ExpectRows(Rows);
  Row();
  Cell(1000, Rows);
  for (int32_t R = 1; R < Rows; ++R) {
    Row();
    Cell();
    // Checked while the rows arrive: no row may hold more than 15 cells even for a moment, so
    // nothing has to be trimmed later.
    ASSERT_LE(Grid.CellRows.back().size(), size_t{TBriselTableGrid::MaxCells / Rows});
  }
  Grid.EndRowGroup();
  Grid.Finish();
  EXPECT_EQ(Grid.ColsCount, TBriselTableGrid::MaxCells / Rows);
  EXPECT_EQ(Grid.GetCell(0, 0)->ColSpan, Grid.ColsCount);
}

TEST_F(TTableGridTest, LengthsAreClamped) {
  // Lengths are held within ten million either way. The unit survives the clamp, and a predefined
  // value passes through unchanged.
  EXPECT_EQ(TBriselTableGrid::ClampCssSize(Px(2e7f)).Val(), 1e7f);
  EXPECT_EQ(TBriselTableGrid::ClampCssSize(Pct(-3e7f)).Val(), -1e7f);
  EXPECT_EQ(TBriselTableGrid::ClampCssSize(Pct(-3e7f)).Units(), TBriselCssUnits::cssUnitsPercentage);
  EXPECT_TRUE(TBriselTableGrid::ClampCssSize(Auto()).IsPredefined());
  // Edges become whole numbers, with halves going to the even neighbour, and are held within the
  // same limit.
  EXPECT_EQ(TBriselTableGrid::RoundEdge(2.5f), 2) << "halves to even";
  EXPECT_EQ(TBriselTableGrid::RoundEdge(3.5f), 4);
  EXPECT_EQ(TBriselTableGrid::RoundEdge(1e9f), 1e7f);
  EXPECT_EQ(TBriselTableGrid::RoundEdge(-1e9f), -1e7f);
}

TEST_F(TTableGridTest, SpanningCellsWidenByPreferredWidth) {
  Columns({{10, 30}, {10, 10}, {0, 0}});
  // The 40 is added on top of the present minimum and split by the preferred widths 30 and 10: the
  // columns gain 30 and 10 and end at 40 and 20.
  Grid.DistributeMinWidth(40, 0, 1);
  EXPECT_FLOAT_EQ(Grid.Columns[0].MinWidth, 40) << "30 of 40 by the preferred widths";
  EXPECT_FLOAT_EQ(Grid.Columns[1].MinWidth, 20);
  // Column 2 prefers 0, so there is no proportion to split by. Shares are equal, and the only
  // column in the range takes all 9.
  Grid.DistributeMaxWidth(9, 2, 2);
  EXPECT_FLOAT_EQ(Grid.Columns[2].MaxWidth, 9) << "no preferred width: equal shares";
  // The range ends at column 5 of a grid with three, so even column 1, which exists, is left
  // alone.
  Grid.DistributeMaxWidth(9, 1, 5);
  EXPECT_FLOAT_EQ(Grid.Columns[1].MaxWidth, 10) << "a range outside the grid does nothing";
}

TEST_F(TTableGridTest, AutomaticLayout) {
  // The content ranges sum to 150 and 300 in most cases. At 225, half of the room between them is
  // used, so each column goes halfway: 75 and 150. At 600 the 300 px beyond the preferred widths
  // split 1 to 2, giving 200 and 400. With a 10% column an auto table takes the whole 800: 80 for
  // that column and 720 for the other.
  const struct {
    std::vector<std::pair<float, float>> Ranges;
    std::vector<TBriselCssLength> Widths;
    float BlockWidth;
    bool IsAuto;
    float Result;
    std::vector<float> ColumnWidths;
    const char* Why;
  } Cases[] = {
      {{{50, 100}, {100, 200}}, {Auto(), Auto()}, 800, true, 300, {100, 200}, "an auto table shrinks to its content"},
      {{{50, 100}, {100, 200}}, {Pct(10), Auto()}, 800, true, 800, {80, 720}, "a percentage column lets it grow"},
      {{{50, 100}, {100, 200}}, {Auto(), Auto()}, 600, false, 600, {200, 400}, "a fixed-width table spreads the rest"},
      {{{50, 100}, {100, 200}}, {Auto(), Auto()}, 225, false, 225, {75, 150}, "between minimum and preferred widths"},
      {{{50, 50}, {100, 100}}, {Auto(), Auto()}, 200, false, 200, {50 + 50 / 3.0f, 100 + 100 / 3.0f},
       "beyond the preferred widths by their shares"},
      {{{50, 100}, {100, 200}}, {Auto(), Auto()}, 100, false, 150, {50, 100}, "too narrow: the table overflows"},
      {{{50, 100}, {10, 20}}, {Auto(), Pct(50)}, 40, false, 60, {50, 10}, "too narrow: a percentage column shrinks"},
      {{{10, 10}, {10, 10}}, {Px(120), Auto()}, 130, false, 130, {120, 10}, "a fixed column width"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    // Rows and columns pile up in a grid, so each case needs a new one.
    Grid = TBriselTableGrid{};
    Row();
    for (size_t I = 0; I < Case.Ranges.size(); ++I) Cell();
    Grid.EndRowGroup();
    Grid.Finish();
    for (size_t I = 0; I < Case.Ranges.size(); ++I) {
      Grid.Columns[I].InitWithWidths(Case.Ranges[I].first, Case.Ranges[I].second);
      // The width is written straight into the column, in place of one that Finish would take from
      // a cell.
      Grid.Columns[I].CssWidth = Case.Widths[I];
    }
    float Min = 0, Max = 0;
    EXPECT_FLOAT_EQ(Grid.CalcTableWidth(Case.BlockWidth, Case.IsAuto, false, Min, Max), Case.Result);
    for (size_t I = 0; I < Case.ColumnWidths.size(); ++I)
      EXPECT_FLOAT_EQ(Width(static_cast<int32_t>(I)), Case.ColumnWidths[I]) << "column " << I;
  }
}

// The content wants at least 1500 px, yet the table stays at 300: 100 fixed, 10% of 300 is 30, and
// the auto column takes the remaining 170.
TEST_F(TTableGridTest, FixedLayoutIgnoresContent) {
  Columns({{500, 900}, {500, 900}, {500, 900}});
  Grid.Columns[0].CssWidth = Px(100);
  Grid.Columns[1].CssWidth = Pct(10);
  float Min = 0, Max = 0;
  EXPECT_EQ(Grid.CalcTableWidth(300, false, true, Min, Max), 300);
  // Minimum and preferred width are both the given width, since the content has no say.
  EXPECT_EQ(Min, 300);
  EXPECT_EQ(Max, 300);
  EXPECT_FLOAT_EQ(Width(0), 100);
  EXPECT_FLOAT_EQ(Width(1), 30);
  EXPECT_FLOAT_EQ(Width(2), 170) << "the auto columns share the rest";
  EXPECT_TRUE(Grid.HasPercentColumns);
}

TEST_F(TTableGridTest, BeyondPreferredWidthsByShare) {
  Columns({{10, 30}, {10, 10}, {5, 5}});
  Grid.Columns[2].CssWidth = Px(5);
  // The function adds to the present widths, so the columns start at their preferred ones.
  for (TBriselTableColumn& C : Grid.Columns) C.Width = C.MaxWidth;
  // The 80 split by the preferred widths 30 and 10 into 60 and 20. Column 2 lies in the range too
  // but has a width in pixels, so it gets nothing.
  Grid.DistributeBeyondMax(80, 0, 2);
  EXPECT_FLOAT_EQ(Width(0), 90);
  EXPECT_FLOAT_EQ(Width(1), 30);
  EXPECT_FLOAT_EQ(Width(2), 5) << "only auto columns";
}

TEST_F(TTableGridTest, ExtraWidthWithoutRoomGoesToTheLastColumn) {
  // Minimum equals preferred width in both columns, so there is no room to measure shares by. The
  // last column of the range takes all 30 so that no width is lost.
  Columns({{50, 50}, {100, 100}});
  Grid.Columns[0].Width = 50;
  Grid.Columns[1].Width = 100;
  Grid.DistributeWidth(30, 0, 1);
  EXPECT_FLOAT_EQ(Width(0), 50);
  EXPECT_FLOAT_EQ(Width(1), 130);
}

// Column edges keep the fractions of the columns' widths; row edges of separate borders are
// whole pixels, each row starting from the rounded bottom of the one before, so they do not drift.
TEST_F(TTableGridTest, SeparateColumnEdgesKeepFractionsAndRowEdgesRoundWithoutDrift) {
  for (int32_t R = 0; R < 2; ++R) {
    Row();
    for (int32_t C = 0; C < 3; ++C) Cell();
  }
  Grid.EndRowGroup();
  Grid.Finish();
  for (TBriselTableColumn& C : Grid.Columns) C.Width = 10.5f;
  for (TBriselTableRow& R : Grid.Rows) R.Height = 7.5f;
  // The spacing of 2 comes before each column: the first runs from 2 to 12.5, the second starts at
  // 14.5 and ends at 25.
  Grid.CalcHorizontalPositions(2);
  const float Left[] = {2, 14.5f, 27}, Right[] = {12.5f, 25, 37.5f};
  for (int32_t I = 0; I < 3; ++I) {
    EXPECT_FLOAT_EQ(Grid.Columns[static_cast<size_t>(I)].Left, Left[I]) << I;
    EXPECT_FLOAT_EQ(Grid.Columns[static_cast<size_t>(I)].Right, Right[I]) << I;
  }
  // The first row ends at 2 + 7.5 = 9.5, rounded to 10. The second starts from that rounded edge
  // at 12 and ends at 19.5, rounded to 20.
  Grid.CalcVerticalPositions(TBriselBorderCollapse::bcSeparate, 2);
  const float Top[] = {2, 12}, Bottom[] = {10, 20};  // 9.5 and 19.5 round half to even
  for (int32_t I = 0; I < 2; ++I) {
    // Whole numbers are stored exactly in a float, so these can be compared without a tolerance.
    EXPECT_EQ(Grid.Rows[static_cast<size_t>(I)].Top, Top[I]) << I;
    EXPECT_EQ(Grid.Rows[static_cast<size_t>(I)].Bottom, Bottom[I]) << I;
  }
}

TEST_F(TTableGridTest, CollapsedEdgesFollowOnAndKeepFractions) {
  Columns({{0, 0}, {0, 0}, {0, 0}});
  // 10.25 and its multiples are exact in a float, so a fraction lost on the way would show.
  for (TBriselTableColumn& C : Grid.Columns) C.Width = 10.25f;
  Grid.Rows[0].Height = 7.5f;
  Grid.CalcHorizontalPositions(0);
  const float Left[] = {0, 10.25f, 20.5f};
  for (int32_t I = 0; I < 3; ++I) {
    EXPECT_FLOAT_EQ(Grid.Columns[static_cast<size_t>(I)].Left, Left[I]) << I;
    EXPECT_FLOAT_EQ(Grid.Columns[static_cast<size_t>(I)].Right, Left[I] + 10.25f) << I;
  }
  // In the collapsed model the bottom stays at 7.5; separate borders would round it to 8.
  Grid.CalcVerticalPositions(TBriselBorderCollapse::bcCollapse, 0);
  EXPECT_FLOAT_EQ(Grid.Rows[0].Top, 0);
  EXPECT_FLOAT_EQ(Grid.Rows[0].Bottom, 7.5f);
}

TEST_F(TTableGridTest, RowHeights) {
  // Lengths first raise the rows, never below their content, and what is left of the table height
  // is then shared. With 30 px and auto in 70 the rows start at 30 and 20, and the auto row takes
  // the other 20. Without auto rows the same 20 is shared equally, 10 each. Two rows of 80% make
  // 160 in 100, and the last gives back the 60 too many.
  const struct {
    std::vector<TBriselCssLength> Heights;
    std::vector<float> Content;
    float BlockHeight;
    std::vector<float> Result;
    const char* Why;
  } Cases[] = {
      {{Auto(), Auto(), Auto()}, {20, 20, 20}, 90, {30, 30, 30}, "auto rows share the extra height"},
      {{Auto(), Auto()}, {10, 30}, 80, {20, 60}, "in proportion to their heights"},
      {{Auto(), Auto(), Auto()}, {0, 0, 0}, 30, {10, 10, 10}, "empty auto rows share alike"},
      {{Auto(), Px(20), Auto()}, {0, 10, 30}, 90, {0, 20, 70}, "an empty auto row beside a taller one takes none"},
      {{Px(30), Auto()}, {20, 20}, 40, {30, 20}, "a fixed height raises its row and no more"},
      {{Px(30), Auto()}, {20, 20}, 70, {30, 40}, "the extra goes to the auto rows only"},
      {{Px(30), Px(10)}, {20, 20}, 70, {40, 30}, "without auto rows every row takes a share"},
      {{Pct(50), Auto()}, {10, 10}, 100, {50, 50}, "a percentage of the table height"},
      {{Pct(80), Pct(80)}, {10, 10}, 100, {80, 20}, "percentages over 100 give back from the last"},
      {{Auto()}, {50}, 30, {50}, "a smaller table height changes nothing"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    Grid = TBriselTableGrid{};
    for (size_t I = 0; I < Case.Heights.size(); ++I) {
      // The helper for rows has auto height only, so the row is opened directly with the height of
      // the case.
      Grid.BeginRow(NewBox(), Case.Heights[I]);
      Cell();
    }
    Grid.EndRowGroup();
    Grid.Finish();
    // Content heights are filled in by hand after Finish and before the distribution, which raises
    // them from there.
    for (size_t I = 0; I < Case.Content.size(); ++I) Grid.Rows[I].Height = Case.Content[I];
    Grid.CalcRowsHeight(Case.BlockHeight, 0);
    for (size_t I = 0; I < Case.Result.size(); ++I) EXPECT_FLOAT_EQ(Grid.Rows[I].Height, Case.Result[I]) << I;
  }
}

}  // namespace
