// The boxes of the table model: the table itself (table, inline-table), its parts (row groups,
// columns, column groups) and its rows. Cells are block boxes that the table measures and places;
// rows, groups and columns are never laid out themselves, only positioned by the table. The
// table box owns its grid (Brisel.Table), built once by Init from the child boxes; every layout
// pass recomputes widths, heights and positions from it.
//
// Positions follow the render tree's rule: a box's Pos is relative to its parent's content box.
// A row group is placed in the table's content box, a row in its group's, a cell in its row's
// (a cell spanning rows hangs below its row), a column in its column group's.
#pragma once

#include <memory>

#include "brisel/source/htmlview/Brisel.RenderItem.h"

class TBriselTableGrid;

class TBriselRenderTable : public TBriselRenderItem {
 public:
  explicit TBriselRenderTable(TBriselElement* AElement);
  ~TBriselRenderTable() override;

  std::unique_ptr<TBriselTableGrid> Grid;  // made by Init
  float BorderSpacingX = 0;  // 0 in collapse mode
  float BorderSpacingY = 0;

  // Lays the table out at (X, Y) of the parent's content box; returns the width it takes (its
  // preferred width unless its width is fixed or a column has a percentage width). Without a
  // grid nothing happens and the result is 0.
  float _Render(float X, float Y, const TBriselContainingBlockContext& Cb, TBriselFormattingContext* Fmt,
                bool SecondPass) override;
  // Captions, then (block pass) column-group, column, row-group and row backgrounds, then the
  // cells row by row; a spanning cell once. No overflow clip or scrolling is applied here.
  void DrawChildren(uint64_t Surface, const TBriselPosition* Clip, int32_t Pass, int32_t ZIndex, float X,
                    float Y) override;
  // Captions from the last, then cells from the last row and the rightmost column.
  TBriselElement* GetChildByPoint(int32_t Pass, int32_t ZIndex, const THitFilter& Filter, float X, float Y,
                                  float ClientX, float ClientY) override;
  TBriselElement* GetTextByPoint(float X, float Y) override;
  TBriselElement* GetNearestTextByPoint(float X, float Y) override;
  // Builds the grid: header groups first, then the rows and captions in order, footer groups
  // last. Cells and captions are normalised in place. The table box stays (none is returned).
  std::unique_ptr<TBriselRenderItem> Init() override;
  std::unique_ptr<TBriselRenderItem> Clone() const override { return std::make_unique<TBriselRenderTable>(Element); }
  // The captions above and below the rows: the table's own background and border lie between.
  float GetDrawVerticalOffset() override;
  float GetDrawBottomOffset() override;

 private:
  // Where the content box of Box's parent lies in this table's content box.
  void ParentOrigin(const TBriselRenderItem* Box, float& X, float& Y) const;
  // A point of this table's content space (LX, LY) in the space of Cell's own box: moved by
  // the cell's parents (row, row group) and mapped back through the cell's transform.
  void PointInCell(const TBriselRenderItem* Cell, float LX, float LY, float& PX, float& PY) const;
};

class TBriselRenderTablePart : public TBriselRenderItem {
 public:
  using TBriselRenderItem::TBriselRenderItem;
  std::unique_ptr<TBriselRenderItem> Clone() const override {
    return std::make_unique<TBriselRenderTablePart>(Element);
  }
};

class TBriselRenderTableRow : public TBriselRenderItem {
 public:
  using TBriselRenderItem::TBriselRenderItem;
  std::unique_ptr<TBriselRenderItem> Clone() const override {
    return std::make_unique<TBriselRenderTableRow>(Element);
  }
  // One rectangle per cell, in the space of the row's Pos: the row is painted and hit where its
  // cells are.
  void GetInlineBoxes(std::vector<TBriselPosition>& Boxes) const override;
};
