// Tag bars and the tag manager: a tag bar knows its tags by ids of its own, the tag manager by
// database ids; the tag text (ASCII letter case ignored) bridges the two. PopulateTagBar fills a
// bar with every tag, GetCheckedDbTagIds reads the checked ones back as tag-manager ids.
// Main thread only.
#pragma once

#include "brisel/source/tagbar/Brisel.TagBar.Base.h"
#include "core/Common.Types.h"

class TBriselTagBar;

// Refills Bar with every tag of the tag manager in its order; the tags whose ids are in
// Checked (when given) come checked. Ids of tags that no longer exist check nothing.
void PopulateTagBar(TBriselTagBar& Bar, const TIntegerList* Checked = nullptr);
// The tag-manager ids of the checked tags, in the bar's order; a bar tag whose text names no
// tag (renamed or deleted since the bar was filled) is left out.
TIntegerList GetCheckedDbTagIds(const TBriselTagBar& Bar);
// Sets a bar up for picking tags, as every tag bar of the program is: all tags shown, a click
// (or Space) checks one, rounded tags, a fixed height, scrolling along Scroll, and painted in
// the theme's field colour (a bar starts white) and framed in the theme's frame colour when
// ShowBorder, so that it follows a dark theme and a live switch between themes.
void SetUpTagPicker(TBriselTagBar& Bar, TBriselTagBarScrollMode Scroll, bool ShowBorder);
