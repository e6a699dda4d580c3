// TBriselHtmlView: the HTML view control the program's windows place. It adds the text to the
// view shell (Brisel.HtmlView.Base): Lines, whose assignment rebuilds, and LoadFromString.
// Main thread only.
#pragma once

#include <string_view>

#include "base/Base.StringList.h"
#include "brisel/source/htmlview/Brisel.HtmlView.Base.h"

class TBriselHtmlView : public TBriselHtmlViewBase {
 public:
  explicit TBriselHtmlView(TComponent* AOwner) : TBriselHtmlViewBase(AOwner) {}

  // The text shown; changing the list itself rebuilds nothing until the next load.
  TStringList& Lines() const { return *Core().Lines; }
  // Assigns and rebuilds.
  void SetLines(const TStringList& Value) { Core().SetLines(Value); }
  // Shows Html with relative references resolved against ABaseUrl; always rebuilds, also for
  // identical text. Binary text raises EBriselBinaryContent ("Binary content") and leaves the
  // view empty.
  void LoadFromString(std::string_view Html, std::string_view ABaseUrl = {}) { CoreLoadFromString(Html, ABaseUrl); }
};
