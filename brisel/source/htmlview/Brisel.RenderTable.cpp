#include "brisel/source/htmlview/Brisel.RenderTable.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.Background.h"
#include "brisel/source/htmlview/Brisel.Container.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.Table.h"

namespace {

constexpr int32_t MaxColSpan = 1000;
constexpr int32_t MaxRowSpan = 65534;
constexpr int32_t MaxColumnSpan = 1000;  // the span attribute of col and colgroup
constexpr uint8_t CaptionSideBottom = 1;

uint8_t DisplayOf(const TBriselRenderItem* Box) { return Box->Element ? Box->Element->Css().Display : uint8_t{cdBlock}; }

bool IsRowGroupDisplay(uint8_t D) { return D == cdTableRowGroup || D == cdTableHeaderGroup || D == cdTableFooterGroup; }

bool IsHidden(const TBriselRenderItem* Box) { return Box->Skip || DisplayOf(Box) == cdNone; }

bool Accepts(const TBriselRenderItem::THitFilter& Filter, const TBriselRenderItem* Box) {
  return !Filter || Filter(Box);
}

// An integer attribute of Element: anything that is not an integer counts as 1, values below 1
// as 1, and the result is at most Max.
int32_t SpanAttr(const TBriselElement* Element, std::string_view Name, int32_t Max) {
  if (!Element) return 1;
  const std::string Text = BriselTrim(Element->GetAttr(Name, "1"), " \n\r\t\f");
  int32_t Value = 1;
  const char* First = Text.data();
  const char* Last = Text.data() + Text.size();
  if (First != Last && *First == '+') ++First;
  const auto [End, Ec] = std::from_chars(First, Last, Value);
  if (Ec != std::errc() || End != Last) Value = 1;
  return std::min(std::max(Value, 1), Max);
}

// An anonymous box whose children are all columns, column groups or such boxes: looked through
// when columns are walked, skipped as a row.
bool IsColumnWrapper(const TBriselRenderItem* Box) {
  if (!Box->Element || !Box->Element->Anonymous() || Box->Children.empty()) return false;
  return std::all_of(Box->Children.begin(), Box->Children.end(), [](const auto& Child) {
    const uint8_t D = DisplayOf(Child.get());
    return D == cdTableColumn || D == cdTableColumnGroup || IsColumnWrapper(Child.get());
  });
}

// A length of a cell or row for the grid: units that need the element (em, ex, ...) become px,
// percentages, calc() and keywords stay.
TBriselCssLength GridLength(const TBriselRenderItem* Box, const TBriselCssLength& L) {
  if (L.IsPredefined() || L.Units() == TBriselCssUnits::cssUnitsPercentage ||
      L.Units() == TBriselCssUnits::cssUnitsCalc || L.Units() == TBriselCssUnits::cssUnitsPx)
    return L;
  return TBriselCssLength::Create(Box->ToPixels(L, 0), TBriselCssUnits::cssUnitsPx);
}

// A cell's width for the grid: a length of a content-box cell grows by the cell's padding and
// borders, as the column measures border boxes.
TBriselCssLength CellWidth(const TBriselRenderItem* Cell) {
  const TBriselElement* E = Cell->Element;
  if (!E) return TBriselCssLength::PredefValue(0);
  TBriselCssLength L = GridLength(Cell, E->Css().Width);
  if (L.IsPredefined() || L.Units() != TBriselCssUnits::cssUnitsPx || E->Css().BoxSizing == 1) return L;
  return TBriselCssLength::Create(L.Val() + Cell->Padding.Width() + Cell->Borders.Width(), TBriselCssUnits::cssUnitsPx);
}

float FullHeight(const TBriselRenderItem* Box) { return Box->OuterHeight(); }

// Whether a box below Cell lays its children out several times per layout of its own: a table,
// flex or grid container.
bool HoldsRepeatedLayouts(const TBriselRenderItem* Cell) {
  std::vector<const TBriselRenderItem*> Stack;
  for (const auto& Child : Cell->Children) Stack.push_back(Child.get());
  while (!Stack.empty()) {
    const TBriselRenderItem* Box = Stack.back();
    Stack.pop_back();
    switch (DisplayOf(Box)) {
      case cdTable: case cdInlineTable: case cdFlex: case cdInlineFlex: case cdGrid: case cdInlineGrid: return true;
      default: break;
    }
    for (const auto& Child : Box->Children) Stack.push_back(Child.get());
  }
  return false;
}

TBriselContainer* ContainerOf(const TBriselRenderItem* Box) {
  const TBriselDocument* Doc = Box->Element ? Box->Element->GetDocument() : nullptr;
  return Doc ? Doc->Container() : nullptr;
}

// Gives a normalised box (Init's replacement, when there is one) its place in Parent's children.
TBriselRenderItem* InitInPlace(TBriselRenderItem* Parent, size_t Index) {
  std::unique_ptr<TBriselRenderItem>& Slot = Parent->Children[Index];
  if (std::unique_ptr<TBriselRenderItem> Replacement = Slot->Init()) {
    Replacement->Parent = Parent;
    Slot = std::move(Replacement);  // frees the old box once
  }
  return Slot.get();
}

// The background of a row group, column or column group over the box's place, (X, Y) being its
// parent's content origin on the surface.
void DrawPartBackground(uint64_t Surface, float X, float Y, const TBriselPosition* Clip, TBriselRenderItem* Box) {
  TBriselElement* E = Box->Element;
  if (!E) return;
  const TBriselBackground* Bg = E->GetBackground(false);
  if (!Bg) return;
  TBriselPosition Rect = Box->Pos;
  Rect.X += X;
  Rect.Y += Y;
  if (Rect.Width <= 0 || Rect.Height <= 0 || !Box->PaintsSelf()) return;
  if (Clip && !Rect.DoesIntersect(*Clip)) return;
  TBriselContainer* Container = ContainerOf(Box);
  if (!Container) return;
  for (int32_t I = Bg->GetLayersNumber() - 1; I >= 0; --I) {
    TBriselBackgroundLayer Layer;
    if (!Bg->GetLayer(I, *E, Box->Padding, Box->Borders, Layer, nullptr, Rect)) continue;
    Layer.BorderBox.DoRound();
    Layer.ClipBox.DoRound();
    Layer.OriginBox.DoRound();
    Bg->DrawLayer(Surface, I, Layer, Container, E->Css().Color);
  }
}

// The walk over the table's column and column-group boxes.
enum class TColumnWalk : uint8_t {
  cwApplyWidths = 0,      // the width attributes become the columns' CSS widths
  cwPlace = 1,            // column and column-group boxes are placed over their columns
  cwGroupBackground = 2,  // column-group backgrounds
  cwColumnBackground = 3  // column backgrounds
};

class TColumnWalker {
 public:
  TColumnWalker(TBriselTableGrid& Grid, TColumnWalk Mode) : FGrid(Grid), FMode(Mode) {}

  float ShiftY = 0;  // cwPlace: where the rows start (below the top captions)
  uint64_t Surface = 0;
  const TBriselPosition* Clip = nullptr;
  float X = 0, Y = 0;  // the table's content origin on the surface when painting

  void Scan(TBriselRenderItem* Box) {
    for (const auto& Owned : Box->Children) {
      TBriselRenderItem* Child = Owned.get();
      const uint8_t D = DisplayOf(Child);
      if (D == cdTableColumnGroup) {
        Group(Child);
      } else if (D == cdTableColumn) {
        Column(Child, false, 0, 0);
      } else if (IsColumnWrapper(Child)) {
        if (FMode == TColumnWalk::cwPlace) Child->Pos.Clear();
        Scan(Child);
      }
    }
  }

 private:
  TBriselTableGrid& FGrid;
  TColumnWalk FMode;
  int32_t FIndex = 0;  // the next column

  void Group(TBriselRenderItem* G) {
    if (FMode == TColumnWalk::cwGroupBackground) {
      DrawPartBackground(Surface, X, Y, Clip, G);
      return;
    }
    const int32_t Before = FIndex;
    bool HasColumns = false;
    for (const auto& Owned : G->Children)
      if (DisplayOf(Owned.get()) == cdTableColumn) {
        HasColumns = true;
        Column(Owned.get(), false, X + G->Pos.X, Y + G->Pos.Y);
      }
    if (!HasColumns) {
      Column(G, true, X, Y);
      return;
    }
    if (FMode != TColumnWalk::cwPlace) return;
    Place(G, Before, FIndex - Before);
    // The columns were placed in the table's space: make them relative to the group.
    for (const auto& Owned : G->Children)
      if (DisplayOf(Owned.get()) == cdTableColumn) {
        Owned->Pos.X -= G->Pos.X;
        Owned->Pos.Y -= G->Pos.Y;
      }
  }

  // OX, OY: the column's parent content origin on the surface (painting only).
  void Column(TBriselRenderItem* C, bool AsGroup, float OX, float OY) {
    if (FMode == TColumnWalk::cwColumnBackground) {
      if (!AsGroup) DrawPartBackground(Surface, OX, OY, Clip, C);
      return;
    }
    if (FMode == TColumnWalk::cwGroupBackground) return;
    const int32_t N = SpanAttr(C->Element, "span", MaxColumnSpan);
    if (FMode == TColumnWalk::cwApplyWidths)
      ApplyWidth(C, N);
    else
      Place(C, FIndex, N);
    // Held at the column count: columns past the grid are nothing to place, and a long run of
    // wide spans must not wrap the index round to a negative column.
    FIndex = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(FIndex) + N, FGrid.ColsCount));
  }

  void Place(TBriselRenderItem* Box, int32_t First, int32_t N) {
    Box->Pos.Clear();
    if (First >= FGrid.ColsCount || FGrid.RowsCount == 0) return;
    const int32_t Last = static_cast<int32_t>(std::min<int64_t>(FGrid.ColsCount, static_cast<int64_t>(First) + N)) - 1;
    const float Left = FGrid.Columns[static_cast<size_t>(First)].Left;
    Box->Pos.X = Left;
    Box->Pos.Width = FGrid.Columns[static_cast<size_t>(Last)].Right - Left;
    Box->Pos.Y = FGrid.Rows.front().Top + ShiftY;
    Box->Pos.Height = FGrid.Rows.back().Bottom - FGrid.Rows.front().Top;
  }

  // The column's (or group's) CSS width, else its width attribute, goes to every column it spans
  // that has none yet.
  void ApplyWidth(const TBriselRenderItem* C, int32_t N) {
    const TBriselElement* E = C->Element;
    if (!E) return;
    TBriselCssLength Width;
    if (const TBriselCssLength& Css = E->Css().Width; !Css.IsPredefined() && !Css.IsMath() &&
                                                        Css.Units() != TBriselCssUnits::cssUnitsCalc) {
      const bool Percent = Css.Units() == TBriselCssUnits::cssUnitsPercentage;
      const float Value = std::clamp(Percent ? Css.Val() : C->ToPixels(Css, 0), -TBriselTableGrid::MaxLength,
                                     TBriselTableGrid::MaxLength);
      Width = TBriselCssLength::Create(Value, Percent ? TBriselCssUnits::cssUnitsPercentage : TBriselCssUnits::cssUnitsPx);
    } else {
      std::string Text = BriselTrim(E->GetAttr("width", ""), " \n\r\t\f");
      if (Text.empty()) return;
      const bool Percent = Text.back() == '%';
      if (Percent) Text.pop_back();
      const std::string Number = BriselExtractFloat(Text);
      float Value = 0;
      const auto [End, Ec] = std::from_chars(Number.data(), Number.data() + Number.size(), Value);
      if (Number.empty() || Ec != std::errc()) return;
      (void)End;
      Value = std::clamp(Value, -TBriselTableGrid::MaxLength, TBriselTableGrid::MaxLength);
      Width = TBriselCssLength::Create(Value, Percent ? TBriselCssUnits::cssUnitsPercentage : TBriselCssUnits::cssUnitsPx);
    }
    for (int64_t I = FIndex; I < static_cast<int64_t>(FIndex) + N && I < FGrid.ColsCount; ++I) {
      TBriselTableColumn& Column = FGrid.Columns[static_cast<size_t>(I)];
      if (Column.CssWidth.IsPredefined()) Column.CssWidth = Width;
    }
  }
};

// The nearest painted text to a point, a line away weighing far more than a column away; the
// point is in the space of Box's Pos.
void SearchNearestText(const TBriselRenderItem* Box, float X, float Y, TBriselElement*& Best, float& BestDistance) {
  if (IsHidden(Box) || Box->IsPointClipped(X, Y)) return;
  float LX, LY;
  Box->ToChildSpace(X, Y, LX, LY);
  for (const auto& Owned : Box->Children) {
    const TBriselRenderItem* C = Owned.get();
    if (IsHidden(C)) continue;
    float PX = LX - C->StickyShift.X, PY = LY - C->StickyShift.Y;
    C->MapPointInverse(PX, PY);
    if (DisplayOf(C) != cdInlineText) {
      SearchNearestText(C, PX, PY, Best, BestDistance);
      continue;
    }
    if (!C->PaintsSelf()) continue;
    const auto Outside = [](float P, float Low, float High) {
      return P < Low ? Low - P : (P > High ? P - High : 0.0f);
    };
    const float Distance = Outside(PX, C->Pos.X, C->Pos.Right()) + 10000.0f * Outside(PY, C->Pos.Y, C->Pos.Bottom());
    if (!Best || Distance < BestDistance) {
      Best = C->Element;
      BestDistance = Distance;
    }
  }
}

}  // namespace

TBriselRenderTable::TBriselRenderTable(TBriselElement* AElement) : TBriselRenderItem(AElement) {}

TBriselRenderTable::~TBriselRenderTable() = default;

float TBriselRenderTable::GetDrawVerticalOffset() { return Grid ? Grid->TopCaptionsHeight : 0; }

float TBriselRenderTable::GetDrawBottomOffset() { return Grid ? Grid->BottomCaptionsHeight : 0; }

// --- building ---

std::unique_ptr<TBriselRenderItem> TBriselRenderTable::Init() {
  Grid = std::make_unique<TBriselTableGrid>();
  TBriselTableGrid& G = *Grid;

  // Rows, groups and columns are never laid out themselves: their own edges take no room.
  const auto Part = [](TBriselRenderItem* Box) {
    if (Box->Element) Box->Element->AddRender(Box);
    Box->Padding.Init();
    Box->Borders.Init();
  };
  const auto ProcessRow = [&](TBriselRenderItem* Row) {
    if (IsColumnWrapper(Row)) return;
    Part(Row);
    G.BeginRow(Row, Row->Element ? GridLength(Row, Row->Element->Css().Height) : TBriselCssLength::PredefValue(0));
    for (size_t I = 0; I < Row->Children.size(); ++I) {
      if (DisplayOf(Row->Children[I].get()) != cdTableCell) continue;
      TBriselRenderItem* Cell = InitInPlace(Row, I);
      Cell->RecordsCellLayouts = HoldsRepeatedLayouts(Cell);
      const TBriselElement* E = Cell->Element;
      G.AddCell(Cell, SpanAttr(E, "colspan", MaxColSpan), SpanAttr(E, "rowspan", MaxRowSpan),
                CellWidth(Cell),
                E ? GridLength(Cell, E->Css().Height) : TBriselCssLength::PredefValue(0), Cell->Borders);
    }
  };
  const auto ProcessSection = [&](TBriselRenderItem* Section) {
    Part(Section);
    G.EndRowGroup();
    for (const auto& Child : Section->Children)
      if (DisplayOf(Child.get()) == cdTableRow) ProcessRow(Child.get());
    G.EndRowGroup();
  };

  // Knowing the row count lets the grid drop at once the positions it could not keep. Only the
  // rows ProcessRow begins count: more would make the grid drop cells that Finish keeps.
  int32_t RowTotal = 0;
  const auto CountRow = [&](const TBriselRenderItem* Row) {
    if (DisplayOf(Row) == cdTableRow && !IsColumnWrapper(Row) && RowTotal < TBriselTableGrid::MaxRows) ++RowTotal;
  };
  for (const auto& Child : Children) {
    CountRow(Child.get());
    if (IsRowGroupDisplay(DisplayOf(Child.get())))
      for (const auto& Row : Child->Children) CountRow(Row.get());
  }
  G.ExpectRows(RowTotal);

  for (const auto& Child : Children)
    if (DisplayOf(Child.get()) == cdTableHeaderGroup) ProcessSection(Child.get());
  for (size_t I = 0; I < Children.size(); ++I) {
    TBriselRenderItem* Child = Children[I].get();
    switch (DisplayOf(Child)) {
      case cdTableRowGroup: ProcessSection(Child); break;
      case cdTableRow: ProcessRow(Child); break;
      case cdTableCaption: G.Captions.push_back(InitInPlace(this, I)); break;
      case cdTableColumn: case cdTableColumnGroup: Part(Child); break;
      default:
        if (IsColumnWrapper(Child)) Part(Child);
        break;
    }
  }
  for (const auto& Child : Children)
    if (DisplayOf(Child.get()) == cdTableFooterGroup) ProcessSection(Child.get());
  G.Finish();

  // Columns inside column groups are parts too.
  for (const auto& Child : Children)
    if (DisplayOf(Child.get()) == cdTableColumnGroup)
      for (const auto& Column : Child->Children)
        if (DisplayOf(Column.get()) == cdTableColumn) Part(Column.get());
  TColumnWalker(G, TColumnWalk::cwApplyWidths).Scan(this);

  BorderSpacingX = BorderSpacingY = 0;
  if (Element && Element->Css().BorderCollapse != 0) {
    BorderSpacingX = ToPixels(Element->Css().BorderSpacingX, 0);
    BorderSpacingY = ToPixels(Element->Css().BorderSpacingY, 0);
  } else if (Element) {
    // Collapsed: the table and its cells each take their halves of the shared borders.
    const TBriselCssBorders& Own = Element->Css().Borders;
    const TBriselMargins TableBorders{ToPixels(Own.Left.Width, 0), ToPixels(Own.Right.Width, 0),
                                      ToPixels(Own.Top.Width, 0), ToPixels(Own.Bottom.Width, 0)};
    const auto Collapse = [](TBriselRenderItem* Box, const TBriselMargins& Half) {
      Box->BordersCollapsed = true;
      Box->CollapsedBorders = Half;
      Box->Borders = Half;
    };
    Collapse(this, G.CollapseBorders(TableBorders));
    Padding.Init();
    for (TBriselTableCellList& Row : G.CellRows)
      for (TBriselTableCell& Cell : Row)
        if (Cell.Box) Collapse(Cell.Box, Cell.HalfBorders);
  }
  if (Element) Element->AddRender(this);
  return nullptr;
}

// --- layout ---

float TBriselRenderTable::_Render(float X, float Y, const TBriselContainingBlockContext& Cb,
                                  TBriselFormattingContext*, bool) {
  if (!Grid) return 0;
  TBriselTableGrid& G = *Grid;
  TBriselContainingBlockContext C;
  CalculateContainingBlockContext(Cb, C);
  // The context of a table's own width and height leaves out its margins too; a table's width
  // and height count from its border edges, so the margins go back in.
  if (C.Width.ValueType != cbcAuto) C.Width.Value += Margins.Width();
  if (C.Height.ValueType != cbcAuto) C.Height.Value += Margins.Height();
  const float W = C.Width.Value;
  const bool Collapse = Element && Element->Css().BorderCollapse == 0;
  const TBriselBorderCollapse Mode = Collapse ? TBriselBorderCollapse::bcCollapse : TBriselBorderCollapse::bcSeparate;
  const int32_t Cols = G.ColsCount;
  const int32_t RowCount = G.RowsCount;
  const auto Col = [&](int32_t I) -> TBriselTableColumn& { return G.Columns[static_cast<size_t>(I)]; };
  const auto RowAt = [&](int32_t I) -> TBriselTableRow& { return G.Rows[static_cast<size_t>(I)]; };
  const auto Extras = [](const TBriselRenderItem* Box) { return Box->LeftEdges() + Box->RightEdges(); };

  // 1. The horizontal room the spacing takes; collapsed cells hold their borders themselves.
  const float H = Collapse ? 0 : static_cast<float>(Cols + 1) * BorderSpacingX;

  // 2. Cell measurement.
  if (Cols == 1 && C.Width.ValueType != cbcAuto) {
    for (int32_t R = 0; R < RowCount; ++R) {
      TBriselTableCell* Cell = G.GetCell(0, R);
      if (!Cell || !Cell->Box) continue;
      const float Used = Cell->Box->Render(0, 0, C.NewWidth(W - H, 0), nullptr, false);
      Cell->MinWidth = Cell->MaxWidth = Used;
      Cell->Box->Pos.Width = Used - Extras(Cell->Box);
    }
  } else {
    for (int32_t R = 0; R < RowCount; ++R)
      for (int32_t I = 0; I < Cols; ++I) {
        TBriselTableCell* Cell = G.GetCell(I, R);
        if (!Cell->Box) continue;
        TBriselRenderItem* Box = Cell->Box;
        const TBriselCssLength& Width = Col(I).CssWidth;
        if (!Width.IsPredefined() && !Width.PercentRelative()) {
          const float Wanted = ToPixels(Width, C.Width.Value);
          const float Used = Box->Render(0, 0, C.NewWidth(Wanted, 0), nullptr, false);
          Cell->MinWidth = Cell->MaxWidth = std::max(Wanted, Used);
          Box->Pos.Width = Cell->MinWidth - Extras(Box);
        } else {
          Cell->MinWidth = Box->Render(0, 0, C.NewWidth(Extras(Box), smContent), nullptr, false);
          // Measured in a width nothing fills, the same whatever the table's own width: a table
          // nested in the cell is then measured once a pass, not once for every width each
          // level above it tries, which grew with the power of the depth. No wider than the
          // table's room, as a measure in that room gave.
          const float Preferred =
              Box->Render(0, 0, C.NewWidth(BriselMaxContentMeasureWidth, smContent), nullptr, false);
          Cell->MaxWidth = std::max(Cell->MinWidth, std::min(Preferred, W - H));
        }
      }
  }

  // 3. Column ranges from the single-column cells.
  for (TBriselTableColumn& Column : G.Columns) Column.MinWidth = Column.MaxWidth = 0;
  for (int32_t R = 0; R < RowCount; ++R)
    for (int32_t I = 0; I < Cols; ++I) {
      const TBriselTableCell* Cell = G.GetCell(I, R);
      if (!Cell->Box || Cell->ColSpan != 1) continue;
      Col(I).MinWidth = std::max(Col(I).MinWidth, Cell->MinWidth);
      Col(I).MaxWidth = std::max(Col(I).MaxWidth, Cell->MaxWidth);
    }

  // 4. Spanning cells widen the columns they cover.
  for (int32_t I = 0; I < Cols; ++I)
    for (int32_t R = 0; R < RowCount; ++R) {
      const TBriselTableCell* Cell = G.GetCell(I, R);
      if (!Cell->Box || Cell->ColSpan <= 1) continue;
      const int32_t Last = std::min(I + Cell->ColSpan - 1, Cols - 1);
      // The spacing between the columns it covers is the cell's too.
      const float Inner = static_cast<float>(Last - I) * BorderSpacingX;
      float MinSum = Inner, MaxSum = Inner;
      for (int32_t J = I; J <= Last; ++J) {
        MinSum += Col(J).MinWidth;
        MaxSum += Col(J).MaxWidth;
      }
      if (MinSum < Cell->MinWidth) G.DistributeMinWidth(Cell->MinWidth - MinSum, I, Last);
      if (MaxSum < Cell->MaxWidth) G.DistributeMaxWidth(Cell->MaxWidth - MaxSum, I, Last);
    }

  // 5. The table's width.
  const bool IsAuto = C.Width.ValueType == cbcAuto;
  const bool IsFixed = Element && Element->Css().TableLayout == 1;
  float MinW = 0, MaxW = 0;
  float T = G.CalcTableWidth(W - H, IsAuto, IsFixed, MinW, MaxW);
  T += H;
  MinW += H;
  MaxW += H;

  // 6. Column edges.
  G.CalcHorizontalPositions(BorderSpacingX);

  // 7. Row heights from the cells laid out in their final widths.
  for (TBriselTableRow& Row : G.Rows) Row.Height = 0;
  bool HasRowSpans = false;
  const bool Quirks = Element && Element->GetDocument() &&
                      Element->GetDocument()->Mode() == TBriselDocumentMode::dmQuirks;
  for (int32_t R = 0; R < RowCount; ++R)
    for (int32_t I = 0; I < Cols; ++I) {
      const TBriselTableCell* Cell = G.GetCell(I, R);
      if (!Cell->Box) continue;
      TBriselRenderItem* Box = Cell->Box;
      const int32_t Last = std::min(I + Cell->ColSpan - 1, Cols - 1);
      const float P = Col(Last).Right - Col(I).Left;
      float S = static_cast<float>(Last - I) * BorderSpacingX;
      for (int32_t J = I; J <= Last; ++J) S += Col(J).Width;
      const float Used = (P <= S && S < P + 1) ? S : P;
      Box->Render(Col(I).Left, 0, C.NewWidth(Used, 0), nullptr, true);
      // The content is aligned in its row below: it must hold this layout, unmoved.
      Box->EnsureUnmovedContent();
      Box->Pos.Width = P - Extras(Box);

      float CssHeight = 0;
      if (const TBriselElement* E = Box->Element) {
        const TBriselCssLength& L = E->Css().Height;
        if (!L.IsPredefined() && !L.PercentRelative()) {
          CssHeight = Box->ToPixels(L, 0);
          if (!Quirks && E->Css().BoxSizing != 1) CssHeight += Box->TopEdges() + Box->BottomEdges();
        }
      }
      if (Cell->RowSpan == 1)
        RowAt(R).Height = std::max({RowAt(R).Height, FullHeight(Box), CssHeight});
      else
        HasRowSpans = true;
    }

  // 8. A cell spanning rows that are too short for it makes its last row taller.
  if (HasRowSpans)
    for (int32_t I = 0; I < Cols; ++I)
      for (int32_t R = 0; R < RowCount; ++R) {
        const TBriselTableCell* Cell = G.GetCell(I, R);
        if (!Cell->Box) continue;
        const int32_t Last = std::min(R + Cell->RowSpan - 1, RowCount - 1);
        if (Last == R) continue;
        float Sum = 0;
        for (int32_t J = R; J <= Last; ++J) Sum += RowAt(J).Height;
        const float Full = FullHeight(Cell->Box);
        if (Sum < Full) RowAt(Last).Height += Full - Sum;
      }

  // 9. The vertical room the spacing takes.
  const float V = Collapse ? 0 : static_cast<float>(RowCount + 1) * BorderSpacingY;

  // 10. A table height (or min-height) goes to the rows.
  float B = 0;
  // C's height already leaves out the table's padding and borders.
  if (C.Height.ValueType != cbcAuto && C.Height.Value > 0) B = C.Height.Value;
  float M = 0;
  if (Element && !Element->Css().MinHeight.IsPredefined()) {
    const TBriselCssLength& L = Element->Css().MinHeight;
    M = L.Units() == TBriselCssUnits::cssUnitsPercentage ? L.CalcPercent(Cb.Height.Value) : ToPixels(L, 0);
  }
  G.CalcRowsHeight(std::max(B, M) - V, BorderSpacingY);

  // 11. Row edges.
  G.CalcVerticalPositions(Mode, BorderSpacingY);

  // 12. Cells take the height of the rows they cover.
  float Extent = 0;
  for (int32_t I = 0; I < Cols; ++I)
    for (int32_t R = 0; R < RowCount; ++R) {
      const TBriselTableCell* Cell = G.GetCell(I, R);
      if (!Cell->Box) continue;
      TBriselRenderItem* Box = Cell->Box;
      const int32_t Last = std::min(R + Cell->RowSpan - 1, RowCount - 1);
      Box->Pos.Y = RowAt(R).Top + Box->TopEdges();
      Box->Pos.Height = RowAt(Last).Bottom - RowAt(R).Top - Box->TopEdges() - Box->BottomEdges();
      Box->ApplyVerticalAlign();
      Extent = std::max(Extent, RowAt(Last).Bottom);
    }
  Extent += BorderSpacingY;

  // 13. Top captions above the table's border, as wide as the table's border box.
  const TBriselContainingBlockContext CaptionCb = C.NewWidth(T + Borders.Left + Borders.Right, 0);
  float K = 0;
  for (TBriselRenderItem* Caption : G.Captions) {
    if (!Caption->Element || Caption->Element->Css().CaptionSide == CaptionSideBottom) continue;
    Caption->Render(-Borders.Left, K - Borders.Top, CaptionCb, nullptr, false);
    K += FullHeight(Caption);
  }
  G.TopCaptionsHeight = K;
  if (K != 0)
    for (int32_t R = 0; R < RowCount; ++R)
      for (int32_t I = 0; I < Cols; ++I)
        if (TBriselRenderItem* Box = G.GetCell(I, R)->Box) Box->YShift(K);

  // 14. Bottom captions below the rows.
  float D = 0;
  for (TBriselRenderItem* Caption : G.Captions) {
    if (!Caption->Element || Caption->Element->Css().CaptionSide != CaptionSideBottom) continue;
    Caption->Render(-Borders.Left, K + Extent + D, CaptionCb, nullptr, false);
    D += FullHeight(Caption);
  }
  G.BottomCaptionsHeight = D;

  // 15. Rows span the columns.
  if (RowCount > 0 && Cols > 0)
    for (const TBriselTableRow& Row : G.Rows) {
      if (!Row.Row) continue;
      Row.Row->Pos = TBriselPosition::Create(Col(0).Left, Row.Top + K, Col(Cols - 1).Right - Col(0).Left,
                                             Row.Bottom - Row.Top);
    }

  // 16. Row groups cover their rows.
  for (const auto& Owned : Children) {
    TBriselRenderItem* Group = Owned.get();
    if (!IsRowGroupDisplay(DisplayOf(Group))) continue;
    const TBriselRenderItem* First = nullptr;
    const TBriselRenderItem* Last = nullptr;
    for (const auto& Child : Group->Children)
      if (DisplayOf(Child.get()) == cdTableRow && !IsColumnWrapper(Child.get())) {
        if (!First) First = Child.get();
        Last = Child.get();
      }
    Group->Pos.Clear();
    if (!First) continue;
    Group->Pos = TBriselPosition::Create(First->Pos.X, First->Pos.Y, First->Pos.Width,
                                         Last->Pos.Bottom() - First->Pos.Y);
  }

  // 17. Columns and column groups.
  TColumnWalker Columns(G, TColumnWalk::cwPlace);
  Columns.ShiftY = K;
  Columns.Scan(this);

  // Everything above was placed in the table's content box: each box becomes relative to its
  // parent's content box, cells first while their rows still hold table positions.
  for (int32_t R = 0; R < RowCount; ++R)
    for (int32_t I = 0; I < Cols; ++I) {
      TBriselRenderItem* Box = G.GetCell(I, R)->Box;
      if (!Box || !Box->Parent || Box->Parent == this) continue;
      Box->Pos.X -= Box->Parent->Pos.X;
      Box->Pos.Y -= Box->Parent->Pos.Y;
    }
  for (const TBriselTableRow& Row : G.Rows) {
    if (!Row.Row || !Row.Row->Parent || Row.Row->Parent == this) continue;
    Row.Row->Pos.X -= Row.Row->Parent->Pos.X;
    Row.Row->Pos.Y -= Row.Row->Parent->Pos.Y;
  }

  // 18. The table's own box: its content holds the captions and the rows.
  Pos.X = X + LeftEdges();
  Pos.Y = Y + TopEdges();
  Pos.Width = T;
  Pos.Height = K + Extent + D;

  // 19. Its preferred width, unless its width is fixed or a column has a percentage width.
  if (C.Width.ValueType == cbcFixed || G.HasPercentColumns) return T + Extras(this);
  return std::min(T, MaxW) + Extras(this);
}

// --- painting ---

void TBriselRenderTable::ParentOrigin(const TBriselRenderItem* Box, float& X, float& Y) const {
  X = Y = 0;
  for (const TBriselRenderItem* P = Box->Parent; P && P != this; P = P->Parent) {
    X += P->Pos.X;
    Y += P->Pos.Y;
  }
}

void TBriselRenderTable::PointInCell(const TBriselRenderItem* Cell, float LX, float LY, float& PX, float& PY) const {
  float OX, OY;
  ParentOrigin(Cell, OX, OY);
  PX = LX - OX;
  PY = LY - OY;
  Cell->MapPointInverse(PX, PY);
}

void TBriselRenderTable::DrawChildren(uint64_t Surface, const TBriselPosition* Clip, int32_t Pass, int32_t ZIndex,
                                      float X, float Y) {
  if (!Grid) return;
  TBriselTableGrid& G = *Grid;
  const float OX = X + Pos.X;
  const float OY = Y + Pos.Y;

  // A caption or cell with its content, under its transform as its hit tests map points.
  TBriselContainer* Container = ContainerOf(this);
  const auto Paint = [&](TBriselRenderItem* Box, float PX, float PY) {
    if (IsHidden(Box)) return;
    TBriselMatrix M;
    const bool Transformed = Box->BuildTransformMatrix(M, PX, PY);
    if (Transformed && IsDegenerateMatrix(M)) return;
    const bool Concat = Transformed && Container && Container->SupportsTransform();
    if (Concat) {
      Container->SaveState();
      Container->ConcatMatrix(M.A, M.B, M.C, M.D, M.E, M.F);
    }
    if (Pass == dpBlocks && Box->PaintsSelf()) Box->Element->Draw(Surface, PX, PY, Clip, Box);
    Box->DrawChildren(Surface, Clip, Pass, ZIndex, PX, PY);
    if (Concat) Container->RestoreState();
  };

  for (TBriselRenderItem* Caption : G.Captions) Paint(Caption, OX, OY);

  if (Pass == dpBlocks) {
    TColumnWalker Groups(G, TColumnWalk::cwGroupBackground);
    TColumnWalker Cols(G, TColumnWalk::cwColumnBackground);
    for (TColumnWalker* Walk : {&Groups, &Cols}) {
      Walk->Surface = Surface;
      Walk->Clip = Clip;
      Walk->X = OX;
      Walk->Y = OY;
      Walk->Scan(this);
    }
    for (const auto& Owned : Children)
      if (IsRowGroupDisplay(DisplayOf(Owned.get()))) DrawPartBackground(Surface, OX, OY, Clip, Owned.get());
    for (const TBriselTableRow& Row : G.Rows) {
      if (!Row.Row || !Row.Row->PaintsSelf()) continue;
      float PX, PY;
      ParentOrigin(Row.Row, PX, PY);
      Row.Row->Element->DrawBackground(Surface, OX + PX, OY + PY, Clip, Row.Row);
    }
  }

  for (int32_t R = 0; R < G.RowsCount; ++R)
    for (int32_t I = 0; I < G.ColsCount; ++I) {
      TBriselRenderItem* Cell = G.GetCell(I, R)->Box;
      if (!Cell) continue;
      float PX, PY;
      ParentOrigin(Cell, PX, PY);
      Paint(Cell, OX + PX, OY + PY);
    }
}

// --- hit testing ---

TBriselElement* TBriselRenderTable::GetChildByPoint(int32_t, int32_t, const THitFilter& Filter, float X, float Y,
                                                    float ClientX, float ClientY) {
  if (!Grid || IsPointClipped(X, Y)) return nullptr;
  TBriselTableGrid& G = *Grid;
  float LX, LY;
  ToChildSpace(X, Y, LX, LY);
  for (auto It = G.Captions.rbegin(); It != G.Captions.rend(); ++It) {
    TBriselRenderItem* Caption = *It;
    if (IsHidden(Caption)) continue;
    float PX = LX, PY = LY;
    Caption->MapPointInverse(PX, PY);
    if (TBriselElement* Found = Caption->GetElementByPoint(Filter, PX, PY, ClientX, ClientY)) return Found;
  }
  for (int32_t R = G.RowsCount - 1; R >= 0; --R)
    for (int32_t I = G.ColsCount - 1; I >= 0; --I) {
      TBriselRenderItem* Cell = G.GetCell(I, R)->Box;
      if (!Cell || IsHidden(Cell) || Cell->HasDegenerateTransform()) continue;
      float PX, PY;
      PointInCell(Cell, LX, LY, PX, PY);
      if (TBriselElement* Found = Cell->GetElementByPoint(Filter, PX, PY, ClientX, ClientY)) return Found;
      if (Cell->IsPointInside(PX, PY) && Accepts(Filter, Cell)) return Cell->Element;
    }
  return nullptr;
}

TBriselElement* TBriselRenderTable::GetTextByPoint(float X, float Y) {
  if (!Grid || IsHidden(this) || IsPointClipped(X, Y)) return nullptr;
  TBriselTableGrid& G = *Grid;
  float LX, LY;
  ToChildSpace(X, Y, LX, LY);
  for (auto It = G.Captions.rbegin(); It != G.Captions.rend(); ++It) {
    float PX = LX, PY = LY;
    (*It)->MapPointInverse(PX, PY);
    if (TBriselElement* Found = (*It)->GetTextByPoint(PX, PY)) return Found;
  }
  for (int32_t R = G.RowsCount - 1; R >= 0; --R)
    for (int32_t I = G.ColsCount - 1; I >= 0; --I) {
      TBriselRenderItem* Cell = G.GetCell(I, R)->Box;
      if (!Cell) continue;
      float PX, PY;
      PointInCell(Cell, LX, LY, PX, PY);
      if (TBriselElement* Found = Cell->GetTextByPoint(PX, PY)) return Found;
    }
  return nullptr;
}

TBriselElement* TBriselRenderTable::GetNearestTextByPoint(float X, float Y) {
  if (!Grid || IsHidden(this) || IsPointClipped(X, Y)) return nullptr;
  TBriselTableGrid& G = *Grid;
  float LX, LY;
  ToChildSpace(X, Y, LX, LY);
  TBriselElement* Best = nullptr;
  float BestDistance = 0;
  for (TBriselRenderItem* Caption : G.Captions) {
    float PX = LX, PY = LY;
    Caption->MapPointInverse(PX, PY);
    SearchNearestText(Caption, PX, PY, Best, BestDistance);
  }
  for (int32_t R = 0; R < G.RowsCount; ++R)
    for (int32_t I = 0; I < G.ColsCount; ++I) {
      TBriselRenderItem* Cell = G.GetCell(I, R)->Box;
      if (!Cell) continue;
      float PX, PY;
      PointInCell(Cell, LX, LY, PX, PY);
      SearchNearestText(Cell, PX, PY, Best, BestDistance);
    }
  return Best;
}

// --- rows ---

void TBriselRenderTableRow::GetInlineBoxes(std::vector<TBriselPosition>& Boxes) const {
  for (const auto& Owned : Children) {
    const TBriselRenderItem* Cell = Owned.get();
    if (DisplayOf(Cell) != cdTableCell) continue;
    TBriselPosition R = Cell->BorderBox();
    R.X += Pos.X;
    R.Y += Pos.Y - Padding.Top - Borders.Top;
    R.Height += Cell->Margins.Height() + Padding.Height() + Borders.Height();
    Boxes.push_back(R);
  }
}
