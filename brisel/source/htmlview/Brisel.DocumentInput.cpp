// Pointer, key and focus dispatch of the document. The pointer is hit-tested afresh on every
// move, press and release (there is no pointer capture); hover, press and focus switch the
// elements' pseudo-classes, and whatever a switch affects is restyled before the call returns.
// Drags inside form controls reach them only as the focused element.
#include <utility>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.Container.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.ElTextInput.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"
#include "brisel/source/htmlview/Brisel.ScrollView.h"

namespace {

constexpr float WheelNotch = 120;      // the wheel delta of one notch
constexpr float WheelNotchPixels = 40;  // the distance one notch scrolls

// A equals B or is one of B's ancestors.
bool IsSelfOrAncestor(const TBriselElement* A, const TBriselElement* B) {
  return B && (A == B || B->IsAncestor(A));
}

}  // namespace

bool TBriselDocument::InUndisplayedSubtree(const TBriselElement* Element) {
  for (const TBriselElement* E = Element; E; E = E->Parent())
    if (E->Css().Display == cdNone) return true;
  return false;
}

bool TBriselDocument::CanTakeFocus(const TBriselElement* Element) {
  return Element->IsFocusable() && !InUndisplayedSubtree(Element);
}

int32_t TBriselDocument::IndexOfElement(const TBriselElement* Element) const {
  if (!Element) return -1;
  for (size_t I = 0; I < FElements.size(); ++I)
    if (FElements[I].get() == Element) return static_cast<int32_t>(I);
  return -1;
}

void TBriselDocument::RestyleChanged(std::vector<TBriselPosition>& Redraw) {
  if (FRoot) FRoot->FindStylesChanges(Redraw);
}

bool TBriselDocument::OnMouseOver(std::vector<TBriselPosition>& Redraw, float X, float Y, float ClientX,
                                  float ClientY) {
  if (!FRoot || !FRootRender) return false;
  bool Changed = false;
  TBriselElement* E = FRootRender->GetElementByPoint(nullptr, X, Y, ClientX, ClientY);
  if (E != FOverElement) {
    TBriselElement* Old = FOverElement;
    if (Old) {
      // Only the part of the old chain that the new one does not share loses its state.
      for (TBriselElement* A = Old; A; A = A->Parent()) {
        if (IsSelfOrAncestor(A, E)) continue;
        if (A->SetPseudoClass(bsid_hover, false)) Changed = true;
        if (A->SetPseudoClass(bsid_active, false)) Changed = true;
      }
      if (FContainer) FContainer->OnMouseEvent(Old, TBriselMouseEvent::bmeLeave);
    }
    if (E) {
      for (TBriselElement* A = E; A; A = A->Parent()) {
        if (IsSelfOrAncestor(A, Old)) continue;
        if (A->SetPseudoClass(bsid_hover, true)) Changed = true;
      }
      if (FContainer) FContainer->OnMouseEvent(E, TBriselMouseEvent::bmeEnter);
    }
    FOverElement = E;
  }
  if (FContainer) FContainer->SetCursor(E ? E->CursorForPoint(X, Y) : "auto");
  if (Changed) RestyleChanged(Redraw);
  return Changed;
}

bool TBriselDocument::OnMouseLeave(std::vector<TBriselPosition>& Redraw) {
  bool Changed = false;
  if (TBriselElement* Over = FOverElement) {
    Changed = Over->OnMouseLeave();
    // The handler may have dropped the element from the document; it is not asked again.
    if (FContainer) FContainer->OnMouseEvent(Over, TBriselMouseEvent::bmeLeave);
    FOverElement = nullptr;
  }
  if (TBriselElement* Down = FDownElement) {
    FDownElement = nullptr;
    if (Down->OnLButtonUp(false)) Changed = true;
  }
  if (FContainer) FContainer->SetCursor("auto");
  if (Changed) RestyleChanged(Redraw);
  return Changed;
}

bool TBriselDocument::OnLButtonDown(std::vector<TBriselPosition>& Redraw, bool IsDouble, float X, float Y,
                                    float ClientX, float ClientY) {
  if (!FRoot || !FRootRender) return false;
  TBriselElement* E = FRootRender->GetElementByPoint(nullptr, X, Y, ClientX, ClientY);
  FMouseDownX = X;
  FMouseDownY = Y;
  // A focusable element takes the focus in its own OnLButtonDown; a press anywhere else drops it.
  if (!E || !E->IsFocusable()) SetFocus(nullptr);
  bool Changed = false;
  if (E) Changed = E->OnLButtonDown();
  FDownElement = E;
  if (FContainer && FContainer->ClickTrigger == TBriselClickTrigger::bctMouseDown && !IsDouble && E) E->OnClick();
  if (Changed) RestyleChanged(Redraw);
  return Changed;
}

bool TBriselDocument::OnLButtonUp(std::vector<TBriselPosition>& Redraw, float X, float Y, float ClientX,
                                  float ClientY) {
  if (!FRoot || !FRootRender) return false;
  TBriselElement* E = FRootRender->GetElementByPoint(nullptr, X, Y, ClientX, ClientY);
  // Pressing on a link's text and releasing on the link (or the other way round) is a click;
  // pressing in one paragraph and releasing in another is not.
  const bool IsClick = E && FDownElement && (IsSelfOrAncestor(E, FDownElement) || IsSelfOrAncestor(FDownElement, E));
  const bool ClickOnRelease = !FContainer || FContainer->ClickTrigger != TBriselClickTrigger::bctMouseDown;
  bool Changed = false;
  if (E) Changed = E->OnLButtonUp(IsClick && ClickOnRelease);
  // The pressed element loses its active state even when the release lands elsewhere. Read
  // FDownElement again: a click handler may have dropped the element, and forgetting it
  // cleared the field.
  if (FDownElement && FDownElement != E && FDownElement->OnLButtonUp(false)) Changed = true;
  FDownElement = nullptr;
  if (Changed) RestyleChanged(Redraw);
  return Changed;
}

bool TBriselDocument::CancelPress(std::vector<TBriselPosition>& Redraw) {
  TBriselElement* Down = std::exchange(FDownElement, nullptr);
  if (!Down || !Down->OnLButtonUp(false)) return false;
  RestyleChanged(Redraw);
  return true;
}

bool TBriselDocument::DispatchDblClick() { return FFocusedElement && FFocusedElement->OnLButtonDblClick(); }

bool TBriselDocument::DispatchMouseDrag(float X, float Y) {
  return FFocusedElement && FFocusedElement->OnMouseDrag(X, Y);
}

bool TBriselDocument::DispatchMouseWheel(float X, float Y, int32_t Delta) {
  if (!FRoot || !FRootRender) return false;
  TBriselElement* E = FRootRender->GetElementByPoint(nullptr, X, Y, X, Y);
  if (!E) return false;
  if (E->OnMouseWheel(Delta)) return true;
  // A positive delta scrolls up.
  const float D = -(static_cast<float>(Delta) / WheelNotch) * WheelNotchPixels;
  for (TBriselRenderItem* Box = E->GetRenderItem(); Box; Box = Box->Parent) {
    TBriselScrollView* View = Box->ScrollView.get();
    if (!View) continue;
    if (View->IsVScrollable(D)) {
      View->VScroll(D);
      return true;
    }
    // Vertically scrollable but already at its end this way: the ancestor scrolls instead.
    if (View->IsVScrollable(-D)) continue;
    if (View->IsHScrollable(D)) {
      View->HScroll(D);
      return true;
    }
  }
  return false;
}

bool TBriselDocument::DispatchKeyDown(uint16_t Key, TShiftState Shift) {
  return FFocusedElement && FFocusedElement->OnKeyDown(Key, Shift);
}

bool TBriselDocument::DispatchUtf8KeyPress(std::string_view Text) {
  return FFocusedElement && FFocusedElement->OnUtf8KeyPress(Text);
}

void TBriselDocument::SetFocus(TBriselElement* Element) {
  if (Element == FFocusedElement) return;
  if (TBriselElement* Old = FFocusedElement) {
    Old->SetPseudoClass(bsid_focus, false);
    Old->OnBlur();
  }
  FFocusedElement = Element;
  if (Element) {
    Element->SetPseudoClass(bsid_focus, true);
    Element->OnFocus();
  }
  std::vector<TBriselPosition> Unused;
  RestyleChanged(Unused);
}

bool TBriselDocument::FocusNext(bool Wrap) {
  const int32_t Count = static_cast<int32_t>(FElements.size());
  if (Count == 0) return false;
  const int32_t Start = FFocusedElement ? IndexOfElement(FFocusedElement) + 1 : 0;
  const auto Search = [&](int32_t From, int32_t To) {
    for (int32_t I = From; I <= To; ++I)
      if (TBriselElement* E = FElements[static_cast<size_t>(I)].get(); CanTakeFocus(E)) {
        SetFocus(E);
        return true;
      }
    return false;
  };
  if (Search(Start, Count - 1)) return true;
  return Wrap && Search(0, Start - 1);
}

bool TBriselDocument::FocusPrev(bool Wrap) {
  const int32_t Count = static_cast<int32_t>(FElements.size());
  if (Count == 0) return false;
  // A focused element that is not registered counts as none.
  const int32_t Focused = IndexOfElement(FFocusedElement);
  const int32_t Start = Focused >= 0 ? Focused - 1 : Count - 1;
  const auto Search = [&](int32_t From, int32_t To) {
    for (int32_t I = From; I >= To; --I)
      if (TBriselElement* E = FElements[static_cast<size_t>(I)].get(); CanTakeFocus(E)) {
        SetFocus(E);
        return true;
      }
    return false;
  };
  if (Search(Start, 0)) return true;
  return Wrap && Search(Count - 1, Start + 1);
}

bool TBriselDocument::GetFocusedCaretPos(float& X, float& Y, float& Height) {
  X = Y = Height = 0;
  const auto* Field = dynamic_cast<const TBriselElTextBase*>(FFocusedElement);
  return Field && Field->GetCaretDocPos(X, Y, Height);
}
