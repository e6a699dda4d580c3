#include "brisel/source/htmlview/Brisel.ElDetails.h"

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.Document.h"

void TBriselElDetails::ComputeStyles(bool Recursive) {
  TBriselHtmlTag::ComputeStyles(false);
  if (!Recursive) return;
  for (size_t I = 0; I < FChildren.size(); ++I) {
    TBriselElement* Child = FChildren[I];
    if (HidesChild(Child)) {
      Child->CssW().Display = cdNone;
      continue;
    }
    // A text node has no display of its own to compute: it gets its own back after being
    // hidden while the details element was closed.
    if (Child->IsText() && Child->Css().Display == cdNone) Child->CssW().Display = cdInlineText;
    Child->ComputeStyles(true);
  }
}

void TBriselElDetails::TakeAttributes() { Open = HasAttr("open"); }

bool TBriselElDetails::HidesChild(const TBriselElement* Child) const {
  if (Open) return false;
  return !(dynamic_cast<const TBriselHtmlTag*>(Child) && Child->GetTag() == bsid_summary);
}

void TBriselElDetails::Toggle() {
  Open = !Open;
  if (Open)
    SetAttr("open", "");
  else
    FAttributes.erase("open");
  if (FDocument) FDocument->Changed();
}

void TBriselElSummary::OnClick() {
  if (auto* Details = dynamic_cast<TBriselElDetails*>(FParent)) {
    Details->Toggle();
    return;
  }
  TBriselHtmlTag::OnClick();
}
