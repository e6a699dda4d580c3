// Translating a built window again after the interface language changed: every caption, hint,
// column title, list item and edit hint of a component and of everything it owns is looked up as
// the text the former language shows for an English text, and that text's translation in the
// current language takes its place. Texts that no language translates (host names, numbers,
// typed text) stay as they are. Main thread only.
#pragma once

#include <string>

class TComponent;
class TMenuItem;

// Translates Root and everything it owns from the language Former to the current one. The items
// of Keep (the Language menu: the names of the languages) and Keep itself are left alone.
void TranslateComponents(TComponent& Root, const std::string& Former, const TMenuItem* Keep);
