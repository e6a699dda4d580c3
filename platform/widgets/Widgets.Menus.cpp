#include "platform/widgets/Widgets.Menus.h"

#include <algorithm>
#include <cassert>

#include "platform/widgets/Widgets.Forms.h"

namespace {

TWidgetBackend* BackendIfAny() {
  return Application != nullptr && Application->Initialized() ? &Application->Backend() : nullptr;
}

}  // namespace

// ---- TMenuItem ----

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

TMenuItem::~TMenuItem() {
  MarkDestroying();
  FLink.SetAction(nullptr);
  if (TWidgetBackend* B = BackendIfAny(); B != nullptr) B->MenuItemDestroyed(*this);
  Clear();
  if (FParent != nullptr) FParent->Remove(this);
}

void TMenuItem::SetCaption(const std::string& Value) {
  if (Value == FCaption) return;
  const bool WasLine = IsLine();
  FCaption = Value;
  // A separator and an item are different native widgets.
  if (WasLine != IsLine())
    StructureChanged();
  else
    Changed();
}

void TMenuItem::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  Changed();
}

void TMenuItem::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  Changed();
}

void TMenuItem::SetChecked(bool Value) {
  if (Value == FChecked) return;
  FChecked = Value;
  if (Value && FRadioItem && FParent != nullptr) {
    for (TMenuItem* Sibling : FParent->FItems)
      if (Sibling != this && Sibling->FRadioItem && Sibling->GroupIndex == GroupIndex) Sibling->SetChecked(false);
  }
  Changed();
}

void TMenuItem::SetRadioItem(bool Value) {
  if (Value == FRadioItem) return;
  FRadioItem = Value;
  StructureChanged();
}

void TMenuItem::SetShortCut(TShortCut Value) {
  if (Value == FShortCut) return;
  FShortCut = Value;
  Changed();
}

int32_t TMenuItem::MenuIndex() const { return FParent != nullptr ? FParent->IndexOf(this) : -1; }

int32_t TMenuItem::IndexOf(const TMenuItem* Item) const {
  const auto It = std::find(FItems.begin(), FItems.end(), Item);
  return It == FItems.end() ? -1 : static_cast<int32_t>(It - FItems.begin());
}

void TMenuItem::Add(TMenuItem* Item) { Insert(Count(), Item); }

void TMenuItem::Insert(int32_t Index, TMenuItem* Item) {
  assert(Item != nullptr && Item != this && "a menu item cannot hold itself");
  if (Item->FParent != nullptr) Item->FParent->Remove(Item);
  Index = std::clamp(Index, 0, Count());
  FItems.insert(FItems.begin() + Index, Item);
  Item->FParent = this;
  StructureChanged();
}

void TMenuItem::Remove(TMenuItem* Item) {
  const int32_t I = IndexOf(Item);
  if (I < 0) return;
  FItems.erase(FItems.begin() + I);
  Item->FParent = nullptr;
  StructureChanged();
}

void TMenuItem::Delete(int32_t Index) { delete FItems.at(static_cast<size_t>(Index)); }

void TMenuItem::Clear() {
  while (!FItems.empty()) delete FItems.back();
}

TMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* Root = this;
  while (Root->FParent != nullptr) Root = Root->FParent;
  return Root->FMenu;
}

void TMenuItem::Changed() {
  if (TWidgetBackend* B = BackendIfAny(); B != nullptr) B->MenuItemChanged(*this);
}

void TMenuItem::StructureChanged() {
  if (TMenu* M = GetParentMenu(); M != nullptr && !M->Destroying()) M->StructureChanged();
}

void TMenuItem::Click() {
  if (!FEnabled) return;
  const auto* A = dynamic_cast<const TCustomAction*>(Action());
  // An auto-check action checks its items itself.
  if (AutoCheck && (A == nullptr || !A->AutoCheck)) SetChecked(FRadioItem ? true : !FChecked);
  if (OnClick)
    OnClick(this);
  else
    FLink.Execute();
}

bool TMenuItem::IsShortCut(uint16_t Key, TShiftState Shift) {
  if (!FEnabled || !FVisible) return false;
  if (FItems.empty()) {
    if (!ShortCutMatches(FShortCut, Key, Shift)) return false;
    // The state may depend on the selection: bring the action up to date before deciding.
    if (Action() != nullptr) Action()->Update();
    if (!FEnabled) return false;
    Click();
    return true;
  }
  const std::vector<TMenuItem*> Copy = FItems;
  for (TMenuItem* I : Copy)
    if (I->IsShortCut(Key, Shift)) return true;
  return false;
}

// ---- TMenu ----

TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), FItems(std::make_unique<TMenuItem>(nullptr)) {
  FItems->FMenu = this;
}

TMenu::~TMenu() {
  MarkDestroying();
  FItems->FMenu = nullptr;
  FItems.reset();
}

TMainMenu::~TMainMenu() { MarkDestroying(); }

void TMainMenu::StructureChanged() {
  if (FForm == nullptr || FRebuildQueued || Application == nullptr) return;
  FRebuildQueued = true;
  Application->QueueAsyncCall(this, [this] {
    FRebuildQueued = false;
    if (FForm != nullptr) FForm->MenuChanged();
  });
}

// ---- TPopupMenu ----

void TPopupMenu::Popup(int32_t X, int32_t Y) {
  if (OnPopup) OnPopup(this);
  if (TWidgetBackend* B = BackendIfAny(); B != nullptr) B->PopupMenu(Items(), TPoint{X, Y});
}
