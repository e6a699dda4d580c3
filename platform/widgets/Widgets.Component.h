// TComponent: the owner tree of the widget layer. An owner frees what it owns, in reverse order
// of ownership; a component without an owner belongs to whoever holds it (a unique_ptr).
// Components have a Name and a Tag, hear through Notification when a component they asked
// about (FreeNotification) or own is going away, and get Loaded after their properties were set
// by a layout. Calls queued for a component (Application.QueueAsyncCall with it as the owner)
// are dropped when it is destroyed. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Base.Exception.h"
#include "base/Base.Set.h"

class EComponentError : public Exception {
 public:
  using Exception::Exception;
};

enum class TOperation : uint8_t { opInsert, opRemove };
enum class TComponentStateEnum : uint8_t { csLoading, csReading, csWriting, csDestroying, csDesigning };
using TComponentState = TSet<TComponentStateEnum>;

class TComponent {
 public:
  // Inserts itself into AOwner's list when AOwner is given.
  explicit TComponent(TComponent* AOwner);
  // Tells every component that asked (FreeNotification) and the owner, frees the components it
  // owns (last first) and leaves its owner's list. Calls queued with it as owner are dropped.
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  // Names are unique among one owner's components (empty names excepted); a clash raises.
  void SetName(const std::string& Value);
  intptr_t Tag = 0;

  // Owned components in the order they were inserted.
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int Index) const { return FComponents.at(static_cast<size_t>(Index)); }
  TComponent* FindComponent(const std::string& AName) const;
  // Moves AComponent (owned elsewhere or by no one) into this owner.
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  // Frees every owned component now (the last inserted first).
  void DestroyComponents();

  TComponentState ComponentState() const { return FState; }
  bool Destroying() const { return FState.Contains(TComponentStateEnum::csDestroying); }

  // AComponent's Notification(this, opRemove) runs when this component is destroyed, and the
  // reverse; the link is mutual and dropped by RemoveFreeNotification or by either's end.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // A layout sets csLoading, assigns the properties, then calls Loaded on every component.
  void BeginLoading() { FState.Include(TComponentStateEnum::csLoading); }
  virtual void Loaded();

 protected:
  // AComponent was inserted into (or is being removed from) this owner, or a component this
  // one asked about is going away.
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  // Marks csDestroying; derived destructors call it first so that handlers see the state.
  void MarkDestroying() { FState.Include(TComponentStateEnum::csDestroying); }

 private:
  TComponent* FOwner = nullptr;
  std::string FName;
  std::vector<TComponent*> FComponents;     // owned, in insertion order
  std::vector<TComponent*> FFreeNotifies;   // mutual free-notification links
  TComponentState FState;
};
