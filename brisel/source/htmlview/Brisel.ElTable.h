// The table, row and cell elements and their legacy presentational attributes. A table turns
// its own attributes into declared values and keeps rules, cellpadding and border for its
// cells; every cell takes padding, border style and rule lines from its nearest enclosing table
// (its hints are added after the table's, since a parent adds its hints before its children).
// Spans are not hints: the table layout reads colspan and rowspan itself. A table accepts only
// its sections as children. Main thread only; the elements are owned by the document.
#pragma once

#include <string>

#include "brisel/source/htmlview/Brisel.HtmlTag.h"

class TBriselElTable : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;

  // Only tbody, thead, tfoot, caption and colgroup are taken; anything else (text and comments
  // included) is refused with false and not added.
  bool AppendChild(TBriselElement* Child) override;
  void AddPresentationalHints() override;

  std::string Rules;        // the rules attribute in lower case
  std::string CellPadding;  // the cellpadding attribute as written
  std::string Border;       // the border attribute as written
};

class TBriselElTr : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;
  void AddPresentationalHints() override;
};

// td and th.
class TBriselElTd : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;
  void AddPresentationalHints() override;
};

// The nearest ancestor that is a table element, or none.
TBriselElTable* FindAncestorTable(const TBriselElement* Element);
