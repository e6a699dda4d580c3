#include "app/GUI.TagBarHelpers.h"

#include <algorithm>

#include "brisel/source/tagbar/Brisel.TagBar.h"
#include "core/Core.Tag.h"
#include "core/Core.TagManager.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Graphics.h"

namespace {

// Gives a framed bar the theme's frame colour, the one GTK's text fields are drawn with, now
// and after every switch of the theme. Owned by the bar, so it goes with it.
class TTagBarFrameColor : public TComponent {
 public:
  explicit TTagBarFrameColor(TBriselTagBar& Bar) : TComponent(&Bar), FBar(Bar) {
    Apply();
    if (Application != nullptr) Application->AddThemeHandler(this, [this] { Apply(); });
  }
  ~TTagBarFrameColor() override {
    if (Application != nullptr) Application->RemoveThemeHandlers(this);
  }

 private:
  void Apply() {
    FBar.Core().BorderColor = TColorToWebColor(ColorToRGB(clWindowFrame));
    FBar.Invalidate();
  }
  TBriselTagBar& FBar;
};

}  // namespace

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
  if (ShowBorder) new TTagBarFrameColor(Bar);
  Bar.SetTagShape(TBriselTagShape::tsRoundedRect);
  Bar.SetAutoHeight(false);
  Bar.SetScrollMode(Scroll);
  Bar.SetOptions(TBriselTagBarOptions{TBriselTagBarOption::tboShowAll, TBriselTagBarOption::tboAllowCheck});
}
