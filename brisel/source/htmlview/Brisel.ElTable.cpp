/*
 * Translates legacy table attributes into style declarations. A table's hints must run before
 * those of its cells: they fill the three fields that a cell, having found its table with
 * FindAncestorTable, turns into padding, border style and rule lines. Apart from that, rows and
 * cells read their own attributes, and a cell without an alignment looks at its parent's. An empty
 * attribute counts as a missing one throughout.
 */
#include "brisel/source/htmlview/Brisel.ElTable.h"

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/common/Brisel.Utils.h"

// The search starts at the parent, so a table passed in finds the table around it, not itself. A
// null element gives null.
TBriselElTable* FindAncestorTable(const TBriselElement* Element) {
  for (TBriselElement* P = Element ? Element->Parent() : nullptr; P; P = P->Parent())
    if (auto* Table = dynamic_cast<TBriselElTable*>(P)) return Table;
  return nullptr;
}

// Rows and cells fall into the default case and are refused, so whoever builds the tree has to
// place rows inside a section first.
bool TBriselElTable::AppendChild(TBriselElement* Child) {
  if (!Child) return false;
  switch (Child->GetTag()) {
    case bsid_tbody: case bsid_thead: case bsid_tfoot: case bsid_caption: case bsid_colgroup:
      return TBriselHtmlTag::AppendChild(Child);
    // The parser puts these inside a table when the page has them there; they draw nothing,
    // and refusing a style element would lose the page's sheet.
    case bsid_style: case bsid_script: case bsid_template:
      return TBriselHtmlTag::AppendChild(Child);
    default:
      return false;
  }
}

void TBriselElTable::AddPresentationalHints() {
  // The fields are read by the cells, whose hints come after the table's.
  Rules = BriselLowerCase(GetAttr("rules", ""));
  // Assigned even when the attribute is absent, so a repeated call leaves no old value for the
  // cells to read.
  CellPadding = GetAttr("cellpadding", "");
  Border = GetAttr("border", "");

  // A table's width goes through the mapping that ignores zero while its height does not; cells
  // use that mapping for both.
  if (const std::string V = GetAttr("width", ""); !V.empty()) MapToDimensionPropertyIgnoreZero(bsid_width, V);
  if (const std::string V = GetAttr("height", ""); !V.empty()) MapToDimensionProperty(bsid_height, V);
  if (const std::string V = GetAttr("cellspacing", ""); !V.empty()) MapToPixelLengthProperty(bsid_border_spacing, V);
  if (!Border.empty()) MapToPixelLengthPropertyWithDefault(bsid_border_width, Border, 1);
  if (const std::string V = GetAttr("bgcolor", ""); !V.empty())
    FStyle.Write().AddProperty(bsid_background_color, BriselLegacyColor(V), "", false);
  // Auto margins on both sides centre the table as a box, whereas text-align would act on the
  // content inside it. Other align values declare nothing here.
  if (BriselEqualI(GetAttr("align", ""), "center")) {
    FStyle.Write().AddProperty(bsid_margin_left, "auto", "", false);
    FStyle.Write().AddProperty(bsid_margin_right, "auto", "", false);
  }
  const std::string Frame = BriselLowerCase(GetAttr("frame", ""));
  // Switches off the listed sides only. The sides a frame value keeps get no declaration, so they
  // retain whatever style they have from elsewhere: "above" removes right, bottom and left and
  // leaves the top alone.
  const auto NoStyle = [this](std::initializer_list<int32_t> Ids) {
    for (const int32_t Id : Ids) FStyle.Write().AddProperty(Id, "none", "", false);
  };
  if (Frame == "void") {
    FStyle.Write().AddProperty(bsid_border_style, "none", "", false);
  } else if (Frame == "border" || Frame == "box") {
    FStyle.Write().AddProperty(bsid_border_style, "solid", "", false);
  } else if (Frame == "hsides") {
    NoStyle({bsid_border_left_style, bsid_border_right_style});
  } else if (Frame == "vsides") {
    NoStyle({bsid_border_top_style, bsid_border_bottom_style});
  } else if (Frame == "above") {
    NoStyle({bsid_border_right_style, bsid_border_bottom_style, bsid_border_left_style});
  } else if (Frame == "below") {
    NoStyle({bsid_border_top_style, bsid_border_right_style, bsid_border_left_style});
  }
  // With collapsed borders neighbouring cells share one line; otherwise the lines that two
  // adjacent cells each declare would stand side by side.
  if (Rules == "all" || Rules == "rows" || Rules == "cols" || Rules == "groups")
    FStyle.Write().AddProperty(bsid_border_collapse, "collapse", "", false);
}

void TBriselElTr::AddPresentationalHints() {
  if (const std::string V = GetAttr("height", ""); !V.empty()) MapToDimensionProperty(bsid_height, V);
  if (const std::string V = GetAttr("align", ""); !V.empty()) MapAlignToTextAlign(V);
  // The attribute's text is passed on as written, which works because top, middle, bottom and
  // baseline are also CSS keywords.
  if (const std::string V = GetAttr("valign", ""); !V.empty()) FStyle.Write().AddProperty(bsid_vertical_align, V, "", false);
  if (const std::string V = GetAttr("bgcolor", ""); !V.empty())
    FStyle.Write().AddProperty(bsid_background_color, BriselLegacyColor(V), "", false);
}

void TBriselElTd::AddPresentationalHints() {
  if (const std::string V = GetAttr("width", ""); !V.empty()) MapToDimensionPropertyIgnoreZero(bsid_width, V);
  if (const std::string V = GetAttr("height", ""); !V.empty()) MapToDimensionPropertyIgnoreZero(bsid_height, V);
  if (const std::string V = GetAttr("background", ""); !V.empty())
    FStyle.Write().AddProperty(bsid_background_image, "url('" + V + "')", "", false);
  if (const std::string V = GetAttr("bgcolor", ""); !V.empty())
    FStyle.Write().AddProperty(bsid_background_color, BriselLegacyColor(V), "", false);
  // The cell's own align wins, then its parent's, then the default for its tag. The parent has to
  // be asked here: the default is a declaration on the cell itself and would hide an alignment
  // inherited from the row. A td without align in a row with align "right" therefore gets right,
  // and in a plain row left.
  if (const std::string V = GetAttr("align", ""); !V.empty()) {
    MapAlignToTextAlign(V);
  } else if (const std::string RowAlign = Parent() ? Parent()->GetAttr("align", "") : std::string();
             !RowAlign.empty()) {
    MapAlignToTextAlign(RowAlign);
  } else {
    FStyle.Write().AddProperty(bsid_text_align, GetTag() == bsid_th ? "center" : "left", "", false);
  }
  if (const std::string V = GetAttr("valign", ""); !V.empty()) FStyle.Write().AddProperty(bsid_vertical_align, V, "", false);

  // Only the nearest table counts: a cell of a nested table without cellpadding does not take the
  // outer table's. A cell outside any table keeps just the hints from above.
  const TBriselElTable* Table = FindAncestorTable(this);
  if (!Table) return;
  if (!Table->CellPadding.empty()) MapToPixelLengthProperty(bsid_padding, Table->CellPadding);
  // Compared as text: exactly "0" turns the cell's border off, any other non-empty value makes it
  // inset, and a missing attribute declares nothing.
  if (Table->Border == "0")
    FStyle.Write().AddProperty(bsid_border_style, "none", "", false);
  else if (!Table->Border.empty())
    FStyle.Write().AddProperty(bsid_border_style, "inset", "", false);
  // Each cell draws its share of the lines: "rows" gives it a top and a bottom line, "cols" a left
  // and a right one, "all" all four.
  if (Table->Rules == "all") {
    FStyle.Write().AddProperty(bsid_border, "1px solid", "", false);
  } else if (Table->Rules == "rows") {
    FStyle.Write().AddProperty(bsid_border_top, "1px solid", "", false);
    FStyle.Write().AddProperty(bsid_border_bottom, "1px solid", "", false);
  } else if (Table->Rules == "cols") {
    FStyle.Write().AddProperty(bsid_border_left, "1px solid", "", false);
    FStyle.Write().AddProperty(bsid_border_right, "1px solid", "", false);
  }
}
