/*
 * Keeps commands and whatever displays them in step. An action holds the state; its setters ignore
 * an unchanged value and push a new one through the registered links, while a newly attached link
 * pulls the whole state once through Refresh. Actions point at links, and lists at actions,
 * without owning them, so destructors detach both sides. A list also ties its actions to the modal
 * form stack, updates them on idle and matches key presses against their shortcuts.
 */
#include "platform/widgets/Widgets.ActnList.h"

#include <algorithm>

#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.ImgList.h"

using enum TShiftStateEnum;

// Only the low 12 bits of the key survive, so 0x1041 becomes 0x041. Meta is folded into scCtrl.
TShortCut ShortCut(uint16_t Key, TShiftState Shift) {
  TShortCut S = static_cast<TShortCut>(Key & 0x0FFF);
  if (Shift.Contains(ssShift)) S |= scShift;
  if (Shift.Contains(ssCtrl) || Shift.Contains(ssMeta)) S |= scCtrl;
  if (Shift.Contains(ssAlt)) S |= scAlt;
  return S;
}

// Not an exact inverse of ShortCut: either command flag yields both ssCtrl and ssMeta, so a value
// with scMeta comes back from ShortCut with scCtrl.
void ShortCutToKey(TShortCut Value, uint16_t& Key, TShiftState& Shift) {
  Key = static_cast<uint16_t>(Value & 0x0FFF);
  Shift = {};
  if (Value & scShift) Shift.Include(ssShift);
  if (Value & (scCtrl | scMeta)) Shift += TShiftState{ssCtrl, ssMeta};
  if (Value & scAlt) Shift.Include(ssAlt);
}

bool ShortCutMatches(TShortCut Value, uint16_t Key, TShiftState Shift) {
  // Super is not the Command key: it takes part in no shortcut.
  if (Value == scNone || Key == 0 || Shift.Contains(ssSuper)) return false;
  // Command and Control are one key here.
  const auto Normal = [](TShortCut S) {
    return static_cast<TShortCut>((S & scMeta) ? ((S & ~scMeta) | scCtrl) : S);
  };
  // Equality is exact, so an extra Shift or Alt prevents a match.
  return Normal(Value) == ShortCut(Key, Shift);
}

// ---- TActionLink ----

TActionLink::~TActionLink() { SetAction(nullptr); }

void TActionLink::SetAction(TBasicAction* AAction) {
  if (AAction == FAction) return;
  if (FAction != nullptr) std::erase(FAction->FLinks, this);
  FAction = AAction;
  // Detaching pushes nothing: the link's target keeps the state it last received.
  if (FAction == nullptr) return;
  FAction->FLinks.push_back(this);
  Refresh();
}

void TActionLink::Refresh() {
  // Only a TCustomAction has state to copy; a link to any other action still executes it.
  auto* A = dynamic_cast<TCustomAction*>(FAction);
  if (A == nullptr) return;
  SetCaption(A->Caption());
  SetHint(A->Hint());
  SetEnabled(A->Enabled());
  SetChecked(A->Checked());
  SetVisible(A->Visible());
  SetImageIndex(A->ImageIndex());
  SetShortCut(A->ShortCut());
}

bool TActionLink::Execute() { return FAction != nullptr && FAction->Execute(); }

// ---- TBasicAction ----

TBasicAction::~TBasicAction() {
  // Each SetAction(nullptr) erases its link from FLinks, which is what ends the loop.
  MarkDestroying();
  while (!FLinks.empty()) FLinks.back()->SetAction(nullptr);
}

bool TBasicAction::Update() {
  if (!OnUpdate) return false;
  OnUpdate(this);
  return true;
}

bool TBasicAction::Execute() {
  Update();
  if (!OnExecute) return false;
  OnExecute(this);
  return true;
}

// ---- TCustomAction ----

TCustomAction::~TCustomAction() {
  MarkDestroying();
  SetActionList(nullptr);
}

void TCustomAction::SetActionList(TCustomActionList* AList) {
  if (AList == FActionList) return;
  if (FActionList != nullptr) std::erase(FActionList->FActions, this);
  FActionList = AList;
  if (FActionList != nullptr) FActionList->FActions.push_back(this);
  // The list takes part in Enabled(), so leaving a blocked list can enable the links again.
  PushEnabled();
}

int32_t TCustomAction::Index() const {
  if (FActionList == nullptr) return -1;
  const auto& L = FActionList->FActions;
  const auto It = std::find(L.begin(), L.end(), this);
  return It == L.end() ? -1 : static_cast<int32_t>(It - L.begin());
}

void TCustomAction::SetCaption(const std::string& Value) {
  if (Value == FCaption) return;
  FCaption = Value;
  ForEachLink([&](TActionLink& L) { L.SetCaption(Value); });
}

void TCustomAction::SetHint(const std::string& Value) {
  if (Value == FHint) return;
  FHint = Value;
  ForEachLink([&](TActionLink& L) { L.SetHint(Value); });
}

bool TCustomAction::Enabled() const { return FEnabled && (FActionList == nullptr || !FActionList->Blocked()); }

void TCustomAction::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  PushEnabled();
}

void TCustomAction::PushEnabled() {
  // Sends the effective state, not FEnabled: SetEnabled(true) in a blocked list still pushes
  // false.
  const bool Shown = Enabled();
  ForEachLink([&](TActionLink& L) { L.SetEnabled(Shown); });
}

void TCustomAction::SetChecked(bool Value) {
  if (Value == FChecked) return;
  FChecked = Value;
  if (Value && GroupIndex > 0 && FActionList != nullptr) {
    // The copy keeps the iteration valid if a link's reaction alters the list. Checking B while A
    // of the same group is checked calls A->SetChecked(false), which skips this branch, so the
    // recursion stops there.
    const std::vector<TCustomAction*> Others = FActionList->FActions;
    for (TCustomAction* A : Others)
      if (A != this && A->GroupIndex == GroupIndex) A->SetChecked(false);
  }
  ForEachLink([&](TActionLink& L) { L.SetChecked(Value); });
}

void TCustomAction::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  ForEachLink([&](TActionLink& L) { L.SetVisible(Value); });
}

void TCustomAction::SetImageIndex(int32_t Value) {
  if (Value == FImageIndex) return;
  FImageIndex = Value;
  ForEachLink([&](TActionLink& L) { L.SetImageIndex(Value); });
}

void TCustomAction::SetShortCut(TShortCut Value) {
  if (Value == FShortCut) return;
  FShortCut = Value;
  ForEachLink([&](TActionLink& L) { L.SetShortCut(Value); });
}

bool TCustomAction::Execute() {
  Update();
  if (!Enabled()) return false;
  // A grouped action stays checked when executed again; an ungrouped one toggles. OnExecute
  // already sees the new state.
  if (AutoCheck) SetChecked(GroupIndex > 0 ? true : !FChecked);
  if (OnExecute) OnExecute(this);
  return true;
}

// ---- TCustomActionList ----

TCustomActionList::TCustomActionList(TComponent* AOwner) : TComponent(AOwner) {
  if (Application == nullptr) return;
  Application->AddIdleHandler(this, [this] { UpdateActions(); });
  Application->AddModalHandler(this, [this] { ModalChanged(); });
  // A list created while a modal form is running must start out blocked.
  ModalChanged();
}

TCustomActionList::~TCustomActionList() {
  // The handlers capture this, so they have to go before the list does.
  MarkDestroying();
  if (Application != nullptr) {
    Application->RemoveIdleHandlers(this);
    Application->RemoveModalHandlers(this);
  }
  while (!FActions.empty()) FActions.back()->SetActionList(nullptr);
}

void TCustomActionList::SetImages(TCustomImageList* Value) {
  if (Value == FImages) return;
  if (FImages != nullptr) RemoveFreeNotification(FImages);
  FImages = Value;
  if (FImages != nullptr) FreeNotification(FImages);
}

void TCustomActionList::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == FImages) FImages = nullptr;
}

void TCustomActionList::ModalChanged() {
  // Only the innermost modal form takes commands; with none running, every form does.
  const TComponent* Form = Owner();
  while (Form != nullptr && dynamic_cast<const TCustomForm*>(Form) == nullptr) Form = Form->Owner();
  const auto& Modal = Application->ModalForms();
  // With modal forms B then C open, only lists owned under C stay unblocked. A list without an
  // owning form has a null Form and is blocked by any modal form.
  const bool Blocked = !Modal.empty() && Modal.back() != Form;
  if (Blocked == FBlocked) return;
  FBlocked = Blocked;
  for (TCustomAction* A : FActions) A->PushEnabled();
}

void TCustomActionList::UpdateActions() {
  // OnUpdate handlers may add or remove actions, hence the copy.
  const std::vector<TCustomAction*> Copy = FActions;
  for (TCustomAction* A : Copy) A->Update();
}

bool TCustomActionList::IsShortCut(uint16_t Key, TShiftState Shift) {
  for (TCustomAction* A : FActions) {
    if (!ShortCutMatches(A->ShortCut(), Key, Shift)) continue;
    // The state may depend on the selection: bring it up to date before deciding.
    A->Update();
    // The first match decides: if it is disabled or hidden, later actions with the same shortcut
    // are not tried.
    if (!A->Enabled() || !A->Visible()) return false;
    return A->Execute();
  }
  return false;
}
