#include "brisel/source/htmlview/Brisel.ElMisc.h"

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.Document.h"

bool TBriselElStyle::AppendChild(TBriselElement* Child) {
  if (!Child || !Child->IsText()) return false;
  TextChildren.push_back(Child);
  return true;
}

int32_t TBriselElStyle::GetTag() const { return bsid_style; }

void TBriselElStyle::SetAttr(std::string_view Name, std::string_view Value) {
  if (BriselEqualI(Name, "media")) Media = Value;
}

void TBriselElStyle::ComputeStyles(bool) { FCss->Display = cdNone; }

void TBriselElStyle::TakeAttributes() {
  std::string Css;
  for (TBriselElement* Text : TextChildren) Text->GetText(Css);
  if (!Css.empty() && FDocument) FDocument->AddStylesheet(Css, "", Media);
}
