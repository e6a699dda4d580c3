// Tag bars and the tag manager: a tag bar knows its tags by ids of its own, the tag manager by
// database ids; the tag text (ASCII letter case ignored) bridges the two. PopulateTagBar fills a
// bar with every tag, GetCheckedDbTagIds reads the checked ones back as tag-manager ids.
// Main thread only.
#pragma once

#include "core/Common.Types.h"

class TBriselTagBar;

// Refills Bar with every tag of the tag manager in its order; the tags whose ids are in
// Checked (when given) come checked. Ids of tags that no longer exist check nothing.
void PopulateTagBar(TBriselTagBar& Bar, const TIntegerList* Checked = nullptr);
// The tag-manager ids of the checked tags, in the bar's order; a bar tag whose text names no
// tag (renamed or deleted since the bar was filled) is left out.
TIntegerList GetCheckedDbTagIds(const TBriselTagBar& Bar);
// Paints the bar in the theme's field colours (it starts white), so it follows a dark theme
// and a live switch between themes.
void UseThemeColors(TBriselTagBar& Bar);
