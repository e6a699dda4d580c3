// The boxes of the table model: the table itself (table, inline-table), its parts (row groups,
// columns, column groups) and its rows. Cells are block boxes. Their layout is the table
// layout's; here they are the nodes the render tree and the table repair build.
#pragma once

#include <memory>

#include "brisel/source/htmlview/Brisel.RenderItem.h"

class TBriselRenderTable : public TBriselRenderItem {
 public:
  using TBriselRenderItem::TBriselRenderItem;
  std::unique_ptr<TBriselRenderItem> Clone() const override { return std::make_unique<TBriselRenderTable>(Element); }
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
};
