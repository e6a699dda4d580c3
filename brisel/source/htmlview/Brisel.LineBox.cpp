#include "brisel/source/htmlview/Brisel.LineBox.h"

#include <algorithm>
#include <cmath>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"

namespace {

bool IsBreakEl(const TBriselElement* E) { return E && E->IsBreak(); }
bool HasClear(const TBriselElement* E) { return E && E->Css().Clear != 0; }

// The extent of a group of items around the baseline (y grows downwards, the baseline is 0).
// It always holds the baseline.
struct TItemsDimensions {
  float Top = 0;
  float Bottom = 0;
  int32_t Count = 0;
  float MaxHeight = 0;

  void AddItem(const TBriselLineBoxItem& Item) {
    Top = std::min(Top, Item.Top());
    Bottom = std::max(Bottom, Item.Bottom());
    MaxHeight = std::max(MaxHeight, Item.Height());
    ++Count;
  }
  float Height() const { return Bottom - Top; }
};

// The vertical-align context of the inline box being walked.
struct TVaContext {
  float LineHeight = 0;
  float Baseline = 0;
  TBriselFontMetrics FontMetrics;
  TBriselLbiStart* AlignedItem = nullptr;  // marker of the top- or bottom-aligned box around
};

// An inline box open on the line and the rectangle it takes so far.
struct TInlineItemBox {
  TBriselRenderItem* El = nullptr;
  TBriselPosition Box;
};

// How far sub lowers and super raises a baseline: a fifth and a third of the parent's font size,
// each and a pixel more, as browsers shift them. Tied to the font size rather than the font's
// ascent, the shift is the same in every font of that size.
float SubShift(const TBriselFontMetrics& Parent) { return Parent.Size / 5 + 1; }
float SuperShift(const TBriselFontMetrics& Parent) { return Parent.Size / 3 + 1; }

// The baseline of a box or item aligned with Va inside Ctx; Fm is the item's own font.
float CalcVaBaseline(const TVaContext& Ctx, uint8_t Va, const TBriselFontMetrics& Fm, float Top, float Bottom) {
  const TBriselFontMetrics& C = Ctx.FontMetrics;
  switch (Va) {
    case bvaSub: return Ctx.Baseline + SubShift(C);
    case bvaSuper: return Ctx.Baseline - SuperShift(C);
    case bvaTop: return Top + Fm.Height - Fm.Baseline();
    case bvaTextTop: return Ctx.Baseline - (C.Height - C.Baseline()) + (Fm.Height - Fm.Baseline());
    case bvaMiddle: return Ctx.Baseline - 0.5f * C.XHeight;
    case bvaBottom: return Bottom - Fm.Baseline();
    case bvaTextBottom: return Ctx.Baseline + C.Baseline() - Fm.Baseline();
    default: return Ctx.Baseline;
  }
}

bool IsAtomic(const TBriselElement* E) {
  return E->Css().Display != cdInline && E->Css().Display != cdInlineText;
}

}  // namespace

// --- items ---

TBriselPosition& TBriselLineBoxItem::Pos() const { return FEl->Pos; }

TBriselElement* TBriselLineBoxItem::Element() const { return FEl->Element; }

void TBriselLineBoxItem::PlaceTo(float X, float Y) {
  FEl->Pos.X = X + FEl->LeftEdges();
  FEl->Pos.Y = Y + FEl->TopEdges();
}

float TBriselLineBoxItem::Width() const { return FEl->OuterWidth(); }
float TBriselLineBoxItem::Height() const { return FEl->OuterHeight(); }
float TBriselLineBoxItem::Top() const { return FEl->Pos.Y - FEl->TopEdges(); }
float TBriselLineBoxItem::Left() const { return FEl->Pos.X - FEl->LeftEdges(); }
void TBriselLineBoxItem::YShift(float Dy) { FEl->YShift(Dy); }
float TBriselLineBoxItem::GetIntrinsicMinWidth() const { return FEl->GetIntrinsicMinWidth(); }

void TBriselLbiStart::AddItemHeight(float ATop, float ABottom) {
  FItemsTop = std::min(FItemsTop, ATop);
  FItemsBottom = std::max(FItemsBottom, ABottom);
}

TBriselLbiStart::TBriselLbiStart(TBriselRenderItem* AEl) : TBriselLineBoxItem(AEl) {
  FEdge = AEl->Margins.Left + AEl->Padding.Left + AEl->Borders.Left;
  FPos.Width = FEdge;
  FPos.Height = AEl->Element ? AEl->Element->Css().FontMetrics.Height : 0;
}

void TBriselLbiStart::PlaceTo(float X, float Y) {
  FPos.X = X + FEdge;
  FPos.Y = Y;
}

TBriselLbiEnd::TBriselLbiEnd(TBriselRenderItem* AEl) : TBriselLbiStart(AEl) {
  FEdge = AEl->Margins.Right + AEl->Padding.Right + AEl->Borders.Right;
  FPos.Width = FEdge;
}

void TBriselLbiEnd::PlaceTo(float X, float Y) {
  FPos.X = X;
  FPos.Y = Y;
}

TBriselLbiContinue::TBriselLbiContinue(TBriselRenderItem* AEl) : TBriselLbiStart(AEl) {
  FEdge = 0;
  FPos.Width = 0;
}

void TBriselLbiContinue::PlaceTo(float X, float Y) {
  FPos.X = X;
  FPos.Y = Y;
}

// --- the line ---

TBriselLineBox::TBriselLineBox(const TBriselCssLength& ALineHeight, float ALineHeightPx,
                               const TBriselFontMetrics& AFontMetrics, uint8_t ATextAlign, bool AQuirksCell,
                               float ATop, float ALeft, float ARight)
    : FTop(ATop),
      FLeft(ALeft),
      FRight(ARight),
      FLineHeight(ALineHeight),
      FLineHeightPx(ALineHeightPx),
      FFontMetrics(AFontMetrics),
      FTextAlign(ATextAlign),
      FQuirksCell(AQuirksCell) {}

void TBriselLineBox::AddItem(std::unique_ptr<TBriselLineBoxItem> Item) {
  TBriselRenderItem* El = Item->GetEl();
  El->Skip = false;
  if (!Item->IsMarker() && Item->Element()->IsWhiteSpace() && (IsEmpty() || HaveLastSpace())) {
    El->Skip = true;  // collapsed away; the item goes with this scope
    return;
  }
  Item->PlaceTo(FLeft + FWidth, FTop);
  FWidth += Item->Width();
  FHeight = std::max(FHeight, El->OuterHeight());
  FItems.push_back(std::move(Item));
}

bool TBriselLineBox::CanHold(const TBriselLineBoxItem& Item, uint8_t WhiteSpace) const {
  const TBriselElement* E = Item.Element();
  if (!E->IsInline()) return false;
  if (Item.IsMarker()) return true;
  if (E->IsBreak() && HasClear(E)) return false;  // a <br> with clear always opens a new line
  const TBriselRenderItem* Last = GetLastTextPart();
  if (!Last) return true;
  if (IsBreakEl(Last->Element) && !HasClear(Last->Element)) return false;  // a forced break ends the line
  if (E->IsBreak()) return true;
  if (WhiteSpace == bwsNowrap || WhiteSpace == bwsPre) return true;
  if (WhiteSpace == bwsPreWrap && E->IsSpace()) return true;  // preserved spaces hang
  return FRight + 0.5f >= FWidth + FLeft + Item.Width();
}

bool TBriselLineBox::TakeKeptRun(const TBriselLineBoxItem& Item, TBriselLineBoxItemList& Kept) {
  Kept.clear();
  if (Item.IsMarker()) return false;
  const TBriselElement* Cur = Item.Element();
  size_t Start = FItems.size();
  bool Stopped = false;
  for (size_t I = FItems.size(); I-- > FKeptFrom;) {
    const TBriselLineBoxItem& It = *FItems[I];
    const TBriselElement* E = It.Element();
    if (It.IsMarker()) {
      if (E && E->GetTag() == bsid_wbr) {
        Stopped = true;  // a break opportunity
        break;
      }
      continue;
    }
    if (!Cur->KeepsWith(E)) {
      Stopped = true;
      break;
    }
    Start = I;
    Cur = E;
  }
  if (Start == FItems.size()) return false;
  const bool ItemBefore = std::any_of(FItems.begin(), FItems.begin() + static_cast<std::ptrdiff_t>(Start),
                                      [](const auto& It) { return !It->IsMarker(); });
  if (!Stopped || !ItemBefore) {
    // The run begins the line: it cannot move; later searches stop here.
    FKeptFrom = FItems.size();
    return true;
  }
  for (size_t I = Start; I < FItems.size(); ++I) FWidth -= FItems[I]->Width();
  DetachFrom(Start, Kept);
  return true;
}

void TBriselLineBox::DetachFrom(size_t Index, TBriselLineBoxItemList& List) {
  if (Index < FItems.size()) {
    for (size_t I = Index; I < FItems.size(); ++I) List.push_back(std::move(FItems[I]));
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(Index), FItems.end());
  }
  FKeptFrom = 0;
}

void TBriselLineBox::MoveTo(float ATop, float ALeft, float ARight) {
  FTop = ATop;
  FLeft = ALeft;
  FRight = ARight;
  float X = FLeft;
  for (const auto& Item : FItems) {
    Item->PlaceTo(X, FTop);
    X += Item->Width();
  }
}

TBriselLineBoxItemList TBriselLineBox::NewWidth(float ALeft, float ARight) {
  TBriselLineBoxItemList Result;
  const float D = ALeft - FLeft;
  if (D == 0) return Result;
  FLeft = ALeft;
  FRight = ARight;
  FWidth = 0;
  // The first item moves with the line and counts, but is never detached: a line keeps at
  // least one item.
  for (size_t I = 0; I < FItems.size(); ++I) {
    TBriselLineBoxItem& Item = *FItems[I];
    if (Item.GetEl()->Skip) continue;
    if (I > 0 && FRight + 0.5f < FWidth + FLeft + Item.Width()) {
      DetachFrom(I, Result);
      break;
    }
    Item.Pos().X += D;
    FWidth += Item.Width();
  }
  return Result;
}

void TBriselLineBox::YShift(float Dy) {
  FTop += Dy;
  for (const auto& Item : FItems) Item->YShift(Dy);
}

bool TBriselLineBox::IsEmpty() const {
  if (FItems.empty()) return true;
  if (FItems.size() == 1 && !FItems[0]->IsMarker()) {
    const TBriselElement* E = FItems[0]->Element();
    if (IsBreakEl(E) && HasClear(E)) return true;
  }
  for (const auto& Item : FItems)
    if (!Item->IsMarker() && !Item->GetEl()->Skip && !IsBreakEl(Item->Element())) return false;
  return true;
}

bool TBriselLineBox::IsBreakOnly() const {
  bool Result = false;
  for (size_t I = FItems.size(); I-- > 0;) {
    const TBriselLineBoxItem& Item = *FItems[I];
    if (Item.IsMarker()) continue;
    if (IsBreakEl(Item.Element()))
      Result = true;
    else if (!Item.GetEl()->Skip)
      return false;
  }
  return Result;
}

bool TBriselLineBox::HaveLastSpace() const {
  const TBriselRenderItem* Last = GetLastTextPart();
  return Last && Last->Element && (Last->Element->IsWhiteSpace() || Last->Element->IsBreak());
}

bool TBriselLineBox::EndsWithBreak() const {
  const TBriselRenderItem* Last = GetLastTextPart();
  return Last && IsBreakEl(Last->Element) && !HasClear(Last->Element);
}

TBriselRenderItem* TBriselLineBox::GetFirstTextPart() const {
  for (const auto& Item : FItems)
    if (!Item->IsMarker()) return Item->GetEl();
  return nullptr;
}

TBriselRenderItem* TBriselLineBox::GetLastTextPart() const {
  for (size_t I = FItems.size(); I-- > 0;)
    if (!FItems[I]->IsMarker()) return FItems[I]->GetEl();
  return nullptr;
}

float TBriselLineBox::IntrinsicMinWidth() const {
  float Sum = 0;
  for (const auto& Item : FItems) Sum += Item->GetIntrinsicMinWidth();
  return Sum;
}

void TBriselLineBox::RemoveItem(size_t Index, bool ShiftFollowing) {
  TBriselLineBoxItem& Item = *FItems[Index];
  Item.GetEl()->Skip = true;
  const float W = Item.Width();
  FWidth -= W;
  if (ShiftFollowing)
    for (size_t I = Index + 1; I < FItems.size(); ++I) FItems[I]->Pos().X -= W;
  FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(Index));
}

// --- finishing ---

TBriselLineBoxItemList TBriselLineBox::Finish(bool IsLast, const TBriselContainingBlockContext& Cb) {
  TBriselLineBoxItemList Carried;
  if (FFinished) return Carried;
  FFinished = true;

  // A quirks-mode cell's line of only a <br> takes the <br>'s height; the break itself may be
  // dropped below as a trailing item, so it is looked up first.
  const TBriselElement* FirstBreak = nullptr;
  for (const auto& Item : FItems)
    if (!Item->IsMarker() && IsBreakEl(Item->Element())) {
      FirstBreak = Item->Element();
      break;
    }

  bool NoJust = IsLast || NoJustify;
  if (FTextAlign == btaJustify && !NoJust)
    for (const auto& Item : FItems)
      if (!Item->IsMarker() && IsBreakEl(Item->Element()) && !HasClear(Item->Element())) {
        NoJust = true;  // a line ended by a forced break is not stretched
        break;
      }

  // Trailing items.
  if (IsLast) {
    for (size_t I = FItems.size(); I-- > 0;) {
      if (FItems[I]->IsMarker()) continue;
      if (!FItems[I]->Element()->IsWhiteSpace()) break;
      RemoveItem(I, true);
    }
  } else {
    while (!FItems.empty()) {
      TBriselLineBoxItem& Last = *FItems.back();
      const TBriselLineBoxItemType Type = Last.GetItemType();
      if (Type == TBriselLineBoxItemType::litStart) {
        // An inline box that starts at the very end of the line opens the next one instead.
        FWidth -= Last.Width();
        Carried.insert(Carried.begin(), std::move(FItems.back()));
        FItems.pop_back();
      } else if (Type == TBriselLineBoxItemType::litItem &&
                 (IsBreakEl(Last.Element()) || Last.Element()->IsWhiteSpace())) {
        RemoveItem(FItems.size() - 1, false);
      } else {
        break;
      }
    }
  }

  if (IsEmpty() || (IsLast && IsBreakOnly())) {
    FHeight = FLineHeightPx;
    FBaseline = FFontMetrics.Baseline();
    if (FQuirksCell) {
      FHeight = FirstBreak ? FirstBreak->Css().LineHeightPx : 0;
      FBaseline = FirstBreak ? FirstBreak->Css().FontMetrics.Baseline() : 0;
    }
    return Carried;
  }

  Align(NoJust, Cb, Carried);
  return Carried;
}

void TBriselLineBox::Align(bool NoJust, const TBriselContainingBlockContext& Cb,
                                     TBriselLineBoxItemList& Carried) {
  // Horizontal alignment.
  const float Avail = FRight - FLeft;
  float Shift = 0;
  float Free = 0;
  switch (FTextAlign) {
    case btaRight: case btaWebkitRight:
      if (FWidth < Avail) Shift = Avail - FWidth;
      break;
    case btaCenter: case btaWebkitCenter:
      if (FWidth < Avail) Shift = (Avail - FWidth) * 0.5f;
      break;
    case btaJustify:
      // A line of one word (or one part of a broken word) has nothing to stretch between: it
      // stays at the start.
      if (FWidth < Avail && !NoJust &&
          std::count_if(FItems.begin(), FItems.end(), [](const auto& Item) { return !Item->IsMarker(); }) >= 2) {
        Free = Avail - FWidth;
        if (Free > 0.25f * FWidth) Free = 0;  // would stretch by more than a quarter of the content
      }
      break;
    default: break;
  }
  const size_t Count = FItems.size();
  const float Gap = Count >= 2 ? Free / static_cast<float>(Count - 1) : 0;
  float Acc = 0;

  // First pass: positions relative to the baseline (0), extents and the line height.
  TItemsDimensions N;  // normal items
  TItemsDimensions A;  // items in or of top-aligned boxes
  TItemsDimensions Z;  // items in or of bottom-aligned boxes
  TItemsDimensions X;  // atomic inline boxes
  std::vector<TVaContext> Stack;
  Stack.push_back(TVaContext{FLineHeightPx, 0, FFontMetrics, nullptr});
  bool HasContent = false;
  bool LineHeightSet = !FLineHeight.IsPredefined();
  float H = LineHeightSet ? FLineHeightPx : 0;
  FMinWidth = 0;

  for (size_t I = 0; I < Count; ++I) {
    TBriselLineBoxItem& Item = *FItems[I];
    TBriselRenderItem* El = Item.GetEl();
    const TBriselElement* E = Item.Element();
    const TBriselCssProperties& Css = E->Css();
    const TBriselLineBoxItemType Type = Item.GetItemType();
    FMinWidth += Item.GetRenderedMinWidth();

    if (Free != 0 && I >= 1) {
      Acc += Gap;
      Item.Pos().X += std::trunc(Acc);
    }
    if ((Free != 0 || (FTextAlign == btaRight && Shift != 0)) && I == Count - 1)
      Item.Pos().X += FRight - Item.Right();  // flush with the right limit, no accumulated error
    else if (Shift != 0)
      Item.Pos().X += Shift;

    if (Type == TBriselLineBoxItemType::litStart || Type == TBriselLineBoxItemType::litContinue) {
      auto& Marker = static_cast<TBriselLbiStart&>(Item);  // continue markers derive from start markers
      TVaContext New = Stack.back();
      if (Css.VerticalAlign == bvaTop || Css.VerticalAlign == bvaBottom) {
        New.Baseline = 0;
        New.AlignedItem = &Marker;
        Marker.ResetItemsHeight();
      } else {
        const TBriselLineBoxItem* Aligned = Stack.back().AlignedItem;
        New.Baseline = CalcVaBaseline(Stack.back(), Css.VerticalAlign, Css.FontMetrics,
                                      Aligned ? Aligned->Top() : N.Top, Aligned ? Aligned->Bottom() : N.Bottom);
        // Middle puts the box's middle, not its baseline, half the parent's x-height above the
        // parent's baseline: the baseline lies half the box's ascent less its descent below that.
        if (Css.VerticalAlign == bvaMiddle)
          New.Baseline += 0.5f * (Css.FontMetrics.Ascent - Css.FontMetrics.Descent);
      }
      New.FontMetrics = Css.FontMetrics;
      New.LineHeight = Css.LineHeightPx;
      Stack.push_back(New);
    }
    const TVaContext& Ctx = Stack.back();

    float B = Ctx.Baseline;
    float TopEdges = 0;
    bool Placed = false;
    bool Aligned = false;
    if (IsAtomic(E)) {
      TopEdges = El->TopEdges();
      const float Oh = El->OuterHeight();
      switch (Css.VerticalAlign) {
        case bvaTop: case bvaBottom:
          B = 0;
          Aligned = true;
          break;
        case bvaTextTop:
          Item.Pos().Y = B - Ctx.FontMetrics.Ascent + TopEdges;
          Placed = true;
          break;
        case bvaMiddle:
          if (E->IsReplaced()) {
            const float Bh = Oh - El->Margins.Height();
            Item.Pos().Y = B - 0.5f * Ctx.FontMetrics.XHeight - 0.5f * Bh + TopEdges - El->Margins.Top;
          } else {
            Item.Pos().Y = B - 0.5f * Ctx.FontMetrics.XHeight - 0.5f * Oh + TopEdges;
          }
          Placed = true;
          break;
        case bvaTextBottom:
          Item.Pos().Y = Ctx.FontMetrics.Descent + B - Oh + TopEdges;
          Placed = true;
          break;
        default:
          B = CalcVaBaseline(Ctx, Css.VerticalAlign, Css.FontMetrics, N.Top, N.Bottom);
          break;
      }
    }
    if (!Placed) Item.Pos().Y = B - El->GetLastBaseline() + TopEdges;

    if (Aligned) {
      (Css.VerticalAlign == bvaTop ? A : Z).AddItem(Item);
    } else if (Ctx.AlignedItem) {
      Ctx.AlignedItem->AddItemHeight(Item.Top(), Item.Bottom());
      (Ctx.AlignedItem->Element()->Css().VerticalAlign == bvaTop ? A : Z).AddItem(Item);
    } else if (E->IsInlineBox()) {
      X.AddItem(Item);
    } else {
      N.AddItem(Item);
      if (!Item.IsMarker()) HasContent = true;
    }

    if (!E->IsInlineBox() && !Css.LineHeight.IsPredefined()) {
      if (!LineHeightSet) {
        LineHeightSet = true;
        H = Css.LineHeightPx;
      } else {
        H = std::max(H, Css.LineHeightPx);
      }
    }
    if (Type == TBriselLineBoxItemType::litEnd && Stack.size() > 1) Stack.pop_back();
  }

  // Height and baseline: T from the line's top down to the baseline, B from the baseline down to
  // the line's bottom.
  float T = 0;
  float B = 0;
  if (LineHeightSet) {
    FHeight = H;
    if (N.Count > 0 && (HasContent || !FQuirksCell)) {
      const float Half = (H - N.Height()) * 0.5f;
      B = Half + N.Bottom;
      T = Half + std::fabs(N.Top);
      if (X.Count > 0) {
        // Atomic boxes that reach above or below the text make the line taller.
        const float D1 = std::fabs(X.Top) - T;
        if (D1 > 0) {
          FHeight += D1;
          T += D1;
        }
        const float D2 = X.Bottom - (Half + N.Bottom);
        if (D2 > 0) FHeight += D2;
        B = FHeight - T;  // the reported baseline stays the drawn one
      }
    } else if (X.Count == 0) {
      T = 0;
    } else {
      if (FQuirksCell) {
        T = std::fabs(X.Top);
        B = X.Bottom;
      } else {
        const float Half = (H - FFontMetrics.Height) * 0.5f;
        T = std::max(std::fabs(X.Top), Half + FFontMetrics.Ascent);
        B = std::max(X.Bottom, Half + FFontMetrics.Descent);
      }
      FHeight = T + B;
    }
    const float M = std::max(A.MaxHeight, Z.MaxHeight);
    if (M > FHeight) {
      if (Z.Count > 0) T = Z.Height() + T - FHeight;
      FHeight = M;
    }
  } else if (FQuirksCell && !HasContent && X.Count > 0) {
    FHeight = std::max({Z.Height(), A.Height(), X.Height()});
    T = std::fabs(X.Top);
    B = X.Bottom;
  } else {
    N.Top = std::min(X.Top, N.Top);
    N.Bottom = std::max(X.Bottom, N.Bottom);
    FHeight = std::max({N.Height(), Z.Height(), A.Height()});
    T = std::max(-N.Top, Z.Height() - N.Bottom);
    B = N.Bottom;
  }
  FBaseline = B;

  // Second pass: content-box coordinates, relative offsets and inline-box rectangles.
  Stack.resize(1);
  Stack[0].Baseline = 0;
  Stack[0].AlignedItem = nullptr;
  std::vector<TInlineItemBox> Boxes;
  for (const auto& Owned : FItems) {
    TBriselLineBoxItem& Item = *Owned;
    TBriselRenderItem* El = Item.GetEl();
    const TBriselElement* E = Item.Element();
    const TBriselCssProperties& Css = E->Css();
    const TBriselLineBoxItemType Type = Item.GetItemType();

    if (Type == TBriselLineBoxItemType::litStart || Type == TBriselLineBoxItemType::litContinue) {
      auto& Marker = static_cast<TBriselLbiStart&>(Item);
      TVaContext New = Stack.back();
      New.FontMetrics = Css.FontMetrics;
      if (Css.VerticalAlign == bvaTop) {
        New.Baseline = FTop - Marker.GetItemsTop();
        New.AlignedItem = &Marker;
      } else if (Css.VerticalAlign == bvaBottom) {
        New.Baseline = FTop + FHeight - Marker.GetItemsBottom();
        New.AlignedItem = &Marker;
      }
      Stack.push_back(New);
    } else if (Type == TBriselLineBoxItemType::litEnd && Stack.size() > 1) {
      Stack.pop_back();
    }
    const TVaContext& Ctx = Stack.back();

    if (Ctx.AlignedItem)
      Item.Pos().Y = Ctx.Baseline - El->GetLastBaseline() + El->TopEdges();
    else if (!Item.IsMarker() && Css.VerticalAlign == bvaTop)
      Item.Pos().Y = FTop + El->TopEdges();
    else if (!Item.IsMarker() && Css.VerticalAlign == bvaBottom)
      Item.Pos().Y = FTop + FHeight - El->OuterHeight() + El->TopEdges();  // margin box ends at the bottom
    else
      Item.Pos().Y = FTop + Item.Pos().Y + T;

    if (Item.IsMarker()) {
      // Markers carry the relative offset of their inline box, so that its rectangles move; the
      // inline box itself is not moved, or the text inside it would move twice.
      float Dx = 0;
      float Dy = 0;
      El->GetRelativeOffset(Cb, Dx, Dy);
      Item.Pos().X += Dx;
      Item.Pos().Y += Dy;
    } else {
      El->ApplyRelativeShift(Cb);
    }

    if (Type == TBriselLineBoxItemType::litStart) El->ClearInlineBoxes();
    if (Type == TBriselLineBoxItemType::litStart || Type == TBriselLineBoxItemType::litContinue) {
      TInlineItemBox Open;
      Open.El = El;
      // The fragments are border boxes: the margins are space around them on the line (the left
      // one before the first fragment only, the right one after the last).
      const float Left = Item.Left() + (Type == TBriselLineBoxItemType::litStart ? El->Margins.Left : 0);
      Open.Box = TBriselPosition::Create(Left, Item.Top() - El->Padding.Top - El->Borders.Top, 0,
                                         Item.Height() + El->Padding.Height() + El->Borders.Height());
      Boxes.push_back(Open);
    } else if (Type == TBriselLineBoxItemType::litEnd && !Boxes.empty()) {
      TInlineItemBox Closed = Boxes.back();
      Boxes.pop_back();
      Closed.Box.Width = Item.Right() - El->Margins.Right - Closed.Box.X;
      Closed.El->AddInlineBox(Closed.Box);
    }
  }

  // Inline boxes still open continue on the next line, outermost first, before the start markers
  // that moved there.
  const float LastRight = FItems.empty() ? FLeft : FItems.back()->Right();
  for (size_t I = Boxes.size(); I-- > 0;) {
    TInlineItemBox& Open = Boxes[I];
    Open.Box.Width = LastRight - Open.Box.X;
    Open.El->AddInlineBox(Open.Box);
    Carried.insert(Carried.begin(), std::make_unique<TBriselLbiContinue>(Open.El));
  }
}
