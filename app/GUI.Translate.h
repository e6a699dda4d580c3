// Translating a built window again after the interface language changed. The window keeps the
// English text behind each caption, hint, column title, list item and edit hint it built
// (TranslatedText), and a change of language translates each of them from that English text:
// two English texts that one language translates alike ("Settings" and "Configure" are both
// 設定 in Japanese) stay apart. A text the program set without keeping its English (one put
// there while the program ran) is looked up as the text the former language shows for an
// English text; texts that no language translates (host names, numbers, typed text) stay as
// they are. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class TComponent;
class TMenuItem;

// Which text of a component: its caption (or a column's title, an action's caption), its hint,
// an edit's text hint, or the list item (combo box, switch) or column at an index.
enum class TTextSlot : uint8_t { tsCaption, tsHint, tsTextHint, tsItem };

// The translation of English, for Slot (and Index) of Component to show; English is kept until
// Component is freed, so that a change of language translates the text from it.
std::string TranslatedText(TComponent& Component, TTextSlot Slot, const char* English, int32_t Index = 0);

// Translates Root and everything it owns from the language Former to the current one. The items
// of Keep (the Language menu: the names of the languages) and Keep itself are left alone.
void TranslateComponents(TComponent& Root, const std::string& Former, const TMenuItem* Keep);
