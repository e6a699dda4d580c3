// The longest status line a user meets, for window tests of its fit: 10,000 hosts in every
// group, alerts held until 01:59 of the next day, seen at 23:00.
#pragma once

#include <string_view>

#include "app/GUI.FormHtmlView.h"
#include "app/GUI.StatusLine.h"
#include "base/Base.DateTime.h"

struct TLongestStatusLine {
  TStatusCounts Counts;
  TAlertLineState Held;
  TDateTime Now = EncodeDateTime(2026, 12, 17, 23, 0, 0, 0);

  TLongestStatusLine() {
    Counts[TStatusGroup::sgAll] = 10000;
    Counts[TStatusGroup::sgOnline] = 9000;
    Counts[TStatusGroup::sgDegraded] = 500;
    Counts[TStatusGroup::sgOffline] = 400;
    Counts[TStatusGroup::sgPaused] = 100;
    Held.Enabled = true;
    Held.HoldEnd = EncodeDateTime(2026, 12, 18, 1, 59, 0, 0);
  }

  // Shows it in View as the window does, in the current language.
  void Show(FormHtmlView::TBriselHtmlView& View, const TStatusLineIcons& Icons) const {
    ShowStatusLine(View, StatusAlertText(Held, Now), StatusAlertTime(Held, Now), [&](std::string_view Shown) {
      return StatusLineMarkup(Counts, Counts, TStatusGroup::sgAll, Icons, Held, Shown);
    });
  }
};
