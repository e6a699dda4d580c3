/*
 * Maintains two kinds of link between components: ownership, where the owner's list and the
 * component's FOwner change together, and free-notification links, which sit in the lists of both
 * ends. Inserting, removing and destroying report through the virtual Notification. Destruction
 * first cuts the notification links, then frees the owned components, and leaves the owner last,
 * so an owner's Notification can still run for a component that has nothing left below it.
 */
#include "platform/widgets/Widgets.Component.h"

#include <algorithm>
#include <cassert>

#include "platform/system/System.Dispatcher.h"

namespace {

void EraseOne(std::vector<TComponent*>& List, TComponent* C) {
  const auto It = std::find(List.begin(), List.end(), C);
  if (It != List.end()) List.erase(It);
}

}  // namespace

TComponent::TComponent(TComponent* AOwner) {
  // AOwner's Notification runs from here while the derived parts of this object are not yet
  // constructed, so it may keep the pointer but not use it as a derived class.
  if (AOwner != nullptr) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  MarkDestroying();
  MainDispatcher().RemoveQueued(this);
  // Each side drops the link before calling, so a Notification that removes links itself
  // cannot disturb this walk.
  while (!FFreeNotifies.empty()) {
    TComponent* Other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    EraseOne(Other->FFreeNotifies, this);
    Other->Notification(this, TOperation::opRemove);
  }
  DestroyComponents();
  if (FOwner != nullptr) FOwner->RemoveComponent(this);
}

void TComponent::SetName(const std::string& Value) {
  if (Value == FName) return;
  if (!Value.empty() && FOwner != nullptr) {
    const TComponent* Same = FOwner->FindComponent(Value);
    if (Same != nullptr && Same != this)
      throw EComponentError("a component named '" + Value + "' already exists");
  }
  FName = Value;
}

TComponent* TComponent::FindComponent(const std::string& AName) const {
  // Several components may have no name, so an empty name matches none of them.
  if (AName.empty()) return nullptr;
  for (TComponent* C : FComponents)
    if (C->FName == AName) return C;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  assert(AComponent != nullptr && AComponent != this && "a component cannot own itself");
  if (AComponent->FOwner == this) return;
  // The clash is checked before the old owner lets go, so a throw leaves the ownership as it was.
  if (!AComponent->FName.empty() && FindComponent(AComponent->FName) != nullptr)
    throw EComponentError("a component named '" + AComponent->FName + "' already exists");
  if (AComponent->FOwner != nullptr) AComponent->FOwner->RemoveComponent(AComponent);
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  Notification(AComponent, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (AComponent == nullptr || AComponent->FOwner != this) return;
  Notification(AComponent, TOperation::opRemove);
  EraseOne(FComponents, AComponent);
  AComponent->FOwner = nullptr;
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    // The end of the list is read anew each time, since a destructor may remove or free siblings.
    // Removing before the delete leaves FOwner null, so the destructor does not call back into
    // this list.
    TComponent* C = FComponents.back();
    RemoveComponent(C);
    delete C;
  }
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr || AComponent == this) return;
  // Links are mutual, so looking in one of the two lists is enough to keep them free of
  // duplicates.
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) != FFreeNotifies.end()) return;
  FFreeNotifies.push_back(AComponent);
  AComponent->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr) return;
  EraseOne(FFreeNotifies, AComponent);
  EraseOne(AComponent->FFreeNotifies, this);
}

void TComponent::Loaded() { FState.Exclude(TComponentStateEnum::csLoading); }

void TComponent::Notification(TComponent*, TOperation) {}
