#include "app/GUI.Translate.h"

#include <utility>
#include <vector>

#include "app/Graphics.StateSwitch.h"
#include "arborline/Arborline.Core.h"
#include "core/Common.Lang.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "platform/widgets/Widgets.Menus.h"
#include "platform/widgets/Widgets.StdCtrls.h"

namespace {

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

void TranslateList(TStringList& Items, const std::string& Former) {
  for (int I = 0; I < Items.Count(); ++I) {
    std::string Text = Lang().GetItemName(Lang().EnglishOf(Items[I], Former));
    if (Text != Items[I]) Items.Put(I, std::move(Text));
  }
}

// The menu items with an action under Root, each with the caption it shows now.
void CollectActionItems(TComponent& Root, const TMenuItem* Keep, std::vector<std::pair<TMenuItem*, std::string>>& Items) {
  if (&Root == Keep) return;
  if (auto* M = dynamic_cast<TMenuItem*>(&Root); M != nullptr && M->Action() != nullptr)
    Items.emplace_back(M, M->Caption());
  for (int I = 0; I < Root.ComponentCount(); ++I) CollectActionItems(*Root.Components(I), Keep, Items);
}

void TranslateOwned(TComponent& Root, const std::string& Former, const TMenuItem* Keep) {
  if (&Root == Keep) return;
  const auto Again = [&Former](const std::string& Text) { return Lang().GetItemName(Lang().EnglishOf(Text, Former)); };
  if (auto* A = dynamic_cast<TAction*>(&Root)) {
    A->SetCaption(Again(A->Caption()));
    A->SetHint(Again(A->Hint()));
  } else if (auto* M = dynamic_cast<TMenuItem*>(&Root)) {
    if (Keep != nullptr && M->Parent() == Keep) return;
    // An item with an action takes its caption last (TranslateComponents).
    if (M->Action() == nullptr) M->SetCaption(Again(M->Caption()));
    M->Hint = Again(M->Hint);
  } else if (auto* Tree = dynamic_cast<TBaseVirtualTree*>(&Root)) {
    TVirtualTreeColumns& Columns = Tree->Header().Columns();
    const TColumnsUpdate Update(Columns);
    for (int32_t I = 0; I < Columns.Count(); ++I) Columns.GetItem(I)->SetText(Again(Columns.GetItem(I)->Text()));
  } else if (auto* Combo = dynamic_cast<TComboBox*>(&Root)) {
    const int32_t Selected = Combo->ItemIndex();
    TranslateList(Combo->Items(), Former);
    Combo->SetItemIndex(Selected);
  } else if (auto* Switch = dynamic_cast<TStateSwitch*>(&Root)) {
    TranslateList(Switch->Items(), Former);
  }
  if (auto* Control = dynamic_cast<TControl*>(&Root)) {
    // What the user typed into an edit is the user's; its hint is the program's.
    if (auto* Edit = dynamic_cast<TEdit*>(&Root))
      Edit->SetTextHint(Again(Edit->TextHint()));
    else if (dynamic_cast<TComboBox*>(&Root) == nullptr)
      Control->SetCaption(Again(Control->Caption()));
    Control->Hint = Again(Control->Hint);
  }
  for (int I = 0; I < Root.ComponentCount(); ++I) TranslateOwned(*Root.Components(I), Former, Keep);
}

}  // namespace

void TranslateComponents(TComponent& Root, const std::string& Former, const TMenuItem* Keep) {
  // A translated action hands its new caption to its menu items, but an item may show a caption
  // of its own ("Add Host..." for the action "Add Host"): the items' former captions are taken
  // first and translated after the actions.
  std::vector<std::pair<TMenuItem*, std::string>> ActionItems;
  CollectActionItems(Root, Keep, ActionItems);
  TranslateOwned(Root, Former, Keep);
  for (auto& [Item, Caption] : ActionItems) Item->SetCaption(Lang().GetItemName(Lang().EnglishOf(Caption, Former)));
}
