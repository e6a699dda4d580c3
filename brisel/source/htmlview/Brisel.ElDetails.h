// TBriselElDetails and TBriselElSummary: the disclosure widget. A closed details element shows
// only its summary children; a click on a summary opens or closes its details, which keeps the
// open attribute in step (so attribute selectors see the state) and has the document restyle
// the tree. Main thread only.
#pragma once

#include "brisel/source/htmlview/Brisel.HtmlTag.h"

class TBriselElDetails : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;

  // The details element itself, then each child: a hidden child gets display none and nothing
  // more; a shown one is computed with its subtree.
  void ComputeStyles(bool Recursive) override;
  // The open attribute gives the first state.
  void TakeAttributes() override;
  // While closed every child but summary elements is hidden, text included.
  bool HidesChild(const TBriselElement* Child) const override;
  // Opens or closes: the open attribute follows, and the document rebuilds its styles and
  // boxes (unless it is rebuilding already).
  void Toggle();

  bool Open = false;
};

class TBriselElSummary : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;

  // In a details element the click toggles it and goes no further; elsewhere it is an ordinary
  // click.
  void OnClick() override;
};
