#include "arborline/Arborline.Header.h"

#include <algorithm>
#include <cmath>

#include "arborline/Arborline.Core.h"
#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/paintbox/Brisel.Bitmap.h"
#include "platform/widgets/Widgets.Forms.h"

namespace {

int32_t MulDiv(int32_t A, int32_t B, int32_t C) {
  if (C == 0) return -1;
  return static_cast<int32_t>(static_cast<int64_t>(A) * B / C);
}

int32_t RoundEven(double V) { return static_cast<int32_t>(std::nearbyint(V)); }

void SetScreenCursor(TCursor Cursor) {
  if (Application != nullptr && Application->Initialized()) Application->Screen().SetCursor(Cursor);
}

}  // namespace

// ---- Column -----------------------------------------------------------------------------------

TVirtualTreeColumn::TVirtualTreeColumn(TVirtualTreeColumns* Collection)
    : DefaultSortDirection(sdAscending), FCollection(Collection), FCheckType(ctCheckBox),
      FCheckState(csUncheckedNormal) {
  TBaseVirtualTree* T = Tree();
  FMargin = T->Scale96ToFont(4);
  FSpacing = T->Scale96ToFont(3);
  FWidth = FLastWidth = FCollection->DefaultWidth();
}

TVirtualTreeColumn::~TVirtualTreeColumn() {
  if (FCollection != nullptr && !FCollection->FClearing) FCollection->RemoveColumn(this);
}

int32_t TVirtualTreeColumn::Index() const {
  const auto& Items = FCollection->FItems;
  for (size_t I = 0; I < Items.size(); ++I)
    if (Items[I].get() == this) return static_cast<int32_t>(I);
  return -1;
}

TBaseVirtualTree* TVirtualTreeColumn::Tree() const { return FCollection->Tree(); }

void TVirtualTreeColumn::Changed() { FCollection->Update(this); }

void TVirtualTreeColumn::SetText(const std::string& Value) {
  if (FText == Value) return;
  FText = Value;
  FCaptionText.clear();
  Changed();
}

void TVirtualTreeColumn::SetWidth(int32_t Value) {
  TVTHeader* Header = FCollection->Header();
  TBaseVirtualTree* T = Tree();
  if (!Header->FStates.Contains(hsRescaling)) {
    if (Visible() && Fixed()) {
      const TVTFixedAreaConstraints& C = Header->FFixedAreaConstraints;
      const int32_t ClientWidth = T->ClientWidth();
      int32_t SumMin = 0, SumMax = 0;
      for (int32_t I = 0; I < FCollection->Count(); ++I) {
        TVirtualTreeColumn* Col = FCollection->GetItem(I);
        if (Col->Visible() && Col->Fixed()) {
          SumMin += Col->FMinWidth;
          SumMax += Col->FMaxWidth;
        }
      }
      const int32_t Others = FCollection->GetVisibleFixedWidth() - FWidth;
      int32_t MinTotal = SumMin, MaxTotal = SumMax;
      if (C.MaxWidthPercent() > 0) MinTotal = std::min(MinTotal, ClientWidth * C.MaxWidthPercent() / 100);
      if (C.MinWidthPercent() > 0) MaxTotal = std::max(MaxTotal, ClientWidth * C.MinWidthPercent() / 100);
      Value = std::min(std::min(FMaxWidth, MaxTotal - Others), std::max(std::max(FMinWidth, MinTotal - Others), Value));
      if (C.MinWidthPercent() > 0) Value = std::max(Value, ClientWidth * C.MinWidthPercent() / 100 - Others);
      if (C.MaxWidthPercent() > 0) Value = std::min(Value, ClientWidth * C.MaxWidthPercent() / 100 - Others);
    } else {
      Value = std::min(FMaxWidth, std::max(FMinWidth, Value));
    }
  }
  if (Value == FWidth) return;
  FLastWidth = FWidth;
  if (!Header->FStates.Contains(hsResizingColumns)) FResizeToggle = false;
  const int32_t MyIndex = Index();
  if (!(Header->FOptions.Contains(hoAutoResize) && MyIndex == Header->FAutoSizeIndex)) {
    FWidth = Value;
    FCollection->UpdatePositions(false);
  }
  if (T->IsLoading() || FCollection->FUpdateCount > 0) return;
  if (Header->FOptions.Contains(hoAutoResize)) FCollection->AdjustAutoSize(MyIndex, false);
  T->DoColumnResize(MyIndex);
}

void TVirtualTreeColumn::SetMinWidth(int32_t Value) {
  if (Value < 0) Value = 0;
  FMinWidth = std::min(Value, FMaxWidth);
  SetWidth(FWidth);
}

void TVirtualTreeColumn::SetMaxWidth(int32_t Value) {
  FMaxWidth = std::max(Value, FMinWidth);
  SetWidth(FWidth);
}

void TVirtualTreeColumn::SetPosition(TColumnPosition Value) {
  TBaseVirtualTree* T = Tree();
  if (T->IsLoading()) {
    FPosition = Value;
    return;
  }
  if (FCollection->Count() == 0) return;
  Value = std::min(Value, static_cast<TColumnPosition>(FCollection->Count() - 1));
  if (Value == FPosition) return;
  FCollection->InitializePositionArray();
  FCollection->AdjustPosition(this, Value);
  Changed();
  if (FCollection->FUpdateCount == 0 && T->HandleAllocated()) {
    FCollection->Header()->Invalidate(this);
    T->Invalidate();
  }
  // Fixed columns stay together at the reading start: take the neighbour's fixed state.
  const int32_t Neighbour = Fixed() && FPosition > 0 ? FCollection->ColumnFromPosition(FPosition - 1)
                                                      : FCollection->ColumnFromPosition(FPosition + 1);
  if (Neighbour >= 0) {
    TVTColumnOptions O = FOptions;
    if (FCollection->GetItem(Neighbour)->Fixed()) O.Include(coFixed);
    else O.Exclude(coFixed);
    SetOptions(O);
  }
}

void TVirtualTreeColumn::SetOptions(TVTColumnOptions Value) {
  if (Value == FOptions) return;
  const TVTColumnOptions Old = FOptions;
  const TVTColumnOptions Set = Value - Old, Cleared = Old - Value;
  FOptions = Value;
  if (Set.Contains(coParentBidiMode)) ParentBiDiModeChanged();
  if (Set.Contains(coParentColor)) ParentColorChanged();
  if (Set.Contains(coAutoSpring)) FSpringRest = 0;
  const bool FixedChanged = Set.Contains(coFixed) || Cleared.Contains(coFixed);
  const bool VisibleChanged = Set.Contains(coVisible) || Cleared.Contains(coVisible);
  if (FixedChanged && Visible()) FCollection->Header()->RescaleHeader();
  Changed();
  TBaseVirtualTree* T = Tree();
  if (!T->IsLoading() && T->UpdateCount() == 0 && T->HandleAllocated() &&
      (VisibleChanged || Set.Contains(coParentColor))) {
    T->Invalidate();
    if (VisibleChanged) T->UpdateHorizontalScrollBar(false);
  }
}

void TVirtualTreeColumn::SetVisible(bool Value) {
  TVTColumnOptions O = FOptions;
  if (Value) O.Include(coVisible);
  else O.Exclude(coVisible);
  if (O != FOptions) SetOptions(O);
}

void TVirtualTreeColumn::SetFixed(bool Value) {
  TVTColumnOptions O = FOptions;
  if (Value) O.Include(coFixed);
  else O.Exclude(coFixed);
  if (O != FOptions) SetOptions(O);
}

void TVirtualTreeColumn::SetAlignment(TAlignment Value) {
  if (Value == FAlignment) return;
  FAlignment = Value;
  Changed();
  Tree()->Invalidate();
}

TAlignment TVirtualTreeColumn::CaptionAlignment() const {
  return FOptions.Contains(coUseCaptionAlignment) ? FCaptionAlignment : FAlignment;
}

void TVirtualTreeColumn::SetCaptionAlignment(TAlignment Value) {
  if (FOptions.Contains(coUseCaptionAlignment) && FCaptionAlignment == Value) return;
  FCaptionAlignment = Value;
  FOptions.Include(coUseCaptionAlignment);
  FCollection->Header()->Invalidate(this);
}

void TVirtualTreeColumn::SetBiDiMode(TBiDiMode Value) {
  if (Value == FBiDiMode) return;
  FBiDiMode = Value;
  FOptions.Exclude(coParentBidiMode);
  Changed();
  Tree()->Invalidate();
}

void TVirtualTreeColumn::SetColor(TColor Value) {
  if (Value == FColor) return;
  FColor = Value;
  FOptions.Exclude(coParentColor);
  Changed();
  Tree()->Invalidate();
}

#define HW_STORE_AND_CHANGE(Field) \
  if (Value == Field) return;      \
  Field = Value;                   \
  Changed();

void TVirtualTreeColumn::SetImageIndex(int32_t Value) { HW_STORE_AND_CHANGE(FImageIndex) }
void TVirtualTreeColumn::SetLayout(TVTHeaderColumnLayout Value) { HW_STORE_AND_CHANGE(FLayout) }
void TVirtualTreeColumn::SetSpacing(int32_t Value) { HW_STORE_AND_CHANGE(FSpacing) }
void TVirtualTreeColumn::SetStyle(TVirtualTreeColumnStyle Value) { HW_STORE_AND_CHANGE(FStyle) }
void TVirtualTreeColumn::SetCheckType(TCheckType Value) { HW_STORE_AND_CHANGE(FCheckType) }
void TVirtualTreeColumn::SetCheckState(TCheckState Value) { HW_STORE_AND_CHANGE(FCheckState) }
void TVirtualTreeColumn::SetCheckBox(bool Value) { HW_STORE_AND_CHANGE(FCheckBox) }
void TVirtualTreeColumn::SetMargin(int32_t Value) {
  if (Value < 0) Value = 4;
  HW_STORE_AND_CHANGE(FMargin)
}
#undef HW_STORE_AND_CHANGE

int32_t TVirtualTreeColumn::GetLeft() const {
  if (Visible() && Fixed()) return FLeft;
  return FLeft - Tree()->EffectiveOffsetX();
}

void TVirtualTreeColumn::GetAbsoluteBounds(int32_t& Left, int32_t& Right) const {
  Left = FLeft;
  Right = FLeft + FWidth;
}

TRect TVirtualTreeColumn::GetRect() const {
  const TRect& H = Tree()->HeaderRect();
  return TRect{H.Left + FLeft, H.Top, H.Left + FLeft + FWidth, H.Bottom};
}

std::string TVirtualTreeColumn::GetDisplayName() const {
  return FText.empty() ? "Column " + std::to_string(Index()) : FText;
}

void TVirtualTreeColumn::ParentBiDiModeChanged() {
  // The tree reads left to right; a right-to-left tree mode is not offered by the widget layer.
  if (FOptions.Contains(coParentBidiMode) && FBiDiMode != bdLeftToRight) {
    FBiDiMode = bdLeftToRight;
    Changed();
  }
}

void TVirtualTreeColumn::ParentColorChanged() {
  if (!FOptions.Contains(coParentColor)) return;
  const TColor C = Tree()->Colors().BackgroundColor();
  if (C != FColor) {
    FColor = C;
    Changed();
  }
}

void TVirtualTreeColumn::RestoreLastWidth() { FCollection->ResizeColumn(Index(), FLastWidth); }

void TVirtualTreeColumn::Assign(const TVirtualTreeColumn& Source) {
  const TVTColumnOptions OldOptions = FOptions;
  FOptions = TVTColumnOptions{};
  SetBiDiMode(Source.FBiDiMode);
  SetImageIndex(Source.FImageIndex);
  SetLayout(Source.FLayout);
  SetMargin(Source.FMargin);
  SetMaxWidth(Source.FMaxWidth);
  SetMinWidth(Source.FMinWidth);
  SetPosition(Source.FPosition);
  SetSpacing(Source.FSpacing);
  SetStyle(Source.FStyle);
  SetText(Source.FText);
  GroupText = Source.GroupText;
  Hint = Source.Hint;
  SetWidth(Source.FWidth);
  SetAlignment(Source.FAlignment);
  FCaptionAlignment = Source.FCaptionAlignment;
  SetColor(Source.FColor);
  Tag = Source.Tag;
  FOptions = OldOptions;
  SetOptions(Source.FOptions);
  Changed();
}

bool TVirtualTreeColumn::Equals(const TVirtualTreeColumn& O) const {
  return FBiDiMode == O.FBiDiMode && FImageIndex == O.FImageIndex && FLayout == O.FLayout && FMargin == O.FMargin &&
         FMaxWidth == O.FMaxWidth && FMinWidth == O.FMinWidth && FPosition == O.FPosition && FSpacing == O.FSpacing &&
         FStyle == O.FStyle && FText == O.FText && GroupText == O.GroupText && Hint == O.Hint && FWidth == O.FWidth &&
         FAlignment == O.FAlignment && FCaptionAlignment == O.FCaptionAlignment && FColor == O.FColor &&
         Tag == O.Tag && FOptions == O.FOptions;
}

// ---- Column collection ------------------------------------------------------------------------

TVirtualTreeColumns::TVirtualTreeColumns(TVTHeader* AOwner)
    : FHoverIndex(NoColumn), FDownIndex(NoColumn), FTrackIndex(NoColumn), FClickIndex(NoColumn),
      FDragIndex(NoColumn), FDropTarget(NoColumn), FHeader(AOwner),
      FHeaderBitmap(std::make_unique<TBriselBitmap>()) {
  FDefaultWidth = Tree()->Scale96ToFont(50);
}

TVirtualTreeColumns::~TVirtualTreeColumns() {
  FClearing = true;
  FItems.clear();
}

TBaseVirtualTree* TVirtualTreeColumns::Tree() const { return FHeader->Tree(); }

TVirtualTreeColumn* TVirtualTreeColumns::GetItem(int32_t Index) const {
  if (!IsValidColumn(Index))
    throw EVirtualTreeError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[static_cast<size_t>(Index)].get();
}

TVirtualTreeColumn* TVirtualTreeColumns::Add() {
  FItems.push_back(std::make_unique<TVirtualTreeColumn>(this));
  TVirtualTreeColumn* Column = FItems.back().get();
  Column->FPosition = static_cast<TColumnPosition>(Count() - 1);
  Column->ParentBiDiModeChanged();
  Column->ParentColorChanged();
  Update(nullptr);
  return Column;
}

void TVirtualTreeColumns::Delete(int32_t Index) {
  GetItem(Index);
  TBaseVirtualTree* T = Tree();
  if (!T->IsLoading() && T->FFocusedColumn == Index) T->FFocusedColumn = NoColumn;
  // Positions and stored indices are fixed while the column is still in the list; once out of
  // it, its destructor finds nothing left to fix.
  RemoveColumn(FItems[static_cast<size_t>(Index)].get());
  std::unique_ptr<TVirtualTreeColumn> Dying = std::move(FItems[static_cast<size_t>(Index)]);
  FItems.erase(FItems.begin() + Index);
  Dying.reset();
  Update(nullptr);
}

void TVirtualTreeColumns::RemoveColumn(TVirtualTreeColumn* Column) {
  const int32_t Index = Column->Index();
  if (Index < 0) return;
  auto It = std::find(FPositionToIndex.begin(), FPositionToIndex.end(), Index);
  if (It != FPositionToIndex.end()) FPositionToIndex.erase(It);
  for (int32_t& E : FPositionToIndex)
    if (E > Index) --E;
  const auto Adjust = [Index](int32_t& Stored) {
    if (Stored == Index) Stored = NoColumn;
    else if (Stored > Index) --Stored;
  };
  Adjust(FHoverIndex);
  Adjust(FDownIndex);
  Adjust(FTrackIndex);
  Adjust(FClickIndex);
  Adjust(FHeader->FAutoSizeIndex);
  Adjust(FHeader->FSortColumn);
  if (FHeader->FMainColumn == Index) FHeader->FMainColumn = Count() > 1 ? 0 : NoColumn;
  else if (FHeader->FMainColumn > Index) --FHeader->FMainColumn;
  // Position values follow the shortened array once the item is gone (UpdatePositions).
  for (size_t P = 0; P < FPositionToIndex.size(); ++P) {
    int32_t C = FPositionToIndex[P];
    const int32_t Item = C >= Index ? C + 1 : C;  // items are still indexed with the dying one
    if (Item >= 0 && Item < Count()) FItems[static_cast<size_t>(Item)]->FPosition = static_cast<TColumnPosition>(P);
  }
}

void TVirtualTreeColumns::Clear() {
  FClearing = true;
  FHoverIndex = FDownIndex = FTrackIndex = FClickIndex = NoColumn;
  FCheckBoxHit = false;
  FHeader->FAutoSizeIndex = FHeader->FMainColumn = FHeader->FSortColumn = NoColumn;
  TBaseVirtualTree* T = Tree();
  if (!T->IsLoading()) T->FFocusedColumn = NoColumn;
  struct TEnd {
    bool& Flag;
    ~TEnd() { Flag = false; }
  } End{FClearing};
  FItems.clear();
  FPositionToIndex.clear();
  Update(nullptr);
}

void TVirtualTreeColumns::EndUpdate() {
  if (FUpdateCount > 0 && --FUpdateCount == 0) Update(nullptr);
}

void TVirtualTreeColumns::InitializePositionArray() {
  const size_t N = FItems.size();
  if (FPositionToIndex.size() == N) return;
  if (FPositionToIndex.size() < N) {
    for (size_t P = FPositionToIndex.size(); P < N; ++P) FPositionToIndex.push_back(static_cast<int32_t>(P));
    return;
  }
  FPositionToIndex.resize(N);
  bool Changed = true;
  while (Changed) {
    Changed = false;
    for (int32_t& E : FPositionToIndex)
      if (E >= static_cast<int32_t>(N)) {
        --E;
        Changed = true;
      }
  }
}

void TVirtualTreeColumns::UpdatePositions(bool Force) {
  if (FNeedPositionsFix || (FUpdateCount > 0 && !Force)) return;
  int32_t RunningPos = 0;
  for (size_t P = 0; P < FPositionToIndex.size(); ++P) {
    const int32_t I = FPositionToIndex[P];
    if (I < 0 || I >= Count()) continue;
    TVirtualTreeColumn* C = FItems[static_cast<size_t>(I)].get();
    C->FPosition = static_cast<TColumnPosition>(P);
    C->FLeft = RunningPos;
    if (C->Visible()) RunningPos += C->FWidth;
  }
  Tree()->UpdateHorizontalScrollBar(false);
}

void TVirtualTreeColumns::FixPositions() {
  InitializePositionArray();
  for (int32_t I = 0; I < Count(); ++I) {
    const TColumnPosition P = FItems[static_cast<size_t>(I)]->FPosition;
    if (P < FPositionToIndex.size()) FPositionToIndex[P] = I;
  }
  FNeedPositionsFix = false;
  UpdatePositions(true);
}

void TVirtualTreeColumns::ReorderColumns(bool RTL) {
  for (int32_t I = 0; I < Count(); ++I) FPositionToIndex[static_cast<size_t>(I)] = RTL ? Count() - 1 - I : I;
  UpdatePositions(true);
}

void TVirtualTreeColumns::AdjustPosition(TVirtualTreeColumn* Column, TColumnPosition NewPosition) {
  const TColumnPosition Old = Column->FPosition;
  const int32_t Index = Column->Index();
  if (Old < NewPosition) {
    for (TColumnPosition P = Old; P < NewPosition; ++P) FPositionToIndex[P] = FPositionToIndex[P + 1];
  } else {
    for (TColumnPosition P = Old; P > NewPosition; --P) FPositionToIndex[P] = FPositionToIndex[P - 1];
  }
  FPositionToIndex[NewPosition] = Index;
  Column->FPosition = NewPosition;
}

void TVirtualTreeColumns::AdjustAutoSize(int32_t /*CurrentIndex*/, bool Force) {
  if (Count() == 0) return;
  int32_t Index = FHeader->FAutoSizeIndex;
  if (Index < 0 || Index >= Count()) Index = Count() - 1;
  TBaseVirtualTree* T = Tree();
  int32_t Room = T->HandleAllocated() ? T->ClientWidth() : T->Width();
  for (int32_t I = 0; I < Count(); ++I)
    if (I != Index && FItems[static_cast<size_t>(I)]->Visible()) Room -= FItems[static_cast<size_t>(I)]->FWidth;
  TVirtualTreeColumn* C = FItems[static_cast<size_t>(Index)].get();
  const int32_t NewWidth = std::max(C->FMinWidth, std::min(C->FMaxWidth, Room));
  if (!Force && NewWidth == C->FWidth) return;
  C->FWidth = NewWidth;
  UpdatePositions(false);
  T->DoColumnResize(Index);
}

void TVirtualTreeColumns::Update(TVirtualTreeColumn* Item) {
  TBaseVirtualTree* T = Tree();
  if (T->Destroying() || T->FDestroying) return;
  InitializePositionArray();
  if (T->IsLoading()) FNeedPositionsFix = true;
  else UpdatePositions(false);
  if (Count() > 0 && FHeader->FMainColumn < 0) FHeader->FMainColumn = 0;
  if (T->IsLoading()) return;
  if (FHeader->FOptions.Contains(hoAutoResize)) AdjustAutoSize(InvalidColumn, false);
  if (Item != nullptr) {
    FHeader->Invalidate(Item);
  } else if (T->HandleAllocated()) {
    T->UpdateHorizontalScrollBar(false);
    FHeader->Invalidate(nullptr);
    T->Invalidate();
  }
}

void TVirtualTreeColumns::Assign(const TVirtualTreeColumns& Source) {
  BeginUpdate();
  FClearing = true;
  FItems.clear();
  FClearing = false;
  FPositionToIndex.clear();
  for (int32_t I = 0; I < Source.Count(); ++I) {
    FItems.push_back(std::make_unique<TVirtualTreeColumn>(this));
    FItems.back()->Assign(*Source.FItems[static_cast<size_t>(I)]);
  }
  FPositionToIndex = Source.FPositionToIndex;
  for (int32_t I = 0; I < Count(); ++I) FItems[static_cast<size_t>(I)]->FPosition = Source.FItems[static_cast<size_t>(I)]->FPosition;
  FNeedPositionsFix = false;
  FUpdateCount = 0;
  UpdatePositions(true);
  Update(nullptr);
}

bool TVirtualTreeColumns::Equals(const TVirtualTreeColumns& Other) const {
  if (Count() != Other.Count() || FPositionToIndex != Other.FPositionToIndex) return false;
  for (int32_t I = 0; I < Count(); ++I)
    if (!FItems[static_cast<size_t>(I)]->Equals(*Other.FItems[static_cast<size_t>(I)])) return false;
  return true;
}

int32_t TVirtualTreeColumns::ColumnFromPosition(TColumnPosition PositionIndex) const {
  if (PositionIndex >= FPositionToIndex.size()) return NoColumn;
  return FPositionToIndex[PositionIndex];
}

int32_t TVirtualTreeColumns::GetColumnAndBounds(TPoint P, int32_t& ColumnLeft, int32_t& ColumnRight,
                                                bool Relative) const {
  ColumnLeft = ColumnRight = 0;
  if (P.X < 0) return InvalidColumn;
  int32_t Sum = 0;
  if (Relative && P.X >= GetVisibleFixedWidth()) Sum = -Tree()->EffectiveOffsetX();
  for (const int32_t I : FPositionToIndex) {
    if (I < 0 || I >= Count()) continue;
    const TVirtualTreeColumn* C = FItems[static_cast<size_t>(I)].get();
    if (!C->Visible()) continue;
    ColumnLeft = Sum;
    Sum += C->FWidth;
    ColumnRight = Sum;
    if (P.X < Sum) return I;
  }
  return InvalidColumn;
}

int32_t TVirtualTreeColumns::ColumnFromPosition(TPoint P, bool Relative) const {
  if (FHeader->HasColumnGroups() && P.Y >= 0 && P.Y < FHeader->FHeight / 2) return InvalidColumn;
  if (P.X < 0 || P.Y < 0 || P.Y > Tree()->Height()) return InvalidColumn;
  int32_t L, R;
  return GetColumnAndBounds(P, L, R, Relative);
}

void TVirtualTreeColumns::GetColumnBounds(int32_t Column, int32_t& Left, int32_t& Right) const {
  if (Column < 0) {
    Left = 0;
    Right = Tree()->ClientWidth();
    return;
  }
  const TVirtualTreeColumn* C = GetItem(Column);
  Left = C->GetLeft();
  Right = Left + C->FWidth;
}

int32_t TVirtualTreeColumns::GetFirstColumn() const { return Count() > 0 ? FPositionToIndex[0] : InvalidColumn; }

int32_t TVirtualTreeColumns::GetFirstVisibleColumn(bool ConsiderAllowFocus) const {
  for (const int32_t I : FPositionToIndex) {
    const TVirtualTreeColumn* C = FItems[static_cast<size_t>(I)].get();
    if (C->Visible() && (!ConsiderAllowFocus || C->FOptions.Contains(coAllowFocus))) return I;
  }
  return InvalidColumn;
}

int32_t TVirtualTreeColumns::GetLastVisibleColumn(bool ConsiderAllowFocus) const {
  for (auto It = FPositionToIndex.rbegin(); It != FPositionToIndex.rend(); ++It) {
    const TVirtualTreeColumn* C = FItems[static_cast<size_t>(*It)].get();
    if (C->Visible() && (!ConsiderAllowFocus || C->FOptions.Contains(coAllowFocus))) return *It;
  }
  return InvalidColumn;
}

int32_t TVirtualTreeColumns::GetNextColumn(int32_t Column) const {
  if (Column < 0 || !IsValidColumn(Column)) return InvalidColumn;
  const TColumnPosition P = FItems[static_cast<size_t>(Column)]->FPosition;
  return P + 1 < FPositionToIndex.size() ? FPositionToIndex[P + 1] : InvalidColumn;
}

int32_t TVirtualTreeColumns::GetPreviousColumn(int32_t Column) const {
  if (Column < 0 || !IsValidColumn(Column)) return InvalidColumn;
  const TColumnPosition P = FItems[static_cast<size_t>(Column)]->FPosition;
  return P > 0 ? FPositionToIndex[P - 1] : InvalidColumn;
}

int32_t TVirtualTreeColumns::GetNextVisibleColumn(int32_t Column, bool ConsiderAllowFocus) const {
  for (int32_t C = GetNextColumn(Column); C != InvalidColumn; C = GetNextColumn(C)) {
    const TVirtualTreeColumn* Col = FItems[static_cast<size_t>(C)].get();
    if (Col->Visible() && (!ConsiderAllowFocus || Col->FOptions.Contains(coAllowFocus))) return C;
  }
  return InvalidColumn;
}

int32_t TVirtualTreeColumns::GetPreviousVisibleColumn(int32_t Column, bool ConsiderAllowFocus) const {
  for (int32_t C = GetPreviousColumn(Column); C != InvalidColumn; C = GetPreviousColumn(C)) {
    const TVirtualTreeColumn* Col = FItems[static_cast<size_t>(C)].get();
    if (Col->Visible() && (!ConsiderAllowFocus || Col->FOptions.Contains(coAllowFocus))) return C;
  }
  return InvalidColumn;
}

int32_t TVirtualTreeColumns::GetVisibleFixedWidth() const {
  int32_t W = 0;
  for (const auto& C : FItems)
    if (C->Visible() && C->Fixed()) W += C->FWidth;
  return W;
}

int32_t TVirtualTreeColumns::GetVisibleColumns(std::vector<int32_t>& Columns) const {
  Columns.clear();
  for (const int32_t I : FPositionToIndex)
    if (FItems[static_cast<size_t>(I)]->Visible()) Columns.push_back(I);
  return static_cast<int32_t>(Columns.size());
}

int32_t TVirtualTreeColumns::TotalWidth() const {
  if (Count() == 0) return 0;
  int32_t Last = FPositionToIndex.back();
  if (!FItems[static_cast<size_t>(Last)]->Visible()) Last = GetPreviousVisibleColumn(Last);
  if (Last < 0) return 0;
  const TVirtualTreeColumn* C = FItems[static_cast<size_t>(Last)].get();
  return C->FLeft + C->FWidth;
}

int32_t TVirtualTreeColumns::GetScrollWidth() const {
  int64_t Sum = 0;
  int32_t N = 0;
  for (const auto& C : FItems)
    if (C->Visible() && !C->Fixed()) {
      Sum += C->FWidth;
      ++N;
    }
  if (N == 0) return static_cast<int32_t>(Tree()->Indent());
  return RoundEven(static_cast<double>(Sum) / N);
}

void TVirtualTreeColumns::ResizeColumn(int32_t Column, int32_t NewWidth) {
  if (!IsValidColumn(Column)) return;
  TVirtualTreeColumn* C = GetItem(Column);
  C->SetWidth(std::max(C->FMinWidth, std::min(C->FMaxWidth, NewWidth)));
}

bool TVirtualTreeColumns::CanSplitterResize(TPoint P, int32_t Column) const {
  bool Allowed = Column >= 0 && IsValidColumn(Column) && GetItem(Column)->FOptions.Contains(coResizable) &&
                 GetItem(Column)->Visible();
  return DoCanSplitterResize(P, Column, Allowed);
}

bool TVirtualTreeColumns::DoCanSplitterResize(TPoint P, int32_t Column, bool Allowed) const {
  if (Tree()->OnCanSplitterResizeColumn) Tree()->OnCanSplitterResizeColumn(FHeader, P, Column, Allowed);
  return Allowed;
}

void TVirtualTreeColumns::HandleClick(TPoint P, TMouseButton Button, bool Force, bool DblClick) {
  TBaseVirtualTree* T = Tree();
  if (T->ComponentState().Contains(TComponentStateEnum::csDesigning)) return;
  TVTHeaderHitInfo Hit;
  Hit.Column = ColumnFromPosition(P, true);
  Hit.X = P.X;
  Hit.Y = P.Y;
  Hit.Shift = FHeader->FLastShift;
  if (DblClick) Hit.Shift.Include(TShiftStateEnum::ssDouble);
  Hit.Button = Button;
  if (Hit.Column > NoColumn && GetItem(Hit.Column)->FOptions.Contains(coAllowClick) &&
      (Force || Hit.Column == FDownIndex)) {
    TVirtualTreeColumn* C = GetItem(Hit.Column);
    FClickIndex = Hit.Column;
    Hit.HitPosition = TVTHeaderHitPositions{hhiOnColumn};
    if (C->FHasImage && C->FImageRect.Contains(P)) {
      Hit.HitPosition.Include(hhiOnIcon);
      if (C->FCheckBox) {
        if (Button == TMouseButton::mbLeft) T->UpdateColumnCheckState(C);
        Hit.HitPosition.Include(hhiOnCheckbox);
      }
    }
  } else {
    FClickIndex = NoColumn;
    Hit.Column = NoColumn;
    Hit.HitPosition = TVTHeaderHitPositions{hhiNoWhere};
  }
  if (FHeader->FOptions.Contains(hoHeaderClickAutoSort) && Button == TMouseButton::mbLeft && !DblClick &&
      !Hit.HitPosition.Contains(hhiOnCheckbox) && Hit.Column >= 0) {
    if (Hit.Column != FHeader->FSortColumn) {
      FHeader->FSortDirection = GetItem(Hit.Column)->DefaultSortDirection;
      FHeader->SetSortColumn(Hit.Column);
    } else {
      FHeader->SetSortDirection(FHeader->FSortDirection == sdDescending ? sdAscending : sdDescending);
    }
  }
  if (DblClick) T->DoHeaderDblClick(Hit);
  else T->DoHeaderClick(Hit);
  if (!Hit.HitPosition.Contains(hhiNoWhere) && IsValidColumn(Hit.Column)) FHeader->Invalidate(GetItem(Hit.Column));
}

int32_t TVirtualTreeColumns::AdjustDownColumn(TPoint P) {
  if (FHeader->HasColumnGroups() && P.Y < FHeader->FHeight / 2) return NoColumn;
  const int32_t Column = ColumnFromPosition(P, true);
  if (Column >= 0 && Column != FDownIndex) {
    TVirtualTreeColumn* C = GetItem(Column);
    if (C->FOptions.Contains(coAllowClick) && C->FOptions.Contains(coEnabled)) {
      if (FDownIndex >= 0) FHeader->Invalidate(GetItem(FDownIndex));
      FDownIndex = Column;
      FCheckBoxHit = C->FHasImage && C->FImageRect.Contains(P) && C->FCheckBox;
      FHeader->Invalidate(C);
    }
  }
  return Column;
}

bool TVirtualTreeColumns::AdjustHoverColumn(TPoint P) {
  if (FHeader->HasColumnGroups() && P.Y < FHeader->FHeight / 2) {
    if (FHoverIndex == NoColumn) return false;
    if (IsValidColumn(FHoverIndex)) FHeader->Invalidate(GetItem(FHoverIndex));
    FHoverIndex = NoColumn;
    return true;
  }
  int32_t Column = ColumnFromPosition(P, true);
  if (Column < 0) Column = NoColumn;
  if (Column == FHoverIndex) return false;
  if (IsValidColumn(FHoverIndex)) FHeader->Invalidate(GetItem(FHoverIndex));
  if (IsValidColumn(Column)) FHeader->Invalidate(GetItem(Column));
  FHoverIndex = Column;
  return true;
}

// ---- Fixed-area constraints -------------------------------------------------------------------

void TVTFixedAreaConstraints::SetConstraints(int32_t Index, uint8_t Value) {
  if (Index < 0 || Index > 3 || FValues[Index] == Value) return;
  Value = std::min<uint8_t>(Value, 100);
  FValues[Index] = Value;
  // Pairs: max height 0 / min height 2, max width 1 / min width 3.
  if (Index < 2) {
    if (Value > 0 && FValues[Index + 2] > Value) FValues[Index + 2] = Value;
  } else if (FValues[Index - 2] > 0 && FValues[Index - 2] < Value) {
    FValues[Index - 2] = Value;
  }
  if (OnChange) OnChange();
}

void TVTFixedAreaConstraints::Assign(const TVTFixedAreaConstraints& Source) {
  std::copy(std::begin(Source.FValues), std::end(Source.FValues), std::begin(FValues));
  if (OnChange) OnChange();
}

// ---- Header -----------------------------------------------------------------------------------

TVTHeader::TVTHeader(TBaseVirtualTree* AOwner) : FOwner(AOwner), FSortDirection(sdAscending) {
  FColumns = std::make_unique<TVirtualTreeColumns>(this);
  FHeight = FDefaultHeight = FOwner->Scale96ToFont(25);
  FMinHeight = FOwner->Scale96ToFont(10);
  FFixedAreaConstraints.OnChange = [this] { FixedAreaConstraintsChanged(); };
}

TVTHeader::~TVTHeader() = default;

bool TVTHeader::IsLoading() const { return FOwner->IsLoading(); }

void TVTHeader::SetHeight(int32_t Value) {
  if (!FOwner->HandleAllocated()) {
    FHeight = Value;
    FStates.Include(hsRescaleNeeded);
    return;
  }
  const int32_t Total = FOwner->RowsClientHeight() + FHeight;
  const int32_t MaxPct = Total * FFixedAreaConstraints.MaxHeightPercent() / 100;
  const int32_t MinPct = Total * FFixedAreaConstraints.MinHeightPercent() / 100;
  int32_t Lower = FMinHeight, Upper = FMaxHeight;
  if (FFixedAreaConstraints.MaxHeightPercent() > 0 && MaxPct < Lower) Lower = MaxPct;
  if (FFixedAreaConstraints.MinHeightPercent() > 0 && MinPct > Upper) Upper = MinPct;
  Value = std::min(Upper, std::max(Lower, Value));
  if (FFixedAreaConstraints.MinHeightPercent() > 0) Value = std::max(Value, MinPct);
  if (FFixedAreaConstraints.MaxHeightPercent() > 0) Value = std::min(Value, MaxPct);
  if (Value == FHeight) return;
  FHeight = Value;
  if (!IsLoading() && !FStates.Contains(hsRescaling)) RecalculateHeader();
  FOwner->Invalidate();
}

void TVTHeader::SetDefaultHeight(int32_t Value) {
  Value = std::min(FMaxHeight, std::max(FMinHeight, Value));
  if (FHeight == FDefaultHeight) SetHeight(Value);
  FDefaultHeight = Value;
}

void TVTHeader::SetMinHeight(int32_t Value) {
  if (Value < 0) Value = 0;
  FMinHeight = std::min(Value, FMaxHeight);
  SetHeight(FHeight);
}

void TVTHeader::SetMaxHeight(int32_t Value) {
  FMaxHeight = std::max(Value, FMinHeight);
  SetHeight(FHeight);
}

void TVTHeader::SetFont(const TFont& Value) {
  FFont = Value;
  FParentFont = false;
  Invalidate(nullptr);
}

void TVTHeader::SetParentFont(bool Value) {
  if (Value == FParentFont) return;
  FParentFont = Value;
  if (Value) FFont = FOwner->Font();
}

void TVTHeader::SetOptions(TVTHeaderOptions Value) {
  const TVTHeaderOptions Old = FOptions;
  const TVTHeaderOptions Set = Value - Old, Cleared = Old - Value;
  FOptions = Value;
  if (!IsLoading()) {
    if (Set.Contains(hoGroupView)) FHeight *= 2;
    if (Cleared.Contains(hoGroupView)) FHeight /= 2;
  }
  if ((Set + Cleared).Contains(hoAutoResize) && FColumns->Count() > 0) {
    FColumns->AdjustAutoSize(InvalidColumn, false);
    if (FOwner->HandleAllocated()) {
      FOwner->UpdateHorizontalScrollBar(false);
      if (Set.Contains(hoAutoResize)) FOwner->Invalidate();
    }
  }
  if (!IsLoading() && FOwner->HandleAllocated()) {
    if ((Set + Cleared).Contains(hoVisible)) RecalculateHeader();
    Invalidate(nullptr);
    FOwner->Invalidate();
  }
}

void TVTHeader::SetStyle(TVTHeaderStyle Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  if (!IsLoading()) Invalidate(nullptr);
}

void TVTHeader::SetBackground(TColor Value) {
  if (Value == FBackground) return;
  FBackground = Value;
  Invalidate(nullptr);
}

void TVTHeader::SetImagesWidth(int32_t Value) {
  if (Value == FImagesWidth) return;
  FImagesWidth = Value;
  Invalidate(nullptr);
}

void TVTHeader::SetAutoSizeIndex(int32_t Value) {
  if (Value == FAutoSizeIndex) return;
  FAutoSizeIndex = Value;
  if (FOptions.Contains(hoAutoResize)) FColumns->AdjustAutoSize(InvalidColumn, false);
}

void TVTHeader::SetMainColumn(int32_t Value) {
  if (IsLoading()) {
    FMainColumn = Value;
    return;
  }
  if (FColumns->Count() == 0) Value = NoColumn;
  else Value = std::max(0, std::min(Value, FColumns->Count() - 1));
  if (Value == FMainColumn) return;
  FMainColumn = Value;
  const bool Extended = FOwner->TreeOptions().SelectionOptions.Contains(toExtendedFocus);
  if (FOwner->HandleAllocated()) {
    FOwner->MainColumnChanged();
    if (!Extended) FOwner->SetFocusedColumn(FMainColumn);
    FOwner->Invalidate();
  } else if (!Extended) {
    FOwner->FFocusedColumn = FMainColumn;
  }
}

void TVTHeader::SetSortColumn(int32_t Value) {
  if (IsLoading()) FSortColumn = Value;
  else DoSetSortColumn(Value);
}

void TVTHeader::DoSetSortColumn(int32_t Value) {
  if (Value < NoColumn) Value = NoColumn;
  if (Value > FColumns->Count() - 1) Value = FColumns->Count() - 1;
  if (Value != FSortColumn) {
    if (FColumns->IsValidColumn(FSortColumn)) Invalidate(FColumns->GetItem(FSortColumn));
    FSortColumn = Value;
    if (FColumns->IsValidColumn(FSortColumn)) Invalidate(FColumns->GetItem(FSortColumn));
  }
  if ((FOwner->TreeOptions().AutoOptions.Contains(toAutoSort) || FOptions.Contains(hoHeaderClickAutoSort)) &&
      FOwner->UpdateCount() == 0)
    FOwner->SortTree(FSortColumn, FSortDirection, true);
}

void TVTHeader::SetSortDirection(TSortDirection Value) {
  if (Value == FSortDirection) return;
  FSortDirection = Value;
  Invalidate(nullptr);
  if ((FOwner->TreeOptions().AutoOptions.Contains(toAutoSort) || FOptions.Contains(hoHeaderClickAutoSort)) &&
      FOwner->UpdateCount() == 0)
    FOwner->SortTree(FSortColumn, FSortDirection, true);
}

bool TVTHeader::AllowFocus(int32_t Column) const {
  return FColumns->IsValidColumn(Column) && FColumns->GetItem(Column)->FOptions.Contains(coAllowFocus);
}

bool TVTHeader::HasColumnGroups() const {
  for (int32_t I = 0; I < FColumns->Count(); ++I) {
    const TVirtualTreeColumn* C = FColumns->GetItem(I);
    if (C->Visible() && !C->GroupText.empty()) return true;
  }
  return false;
}

bool TVTHeader::InHeader(TPoint P) const { return FOwner->FHeaderRect.Contains(P); }

bool TVTHeader::InHeaderSplitterArea(TPoint P) const {
  if (!FOptions.Contains(hoVisible)) return false;
  const TRect& H = FOwner->FHeaderRect;
  return P.X >= H.Left && P.X < H.Right && P.Y >= H.Bottom - 2 && P.Y < H.Bottom + 2;
}

bool TVTHeader::CanSplitterResize(TPoint P) const { return DoCanSplitterResize(P, FOptions.Contains(hoHeightResize)); }

bool TVTHeader::DoCanSplitterResize(TPoint P, bool Allowed) const {
  if (FOwner->OnCanSplitterResizeHeader) FOwner->OnCanSplitterResizeHeader(const_cast<TVTHeader*>(this), P, Allowed);
  return Allowed;
}

bool TVTHeader::DetermineSplitterIndex(TPoint P) {
  FColumns->FTrackIndex = NoColumn;
  if (FColumns->Count() == 0) return false;
  const int32_t FixedWidth = FColumns->GetVisibleFixedWidth();
  const int32_t Offset = FOwner->EffectiveOffsetX();
  int32_t SplitPoint = FColumns->TotalWidth() - Offset;
  const TIndexArray& Order = FColumns->PositionToIndex();
  for (auto It = Order.rbegin(); It != Order.rend(); ++It) {
    TVirtualTreeColumn* C = FColumns->GetItem(*It);
    if (!C->Visible()) continue;
    const int32_t Edge = C->Fixed() ? SplitPoint + Offset : SplitPoint;
    const bool InZone = Edge - 3 < P.X && P.X < Edge + 5 && (C->Fixed() || P.X > FixedWidth);
    if (InZone && FColumns->CanSplitterResize(P, *It)) {
      FColumns->FTrackIndex = *It;
      FTrackPoint = TPoint{C->Fixed() ? C->FLeft : C->FLeft - Offset, P.Y};
      return true;
    }
    SplitPoint -= C->FWidth;
  }
  return false;
}

bool TVTHeader::OnColumnSplitter(TPoint P) {
  if (!FOptions.Contains(hoColumnResize) || !DetermineSplitterIndex(P)) return false;
  if (InHeader(P)) return true;
  const int32_t Track = FColumns->FTrackIndex;
  const int32_t Next = FColumns->GetNextVisibleColumn(Track);
  return FColumns->GetItem(Track)->Fixed() && Next >= 0 && !FColumns->GetItem(Next)->Fixed() &&
         P.Y - FHeight <= FOwner->RangeY();
}

void TVTHeader::Invalidate(TVirtualTreeColumn* Column, bool ExpandToBorder) {
  if (!FOptions.Contains(hoVisible) || !FOwner->HandleAllocated()) return;
  TRect R;
  if (Column != nullptr) {
    R = Column->GetRect();
    if (!Column->Fixed()) R = R.Offset(-FOwner->EffectiveOffsetX(), 0);
    if (ExpandToBorder) {
      if (FOptions.Contains(hoFullRepaintOnResize)) R = FOwner->FHeaderRect;
      else {
        R.Right = FOwner->FHeaderRect.Right;
        R.Bottom = FOwner->FHeaderRect.Bottom;
      }
    }
  } else {
    R = FOwner->FHeaderRect;
  }
  FOwner->InvalidateRect(R, false);
}

void TVTHeader::InvalidateGroupColumn(int32_t Column) {
  if (!FColumns->IsValidColumn(Column)) return;
  TVirtualTreeColumn* C = FColumns->GetItem(Column);
  if (C->GroupText.empty()) {
    Invalidate(C, true);
    return;
  }
  for (int32_t I = 0; I < FColumns->Count(); ++I) {
    TVirtualTreeColumn* O = FColumns->GetItem(I);
    if (O->Visible() && O->GroupText == C->GroupText) {
      Invalidate(O, true);
      return;
    }
  }
  Invalidate(C, true);
}

void TVTHeader::RecalculateHeader() {
  if (FOwner->HandleAllocated()) FOwner->UpdateHeaderRect();
}

void TVTHeader::RescaleHeader() {
  if (IsLoading() || FOwner->Destroying() || !FOwner->HandleAllocated()) return;
  FStates.Include(hsRescaling);
  SetHeight(FHeight);
  RecalculateHeader();
  const TVTFixedAreaConstraints& C = FFixedAreaConstraints;
  if (C.MaxWidthPercent() > 0 || C.MinWidthPercent() > 0) {
    for (int32_t I = 0; I < FColumns->Count(); ++I) {
      TVirtualTreeColumn* Col = FColumns->GetItem(I);
      if (Col->Visible() && Col->Fixed() && Col->FWidth < Col->FMinWidth) Col->FWidth = Col->FMinWidth;
    }
    const int32_t FixedWidth = FColumns->GetVisibleFixedWidth();
    const int32_t ClientWidth = FOwner->ClientWidth();
    if (C.MaxWidthPercent() > 0 && FixedWidth > ClientWidth * C.MaxWidthPercent() / 100)
      ResizeColumns(ClientWidth * C.MaxWidthPercent() / 100 - FixedWidth, 0, FColumns->Count() - 1,
                    TVTColumnOptions{coVisible, coFixed});
    else if (C.MinWidthPercent() > 0 && FixedWidth < ClientWidth * C.MinWidthPercent() / 100)
      ResizeColumns(ClientWidth * C.MinWidthPercent() / 100 - FixedWidth, 0, FColumns->Count() - 1,
                    TVTColumnOptions{coVisible, coFixed});
    FColumns->UpdatePositions(false);
  }
  FStates.Exclude(hsRescaling).Exclude(hsRescaleNeeded);
}

void TVTHeader::FixedAreaConstraintsChanged() {
  if (FOwner->HandleAllocated()) RescaleHeader();
  else FStates.Include(hsRescaleNeeded);
}

void TVTHeader::ChangeScale(int32_t M, int32_t D) {
  if (!FParentFont && FFont.Size != 0) FFont.Size = MulDiv(FFont.Size, M, D);
  SetHeight(MulDiv(FHeight, M, D));
  for (int32_t I = 0; I < FColumns->Count(); ++I) {
    TVirtualTreeColumn* C = FColumns->GetItem(I);
    C->SetWidth(MulDiv(C->FWidth, M, D));
  }
}

void TVTHeader::AutoAdjustLayout(double X, double Y) {
  if (FDefaultHeight != FOwner->Scale96ToFont(25)) FDefaultHeight = RoundEven(FDefaultHeight * Y);
  if (FHeight != FOwner->Scale96ToFont(25)) FHeight = RoundEven(FHeight * Y);
  if (FMinHeight != FOwner->Scale96ToFont(10)) FMinHeight = RoundEven(FMinHeight * Y);
  if (FColumns->FDefaultWidth != FOwner->Scale96ToFont(50))
    FColumns->FDefaultWidth = RoundEven(FColumns->FDefaultWidth * X);
  for (int32_t I = 0; I < FColumns->Count(); ++I) {
    TVirtualTreeColumn* C = FColumns->GetItem(I);
    if (C->FMaxWidth < 10000) C->FMaxWidth = RoundEven(C->FMaxWidth * X);
    C->SetWidth(RoundEven(C->FWidth * X));
    C->FMinWidth = RoundEven(C->FMinWidth * X);
    if (C->FSpacing != FOwner->Scale96ToFont(3)) C->SetSpacing(RoundEven(C->FSpacing * X));
    if (C->FMargin != FOwner->Scale96ToFont(4)) C->SetMargin(RoundEven(C->FMargin * X));
  }
}

void TVTHeader::Assign(const TVTHeader& Source) {
  SetAutoSizeIndex(Source.FAutoSizeIndex);
  SetBackground(Source.FBackground);
  FColumns->Assign(*Source.FColumns);
  SetFont(Source.FFont);
  FFixedAreaConstraints.Assign(Source.FFixedAreaConstraints);
  SetHeight(Source.FHeight);
  SetMainColumn(Source.FMainColumn);
  SetOptions(Source.FOptions);
  SetParentFont(Source.FParentFont);
  SetSortColumn(Source.FSortColumn);
  SetSortDirection(Source.FSortDirection);
  SetStyle(Source.FStyle);
  SetImagesWidth(Source.FImagesWidth);
  RescaleHeader();
}

void TVTHeader::UpdateMainColumn() {
  if (FColumns->Count() == 0) return;
  FMainColumn = std::min(std::max(0, FMainColumn), FColumns->Count() - 1);
}

int32_t TVTHeader::ResizeColumns(int32_t ChangeBy, int32_t RangeStartCol, int32_t RangeEndCol,
                                 TVTColumnOptions Options) {
  int32_t Result = 0;
  if (ChangeBy == 0 || FColumns->Count() == 0) return 0;
  RangeStartCol = std::max(0, RangeStartCol);
  RangeEndCol = std::min(FColumns->Count() - 1, RangeEndCol);
  if (RangeStartCol > RangeEndCol) return 0;
  const bool Growing = ChangeBy > 0;
  const int32_t Sign = Growing ? 1 : -1;
  const int32_t StartIndex = Growing ? RangeStartCol : RangeEndCol;
  int32_t Remaining = std::abs(ChangeBy);
  const size_t N = static_cast<size_t>(RangeEndCol - RangeStartCol + 1);
  std::vector<int32_t> Widths(N), Limits(N);
  const auto Col = [&](int32_t I) { return FColumns->GetItem(I); };
  for (int32_t I = RangeStartCol; I <= RangeEndCol; ++I) {
    Widths[static_cast<size_t>(I - RangeStartCol)] = Col(I)->FWidth;
    Limits[static_cast<size_t>(I - RangeStartCol)] = Growing ? Col(I)->FMaxWidth : Col(I)->FMinWidth;
  }
  const auto TakesPart = [&](int32_t I) { return Options <= Col(I)->FOptions; };
  const auto CanChange = [&](int32_t I) {
    const size_t K = static_cast<size_t>(I - RangeStartCol);
    return Growing ? Widths[K] < Limits[K] : Widths[K] > Limits[K];
  };
  while (Remaining > 0) {
    int32_t Count = 0, Room = 0;
    for (int32_t I = RangeStartCol; I <= RangeEndCol; ++I)
      if (TakesPart(I) && CanChange(I)) {
        ++Count;
        const size_t K = static_cast<size_t>(I - RangeStartCol);
        Room += Growing ? Col(I)->FMaxWidth - Widths[K] : Widths[K] - Limits[K];
      }
    if (!Growing && std::abs(ChangeBy) > Room && FStates.Contains(hsRescaling)) {
      int32_t Pick = -1;
      for (int32_t I = RangeStartCol; I <= RangeEndCol; ++I)
        if (TakesPart(I) && (Pick < 0 || Col(I)->FWidth > Widths[static_cast<size_t>(Pick - RangeStartCol)])) Pick = I;
      if (Pick >= 0 && Limits[static_cast<size_t>(Pick - RangeStartCol)] > 10) {
        int32_t& L = Limits[static_cast<size_t>(Pick - RangeStartCol)];
        L -= L / 10;
        continue;
      }
    }
    if (Count == 0) break;
    Remaining = std::min(Remaining, Room);
    const int32_t Share = Remaining / Count;
    int32_t Rest = Remaining % Count;
    if (Share >= 1)
      for (int32_t I = RangeStartCol; I <= RangeEndCol; ++I) {
        if (!TakesPart(I) || !CanChange(I)) continue;
        const size_t K = static_cast<size_t>(I - RangeStartCol);
        const int32_t Applied = Growing ? std::min(Share, Limits[K] - Widths[K]) : std::min(Share, Widths[K] - Limits[K]);
        Widths[K] += Applied * Sign;
        Remaining -= Applied;
      }
    int32_t I = StartIndex;
    int32_t Guard = 0;
    while (Rest > 0 && Guard < 4 * static_cast<int32_t>(N) + 4) {
      if (I > RangeEndCol || I < RangeStartCol) {
        for (int32_t J = RangeStartCol; J <= RangeEndCol; ++J)
          if (TakesPart(J)) Col(J)->FResizeToggle = !Col(J)->FResizeToggle;
        I = StartIndex;
        ++Guard;
        continue;
      }
      if (TakesPart(I) && CanChange(I) && Col(I)->FResizeToggle != Growing) {
        Widths[static_cast<size_t>(I - RangeStartCol)] += Sign;
        --Rest;
        --Remaining;
        Col(I)->FResizeToggle = Growing;
      }
      I += Sign;
    }
    if (Share < 1 && Rest == Remaining % std::max(Count, 1) && Guard >= 4 * static_cast<int32_t>(N) + 4) break;
  }
  FStates.Include(hsResizingColumns);
  for (int32_t I = RangeStartCol; I <= RangeEndCol; ++I) {
    if (!TakesPart(I)) continue;
    const int32_t W = Widths[static_cast<size_t>(I - RangeStartCol)];
    Result += W - Col(I)->FWidth;
    Col(I)->SetWidth(W);
  }
  FStates.Exclude(hsResizingColumns);
  return Result;
}

void TVTHeader::UpdateSpringColumns() {
  const int32_t HeaderWidth = FOwner->FHeaderRect.Width();
  float Difference = static_cast<float>(HeaderWidth - FLastWidth);
  if (FOptions.Contains(hoAutoSpring) && FLastWidth != 0 && Difference != 0) {
    const int32_t Sign = Difference < 0 ? -1 : 1;
    Difference = std::fabs(Difference);
    int32_t Count = 0;
    for (int32_t I = 0; I < FColumns->Count(); ++I) {
      const auto O = FColumns->GetItem(I)->FOptions;
      if (O.Contains(coVisible) && O.Contains(coAutoSpring)) ++Count;
    }
    if (Count > 0) {
      const float Share = Difference / static_cast<float>(Count);
      for (int32_t I = 0; I < FColumns->Count(); ++I) {
        TVirtualTreeColumn* C = FColumns->GetItem(I);
        if (!(C->FOptions.Contains(coVisible) && C->FOptions.Contains(coAutoSpring))) continue;
        const float Part = Share + C->FSpringRest;
        if (Part >= 1.0f) C->SetWidth(C->FWidth + static_cast<int32_t>(std::trunc(Part)) * Sign);
        C->FSpringRest = Part - std::trunc(Part);
        Difference -= Share;
        if (Difference < 0) break;
      }
    }
  }
  FLastWidth = HeaderWidth;
}

void TVTHeader::AutoFitColumns(TArborlineAutoFitType AutoFitType, int32_t RangeStartCol, int32_t RangeEndCol) {
  const int32_t Start = std::max(0, RangeStartCol);
  const int32_t End = RangeEndCol < 0 ? FColumns->Count() - 1 : std::min(FColumns->Count() - 1, RangeEndCol);
  if (Start > End) return;
  FOwner->StartOperation(okAutoFitColumns);
  struct TEnd {
    TBaseVirtualTree& T;
    ~TEnd() { T.EndOperation(okAutoFitColumns); }
  } EndOperation{*FOwner};
  if (FOwner->OnBeforeAutoFitColumns) FOwner->OnBeforeAutoFitColumns(this, AutoFitType);
  for (int32_t Position = Start; Position <= End; ++Position) {
    const int32_t Index = FColumns->ColumnFromPosition(static_cast<TColumnPosition>(Position));
    if (!FColumns->IsValidColumn(Index)) continue;
    TVirtualTreeColumn* C = FColumns->GetItem(Index);
    if (!C->FOptions.Contains(coResizable) || !C->FOptions.Contains(coVisible)) continue;
    TArborlineAutoFitType Mode = AutoFitType;
    if (!DoBeforeAutoFitColumn(Index, Mode) || FOwner->OperationCanceled()) continue;
    const bool Smart = Mode == smaAllColumns || (Mode == smaUseColumnOption && C->FOptions.Contains(coSmartResize));
    C->SetWidth(FOwner->GetMaxColumnWidth(Index, Smart));
    DoAfterAutoFitColumn(Index);
  }
  if (FOwner->OnAfterAutoFitColumns) FOwner->OnAfterAutoFitColumns(this);
}

bool TVTHeader::DoBeforeAutoFitColumn(int32_t Column, TArborlineAutoFitType& AutoFitType) {
  bool Allowed = true;
  if (FOwner->OnBeforeAutoFitColumn) FOwner->OnBeforeAutoFitColumn(this, Column, AutoFitType, Allowed);
  return Allowed;
}

void TVTHeader::DoAfterAutoFitColumn(int32_t Column) {
  if (FOwner->OnAfterAutoFitColumn) FOwner->OnAfterAutoFitColumn(this, Column);
}

void TVTHeader::RestoreColumns() {
  const TIndexArray Order = FColumns->PositionToIndex();
  for (auto It = Order.rbegin(); It != Order.rend(); ++It) {
    TVirtualTreeColumn* C = FColumns->GetItem(*It);
    if (C->FOptions.Contains(coResizable) && C->Visible()) C->RestoreLastWidth();
  }
}

// ---- Header events (each fires only when assigned) ---------------------------------------------

bool TVTHeader::DoHeightTracking(TPoint& P, TShiftState Shift) {
  bool Allowed = true;
  if (FOwner->OnHeaderHeightTracking) FOwner->OnHeaderHeightTracking(this, P, Shift, Allowed);
  return Allowed;
}
bool TVTHeader::DoHeightDblClickResize(TPoint& P, TShiftState Shift) {
  bool Allowed = true;
  if (FOwner->OnHeaderHeightDblClickResize) FOwner->OnHeaderHeightDblClickResize(this, P, Shift, Allowed);
  return Allowed;
}
bool TVTHeader::DoColumnWidthTracking(int32_t Column, TShiftState Shift, TPoint& TrackPoint, TPoint P) {
  bool Allowed = true;
  if (FOwner->OnColumnWidthTracking) FOwner->OnColumnWidthTracking(this, Column, Shift, TrackPoint, P, Allowed);
  return Allowed;
}
bool TVTHeader::DoColumnWidthDblClickResize(int32_t Column, TPoint P, TShiftState Shift) {
  bool Allowed = true;
  if (FOwner->OnColumnWidthDblClickResize) FOwner->OnColumnWidthDblClickResize(this, Column, Shift, P, Allowed);
  return Allowed;
}
void TVTHeader::DoBeforeColumnWidthTracking(int32_t Column, TShiftState Shift) {
  if (FOwner->OnBeforeColumnWidthTracking) FOwner->OnBeforeColumnWidthTracking(this, Column, Shift);
}
void TVTHeader::DoAfterColumnWidthTracking(int32_t Column) {
  if (FOwner->OnAfterColumnWidthTracking) FOwner->OnAfterColumnWidthTracking(this, Column);
}
void TVTHeader::DoBeforeHeightTracking(TShiftState Shift) {
  if (FOwner->OnBeforeHeaderHeightTracking) FOwner->OnBeforeHeaderHeightTracking(this, Shift);
}
void TVTHeader::DoAfterHeightTracking() {
  if (FOwner->OnAfterHeaderHeightTracking) FOwner->OnAfterHeaderHeightTracking(this);
}

// ---- Mouse, focus and size --------------------------------------------------------------------

void TVTHeader::PrepareDrag(TPoint /*P*/, TPoint Start) {
  FColumns->FDropTarget = NoColumn;
  FColumns->FDragIndex = FColumns->ColumnFromPosition(FOwner->ScreenToClient(Start), true);
  SetScreenCursor(crDrag);
}

void TVTHeader::DragTo(TPoint P) {
  const TPoint ClientP = FOwner->ScreenToClient(P);
  const int32_t NewTarget = FColumns->ColumnFromPosition(TPoint{ClientP.X, FHeight - 1}, true);
  bool NeedRepaint = NewTarget != InvalidColumn && NewTarget != FColumns->FDropTarget;
  if (NewTarget >= 0) {
    int32_t Left, Right;
    FColumns->GetColumnBounds(NewTarget, Left, Right);
    const bool Before = (Left + Right) / 2 > ClientP.X;
    if (Before != FColumns->FDropBefore) {
      FColumns->FDropBefore = Before;
      NeedRepaint = true;
    }
  }
  if (!NeedRepaint) return;
  if (FColumns->IsValidColumn(FColumns->FDropTarget)) Invalidate(FColumns->GetItem(FColumns->FDropTarget));
  FColumns->FDropTarget = NoColumn;
  if (NewTarget >= 0) {
    Invalidate(FColumns->GetItem(NewTarget));
    FColumns->FDropTarget = NewTarget;
  }
}

void TVTHeader::FinishDrop(TPoint ClientP) {
  const TPoint P = FOwner->ClientToScreen(ClientP);
  SetScreenCursor(crDefault);
  const int32_t Target = FColumns->FDropTarget, Dragged = FColumns->FDragIndex;
  const bool Inside = ClientP.X >= 0 && ClientP.Y >= 0 && ClientP.X < FOwner->Width() && ClientP.Y < FOwner->Height();
  if (Target > NoColumn && Target != Dragged && FColumns->IsValidColumn(Dragged) && Inside) {
    TVirtualTreeColumn* C = FColumns->GetItem(Dragged);
    const int32_t OldPosition = static_cast<int32_t>(C->Position());
    const int32_t TargetPos = static_cast<int32_t>(FColumns->GetItem(Target)->Position());
    int32_t NewPos;
    if (FColumns->FDropBefore) NewPos = OldPosition < TargetPos ? std::max(0, TargetPos - 1) : TargetPos;
    else NewPos = OldPosition < TargetPos ? TargetPos : TargetPos + 1;
    C->SetPosition(static_cast<TColumnPosition>(NewPos));
    FOwner->DoHeaderDragged(Dragged, OldPosition);
  } else {
    FOwner->DoHeaderDraggedOut(Dragged, P);
  }
  FColumns->FDropTarget = NoColumn;
  Invalidate(nullptr);
}

void TVTHeader::EndTracking(TVTHeaderMessage& Message) {
  if (FStates.Contains(hsColumnDragging)) {
    FOwner->SetMouseCapture(false);
    SetScreenCursor(crDefault);
    FStates.Exclude(hsColumnDragging);
    FColumns->FDropTarget = NoColumn;
    Invalidate(nullptr);
    Message.Result = 0;
    return;
  }
  if (FStates.Contains(hsWidthTracking) || FStates.Contains(hsHeightTracking)) {
    FOwner->SetMouseCapture(false);
    if (FStates.Contains(hsWidthTracking)) DoAfterColumnWidthTracking(FColumns->FTrackIndex);
    if (FStates.Contains(hsHeightTracking)) DoAfterHeightTracking();
    Message.Result = 0;
  }
  FStates.Exclude(hsWidthTracking).Exclude(hsWidthTrackPending).Exclude(hsHeightTracking).Exclude(hsHeightTrackPending);
}

bool TVTHeader::HandleHeaderMouseMove(TVTHeaderMessage& Message) {
  TPoint P = Message.P;
  if (FStates.Contains(hsWidthTrackPending)) {
    FStates.Exclude(hsWidthTrackPending).Include(hsWidthTracking);
    return true;
  }
  if (FStates.Contains(hsHeightTrackPending)) {
    FStates.Exclude(hsHeightTrackPending).Include(hsHeightTracking);
    return true;
  }
  if (FStates.Contains(hsWidthTracking)) {
    if (DoColumnWidthTracking(FColumns->FTrackIndex, Message.Shift, FTrackPoint, P)) {
      const int32_t NewWidth = P.X - FTrackPoint.X;
      const int32_t Track = FColumns->FTrackIndex;
      const int32_t Next = FColumns->GetNextVisibleColumn(Track);
      TVirtualTreeColumn* C = FColumns->GetItem(Track);
      if (FOptions.Contains(hoAutoResize) && Track == FAutoSizeIndex && Next >= 0 &&
          FColumns->GetItem(Next)->FOptions.Contains(coResizable) && C->FMinWidth < NewWidth &&
          NewWidth < C->FMaxWidth) {
        TVirtualTreeColumn* N = FColumns->GetItem(Next);
        N->SetWidth(N->FWidth + C->FWidth - NewWidth);
      } else {
        C->SetWidth(NewWidth);
      }
    }
    return true;
  }
  if (FStates.Contains(hsHeightTracking)) {
    P.Y -= FHeight;
    if (DoHeightTracking(P, Message.Shift)) SetHeight(FHeight + P.Y);
    return true;
  }
  if (FStates.Contains(hsColumnDragPending)) {
    const TPoint S = FOwner->ClientToScreen(P);
    if (!FOptions.Contains(hoDrag) || !FOwner->DoHeaderDragging(FColumns->FDownIndex)) return false;
    if (std::abs(S.X - FDragStart.X) <= DragThreshold && std::abs(S.Y - FDragStart.Y) <= DragThreshold) return false;
    if (FColumns->IsValidColumn(FColumns->FDownIndex)) Invalidate(FColumns->GetItem(FColumns->FDownIndex));
    FColumns->FDownIndex = FColumns->FHoverIndex = NoColumn;
    PrepareDrag(S, FDragStart);
    FStates.Exclude(hsColumnDragPending).Include(hsColumnDragging);
    return true;
  }
  if (FStates.Contains(hsColumnDragging)) {
    DragTo(FOwner->ClientToScreen(P));
    return true;
  }
  return false;
}

bool TVTHeader::HandleMessage(TVTHeaderMessage& Message) {
  const TPoint P = Message.P;
  FLastShift = Message.Shift;
  const bool Designing = FOwner->ComponentState().Contains(TComponentStateEnum::csDesigning);
  switch (Message.Kind) {
    case hmSize:
      if (FOwner->TreeStates().Contains(tsWindowCreating)) return false;
      if (FOptions.Contains(hoAutoResize)) {
        FColumns->AdjustAutoSize(InvalidColumn, false);
        Invalidate(nullptr);
      } else if (!FStates.Contains(hsRescaling)) {
        RescaleHeader();
        Invalidate(nullptr);
      }
      return false;
    case hmKillFocus:
    case hmKeyEscape: {
      const bool Was = FStates.Contains(hsColumnDragging) || FStates.Contains(hsWidthTracking) ||
                       FStates.Contains(hsHeightTracking);
      EndTracking(Message);
      return Was;
    }
    case hmMouseMove: {
      bool Handled = HandleHeaderMouseMove(Message);
      if (InHeader(P)) {
        FOwner->DoHeaderMouseMove(Message.Shift, P.X, P.Y);
        if (FColumns->AdjustHoverColumn(P) ||
            (FColumns->FDownIndex >= 0 && FColumns->FDownIndex != FColumns->FHoverIndex))
          Invalidate(nullptr);
      } else {
        if (FColumns->IsValidColumn(FColumns->FHoverIndex)) Invalidate(FColumns->GetItem(FColumns->FHoverIndex));
        FColumns->FHoverIndex = FColumns->FClickIndex = FColumns->FDownIndex = NoColumn;
        FColumns->FCheckBoxHit = false;
      }
      if (!(FStates - TVTHeaderStates{hsResizingColumns, hsRescaling, hsRescaleNeeded}).Empty()) {
        Message.Result = 1;
        return true;
      }
      const bool OnHeight = InHeaderSplitterArea(P) && (Designing || CanSplitterResize(P));
      const bool OnColumn = !OnHeight && OnColumnSplitter(P);
      if (OnHeight || OnColumn) {
        TCursor Cursor = OnHeight && FOptions.Contains(hoHeightResize) ? crVSplit : OnColumn ? crHSplit : crDefault;
        FOwner->DoGetHeaderCursor(Cursor);
        if (Cursor != crDefault) {
          FOwner->SetCursor(Cursor);
          Message.Result = 1;
          return true;
        }
      } else if (FOwner->Cursor() == crHSplit || FOwner->Cursor() == crVSplit) {
        FOwner->SetCursor(crDefault);
      }
      if (Handled) Message.Result = 0;
      return Handled;
    }
    case hmLButtonDown: {
      if (!Designing) {
        FOwner->StopTimer(ScrollTimer);
        FOwner->DoStateChange({}, TVirtualTreeStates{tsScrolling, tsScrollPending});
      }
      FDragStart = FOwner->ClientToScreen(P);
      const bool OnHeight = InHeaderSplitterArea(P) && (Designing || CanSplitterResize(P));
      const bool OnColumn = !OnHeight && OnColumnSplitter(P);
      if (OnHeight || OnColumn) {
        FColumns->FHoverIndex = NoColumn;
        if (OnHeight) {
          if (!Designing) DoBeforeHeightTracking(Message.Shift);
          FStates.Include(hsHeightTrackPending);
        } else {
          if (!Designing) DoBeforeColumnWidthTracking(FColumns->FTrackIndex, Message.Shift);
          FStates.Include(hsWidthTrackPending);
        }
        FOwner->SetMouseCapture(true);
        Message.Result = 0;
        return true;
      }
      bool Handled = false;
      if (InHeader(P)) {
        const int32_t Column = FColumns->AdjustDownColumn(P);
        if (Column >= 0 &&
            (Designing || (FOptions.Contains(hoDrag) && FColumns->GetItem(Column)->FOptions.Contains(coDraggable)))) {
          FStates.Include(hsColumnDragPending);
          FOwner->SetMouseCapture(true);
          Message.Result = 0;
        }
        Handled = true;
        if (!Designing) FOwner->DoHeaderMouseDown(TMouseButton::mbLeft, Message.Shift, P.X, P.Y);
      }
      return Handled;
    }
    case hmLButtonUp: {
      bool Handled = false;
      const bool AnyState = !(FStates - TVTHeaderStates{hsResizingColumns, hsRescaling, hsRescaleNeeded}).Empty();
      if (AnyState) {
        FOwner->SetMouseCapture(false);
        if (FStates.Contains(hsWidthTracking) && !InHeader(P)) FOwner->SetCursor(crDefault);
        if (FStates.Contains(hsColumnDragging)) FinishDrop(P);
        Message.Result = 0;
        Handled = true;
      }
      if (FColumns->FDownIndex > NoColumn && !FStates.Contains(hsColumnDragging))
        FColumns->HandleClick(P, TMouseButton::mbLeft, false, false);
      if (AnyState) FOwner->DoHeaderMouseUp(TMouseButton::mbLeft, Message.Shift, P.X, P.Y);
      if (FColumns->FTrackIndex > NoColumn) {
        if (FStates.Contains(hsWidthTracking)) {
          DoAfterColumnWidthTracking(FColumns->FTrackIndex);
          Invalidate(FColumns->GetItem(FColumns->FTrackIndex));
        }
        FColumns->FTrackIndex = NoColumn;
      }
      if (FColumns->FDownIndex > NoColumn) {
        if (FColumns->IsValidColumn(FColumns->FDownIndex)) Invalidate(FColumns->GetItem(FColumns->FDownIndex));
        FColumns->FDownIndex = NoColumn;
      }
      if (FStates.Contains(hsHeightTracking)) DoAfterHeightTracking();
      FStates = FStates * TVTHeaderStates{hsResizingColumns, hsRescaling, hsRescaleNeeded};
      return Handled || InHeader(P);
    }
    case hmLButtonDblClk:
    case hmRButtonDblClk:
    case hmMButtonDblClk: {
      const bool Handled = InHeader(P);
      if (FOptions.Contains(hoHeightDblClickResize) && InHeaderSplitterArea(P) && FDefaultHeight > 0) {
        TPoint Q = P;
        if (DoHeightDblClickResize(Q, Message.Shift)) SetHeight(FDefaultHeight);
        return true;
      }
      if (Message.Kind == hmLButtonDblClk && FOptions.Contains(hoDblClickResize) && OnColumnSplitter(P) &&
          FColumns->FTrackIndex > NoColumn) {
        // Auto-fit of the column's content belongs to the string tree's measuring.
        if (DoColumnWidthDblClickResize(FColumns->FTrackIndex, P, Message.Shift))
          FOwner->AutoFitColumn(FColumns->FTrackIndex);
        Message.Result = 0;
        return true;
      }
      if (Handled && Message.Kind != hmLButtonDblClk)
        FColumns->HandleClick(P, Message.Kind == hmRButtonDblClk ? TMouseButton::mbRight : TMouseButton::mbMiddle,
                              true, true);
      return Handled;
    }
    case hmRButtonDown:
    case hmMButtonDown:
      if (InHeader(P))
        FOwner->DoHeaderMouseDown(Message.Kind == hmRButtonDown ? TMouseButton::mbRight : TMouseButton::mbMiddle,
                                  Message.Shift, P.X, P.Y);
      return false;
    case hmRButtonUp:
    case hmMButtonUp: {
      if (Designing || !InHeader(P)) return false;
      const TMouseButton B = Message.Kind == hmRButtonUp ? TMouseButton::mbRight : TMouseButton::mbMiddle;
      FColumns->HandleClick(P, B, true, false);
      FOwner->DoHeaderMouseUp(B, Message.Shift, P.X, P.Y);
      FColumns->FDownIndex = NoColumn;
      FColumns->FCheckBoxHit = false;
      if (B == TMouseButton::mbRight) FColumns->FTrackIndex = NoColumn;
      return false;
    }
    case hmMouseLeave:
      if (FColumns->IsValidColumn(FColumns->FHoverIndex)) Invalidate(FColumns->GetItem(FColumns->FHoverIndex));
      FColumns->FHoverIndex = FColumns->FClickIndex = FColumns->FDownIndex = NoColumn;
      return false;
    case hmParentFontChanged:
      if (FParentFont) FFont = FOwner->Font();
      return false;
  }
  return false;
}

// ---- Header painting --------------------------------------------------------------------------

namespace {

constexpr int32_t SortGlyphWidth = 29, SortGlyphHeight = 9;

}  // namespace

void TVirtualTreeColumns::PaintHeader(TCanvas& TargetCanvas, const TRect& R, int32_t HOffset) {
  if (R.IsEmpty()) return;
  TBriselDrawingCanvas* Canvas = FHeaderBitmap->BeginDrawFor(TargetCanvas.Handle(), R.Width(), R.Height(),
                                                             TreeColor(FHeader->FBackground, 255), 1.0f);
  if (Canvas == nullptr) return;
  const int32_t FixedWidth = std::min(GetVisibleFixedWidth(), R.Width());
  try {
    PaintHeader(*Canvas, TRect{FixedWidth - HOffset, 0, R.Width() - HOffset, R.Height()}, TPoint{FixedWidth, 0}, 0);
    if (FixedWidth > 0) PaintHeader(*Canvas, TRect{0, 0, FixedWidth, R.Height()}, TPoint{0, 0}, 0);
  } catch (...) {
    FHeaderBitmap->EndDraw();
    throw;
  }
  FHeaderBitmap->EndDraw();
  FHeaderBitmap->DrawToDC(TargetCanvas.Handle(), R.Left, R.Top, R.Width(), R.Height(), true);
}

void TVirtualTreeColumns::PaintHeader(TBriselDrawingCanvas& Canvas, const TRect& R, TPoint Target, int32_t RTLOffset) {
  if (R.IsEmpty()) return;
  TBaseVirtualTree* T = Tree();
  const bool Designing = T->ComponentState().Contains(TComponentStateEnum::csDesigning);
  const bool Advanced = FHeader->FOptions.Contains(hoOwnerDraw) && T->OnAdvancedHeaderDraw &&
                        T->OnHeaderDrawQueryElements && !Designing;
  const bool OwnerDraw = FHeader->FOptions.Contains(hoOwnerDraw) && T->OnHeaderDraw && !Advanced && !Designing;
  const TRect RHeader{Target.X, Target.Y, Target.X + R.Width(), Target.Y + R.Height()};
  const int32_t Ppi = T->FontPixelsPerInch();
  TTreeCanvasState Outer(Canvas);
  TreeClip(Canvas, RHeader);
  TreeFont(Canvas, FHeader->FFont, Ppi);
  THeaderPaintInfo Info;
  Info.Canvas = &Canvas;
  Info.PaintRect = TRect{RHeader.Left, Target.Y - R.Top, RHeader.Right, Target.Y - R.Top + FHeader->FHeight};
  THeaderPaintElements Elements;
  if (Advanced) T->OnHeaderDrawQueryElements(FHeader, Info, Elements);
  const auto AdvancedCall = [&](THeaderPaintElements E) {
    {
      TTreeCanvasState S(Canvas);
      T->OnAdvancedHeaderDraw(FHeader, Info, E);
    }
    TreeFont(Canvas, FHeader->FFont, Ppi);
  };
  if (Elements.Contains(hpeBackground)) AdvancedCall(THeaderPaintElements{hpeBackground});
  else DrawHeaderBackground(Canvas, Info.PaintRect, false, false, false);
  PaintGroupRow(Canvas, R, Target, RTLOffset, RHeader);
  for (int32_t Column = GetFirstVisibleColumn(false); Column > NoColumn;
       Column = GetNextVisibleColumn(Column, false)) {
    TVirtualTreeColumn* C = GetItem(Column);
    const int32_t X = Target.X - R.Left + C->FLeft + RTLOffset;
    TRect ColumnRect{X, Target.Y - R.Top, X + C->FWidth, Target.Y - R.Top + FHeader->FHeight};
    if (ColumnRect.Left >= RHeader.Right) break;
    if (FHeader->HasColumnGroups()) ColumnRect.Top += FHeader->FHeight / 2;
    if (ColumnRect.Right > RHeader.Left) {
      TTreeCanvasState S(Canvas);
      TreeClip(Canvas, ColumnRect);
      PaintColumnCaption(Canvas, *C, ColumnRect, Advanced, OwnerDraw);
    }
  }
}

void TVirtualTreeColumns::DrawHeaderBackground(TBriselDrawingCanvas& Canvas, const TRect& R, bool Hover, bool Down,
                                               bool RightBorder) {
  TBriselCanvas* C = Canvas.Canvas();
  if (C == nullptr) return;
  const auto Fill = [C](int32_t X, int32_t Y, int32_t W, int32_t H, const TBriselWebColor& Color) {
    C->FillRect(static_cast<float>(X), static_cast<float>(Y), static_cast<float>(W), static_cast<float>(H), Color);
  };
  Fill(R.Left, R.Top, R.Width(), R.Height(), TreeColor(FHeader->FBackground, 255));
  if (Hover || Down) Fill(R.Left, R.Top, R.Width(), R.Height(), TreeColor(clHighlight, Down ? 32 : 16));
  const TBriselWebColor Line = TreeColor(clBtnShadow, 100);
  Fill(R.Left, R.Bottom - 1, R.Width(), 1, Line);
  if (RightBorder) Fill(R.Right - 1, R.Top + 4, 1, std::max(0, R.Height() - 8), Line);
}

void TVirtualTreeColumns::PaintGroupRow(TBriselDrawingCanvas& Canvas, const TRect& R, TPoint Target,
                                        int32_t RTLOffset, const TRect& RHeader) {
  if (!FHeader->HasColumnGroups()) return;
  TBaseVirtualTree* T = Tree();
  const int32_t FixedWidth = GetVisibleFixedWidth();
  const int32_t Offset = T->EffectiveOffsetX();
  const bool FixedPass = FixedWidth > R.Left;
  const int32_t XOffs = FixedPass ? 0 : Offset;
  std::vector<int32_t> Visible;
  GetVisibleColumns(Visible);
  for (size_t I = 0; I < Visible.size();) {
    const TVirtualTreeColumn* First = GetItem(Visible[I]);
    const std::string Text = First->GroupText;
    int32_t GroupLeft = First->FLeft;
    size_t J = I;
    while (J + 1 < Visible.size() && GetItem(Visible[J + 1])->GroupText == Text) ++J;
    const TVirtualTreeColumn* Last = GetItem(Visible[J]);
    int32_t GroupRight = Last->FLeft + Last->FWidth;
    I = J + 1;
    if (Text.empty() || (FixedPass && FixedWidth <= GroupLeft) || (!FixedPass && FixedWidth >= GroupRight)) continue;
    if (FixedWidth <= GroupLeft) GroupLeft -= Offset;
    if (FixedWidth < GroupRight) GroupRight = std::max(GroupRight - Offset, FixedWidth);
    const int32_t B = Target.X - R.Left + XOffs + RTLOffset;
    const TRect GroupRect{B + GroupLeft, Target.Y - R.Top, B + GroupRight, Target.Y - R.Top + FHeader->FHeight / 2};
    if (GroupRect.Right <= RHeader.Left || GroupRect.Left >= RHeader.Right) continue;
    DrawHeaderBackground(Canvas, GroupRect, false, false, true);
    const TRect TextRect{GroupRect.Left + 4, GroupRect.Top + 2, GroupRect.Right - 4, GroupRect.Bottom - 2};
    TreeFont(Canvas, FHeader->FFont, T->FontPixelsPerInch());
    Canvas.Font.Style.Include(TBriselFontStyle::bfsBold);
    DrawButtonText(Canvas, Text, TextRect, T->Enabled(), false, TreeTextOptions(taCenter, bdLeftToRight, false));
  }
}

void TVirtualTreeColumns::PaintColumnCaption(TBriselDrawingCanvas& Canvas, TVirtualTreeColumn& Column,
                                             const TRect& ItemRect, bool Advanced, bool OwnerDraw) {
  TBaseVirtualTree* T = Tree();
  const int32_t Index = Column.Index();
  TreeFont(Canvas, FHeader->FFont, T->FontPixelsPerInch());
  THeaderPaintInfo Info;
  Info.Canvas = &Canvas;
  Info.Column = &Column;
  Info.Enabled = Column.FOptions.Contains(coEnabled) && T->Enabled();
  Info.Hover = Info.Enabled && Index == FHoverIndex && FHeader->FOptions.Contains(hoHotTrack) &&
               !FHeader->FStates.Contains(hsColumnDragging);
  Info.Pressed = Index == FDownIndex && !FCheckBoxHit;
  Info.DropMark = Column.FOptions.Contains(coShowDropMark) && Index == FDropTarget && Index != FDragIndex
                      ? (FDropBefore ? dmmLeft : dmmRight)
                      : dmmNone;
  Info.RightBorder = FHeader->FStyle == hsThickButtons || !FHeader->FOptions.Contains(hoAutoResize) ||
                     GetNextVisibleColumn(Index, false) > NoColumn;
  // No image lists in this tree: a caption glyph is its check box.
  Info.ShowGlyph = FHeader->FOptions.Contains(hoShowImages) && Column.FCheckBox;
  Info.ShowSortGlyph = Index == FHeader->FSortColumn && FHeader->FSortDirection != sdNone &&
                       FHeader->FOptions.Contains(hoShowSortGlyphs);
  Info.PaintRect = ItemRect;
  THeaderPaintElements Elements;
  if (Advanced) T->OnHeaderDrawQueryElements(FHeader, Info, Elements);
  Column.FHasImage = false;
  if (OwnerDraw && Column.FStyle == vsOwnerDraw) {
    T->OnHeaderDraw(FHeader, &Canvas, &Column, ItemRect, Info.Hover, Info.Pressed, Info.DropMark);
    return;
  }
  const auto AdvancedCall = [&](THeaderPaintElements E) {
    {
      TTreeCanvasState S(Canvas);
      T->OnAdvancedHeaderDraw(FHeader, Info, E);
    }
    TreeFont(Canvas, FHeader->FFont, T->FontPixelsPerInch());
  };
  if (Elements.Contains(hpeBackground)) AdvancedCall(THeaderPaintElements{hpeBackground});
  else DrawHeaderBackground(Canvas, ItemRect, Info.Hover, Info.Pressed, Info.RightBorder);
  Info.PaintRect = TRect{ItemRect.Left + 2, ItemRect.Top + 2, ItemRect.Right - 2, ItemRect.Bottom - 2};
  TSize SortGlyphSize;
  Column.ComputeHeaderLayout(Canvas, Info.PaintRect, Info.ShowGlyph, Info.ShowSortGlyph, Info.GlyphPos,
                             Info.SortGlyphPos, SortGlyphSize, Info.TextRect);
  if (Info.Pressed) {
    Info.TextRect = Info.TextRect.Offset(1, 1);
    Info.GlyphPos = TPoint{Info.GlyphPos.X + 1, Info.GlyphPos.Y + 1};
    Info.SortGlyphPos = TPoint{Info.SortGlyphPos.X + 1, Info.SortGlyphPos.Y + 1};
  }
  if (Info.ShowGlyph) {
    const int32_t GW = T->GetRealCheckImagesWidth(), GH = T->GetRealCheckImagesHeight();
    Column.FImageRect = TRect::Bounds(Info.GlyphPos.X, Info.GlyphPos.Y, GW, GH);
    Column.FHasImage = Column.FImageRect.Left >= Info.PaintRect.Left && Column.FImageRect.Right <= Info.PaintRect.Right &&
                       (!Info.ShowSortGlyph || Column.FImageRect.Right <= Info.SortGlyphPos.X);
    if (Column.FHasImage && !Elements.Contains(hpeHeaderGlyph)) {
      TVTImageInfo Image;
      Image.Index = T->GetCheckImage(nullptr, Column.FCheckType, Column.FCheckState, Info.Enabled);
      Image.XPos = Info.GlyphPos.X;
      Image.YPos = Info.GlyphPos.Y;
      T->PaintCheckImage(Canvas, Image, false);
    }
  }
  if (!Elements.Contains(hpeText)) {
    TAlignment A = Column.CaptionAlignment();
    if (Column.FBiDiMode != bdLeftToRight) A = ChangeBiDiModeAlignment(A);
    DrawButtonText(Canvas, Column.GetText(), Info.TextRect, Info.Enabled, Info.Hover,
                   TreeTextOptions(A, Column.FBiDiMode, Column.FOptions.Contains(coWrapCaption)));
  }
  if (Info.ShowSortGlyph && !Elements.Contains(hpeSortGlyph))
    T->Renderer().PaintSortArrow(Canvas,
                                 TRect{Info.SortGlyphPos.X, Info.SortGlyphPos.Y,
                                       Info.SortGlyphPos.X + SortGlyphSize.cy + 2, Info.SortGlyphPos.Y + SortGlyphSize.cy},
                                 FHeader->FSortDirection == sdDescending);
  if (Info.DropMark != dmmNone && !Elements.Contains(hpeDropMark)) T->DrawColumnDropMark(Canvas, Info.PaintRect, Info.DropMark);
  const THeaderPaintElements Rest = Elements - THeaderPaintElements{hpeBackground};
  if (!Rest.Empty()) AdvancedCall(Rest);
}

void TVirtualTreeColumns::DrawButtonText(TBriselDrawingCanvas& Canvas, const std::string& Caption, const TRect& Bounds,
                                         bool Enabled, bool Hot, const TBriselTextLayoutOptions& TextOptions) {
  if (Caption.empty() || Bounds.IsEmpty()) return;
  TBaseVirtualTree* T = Tree();
  const TColor Color = !Enabled ? clGrayText : Hot ? T->Colors().HeaderHotColor() : T->Colors().HeaderFontColor();
  Canvas.Font.Color = TreeColor(Color, 255);
  TBriselTextLayout Layout;
  Canvas.DrawTextLayout(Layout, Caption, TextOptions, static_cast<float>(Bounds.Left), static_cast<float>(Bounds.Top),
                        static_cast<float>(Bounds.Width()), static_cast<float>(Bounds.Height()));
}

int32_t TVirtualTreeColumn::CaptionFitWidth(bool WithSortGlyph) const {
  TBaseVirtualTree* T = Tree();
  const std::string Text = GetText();
  int32_t TextWidth = 0;
  if (!Text.empty()) {
    TBriselDrawingCanvas& Canvas = *T->MeasureCanvas();
    TreeFont(Canvas, FCollection->FHeader->FFont, T->FontPixelsPerInch());
    // As ComputeHeaderLayout measures it: one line, two pixels of slack.
    TBriselTextLayoutOptions Options = TreeTextOptions(CaptionAlignment(), FBiDiMode, false);
    Options.Ellipsis = false;
    TextWidth = static_cast<int32_t>(std::ceil(Canvas.TextLayout(Text, Options, 0, 0).Width)) + 2;
  }
  // The caption cell is the column less two pixels on each side, then the margins.
  return 2 * 2 + 2 * FMargin + TextWidth + (WithSortGlyph ? FSpacing + SortGlyphWidth : 0);
}

void TVirtualTreeColumn::ComputeHeaderLayout(TBriselDrawingCanvas& Canvas, const TRect& Client, bool UseHeaderGlyph,
                                             bool UseSortGlyph, TPoint& HeaderGlyphPos, TPoint& SortGlyphPos,
                                             TSize& SortGlyphSize, TRect& TextBounds) {
  const int32_t W = Client.Width(), H = Client.Height();
  HeaderGlyphPos = SortGlyphPos = TPoint{Client.Left, Client.Top};
  SortGlyphSize = TSize{};
  TextBounds = TRect{Client.Left, Client.Top, Client.Left, Client.Top};
  const std::string Text = GetText();
  const bool HasText = !Text.empty();
  if (!HasText && !UseHeaderGlyph && !UseSortGlyph) return;
  const bool LTR = FBiDiMode == bdLeftToRight;
  TAlignment Alignment = CaptionAlignment();
  if (!LTR) Alignment = ChangeBiDiModeAlignment(Alignment);
  int32_t GW = 0, GH = 0;
  if (UseHeaderGlyph) {
    GW = Tree()->GetRealCheckImagesWidth();
    GH = Tree()->GetRealCheckImagesHeight();
  }
  int32_t SortY = 0;
  if (UseSortGlyph) {
    SortGlyphSize = TSize{SortGlyphWidth, SortGlyphHeight};
    SortY = (H - SortGlyphHeight) / 2;
  }
  int32_t TW = 0, TH = 0, TS = 0;
  if (HasText) {
    FCaptionText = Text;
    TBriselTextLayoutOptions Options = TreeTextOptions(Alignment, FBiDiMode, FOptions.Contains(coWrapCaption));
    Options.Ellipsis = false;
    int32_t MaxTextWidth = std::max(1, W - 2 * FMargin - SortGlyphSize.cx);
    if (UseSortGlyph) MaxTextWidth -= FSpacing;
    if (UseHeaderGlyph && (FLayout == blGlyphLeft || FLayout == blGlyphRight)) MaxTextWidth -= FSpacing + GW;
    const bool Wrap = Options.WordWrap;
    const TBriselTextLayout L =
        Canvas.TextLayout(Text, Options, Wrap ? static_cast<float>(std::max(1, MaxTextWidth)) : 0.0f, 0);
    TW = static_cast<int32_t>(std::ceil(L.Width)) + 2;
    TH = static_cast<int32_t>(std::ceil(L.Height));
    if (Wrap) TW = std::max(1, MaxTextWidth);
    TS = FSpacing;
  }
  int32_t GlyphX = 0, GlyphY = 0, TextX = 0, TextY = 0;
  if (HasText || UseHeaderGlyph) {
    const bool Beside = FLayout == blGlyphLeft || FLayout == blGlyphRight || !UseHeaderGlyph;
    if (Beside) {
      GlyphY = (H - GH) / 2;
      TextY = std::max(-5, (H - TH) / 2);
    } else if (FLayout == blGlyphTop) {
      GlyphY = (H - GH - TH - TS) / 2;
      TextY = GlyphY + GH + TS;
    } else {
      TextY = (H - GH - TH - TS) / 2;
      GlyphY = TextY + TH + TS;
    }
    int32_t X;
    switch (Alignment) {
      case taLeftJustify:
        X = FMargin;
        if (UseSortGlyph && !LTR) X += FSpacing + SortGlyphWidth;
        if (!Beside) {
          TextX = X;
          if (UseHeaderGlyph) GlyphX = std::max((W - GW) / 2, X);
        } else {
          if (FLayout == blGlyphLeft && UseHeaderGlyph) {
            GlyphX = X;
            X += FSpacing + GW;
          }
          TextX = X;
          X += TW + TS;
          if (FLayout == blGlyphRight && UseHeaderGlyph) GlyphX = X;
        }
        break;
      case taCenter:
        if (!Beside) {
          GlyphX = (W - GW) / 2;
          TextX = (W - TW) / 2 - (UseSortGlyph ? SortGlyphWidth / 2 : 0);
        } else {
          X = (W - GW - TS - TW) / 2;
          if (FLayout == blGlyphLeft && UseHeaderGlyph) {
            GlyphX = X;
            X += GW + TS;
          }
          TextX = X;
          X += TW + TS;
          if (FLayout == blGlyphRight && UseHeaderGlyph) GlyphX = X;
        }
        break;
      case taRightJustify:
        X = W - FMargin;
        if (UseSortGlyph && LTR) X -= SortGlyphWidth + FSpacing;
        if (!Beside) {
          TextX = X - TW;
          if (UseHeaderGlyph) {
            GlyphX = (W - GW) / 2;
            if (GlyphX + GW + FSpacing > X) GlyphX = X - GW - FSpacing;
          }
        } else {
          if (FLayout == blGlyphRight && UseHeaderGlyph) {
            GlyphX = X - GW;
            X = GlyphX - FSpacing;
          }
          TextX = X - TW;
          X = TextX - TS;
          if (FLayout == blGlyphLeft && UseHeaderGlyph) GlyphX = X - GW;
        }
        break;
    }
  }
  int32_t MinLeft = FMargin, MaxRight = W - FMargin;
  if (UseSortGlyph) {
    int32_t SX;
    if (LTR) {
      SX = MaxRight - SortGlyphWidth;
      MaxRight = SX - FSpacing;
    } else {
      SX = FMargin;
    }
    SX = std::max(SX, MinLeft);
    if (!LTR) MinLeft = SX + SortGlyphWidth + FSpacing;
    SortGlyphPos = TPoint{Client.Left + SX, Client.Top + SortY};
  }
  if (UseHeaderGlyph) {
    if (GlyphX + GW > MaxRight) GlyphX = MaxRight - GW;
    if (FLayout == blGlyphRight) MaxRight = GlyphX - FSpacing;
    GlyphX = std::max(GlyphX, MinLeft);
    if (FLayout == blGlyphLeft) MinLeft = GlyphX + GW + FSpacing;
    // Check boxes sit two pixels further left; only an image in the main column stays put.
    GlyphX -= 2;
    HeaderGlyphPos = TPoint{Client.Left + GlyphX, Client.Top + GlyphY};
  }
  if (HasText) {
    TextX = std::max(TextX, MinLeft);
    TRect B{TextX, TextY, TextX + TW, TextY + TH};
    B.Right = std::min(B.Right, MaxRight);
    B = B.Offset(Client.Left, Client.Top);
    B.Top = std::max(B.Top, Client.Top);
    B.Bottom = std::min(B.Bottom, Client.Bottom);
    TextBounds = B;
  }
}
