// TBriselElAnchor: the a element. An anchor with a non-empty href is a link: it matches :link
// and its click is reported to the container, which navigates or hands the target on. Main
// thread only.
#pragma once

#include "brisel/source/htmlview/Brisel.HtmlTag.h"

class TBriselElAnchor : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;

  // Puts the link state on before the sheet is matched (it is never taken off again).
  void ApplyStylesheet(const TBriselStylesheet& Sheet) override;
  // Reports the href as written to the container's OnAnchorClick, then handles the click as
  // every element does (the container may consume it, else it goes to the parent).
  void OnClick() override;
};
