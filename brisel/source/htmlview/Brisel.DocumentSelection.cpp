// Text selection of the document. The tree builder cuts text into one element per word and
// one per white-space run, so the selection is two end points, each a text element with a byte
// offset into its display text, plus the set of selectable text elements between them in
// registry (document) order. Painting asks which bytes of a text element are selected; the
// view copies the selection as plain text.
#include <algorithm>

#include "brisel/source/htmlview/Brisel.Container.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.RenderInline.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"
#include "brisel/source/htmlview/Brisel.ScrollView.h"

namespace {

// Keyword indexes of the computed values read here.
constexpr uint8_t UserSelectNone = 2;  // auto;text;none;all
constexpr uint8_t VisibilityVisible = 0;
constexpr uint8_t WsNormal = 0, WsPre = 2, WsPreLine = 3, WsPreWrap = 4;  // normal;nowrap;pre;pre-line;pre-wrap

int32_t DisplayLength(const TBriselElement* Element) {
  // GetDisplayText only reads; it is not declared const because element classes build it.
  return static_cast<int32_t>(const_cast<TBriselElement*>(Element)->GetDisplayText().size());
}

// The display text of a collapsing space is a single blank; whether it stood for a line feed
// shows in its source text only.
bool HasLineFeed(TBriselElement* Element) {
  std::string Source;
  Element->GetText(Source);
  return Source.find('\n') != std::string::npos;
}

}  // namespace

TBriselElement* TBriselDocument::TextAtPoint(float X, float Y) const {
  // A drag that leaves the text still selects up to the nearest text.
  TBriselElement* E = FRootRender->GetTextByPoint(X, Y);
  return E ? E : FRootRender->GetNearestTextByPoint(X, Y);
}

float TBriselDocument::RenderAbsoluteX(const TBriselRenderItem* Item) {
  float X = 0, Y = 0;
  if (Item) Item->DocumentOrigin(X, Y);
  return X;
}

int32_t TBriselDocument::ComputeTextOffset(TBriselElement* Element, float X, float Y) const {
  const TBriselRenderItem* Item = Element->GetRenderItem();
  if (!Item || !Element->Parent() || !FContainer) return 0;
  const uint64_t Font = Element->Parent()->Css().Font;
  if (Font == 0) return 0;
  const std::string Shown = Element->GetDisplayText();
  if (!Item->IsBrokenText()) return FContainer->TextOffsetAtX(Shown, Font, X - RenderAbsoluteX(Item));

  // The part nearest to the point, a line away counting far more than a column away, as the
  // nearest text is found.
  const TBriselRenderTextPart* Best = nullptr;
  float BestDistance = 0, BestX = 0;
  for (const auto& Child : Item->Children) {
    const auto* Part = static_cast<const TBriselRenderTextPart*>(Child.get());
    float PX = 0, PY = 0;
    Part->DocumentOrigin(PX, PY);
    const auto Outside = [](float P, float Low, float High) {
      return P < Low ? Low - P : (P > High ? P - High : 0.0f);
    };
    const float Distance = Outside(X, PX, PX + Part->Pos.Width) + 10000.0f * Outside(Y, PY, PY + Part->Pos.Height);
    if (!Best || Distance < BestDistance) {
      Best = Part;
      BestDistance = Distance;
      BestX = PX;
    }
  }
  const int32_t Length = static_cast<int32_t>(Shown.size());
  const int32_t Start = std::clamp(Best->Start, 0, Length);
  const int32_t End = std::clamp(Best->End, Start, Length);
  const std::string_view Slice = std::string_view(Shown).substr(static_cast<size_t>(Start),
                                                                static_cast<size_t>(End - Start));
  return Start + FContainer->TextOffsetAtX(Slice, Font, X - BestX);
}

bool TBriselDocument::IsSelectableText(const TBriselElement* Element) {
  const TBriselElement* Parent = Element->Parent();
  return Element->IsText() && Parent && Element->Css().UserSelect != UserSelectNone &&
         Parent->Css().Visibility == VisibilityVisible && !InUndisplayedSubtree(Parent);
}

void TBriselDocument::BuildSelectedElements() {
  FSelected.clear();
  if (!FSelStart || !FSelEnd) return;
  FSelStartIndex = IndexOfElement(FSelStart);
  FSelEndIndex = IndexOfElement(FSelEnd);
  if (FSelStartIndex < 0 || FSelEndIndex < 0) return;
  const int32_t Low = std::min(FSelStartIndex, FSelEndIndex);
  const int32_t High = std::max(FSelStartIndex, FSelEndIndex);
  for (int32_t I = Low; I <= High; ++I) {
    const TBriselElement* E = FElements[static_cast<size_t>(I)].get();
    if (IsSelectableText(E)) FSelected[E] = true;
  }
}

void TBriselDocument::SelectionStart(float X, float Y, float, float) {
  if (!FRoot || !FRootRender) return;
  TBriselElement* E = TextAtPoint(X, Y);
  FSelStart = E;
  FSelEnd = nullptr;
  FSelStartOffset = 0;
  FSelEndOffset = 0;
  FSelected.clear();
  FSelecting = true;
  // Until the first move there is no end point, so a plain click selects nothing.
  if (E) FSelStartOffset = ComputeTextOffset(E, X, Y);
}

bool TBriselDocument::SelectionMove(float X, float Y, float, float) {
  if (!FSelecting || !FSelStart || !FRoot || !FRootRender) return false;
  TBriselElement* E = TextAtPoint(X, Y);
  if (!E) return false;
  const int32_t Offset = ComputeTextOffset(E, X, Y);
  if (E == FSelEnd && Offset == FSelEndOffset) return false;
  FSelEnd = E;
  FSelEndOffset = Offset;
  BuildSelectedElements();
  return true;
}

bool TBriselDocument::SelectWord(float X, float Y) {
  if (!FRoot || !FRootRender) return false;
  TBriselElement* E = FRootRender->GetTextByPoint(X, Y);
  // A word that may not be selected is not selected by a double click either.
  if (!E || E->IsSpace() || !IsSelectableText(E)) return false;
  ClearSelection();
  FSelStart = FSelEnd = FWordAnchor = E;
  FSelStartOffset = 0;
  FSelEndOffset = DisplayLength(E);
  FSelecting = true;
  BuildSelectedElements();
  return true;
}

bool TBriselDocument::SelectionMoveWord(float X, float Y, float, float) {
  if (!FSelecting || !FWordAnchor || !FRoot || !FRootRender) return false;
  TBriselElement* E = TextAtPoint(X, Y);
  if (!E) return false;
  const int32_t Anchor = IndexOfElement(FWordAnchor);
  const int32_t At = IndexOfElement(E);
  if (Anchor < 0 || At < 0) return false;
  // Whole words: from the start of the first to the end of the last.
  FSelStart = At < Anchor ? E : FWordAnchor;
  FSelEnd = At > Anchor ? E : FWordAnchor;
  FSelStartOffset = 0;
  FSelEndOffset = DisplayLength(FSelEnd);
  BuildSelectedElements();
  return true;
}

void TBriselDocument::SelectionEnd() { FSelecting = false; }

void TBriselDocument::SelectAll() {
  TBriselElement* First = nullptr;
  TBriselElement* Last = nullptr;
  for (const auto& E : FElements)
    if (E->IsText()) {
      if (!First) First = E.get();
      Last = E.get();
    }
  if (!First) return;
  FSelStart = First;
  FSelEnd = Last;
  FSelStartOffset = 0;
  FSelEndOffset = DisplayLength(Last);
  BuildSelectedElements();
}

void TBriselDocument::ClearSelection() {
  FSelected.clear();
  FSelStart = FSelEnd = nullptr;
  FSelStartOffset = FSelEndOffset = 0;
  FSelStartIndex = FSelEndIndex = -1;
  FSelecting = false;
  FWordAnchor = nullptr;
}

bool TBriselDocument::HasSelection() const {
  return !FSelected.empty() && (FSelStart != FSelEnd || FSelStartOffset != FSelEndOffset);
}

bool TBriselDocument::IsSelectedPartial(const TBriselElement* Element, int32_t& Start, int32_t& End) const {
  Start = 0;
  End = 0;
  if (!Element || !FSelStart || !FSelEnd || !FSelected.contains(Element)) return false;
  const int32_t Length = DisplayLength(Element);
  // A restyle may have shortened the display text since the offsets were measured.
  const auto Clamp = [Length](int32_t Offset) { return std::clamp(Offset, 0, Length); };
  if (FSelStart == FSelEnd) {
    Start = Clamp(std::min(FSelStartOffset, FSelEndOffset));
    End = Clamp(std::max(FSelStartOffset, FSelEndOffset));
    return Start != End;
  }
  const bool Backward = FSelEndIndex < FSelStartIndex;
  const TBriselElement* First = Backward ? FSelEnd : FSelStart;
  const TBriselElement* Last = Backward ? FSelStart : FSelEnd;
  const int32_t FirstOffset = Backward ? FSelEndOffset : FSelStartOffset;
  const int32_t LastOffset = Backward ? FSelStartOffset : FSelEndOffset;
  End = Length;
  if (Element == First)
    Start = Clamp(FirstOffset);
  else if (Element == Last)
    End = Clamp(LastOffset);
  return Start < End;
}

std::string TBriselDocument::GetSelectedText() {
  const auto FindBlockAncestor = [](const TBriselElement* E) -> const TBriselElement* {
    for (const TBriselElement* A = E->Parent(); A; A = A->Parent())
      if (A->IsBlockBox()) return A;
    return nullptr;
  };
  std::string Result;
  int32_t PendingBreaks = 0;
  const TBriselElement* LastBlock = nullptr;
  for (const auto& Owned : FElements) {
    TBriselElement* E = Owned.get();
    // Breaks before the first selected text never count; those after the last are dropped.
    if (E->IsBreak() && !Result.empty()) {
      ++PendingBreaks;
      continue;
    }
    int32_t Start, End;
    if (!E->IsText() || !IsSelectedPartial(E, Start, End)) continue;
    Result.append(static_cast<size_t>(PendingBreaks), '\n');
    PendingBreaks = 0;
    const TBriselElement* Block = FindBlockAncestor(E);
    if (LastBlock && Block != LastBlock && !Result.empty() && Result.back() != '\n') Result += '\n';
    LastBlock = Block;
    const std::string Shown = E->GetDisplayText();
    const uint8_t Ws = E->Parent() ? E->Parent()->Css().WhiteSpace : WsNormal;
    if (E->IsWhiteSpace()) {
      if (Ws == WsPre || Ws == WsPreWrap) {
        Result += Shown;
      } else if (Ws == WsPreLine && HasLineFeed(E)) {
        if (!Result.empty() && Result.back() == ' ') Result.pop_back();
        Result += '\n';
      } else if (!Result.empty() && Result.back() != ' ' && Result.back() != '\n') {
        Result += ' ';
      }
    } else if (Start == 0 && End >= static_cast<int32_t>(Shown.size())) {
      // A whole word is copied as written, before any text transform.
      E->GetText(Result);
    } else {
      Result.append(Shown, static_cast<size_t>(Start), static_cast<size_t>(End - Start));
    }
  }
  return Result;
}
