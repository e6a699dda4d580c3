/*
 * Gives an anchor with a non-empty href its link state ahead of style matching, and on a click
 * informs the container before the base class handles it.
 */
#include "brisel/source/htmlview/Brisel.ElAnchor.h"

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.Container.h"

void TBriselElAnchor::ApplyStylesheet(const TBriselStylesheet& Sheet) {
  if (!GetAttr("href", "").empty()) SetPseudoClass(bsid_link, true);
  TBriselHtmlTag::ApplyStylesheet(Sheet);
}

void TBriselElAnchor::OnClick() {
  const std::string Href = GetAttr("href", "");
  if (TBriselContainer* Container = GetDocContainer(); Container && !Href.empty())
    Container->OnAnchorClick(Href, this);
  TBriselHtmlTag::OnClick();
}
