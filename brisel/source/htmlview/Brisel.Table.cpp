/*
 * Builds a table grid from cells delivered row by row, then shares out column widths and row
 * heights and turns them into edges. BeginRow, AddCell and EndRowGroup fill CellRows while
 * tracking which columns are still covered by row spans from above. Finish makes the grid
 * rectangular and creates the columns, so it must run before any width, edge or border
 * calculation. The distribution methods and CalcTableWidth write each column's Width, which
 * CalcHorizontalPositions reads; CalcRowsHeight does the same for CalcVerticalPositions. Bounds on
 * rows, cells and spanned columns limit the storage.
 */
#include "brisel/source/htmlview/Brisel.Table.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Every predefined value counts as auto here, whichever keyword it is.
bool IsAutoLength(const TBriselCssLength& L) { return L.IsPredefined(); }

// A calc length is neither auto nor percent by these two tests, so the width code treats it like a
// fixed one.
bool IsPercentLength(const TBriselCssLength& L) {
  return !L.IsPredefined() && L.Units() == TBriselCssUnits::cssUnitsPercentage;
}

// Makes the cells of Row fit in Bound columns (their spans clipped) and drops the rest.
void CutRow(TBriselTableCellList& Row, int32_t Bound) {
  if (static_cast<int64_t>(Row.size()) <= Bound) return;
  for (int32_t C = 0; C < Bound; ++C) {
    TBriselTableCell& Cell = Row[static_cast<size_t>(C)];
    // With Bound 4, a cell at column 2 spanning 5 is cut to 2. The sum is 64-bit so that a huge
    // span cannot overflow.
    if (C + static_cast<int64_t>(Cell.ColSpan) > Bound) Cell.ColSpan = Bound - C;
  }
  Row.resize(static_cast<size_t>(Bound));
  // Resizing alone keeps the capacity; this asks for the memory of the dropped cells back.
  Row.shrink_to_fit();
}

}  // namespace

// --- helpers ---

TBriselCssLength TBriselTableGrid::ClampCssSize(const TBriselCssLength& Length) {
  // Keywords and calculated lengths have no plain number to limit, so they pass through unchanged.
  if (Length.IsPredefined() || Length.Units() == TBriselCssUnits::cssUnitsCalc || Length.IsMath()) return Length;
  TBriselCssLength R = Length;
  if (R.Value >= MaxLength)
    R.Value = MaxLength;
  else if (R.Value < -MaxLength)
    R.Value = -MaxLength;
  return R;
}

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
float TBriselTableGrid::RoundEdge(float Value) { return std::nearbyint(ClampEdge(Value)); }

float TBriselTableGrid::ClampEdge(float Value) {
  if (Value >= MaxLength) return MaxLength;
  if (Value < -MaxLength) return -MaxLength;
  return Value;
}

float TBriselTableGrid::GetColumnField(const TBriselTableColumn& Column, TBriselColumnField Field) {
  switch (Field) {
    case TBriselColumnField::cfMinWidth: return Column.MinWidth;
    case TBriselColumnField::cfMaxWidth: return Column.MaxWidth;
    case TBriselColumnField::cfWidth: return Column.Width;
  }
  return 0;
}

void TBriselTableGrid::SetColumnField(TBriselTableColumn& Column, TBriselColumnField Field, float Value) {
  switch (Field) {
    case TBriselColumnField::cfMinWidth: Column.MinWidth = Value; break;
    case TBriselColumnField::cfMaxWidth: Column.MaxWidth = Value; break;
    case TBriselColumnField::cfWidth: Column.Width = Value; break;
  }
}

// --- building ---

void TBriselTableGrid::BeginRow(TBriselRenderItem* Row, const TBriselCssLength& CssHeight) {
  // The flag also makes AddCell ignore the cells of a dropped row, which would otherwise land in
  // the last stored row.
  FRowDropped = CellRows.size() >= static_cast<size_t>(MaxRows);
  if (FRowDropped) return;
  // CellRows and Rows grow together, so one index names the same row in both.
  CellRows.emplace_back();
  TBriselTableRow Record;
  Record.InitWithRow(0, Row, ClampCssSize(CssHeight));
  Rows.push_back(Record);
}

// RowSpanEnds holds, per column, the first row no longer covered. A cell in row 1 with row span 3
// stores 4: rows 2 and 3 are covered, row 4 is free.
bool TBriselTableGrid::IsRowSpanned(int32_t Row, int32_t Col) const {
  return Col >= 0 && static_cast<size_t>(Col) < RowSpanEnds.size() && Row < RowSpanEnds[static_cast<size_t>(Col)];
}

// The number of columns that keeps rows times columns within MaxCells, but at least 1. If MaxCells
// were 1000, 30 rows would give 33. Counting the expected rows makes the bound tight from the
// first row on; without them it shrinks as rows arrive.
int32_t TBriselTableGrid::ColumnBound() const {
  const auto Count = static_cast<int32_t>(
      std::max<size_t>({CellRows.size(), size_t{1}, static_cast<size_t>(std::max(FExpectedRows, 0))}));
  return std::max(1, MaxCells / Count);
}

// Rows stored early may have been filled under a wider bound than the present one, so all are cut
// again and the cell count is taken afresh.
void TBriselTableGrid::TrimRows() {
  const int32_t Bound = ColumnBound();
  FStoredCells = 0;
  for (TBriselTableCellList& Row : CellRows) {
    CutRow(Row, Bound);
    FStoredCells += static_cast<int64_t>(Row.size());
  }
}

void TBriselTableGrid::AddCell(TBriselRenderItem* Box, int32_t ColSpan, int32_t RowSpan,
                               const TBriselCssLength& CssWidth, const TBriselCssLength& CssHeight,
                               const TBriselMargins& Borders) {
  if (CellRows.empty() || FRowDropped) return;
  // Columns added by spans draw on one budget. With 10 left, a span of 15 becomes 10 and leaves 1,
  // after which further cells get a span of 1. The outer max also turns zero or negative spans
  // into 1.
  ColSpan = std::max(1, std::min(ColSpan, MaxSpanColumns - SpanColumnsUsed));
  SpanColumnsUsed += ColSpan - 1;
  RowSpan = std::max(1, RowSpan);

  const auto R = static_cast<int32_t>(CellRows.size() - 1);
  TBriselTableCellList& Row = CellRows.back();
  // Positions at or past Bound would be cut by Finish: they are never stored, so that spans on
  // hostile markup cannot fill memory before Finish runs.
  const int32_t Bound = ColumnBound();
  const size_t Before = Row.size();
  // Steps over columns covered from above; they become blank cells without a box. If row 0 starts
  // with a cell of row span 2, the first cell of row 1 lands in column 1.
  size_t Covered = Before;
  while (static_cast<int64_t>(Covered) < Bound && IsRowSpanned(R, static_cast<int32_t>(Covered))) ++Covered;
  Row.resize(Covered);
  // When the covered columns already reach the bound, the new cell is dropped but the blank ones
  // stay.
  if (static_cast<int64_t>(Row.size()) < Bound) {
    const auto C = static_cast<int32_t>(Row.size());
    if (C + static_cast<int64_t>(ColSpan) > Bound) ColSpan = Bound - C;
    TBriselTableCell Cell;
    Cell.Box = Box;
    Cell.ColSpan = ColSpan;
    Cell.RowSpan = RowSpan;
    Cell.Borders = Borders;
    Cell.CssWidth = ClampCssSize(CssWidth);
    Cell.CssHeight = ClampCssSize(CssHeight);
    const size_t Size = Row.size() + static_cast<size_t>(ColSpan);
    // Growing at least twofold avoids copying the whole row again for each added cell.
    if (Row.capacity() < Size) Row.reserve(std::max(Size, Row.capacity() * 2));
    Row.push_back(Cell);
    // Only the first position of a column span holds the box; the rest are blank cells that keep
    // later cells out.
    Row.resize(Size);
    if (RowSpan > 1) {
      const auto End = static_cast<size_t>(C) + static_cast<size_t>(ColSpan);
      if (RowSpanEnds.size() < End) RowSpanEnds.resize(End, 0);
      // The end is summed in 64 bits and capped, since the row span has no upper limit at this
      // point.
      const auto Until = static_cast<int32_t>(
          std::min<int64_t>(static_cast<int64_t>(R) + RowSpan, std::numeric_limits<int32_t>::max()));
      // A column span may run over a column that an earlier cell covers for longer. If that one
      // reaches row 5 and this cell row 3, the 5 must stay.
      for (size_t I = static_cast<size_t>(C); I < End; ++I) RowSpanEnds[I] = std::max(RowSpanEnds[I], Until);
      FRowSpanReach = std::max(FRowSpanReach, Until);
    }
  }
  FStoredCells += static_cast<int64_t>(Row.size() - Before);
  // Trimming only at twice the limit keeps it rare: while MaxCells is at least the row count, a
  // trim leaves at most MaxCells cells, so about as many again must arrive before the next one.
  if (FStoredCells > 2 * static_cast<int64_t>(MaxCells)) TrimRows();
}

// Ends the row spans at the border of the group. Finish does not shorten row spans, so a group has
// to be closed here for its cells to get their final RowSpan.
void TBriselTableGrid::EndRowGroup() {
  const auto N = static_cast<int32_t>(CellRows.size());
  // Skipped when no span reaches past N: empty groups stay cheap however wide the grid is.
  if (FRowSpanReach > N) {
    // Without this, the first rows of the next group would still find these columns covered.
    for (int32_t& End : RowSpanEnds) End = std::min(End, N);
    FRowSpanReach = N;
  }
  // Only rows added since the last call are visited. With N at 5, a cell in row 3 spanning 4 rows
  // is cut to 2.
  for (int32_t R = RowGroupStart; R < N; ++R)
    for (TBriselTableCell& Cell : CellRows[static_cast<size_t>(R)])
      if (static_cast<int64_t>(R) + Cell.RowSpan > N) Cell.RowSpan = N - R;
  RowGroupStart = N;
}

void TBriselTableGrid::Finish() {
  RowsCount = static_cast<int32_t>(CellRows.size());
  ColsCount = 0;
  for (const TBriselTableCellList& Row : CellRows) ColsCount = std::max(ColsCount, static_cast<int32_t>(Row.size()));
  // The final limit uses the real row count, not the expected one. If MaxCells were 100, 30 rows
  // of 5 columns would be cut to 3, as 100 / 30 is 3. Dividing avoids an overflowing product.
  if (RowsCount > 0 && MaxCells / RowsCount < ColsCount) {
    ColsCount = std::max(1, MaxCells / RowsCount);
    for (TBriselTableCellList& Row : CellRows) CutRow(Row, ColsCount);
  }
  // Pads short rows with blank cells, so that every column index below ColsCount is valid in each
  // row.
  for (TBriselTableCellList& Row : CellRows) Row.resize(static_cast<size_t>(ColsCount));
  FStoredCells = static_cast<int64_t>(RowsCount) * ColsCount;

  // Columns start over at zero, so minimum and maximum widths have to be filled in after this
  // call.
  Columns.assign(static_cast<size_t>(ColsCount), TBriselTableColumn{});
  for (TBriselTableColumn& Column : Columns) Column.InitWithWidths(0, 0);

  for (int32_t R = 0; R < RowsCount; ++R) {
    const TBriselTableCellList& Row = CellRows[static_cast<size_t>(R)];
    for (int32_t C = 0; C < ColsCount; ++C) {
      const TBriselTableCell& Cell = Row[static_cast<size_t>(C)];
      if (!Cell.Box) continue;
      TBriselTableColumn& Column = Columns[static_cast<size_t>(C)];
      // The first single-column cell from the top with a width gives it to its column.
      if (Cell.ColSpan == 1 && !IsAutoLength(Cell.CssWidth) && IsAutoLength(Column.CssWidth))
        Column.CssWidth = Cell.CssWidth;
    }
  }
}

// Gives null outside the grid, and a cell without a box for a position covered by a span. The
// pointer refers into the row's storage, so it does not outlive a resize of that row.
TBriselTableCell* TBriselTableGrid::GetCell(int32_t Col, int32_t Row) {
  if (Col < 0 || Col >= ColsCount || Row < 0 || Row >= RowsCount) return nullptr;
  TBriselTableCellList& Cells = CellRows[static_cast<size_t>(Row)];
  if (static_cast<size_t>(Col) >= Cells.size()) return nullptr;
  return &Cells[static_cast<size_t>(Col)];
}

// --- width distribution ---

void TBriselTableGrid::DistributeMinWidth(float Amount, int32_t First, int32_t Last) {
  DistributeWidthByField(Amount, First, Last, TBriselColumnField::cfMinWidth);
}

void TBriselTableGrid::DistributeMaxWidth(float Amount, int32_t First, int32_t Last) {
  DistributeWidthByField(Amount, First, Last, TBriselColumnField::cfMaxWidth);
}

// Shares follow MaxWidth whichever field is raised: with maximums of 30 and 10, an amount of 20
// adds 15 and 5. If all maximums are zero, the columns share equally.
void TBriselTableGrid::DistributeWidthByField(float Amount, int32_t First, int32_t Last, TBriselColumnField Field) {
  if (!ValidRange(First, Last) || First > Last) return;
  float Sum = 0;
  // Summed before anything is changed, because the field being raised may be MaxWidth itself.
  for (int32_t C = First; C <= Last; ++C) Sum += Columns[static_cast<size_t>(C)].MaxWidth;
  float Added = 0;
  for (int32_t C = First; C <= Last; ++C) {
    TBriselTableColumn& Column = Columns[static_cast<size_t>(C)];
    const float Share = Sum != 0 ? Column.MaxWidth / Sum * Amount : Amount / static_cast<float>(Last - First + 1);
    SetColumnField(Column, Field, GetColumnField(Column, Field) + Share);
    Added += Share;
  }
  // Float rounding can leave the shares short of Amount; the first column takes the difference.
  if (Added < Amount) {
    TBriselTableColumn& Column = Columns[static_cast<size_t>(First)];
    SetColumnField(Column, Field, GetColumnField(Column, Field) + (Amount - Added));
  }
}

// Tries the auto columns first, then the percentage ones, then all, sharing by the distance
// between minimum and maximum. Auto columns of 10 to 30 and 10 to 50 have room 60, so an amount of
// 30 gives them 10 and 20.
void TBriselTableGrid::DistributeWidth(float Amount, int32_t First, int32_t Last) {
  if (!ValidRange(First, Last) || First > Last) return;
  std::vector<TBriselTableColumn*> List;
  for (int32_t Pass = 0; Pass < 3; ++Pass) {
    List.clear();
    for (int32_t C = First; C <= Last; ++C) {
      TBriselTableColumn& Column = Columns[static_cast<size_t>(C)];
      if (Pass == 2 || (Pass == 0 && IsAutoLength(Column.CssWidth)) || (Pass == 1 && IsPercentLength(Column.CssWidth)))
        List.push_back(&Column);
    }
    // The last pass takes the whole range, so its list is never empty and back() and front() are
    // valid below.
    if (List.empty() && Pass < 2) continue;
    float Room = 0;
    for (const TBriselTableColumn* Column : List) Room += Column->MaxWidth - Column->MinWidth;
    float Counted = 0;
    // With no distance to share by, the last listed column takes everything, which also avoids a
    // division by zero.
    if (Room == 0) {
      List.back()->Width += Amount;
      Counted = Amount;
    } else {
      for (TBriselTableColumn* Column : List) {
        const float Share = (Column->MaxWidth - Column->MinWidth) / Room * Amount;
        if (Column->Width + Share >= Column->MinWidth) {
          Column->Width += Share;
          Counted += Share;
        } else {
          // When a negative share would go below the minimum, only the part really given up
          // counts. Width 20 with minimum 15 and share -8 stops at 15 and counts -5.
          const float Old = Column->Width;
          Column->Width = Column->MinWidth;
          if (Share != 0) Counted += (Old - Column->MinWidth) * (Share > 0 ? 1.0f : -1.0f);
        }
      }
      if (Pass >= 1 && Counted < Amount) {
        List.front()->Width += Amount - Counted;
        Counted = Amount;
      }
    }
    if (Counted == Amount) return;
    // What this pass could not place, such as a rounding remainder or a cut refused by minimums,
    // goes to the next one.
    Amount -= Counted;
  }
}

// Extends auto columns in proportion to MaxWidth: maximums of 100 and 50 split an amount of 30
// into 20 and 10. Without auto columns, or with maximums that sum to zero, DistributeWidth
// decides.
void TBriselTableGrid::DistributeBeyondMax(float Amount, int32_t First, int32_t Last) {
  if (!ValidRange(First, Last) || First > Last) return;
  float Sum = 0;
  TBriselTableColumn* LastAuto = nullptr;
  for (int32_t C = First; C <= Last; ++C) {
    TBriselTableColumn& Column = Columns[static_cast<size_t>(C)];
    if (!IsAutoLength(Column.CssWidth)) continue;
    Sum += Column.MaxWidth;
    LastAuto = &Column;
  }
  if (!LastAuto || Sum <= 0) {
    DistributeWidth(Amount, First, Last);
    return;
  }
  float Added = 0;
  for (int32_t C = First; C <= Last; ++C) {
    TBriselTableColumn& Column = Columns[static_cast<size_t>(C)];
    if (!IsAutoLength(Column.CssWidth)) continue;
    const float Share = Column.MaxWidth / Sum * Amount;
    Column.Width += Share;
    Added += Share;
  }
  if (Added < Amount) LastAuto->Width += Amount - Added;
}

// Sets every column's Width and returns the width of the table without spacing. Unless IsFixed is
// set, it relies on MinWidth and MaxWidth of the columns being filled in; their sums go out
// through the two references.
float TBriselTableGrid::CalcTableWidth(float BlockWidth, bool IsAuto, bool IsFixed, float& MinWidth,
                                       float& MaxWidth) {
  MinWidth = MaxWidth = 0;
  HasPercentColumns = false;

  if (IsFixed) {
    // Only the column widths count; the rest of the width goes to the auto columns.
    float Fixed = 0;
    int32_t AutoCount = 0;
    for (TBriselTableColumn& Column : Columns) {
      if (IsAutoLength(Column.CssWidth)) {
        // Stays zero if the declared widths already use up BlockWidth. Otherwise, with 300
        // available and one column of 100, two auto columns get 100 each.
        Column.Width = 0;
        ++AutoCount;
        continue;
      }
      if (IsPercentLength(Column.CssWidth)) {
        Column.Width = Column.CssWidth.CalcPercent(BlockWidth);
        HasPercentColumns = true;
      } else {
        Column.Width = Column.CssWidth.Val();
      }
      Fixed += Column.Width;
    }
    if (AutoCount > 0 && Fixed < BlockWidth)
      for (TBriselTableColumn& Column : Columns)
        if (IsAutoLength(Column.CssWidth)) Column.Width = (BlockWidth - Fixed) / static_cast<float>(AutoCount);
    MinWidth = MaxWidth = BlockWidth;
    return BlockWidth;
  }

  float Total = 0, AutoMin = 0, AutoMax = 0;
  for (TBriselTableColumn& Column : Columns) {
    MinWidth += Column.MinWidth;
    MaxWidth += Column.MaxWidth;
    if (IsAutoLength(Column.CssWidth)) {
      // Auto columns start at their minimum; the two sums tell below what the total would be with
      // all of them at their maximum.
      Column.Width = Column.MinWidth;
      AutoMin += Column.MinWidth;
      AutoMax += Column.MaxWidth;
    } else {
      if (IsPercentLength(Column.CssWidth)) HasPercentColumns = true;
      // A declared width yields to the minimum: 25% of 400 is 100, but a column that needs 120
      // gets 120.
      Column.Width = std::max(Column.CssWidth.CalcPercent(BlockWidth), Column.MinWidth);
    }
    Total += Column.Width;
  }
  const auto SumWidths = [this] {
    float Sum = 0;
    for (const TBriselTableColumn& Column : Columns) Sum += Column.Width;
    return Sum;
  };

  if (BlockWidth == Total) return Total;
  if (BlockWidth > Total) {
    // A fixed column of 100 and an auto one of 20 to 80 give Total 120 and a limit of 180. At
    // BlockWidth 150 the auto column therefore grows by 30 to 50.
    if (BlockWidth < Total - AutoMin + AutoMax) {
      // The auto columns cannot all reach their preferred widths.
      DistributeWidth(BlockWidth - Total, 0, ColsCount - 1);
    } else {
      for (TBriselTableColumn& Column : Columns)
        if (IsAutoLength(Column.CssWidth)) Column.Width = Column.MaxWidth;
      Total = SumWidths();
      // An auto-width table shrinks to its content.
      if (BlockWidth == Total || (IsAuto && !HasPercentColumns)) return Total;
      // Reached by tables with a set width and by auto-width ones with percentage columns; both
      // fill the whole BlockWidth.
      DistributeBeyondMax(BlockWidth - Total, 0, ColsCount - 1);
    }
    return SumWidths();
  }

  // Too narrow: the percentage columns share what the others leave, as much as their minimums allow.
  float Others = 0, Percents = 0;
  for (const TBriselTableColumn& Column : Columns)
    if (IsPercentLength(Column.CssWidth))
      Percents += Column.CssWidth.Val();
    else
      Others += Column.Width;
  // Without percentages no column can give way, so the table stays wider than BlockWidth.
  if (Percents <= 0) return Total;
  // Scales the percentages to add up to 100: 20% and 30% become 40 and 60.
  const float Scale = 100.0f / Percents;
  // May start below zero when the other columns alone exceed BlockWidth; the loop raises it at
  // least to the largest need of a percentage column.
  float Room = BlockWidth - Others;
  for (const TBriselTableColumn& Column : Columns) {
    if (!IsPercentLength(Column.CssWidth)) continue;
    const float Q = Scale * Column.CssWidth.Val();
    // The room at which this column's part equals its minimum: a minimum of 40 at a scaled 40%
    // needs 100, which then gives a 60% neighbour 60.
    if (Q > 0) Room = std::max(Room, Column.MinWidth * 100.0f / Q);
  }
  float Result = Others;
  for (TBriselTableColumn& Column : Columns) {
    if (!IsPercentLength(Column.CssWidth)) continue;
    Column.Width = Scale * Column.CssWidth.Val() / 100.0f * Room;
    Result += Column.Width;
  }
  return Result;
}

// --- edges ---

// Column edges keep the fractions of the widths shared out (a percentage of the table's width, a
// share of its extra width) in both border models: rounded, a column between two rounded edges
// could lose or gain nearly a pixel against its width.
void TBriselTableGrid::CalcHorizontalPositions(float SpacingX) {
  // Spacing stands before the first column, between columns and after the last. Spacing 2 with
  // widths 50 and 30 gives edges 2 to 52 and 54 to 84.
  float X = SpacingX;
  for (TBriselTableColumn& Column : Columns) {
    // Only the stored edges are limited; X runs on unclamped.
    Column.Left = ClampEdge(X);
    X += Column.Width;
    Column.Right = ClampEdge(X);
    X += SpacingX;
  }
}

void TBriselTableGrid::CalcVerticalPositions(TBriselBorderCollapse Collapse, float SpacingY) {
  const bool Separate = Collapse == TBriselBorderCollapse::bcSeparate;
  float Y = SpacingY;
  for (TBriselTableRow& Row : Rows) {
    // With spacing 1.5 and height 10.3, the first separate row goes from 2 to 12 and the next
    // starts at 13.5, rounded to 14. Height itself is left as it was, so it can differ from the
    // distance between the edges.
    Row.Top = Separate ? RoundEdge(Y) : ClampEdge(Y);
    Row.Bottom = Separate ? RoundEdge(Y + Row.Height) : ClampEdge(Y + Row.Height);
    Y = Row.Bottom + SpacingY;  // the next row starts from the rounded edge
  }
}

// Finds the widest border on every segment of the grid lines, then gives each cell half of it. A
// right border of 4 beside a left border of 2 makes a segment of 4, so both cells get 2. Returns
// the table's own halves. Needs the rectangular grid made by Finish.
TBriselMargins TBriselTableGrid::CollapseBorders(const TBriselMargins& TableBorders) {
  if (RowsCount == 0 || ColsCount == 0)
    return {TableBorders.Left / 2, TableBorders.Right / 2, TableBorders.Top / 2, TableBorders.Bottom / 2};
  const size_t Rs = static_cast<size_t>(RowsCount), Cs = static_cast<size_t>(ColsCount);
  // Vertical line segments: (Cs + 1) per row; horizontal ones: Cs per line, Rs + 1 lines.
  std::vector<float> Vertical((Cs + 1) * Rs, 0.0f), Horizontal(Cs * (Rs + 1), 0.0f);
  const auto V = [&](size_t Row, size_t Line) -> float& { return Vertical[Row * (Cs + 1) + Line]; };
  const auto H = [&](size_t Line, size_t Col) -> float& { return Horizontal[Line * Cs + Col]; };
  const auto Widen = [](float& Segment, float Border) { Segment = std::max(Segment, Border); };
  // The cells' spans, clipped to the grid.
  const auto Spans = [&](size_t R, size_t C, const TBriselTableCell& Cell, size_t& LastRow, size_t& LastCol) {
    // A span counts as at least 1, because 0 + 0 - 1 would wrap around in unsigned arithmetic.
    LastRow = std::min(Rs - 1, R + static_cast<size_t>(std::max(1, Cell.RowSpan)) - 1);
    LastCol = std::min(Cs - 1, C + static_cast<size_t>(std::max(1, Cell.ColSpan)) - 1);
  };

  for (size_t R = 0; R < Rs; ++R) {
    Widen(V(R, 0), TableBorders.Left);
    Widen(V(R, Cs), TableBorders.Right);
  }
  for (size_t C = 0; C < Cs; ++C) {
    Widen(H(0, C), TableBorders.Top);
    Widen(H(Rs, C), TableBorders.Bottom);
  }
  for (size_t R = 0; R < Rs; ++R)
    for (size_t C = 0; C < Cs; ++C) {
      const TBriselTableCell& Cell = CellRows[R][C];
      if (!Cell.Box) continue;
      size_t LastRow, LastCol;
      Spans(R, C, Cell, LastRow, LastCol);
      // A spanning cell touches one segment per row or column it covers, on its outer sides only.
      // Since LastCol is at most Cs - 1, the line after it still exists.
      for (size_t J = R; J <= LastRow; ++J) {
        Widen(V(J, C), Cell.Borders.Left);
        Widen(V(J, LastCol + 1), Cell.Borders.Right);
      }
      for (size_t J = C; J <= LastCol; ++J) {
        Widen(H(R, J), Cell.Borders.Top);
        Widen(H(LastRow + 1, J), Cell.Borders.Bottom);
      }
    }

  // A separate pass, because any later cell could still have widened a segment read here.
  for (size_t R = 0; R < Rs; ++R)
    for (size_t C = 0; C < Cs; ++C) {
      TBriselTableCell& Cell = CellRows[R][C];
      if (!Cell.Box) continue;
      size_t LastRow, LastCol;
      Spans(R, C, Cell, LastRow, LastCol);
      // A cell has one value per side, so the widest segment along it counts: right segments of 2
      // and 6 over two rows give 3.
      TBriselMargins Half;
      for (size_t J = R; J <= LastRow; ++J) {
        Half.Left = std::max(Half.Left, V(J, C) / 2);
        Half.Right = std::max(Half.Right, V(J, LastCol + 1) / 2);
      }
      for (size_t J = C; J <= LastCol; ++J) {
        Half.Top = std::max(Half.Top, H(R, J) / 2);
        Half.Bottom = std::max(Half.Bottom, H(LastRow + 1, J) / 2);
      }
      Cell.HalfBorders = Half;
    }

  // One wide segment on an outer line sets the width of that whole side of the table.
  TBriselMargins Table;
  for (size_t R = 0; R < Rs; ++R) {
    Table.Left = std::max(Table.Left, V(R, 0) / 2);
    Table.Right = std::max(Table.Right, V(R, Cs) / 2);
  }
  for (size_t C = 0; C < Cs; ++C) {
    Table.Top = std::max(Table.Top, H(0, C) / 2);
    Table.Bottom = std::max(Table.Bottom, H(Rs, C) / 2);
  }
  return Table;
}

// Expects each Height to hold the height of the row's content, raises it to fixed CSS heights and
// shares out what BlockHeight leaves over.
void TBriselTableGrid::CalcRowsHeight(float BlockHeight, float) {
  float Total = 0;
  for (TBriselTableRow& Row : Rows) {
    if (!IsAutoLength(Row.CssHeight) && !IsPercentLength(Row.CssHeight))
      Row.Height = std::max(Row.Height, Row.CssHeight.Val());
    // Kept as the floor to which percentage rows can be cut back below.
    Row.MinHeight = Row.Height;
    Total += Row.Height;
  }
  if (BlockHeight <= Total) return;

  float Extra = BlockHeight - Total;
  int32_t AutoRows = 0;
  float AutoHeight = 0;
  // Percentage rows take their part first. At BlockHeight 200, an auto row of 50 and a 50% row of
  // 20 leave 130; the second grows to 100, and the remaining 50 bring the first to 100.
  for (TBriselTableRow& Row : Rows) {
    if (IsPercentLength(Row.CssHeight)) {
      Row.Height = std::max(Row.CssHeight.CalcPercent(BlockHeight), Row.MinHeight);
      Extra -= Row.Height - Row.MinHeight;
      // Stopping early leaves the auto sums incomplete, which does no harm as they are used only
      // while Extra is positive.
      if (Extra <= 0) break;
    } else if (IsAutoLength(Row.CssHeight)) {
      ++AutoRows;
      AutoHeight += Row.Height;
    }
  }
  if (Extra > 0) {
    if (AutoRows > 0) {
      // In proportion to the rows' heights, so a taller row takes more; rows all empty share
      // alike.
      for (TBriselTableRow& Row : Rows)
        if (IsAutoLength(Row.CssHeight))
          Row.Height += AutoHeight > 0 ? Extra * (Row.Height / AutoHeight) : Extra / static_cast<float>(AutoRows);
    } else if (!Rows.empty()) {
      // With no auto row, fixed and percentage rows alike grow by equal parts.
      for (TBriselTableRow& Row : Rows) Row.Height += Extra / static_cast<float>(Rows.size());
    }
  } else if (Extra < 0) {
    // The percentage rows asked for more than there was: the last ones give it back.
    float Excess = -Extra;
    // Two 60% rows with content of 10 at BlockHeight 100 both reach 60, which is 20 too much; the
    // last one goes back to 40.
    for (auto It = Rows.rbegin(); It != Rows.rend() && Excess > 0; ++It) {
      const float Give = std::min(Excess, It->Height - It->MinHeight);
      // Rows without a percentage height still stand at MinHeight here, so they have nothing to
      // give and are passed over.
      if (Give <= 0) continue;
      It->Height -= Give;
      Excess -= Give;
    }
  }
}
