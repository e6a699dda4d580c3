#include "app/GUI.Translate.h"

#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "app/Graphics.StateSwitch.h"
#include "arborline/Arborline.Core.h"
#include "core/Common.Lang.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "platform/widgets/Widgets.Menus.h"
#include "platform/widgets/Widgets.StdCtrls.h"

namespace {

// The English texts behind the texts components show, each with the text it was translated to;
// a component's texts go when it is freed.
class TKeptTexts final : public TComponent {
 public:
  TKeptTexts() : TComponent(nullptr) {}
  struct TKept {
    std::string English, Shown;
  };
  using TKey = std::tuple<const TComponent*, TTextSlot, int32_t>;

  void Keep(TComponent& Component, TTextSlot Slot, int32_t Index, std::string English, std::string Shown) {
    FreeNotification(&Component);
    FTexts[TKey{&Component, Slot, Index}] = TKept{std::move(English), std::move(Shown)};
  }
  // The kept text of the slot while it still shows what it was translated to, else null.
  TKept* Find(const TComponent& Component, TTextSlot Slot, int32_t Index, const std::string& Shown) {
    const auto It = FTexts.find(TKey{&Component, Slot, Index});
    return It != FTexts.end() && It->second.Shown == Shown ? &It->second : nullptr;
  }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove)
      std::erase_if(FTexts, [AComponent](const auto& Entry) { return std::get<0>(Entry.first) == AComponent; });
  }

 private:
  std::map<TKey, TKept> FTexts;
};

// Made once and never freed: a component freed at the program's exit would reach for the
// main-thread dispatcher, which is gone by then.
TKeptTexts& Kept() {
  static TKeptTexts* const Texts = new TKeptTexts;
  return *Texts;
}

// The text of the slot in the current language: from its kept English text while it shows what
// that was translated to, else from the English text the former language shows as Text.
std::string Again(TComponent& C, TTextSlot Slot, int32_t Index, const std::string& Text, const std::string& Former) {
  if (TKeptTexts::TKept* K = Kept().Find(C, Slot, Index, Text)) {
    K->Shown = Lang().GetItemName(K->English);
    return K->Shown;
  }
  return Lang().GetItemName(Lang().EnglishOf(Text, Former));
}

// One update bracket of a header's columns: the header lays out once, after every title changed.
class [[nodiscard]] TColumnsUpdate {
 public:
  explicit TColumnsUpdate(TVirtualTreeColumns& Columns) : FColumns(Columns) { FColumns.BeginUpdate(); }
  ~TColumnsUpdate() { FColumns.EndUpdate(); }
  TColumnsUpdate(const TColumnsUpdate&) = delete;
  TColumnsUpdate& operator=(const TColumnsUpdate&) = delete;

 private:
  TVirtualTreeColumns& FColumns;
};

void TranslateList(TComponent& Owner, TStringList& Items, const std::string& Former) {
  for (int I = 0; I < Items.Count(); ++I) {
    std::string Text = Again(Owner, TTextSlot::tsItem, I, Items[I], Former);
    if (Text != Items[I]) Items.Put(I, std::move(Text));
  }
}

// A menu item with an action, the caption it shows now, and whether that is its action's.
struct TActionItem {
  TMenuItem* Item;
  std::string Caption;
  bool ActionsOwn;
};

void CollectActionItems(TComponent& Root, const TMenuItem* Keep, std::vector<TActionItem>& Items) {
  if (&Root == Keep) return;
  if (auto* M = dynamic_cast<TMenuItem*>(&Root); M != nullptr && M->Action() != nullptr) {
    const auto* A = dynamic_cast<const TCustomAction*>(M->Action());
    Items.push_back(TActionItem{M, M->Caption(), A != nullptr && A->Caption() == M->Caption()});
  }
  for (int I = 0; I < Root.ComponentCount(); ++I) CollectActionItems(*Root.Components(I), Keep, Items);
}

void TranslateOwned(TComponent& Root, const std::string& Former, const TMenuItem* Keep) {
  if (&Root == Keep) return;
  const auto Again = [&Root, &Former](TTextSlot Slot, const std::string& Text, int32_t Index = 0) {
    return ::Again(Root, Slot, Index, Text, Former);
  };
  if (auto* A = dynamic_cast<TAction*>(&Root)) {
    A->SetCaption(Again(TTextSlot::tsCaption, A->Caption()));
    A->SetHint(Again(TTextSlot::tsHint, A->Hint()));
  } else if (auto* M = dynamic_cast<TMenuItem*>(&Root)) {
    if (Keep != nullptr && M->Parent() == Keep) return;
    // An item with an action takes its caption last (TranslateComponents).
    if (M->Action() == nullptr) M->SetCaption(Again(TTextSlot::tsCaption, M->Caption()));
    M->Hint = Again(TTextSlot::tsHint, M->Hint);
  } else if (auto* Tree = dynamic_cast<TBaseVirtualTree*>(&Root)) {
    TVirtualTreeColumns& Columns = Tree->Header().Columns();
    const TColumnsUpdate Update(Columns);
    for (int32_t I = 0; I < Columns.Count(); ++I)
      Columns.GetItem(I)->SetText(Again(TTextSlot::tsItem, Columns.GetItem(I)->Text(), I));
  } else if (auto* Combo = dynamic_cast<TComboBox*>(&Root)) {
    const int32_t Selected = Combo->ItemIndex();
    TranslateList(*Combo, Combo->Items(), Former);
    Combo->SetItemIndex(Selected);
  } else if (auto* Switch = dynamic_cast<TStateSwitch*>(&Root)) {
    TranslateList(*Switch, Switch->Items(), Former);
  }
  if (auto* Control = dynamic_cast<TControl*>(&Root)) {
    // What the user typed into an edit is the user's; its hint is the program's.
    if (auto* Edit = dynamic_cast<TEdit*>(&Root))
      Edit->SetTextHint(Again(TTextSlot::tsTextHint, Edit->TextHint()));
    else if (dynamic_cast<TComboBox*>(&Root) == nullptr)
      Control->SetCaption(Again(TTextSlot::tsCaption, Control->Caption()));
    Control->Hint = Again(TTextSlot::tsHint, Control->Hint);
  }
  for (int I = 0; I < Root.ComponentCount(); ++I) TranslateOwned(*Root.Components(I), Former, Keep);
}

}  // namespace

std::string TranslatedText(TComponent& Component, TTextSlot Slot, const char* English, int32_t Index) {
  std::string Shown = Lang().GetItemName(English);
  Kept().Keep(Component, Slot, Index, English, Shown);
  return Shown;
}

void TranslateComponents(TComponent& Root, const std::string& Former, const TMenuItem* Keep) {
  // A translated action hands its new caption to its menu items, but an item may show a caption
  // of its own ("Add Host..." for the action "Add Host"): the items' former captions are taken
  // first, and those of their own are translated after the actions.
  std::vector<TActionItem> ActionItems;
  CollectActionItems(Root, Keep, ActionItems);
  TranslateOwned(Root, Former, Keep);
  for (const TActionItem& I : ActionItems)
    if (!I.ActionsOwn) I.Item->SetCaption(Again(*I.Item, TTextSlot::tsCaption, 0, I.Caption, Former));
}
