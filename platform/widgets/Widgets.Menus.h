// Menus: TMenuItem trees under a TMainMenu (a form's menu bar) or a TPopupMenu (shown at a
// screen point, or by a right click on a control that names it). An item has a caption ("-"
// makes a separator, "&" marks the accelerator, "&&" is a literal ampersand), a hint, a
// shortcut, check and radio state, and runs its OnClick or its action when chosen. An item whose
// caption marks no accelerator gets one chosen among its siblings (AccessKeyCaption), so every
// menu can be walked from the keyboard in any language. Items can be
// inserted, moved and freed at any time: the native menu bar is rebuilt from the tree after
// the current handler has returned, and a changed caption or state shows at once. Items free
// their sub-items. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/widgets/Widgets.ActnList.h"

class TMenu;
class TCustomForm;

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* AOwner);
  // Frees its sub-items and leaves its parent.
  ~TMenuItem() override;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& Value);
  // A separator line: the caption "-".
  bool IsLine() const { return FCaption == "-"; }
  std::string Hint;
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  // Checking a radio item unchecks the other radio items of its group under the same parent.
  bool Checked() const { return FChecked; }
  void SetChecked(bool Value);
  bool RadioItem() const { return FRadioItem; }
  void SetRadioItem(bool Value);
  // A click checks a radio item and toggles any other item (unless its action checks it).
  bool AutoCheck = false;
  int32_t GroupIndex = 0;
  TShortCut ShortCut() const { return FShortCut; }
  void SetShortCut(TShortCut Value);
  int32_t ImageIndex = -1;
  TNotifyEvent OnClick;

  // The action the item shows and runs; its caption, hint, shortcut, enabled, checked and
  // visible state follow it.
  TBasicAction* Action() const { return FLink.Action(); }
  void SetAction(TBasicAction* Value) { FLink.SetAction(Value); }

  // Sub-items.
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TMenuItem* Items(int32_t Index) const { return FItems.at(static_cast<size_t>(Index)); }
  TMenuItem* Parent() const { return FParent; }
  // The position in its parent, or -1.
  int32_t MenuIndex() const;
  int32_t IndexOf(const TMenuItem* Item) const;
  // Adds at the end / at Index (moving it out of any other parent).
  void Add(TMenuItem* Item);
  void Insert(int32_t Index, TMenuItem* Item);
  // Takes Item out without freeing it.
  void Remove(TMenuItem* Item);
  // Frees the sub-item at Index / every sub-item.
  void Delete(int32_t Index);
  void Clear();
  // The menu the tree belongs to, or null.
  TMenu* GetParentMenu() const;

  // The user chose the item: auto-check, then OnClick when set, else the action. Disabled
  // items do nothing.
  void Click();
  // Clicks the enabled, visible item (this one or below) whose shortcut this is.
  bool IsShortCut(uint16_t Key, TShiftState Shift);

 private:
  friend class TMenu;
  class TMenuItemLink : public TActionLink {
   public:
    explicit TMenuItemLink(TMenuItem* Item) : TActionLink(Item), FItem(Item) {}
    void SetCaption(const std::string& V) override { FItem->SetCaption(V); }
    void SetHint(const std::string& V) override { FItem->Hint = V; }
    void SetEnabled(bool V) override { FItem->SetEnabled(V); }
    void SetChecked(bool V) override { FItem->SetChecked(V); }
    void SetVisible(bool V) override { FItem->SetVisible(V); }
    void SetImageIndex(int32_t V) override { FItem->ImageIndex = V; }
    void SetShortCut(TShortCut V) override { FItem->SetShortCut(V); }

   private:
    TMenuItem* FItem;
  };
  // A property shown by the native menu changed / the tree below changed.
  void Changed();
  void StructureChanged();

  std::string FCaption;
  bool FEnabled = true, FVisible = true, FChecked = false, FRadioItem = false;
  TShortCut FShortCut = scNone;
  std::vector<TMenuItem*> FItems;
  TMenuItem* FParent = nullptr;
  TMenu* FMenu = nullptr;  // set on a menu's root item
  TMenuItemLink FLink{this};
};

// The caption Item shows, with an access key: its own caption when that marks one; otherwise the
// caption with "&" before the first letter not taken by a sibling above it or by a sibling's own
// mark, word starts tried before other letters (letter case ignored). Letters are ASCII letters,
// digits and the letters of the Latin, Greek and Cyrillic blocks. A caption without a free one (a
// script without such letters, or all of its letters taken) gets the first free Latin letter or
// digit after it in brackets, before a closing "...": "ファイル(&A)", "設定(&B)...". Separators are
// returned as they are.
std::string AccessKeyCaption(const TMenuItem& Item);

class TMenu : public TComponent {
 public:
  explicit TMenu(TComponent* AOwner);
  ~TMenu() override;
  // The root item; its sub-items are the menu's entries.
  TMenuItem& Items() { return *FItems; }
  const TMenuItem& Items() const { return *FItems; }
  bool IsShortCut(uint16_t Key, TShiftState Shift) { return FItems->IsShortCut(Key, Shift); }

 protected:
  friend class TMenuItem;
  // The item tree changed below the root.
  virtual void StructureChanged() {}

 private:
  std::unique_ptr<TMenuItem> FItems;
};

class TMainMenu : public TMenu {
 public:
  explicit TMainMenu(TComponent* AOwner) : TMenu(AOwner) {}
  ~TMainMenu() override;
  // The form that shows the menu (TCustomForm::SetMenu), or null.
  TCustomForm* Form() const { return FForm; }

 protected:
  // Rebuilds the form's menu bar once the current handler has returned.
  void StructureChanged() override;

 private:
  friend class TCustomForm;
  TCustomForm* FForm = nullptr;
  bool FRebuildQueued = false;
};

class TPopupMenu : public TMenu {
 public:
  explicit TPopupMenu(TComponent* AOwner) : TMenu(AOwner) {}
  // Shows the menu at a screen point and returns at once; the chosen item's click comes later
  // from the loop. OnPopup runs first.
  void Popup(int32_t X, int32_t Y);
  // The control whose right click showed the menu (set by that control before Popup).
  TComponent* PopupComponent = nullptr;
  TNotifyEvent OnPopup;
};
