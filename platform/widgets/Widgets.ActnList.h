// Actions: one command with its caption, hint, shortcut, image, enabled and checked state,
// reached from menu items, tool buttons and buttons that link to it. A change of the action
// reaches every linked client at once through its TActionLink; the clients' clicks run the
// action. TActionList holds actions, runs every action's OnUpdate whenever the application's
// loop idles, and finds the action of a shortcut for its form. Main thread only.
//
// Shortcuts are key codes with modifier bits. The Command key of the design is the Control
// key here: scMeta and scCtrl name the same chord, and a pressed Control key reports both
// ssCtrl and ssMeta, so a shortcut matches whichever of the two it was written with.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/widgets/Widgets.Controls.h"

using TShortCut = uint16_t;
inline constexpr TShortCut scNone = 0, scMeta = 0x1000, scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000;

// Key and modifiers as one shortcut (ssCtrl or ssMeta give scCtrl; mouse and lock states are
// ignored).
TShortCut ShortCut(uint16_t Key, TShiftState Shift);
// Splits a shortcut into its key and shift state (scMeta becomes ssCtrl and ssMeta).
void ShortCutToKey(TShortCut Value, uint16_t& Key, TShiftState& Shift);
// Whether a pressed key with its shift state is the shortcut.
bool ShortCutMatches(TShortCut Value, uint16_t Key, TShiftState Shift);

class TBasicAction;
class TCustomActionList;

// The link between one client (menu item, tool button, control) and its action. A client
// derives its own link to follow the action's properties; the base follows nothing.
class TActionLink {
 public:
  explicit TActionLink(TComponent* AClient) : FClient(AClient) {}
  virtual ~TActionLink();
  TActionLink(const TActionLink&) = delete;
  TActionLink& operator=(const TActionLink&) = delete;

  TComponent* Client() const { return FClient; }
  TBasicAction* Action() const { return FAction; }
  // Links to AAction (or unlinks with null) and copies every property of the action to the
  // client.
  void SetAction(TBasicAction* AAction);
  // Runs the action for the client; false when there is none or it is disabled.
  bool Execute();

  virtual void SetCaption(const std::string&) {}
  virtual void SetHint(const std::string&) {}
  virtual void SetEnabled(bool) {}
  virtual void SetChecked(bool) {}
  virtual void SetVisible(bool) {}
  virtual void SetImageIndex(int32_t) {}
  virtual void SetShortCut(TShortCut) {}
  // Every property at once (after linking).
  void Refresh();

 private:
  friend class TBasicAction;
  TComponent* FClient;
  TBasicAction* FAction = nullptr;
};

class TBasicAction : public TComponent {
 public:
  explicit TBasicAction(TComponent* AOwner) : TComponent(AOwner) {}
  // Unlinks every client first.
  ~TBasicAction() override;

  // OnUpdate when set; true when it ran.
  virtual bool Update();
  // Updates, then runs OnExecute when the action is enabled; true when it ran.
  virtual bool Execute();
  TNotifyEvent OnExecute, OnUpdate;

  int32_t ClientCount() const { return static_cast<int32_t>(FLinks.size()); }
  TActionLink* Clients(int32_t Index) const { return FLinks.at(static_cast<size_t>(Index)); }

 protected:
  // Runs F on every link (a copy of the list: a client may unlink while it hears).
  template <class F>
  void ForEachLink(F&& Fn) {
    const std::vector<TActionLink*> Copy = FLinks;
    for (TActionLink* L : Copy) Fn(*L);
  }

 private:
  friend class TActionLink;
  std::vector<TActionLink*> FLinks;
};

class TCustomAction : public TBasicAction {
 public:
  explicit TCustomAction(TComponent* AOwner) : TBasicAction(AOwner) {}
  ~TCustomAction() override;

  TCustomActionList* ActionList() const { return FActionList; }
  // Moves the action into AList (its actions in order), or out of any with null.
  void SetActionList(TCustomActionList* AList);
  // The position in its list, or -1.
  int32_t Index() const;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value);
  // False also while its list is blocked by a modal form (see TCustomActionList::Blocked).
  bool Enabled() const;
  void SetEnabled(bool Value);
  // Checking an action of a group (GroupIndex > 0) unchecks the other actions of the group in
  // the same list.
  bool Checked() const { return FChecked; }
  void SetChecked(bool Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t Value);
  TShortCut ShortCut() const { return FShortCut; }
  void SetShortCut(TShortCut Value);
  // Executing an auto-check action checks it (in a group) or toggles it (alone) first.
  bool AutoCheck = false;
  int32_t GroupIndex = 0;

  bool Execute() override;

 private:
  friend class TCustomActionList;
  // Shows the current Enabled on every client.
  void PushEnabled();

  TCustomActionList* FActionList = nullptr;
  std::string FCaption, FHint;
  bool FEnabled = true, FChecked = false, FVisible = true;
  int32_t FImageIndex = -1;
  TShortCut FShortCut = scNone;
};

class TAction : public TCustomAction {
 public:
  using TCustomAction::TCustomAction;
};

class TCustomImageList;

class TCustomActionList : public TComponent {
 public:
  explicit TCustomActionList(TComponent* AOwner);
  ~TCustomActionList() override;

  int32_t ActionCount() const { return static_cast<int32_t>(FActions.size()); }
  TCustomAction* Actions(int32_t Index) const { return FActions.at(static_cast<size_t>(Index)); }
  // The images the actions' ImageIndex refers to (not owned; forgotten when freed).
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* Value);

  // Runs every action's update (the loop calls this when it idles).
  void UpdateActions();
  // Executes the enabled, visible action whose shortcut this is; true when one ran.
  bool IsShortCut(uint16_t Key, TShiftState Shift);
  // While a modal form runs, the lists of every other form are blocked: their actions read as
  // disabled, their menu items and buttons grey out and nothing runs them, so no command of a
  // window below the dialog changes or frees what the dialog works on.
  bool Blocked() const { return FBlocked; }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TCustomAction;
  void ModalChanged();

  std::vector<TCustomAction*> FActions;  // not owned (their owner frees them)
  TCustomImageList* FImages = nullptr;
  bool FBlocked = false;
};

class TActionList : public TCustomActionList {
 public:
  using TCustomActionList::TCustomActionList;
};

// The link of a control: caption, hint, enabled and visible follow the action.
class TControlActionLink : public TActionLink {
 public:
  explicit TControlActionLink(TControl* AClient) : TActionLink(AClient), FControl(AClient) {}
  void SetCaption(const std::string& Value) override { FControl->SetCaption(Value); }
  void SetHint(const std::string& Value) override { FControl->Hint = Value; }
  void SetEnabled(bool Value) override { FControl->SetEnabled(Value); }
  void SetVisible(bool Value) override { FControl->SetVisible(Value); }

 protected:
  TControl* FControl;
};
