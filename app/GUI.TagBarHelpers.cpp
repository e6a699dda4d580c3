#include "app/GUI.TagBarHelpers.h"

#include <algorithm>

#include "brisel/source/tagbar/Brisel.TagBar.h"
#include "core/Core.Tag.h"
#include "core/Core.TagManager.h"
#include "platform/widgets/Widgets.Graphics.h"

void PopulateTagBar(TBriselTagBar& Bar, const TIntegerList* Checked) {
  Bar.ClearTags();
  for (const auto& Tag : TagManager().GetSnapshot()) {
    const int32_t BarId = Bar.AddTag(Tag->Name, TColorToWebColor(Tag->Color), Tag->LeadIcon, Tag->TrailIcon);
    // Checking from code is never limited: a host may carry more tags than a dialog lets add.
    if (Checked != nullptr && std::find(Checked->begin(), Checked->end(), Tag->Id) != Checked->end())
      Bar.CheckTag(BarId, true);
  }
}

TIntegerList GetCheckedDbTagIds(const TBriselTagBar& Bar) {
  TIntegerList Ids;
  for (int32_t BarId : Bar.GetCheckedIDs()) {
    TBriselTagDef Def;
    if (!Bar.FindTag(BarId, Def)) continue;
    if (const TTag* Tag = TagManager().FindByName(Def.Text); Tag != nullptr) Ids.push_back(Tag->Id);
  }
  return Ids;
}

void SetUpTagPicker(TBriselTagBar& Bar, TBriselTagBarScrollMode Scroll, bool ShowBorder) {
  Bar.TabStop = true;
  Bar.SetColor(clWindow);
  Bar.SetShowBorder(ShowBorder);
  Bar.SetTagShape(TBriselTagShape::tsRoundedRect);
  Bar.SetAutoHeight(false);
  Bar.SetScrollMode(Scroll);
  Bar.SetOptions(TBriselTagBarOptions{TBriselTagBarOption::tboShowAll, TBriselTagBarOption::tboAllowCheck});
}
