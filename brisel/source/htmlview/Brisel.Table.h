// TBriselTableGrid: the cell matrix of one table box with its column and row records, and the
// arithmetic that turns measured cell widths into column widths and edges, and row heights into
// row edges. It knows no elements and paints nothing: the table box (Brisel.RenderTable) fills
// it from the render tree, feeds it measurements and reads positions back. The grid is owned by
// its table box; the boxes it points to are owned by the render tree. Lengths are CSS pixels.
//
// Hostile markup is bounded here: at most 1,000,000 extra columns claimed by column spans, at
// most 1,000,000 rows and at most 1,000,000 cells after Finish, and the matrix never holds many
// more cells than that while it is built (positions that Finish would cut are never stored).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "brisel/source/common/Brisel.CssLength.h"
#include "brisel/source/common/Brisel.Types.h"

class TBriselRenderItem;

// One grid position. A cell with a box sits at the first row and column it covers; the other
// positions it covers, and the padding of short rows, hold placeholders (no box).
struct TBriselTableCell {
  TBriselRenderItem* Box = nullptr;  // not owned
  int32_t ColSpan = 1;
  int32_t RowSpan = 1;
  float MinWidth = 0;  // border box plus margins
  float MaxWidth = 0;  // preferred width
  TBriselMargins Borders;  // the cell's own border widths
  // In collapse mode, set by CollapseBorders: half of each grid line around the cell, the
  // widest where the cell spans several lines' segments.
  TBriselMargins HalfBorders;
  TBriselCssLength CssWidth = TBriselCssLength::PredefValue(0);
  TBriselCssLength CssHeight = TBriselCssLength::PredefValue(0);

  void Init() { *this = TBriselTableCell{}; }
};

struct TBriselTableColumn {
  float MinWidth = 0;  // largest minimum of its single-column cells, widened by spanning cells
  float MaxWidth = 0;
  float Width = 0;  // the resolved width
  float Left = 0;   // edges relative to the table's content box (whole pixels when separate)
  float Right = 0;
  TBriselCssLength CssWidth = TBriselCssLength::PredefValue(0);

  void InitWithWidths(float AMinWidth, float AMaxWidth) {
    *this = TBriselTableColumn{};
    MinWidth = AMinWidth;
    MaxWidth = AMaxWidth;
  }
};

struct TBriselTableRow {
  float Height = 0;
  float Top = 0;  // edges relative to the table's content box (whole pixels when separate)
  float Bottom = 0;
  float MinHeight = 0;  // the content-driven height kept while a table height is distributed
  TBriselRenderItem* Row = nullptr;  // the row's box, not owned
  TBriselCssLength CssHeight = TBriselCssLength::PredefValue(0);

  void InitWithRow(float AHeight, TBriselRenderItem* ARow, const TBriselCssLength& ACssHeight) {
    *this = TBriselTableRow{};
    Height = AHeight;
    Row = ARow;
    CssHeight = ACssHeight;
  }
};

using TBriselTableCellList = std::vector<TBriselTableCell>;
using TBriselTableColumnList = std::vector<TBriselTableColumn>;
using TBriselTableRowList = std::vector<TBriselTableRow>;

// Selects one width field of a column.
enum class TBriselColumnField : uint8_t { cfMinWidth = 0, cfMaxWidth = 1, cfWidth = 2 };
// The computed border-collapse value.
enum class TBriselBorderCollapse : uint8_t { bcCollapse = 0, bcSeparate = 1 };

class TBriselTableGrid {
 public:
  static constexpr int32_t MaxCells = 1000000;        // rows times columns after Finish
  static constexpr int32_t MaxSpanColumns = 1000000;  // extra columns of all column spans together
  static constexpr int32_t MaxRows = 1000000;
  static constexpr float MaxLength = 10000000.0f;

  int32_t RowsCount = 0;  // set by Finish
  int32_t ColsCount = 0;  // set by Finish
  std::vector<TBriselTableCellList> CellRows;  // one list per row; each ColsCount long after Finish
  TBriselTableColumnList Columns;
  TBriselTableRowList Rows;  // in the order of CellRows
  std::vector<TBriselRenderItem*> Captions;  // caption boxes in document order, not owned
  float TopCaptionsHeight = 0;     // set by the table box
  float BottomCaptionsHeight = 0;  // set by the table box
  bool HasPercentColumns = false;  // set by CalcTableWidth
  // Per column, the first row index no longer covered by a row span from above.
  std::vector<int32_t> RowSpanEnds;
  int32_t RowGroupStart = 0;    // first row of the row group being built
  int32_t SpanColumnsUsed = 0;  // the sum of ColSpan - 1 over the cells added

  // --- building: BeginRow / AddCell ... EndRowGroup ..., then Finish once ---
  // The number of rows the table will have, when the caller knows it before building: the grid
  // then stops storing the positions Finish would cut from the first row on. Optional.
  void ExpectRows(int32_t Count) { FExpectedRows = std::max(FExpectedRows, Count); }
  // Starts a row; the cells added next go to it. Rows past MaxRows are not kept.
  void BeginRow(TBriselRenderItem* Row, const TBriselCssLength& CssHeight);
  // Appends a cell to the row last begun, after the positions that row spans from above cover.
  void AddCell(TBriselRenderItem* Box, int32_t ColSpan, int32_t RowSpan, const TBriselCssLength& CssWidth,
               const TBriselCssLength& CssHeight, const TBriselMargins& Borders);
  bool IsRowSpanned(int32_t Row, int32_t Col) const;
  // Row spans end with their row group.
  void EndRowGroup();
  // Squares the matrix (at most MaxCells positions) and builds the columns.
  void Finish();
  // The collapsing border model, after Finish: every grid line segment takes the widest border
  // that meets it (a cell's side, or on the outer lines the table's own border), and the line is
  // split down its middle, half to the cell on either side. Sets each cell's HalfBorders and
  // returns the table's halves: the widest outer segment on each side, or half of the table's
  // own borders when there are no cells.
  TBriselMargins CollapseBorders(const TBriselMargins& TableBorders);

  // --- access ---
  // The cell in place; null outside the grid. Note the order: column first.
  TBriselTableCell* GetCell(int32_t Col, int32_t Row);
  TBriselTableColumn GetColumn(int32_t Index) const { return Columns[static_cast<size_t>(Index)]; }
  void SetColumn(int32_t Index, const TBriselTableColumn& Column) { Columns[static_cast<size_t>(Index)] = Column; }
  TBriselTableColumn* GetColumnPtr(int32_t Index) { return &Columns[static_cast<size_t>(Index)]; }
  TBriselTableRow GetRow(int32_t Index) const { return Rows[static_cast<size_t>(Index)]; }
  void SetRow(int32_t Index, const TBriselTableRow& Row) { Rows[static_cast<size_t>(Index)] = Row; }
  std::vector<TBriselRenderItem*>& GetCaptions() { return Captions; }
  static float GetColumnField(const TBriselTableColumn& Column, TBriselColumnField Field);
  static void SetColumnField(TBriselTableColumn& Column, TBriselColumnField Field, float Value);

  // --- widths and heights ---
  // Widens the columns First..Last for a spanning cell, in proportion to their preferred widths.
  void DistributeMinWidth(float Amount, int32_t First, int32_t Last);
  void DistributeMaxWidth(float Amount, int32_t First, int32_t Last);
  void DistributeWidthByField(float Amount, int32_t First, int32_t Last, TBriselColumnField Field);
  // Gives extra table width to the columns First..Last: auto columns first, then percentage
  // columns, then all, each in proportion to its room between minimum and preferred width.
  void DistributeWidth(float Amount, int32_t First, int32_t Last);
  // Width beyond the preferred widths, to the auto columns in proportion to their preferred widths.
  void DistributeBeyondMax(float Amount, int32_t First, int32_t Last);
  // Resolves every column's Width for a table BlockWidth wide (spacing excluded) and returns the
  // table's width; MinWidth and MaxWidth receive the sums of the columns' ranges (BlockWidth in
  // fixed layout, where cell contents play no part).
  float CalcTableWidth(float BlockWidth, bool IsAuto, bool IsFixed, float& MinWidth, float& MaxWidth);
  // Column and row edges, SpacingX/SpacingY apart and around (collapse has no spacing: the cells
  // hold their halves of the shared borders, so the edges follow on without a gap). Column edges
  // keep their fractions (a share of a table's width, a half pixel of a 1 px border). Row edges
  // keep them under collapse; separate row edges are whole pixels, each row starting from the
  // rounded bottom of the one before.
  void CalcHorizontalPositions(float SpacingX);
  void CalcVerticalPositions(TBriselBorderCollapse Collapse, float SpacingY);
  // Spreads a table height over the rows: percentage rows first, then auto rows in proportion to
  // their heights (alike when all are empty), else every row alike. SpacingY is not used.
  void CalcRowsHeight(float BlockHeight, float SpacingY);

  // Lengths beyond ±MaxLength are clamped; keywords, calc() and min()/max()/clamp() stay.
  static TBriselCssLength ClampCssSize(const TBriselCssLength& Length);
  // Rounded half to even, clamped to ±MaxLength.
  static float RoundEdge(float Value);
  // Clamped to ±MaxLength (NaN stays NaN).
  static float ClampEdge(float Value);

 private:
  bool ValidRange(int32_t First, int32_t Last) const {
    return First >= 0 && Last >= 0 && First < ColsCount && Last < ColsCount;
  }
  // The number of columns a row may still reach: Finish cuts every row to MaxCells div the
  // final row count, which can only be smaller than this bound.
  int32_t ColumnBound() const;
  // Cuts every row to ColumnBound once the matrix holds far more cells than Finish keeps.
  void TrimRows();

  int64_t FStoredCells = 0;  // cells held by CellRows
  bool FRowDropped = false;  // the row last begun was past MaxRows
  int32_t FExpectedRows = 0;
  int32_t FRowSpanReach = 0;  // the largest entry of RowSpanEnds
};
