/*
 * Builds the language service on first use and looks texts up.
 */
#include "core/Common.Lang.h"

TLanguage& Lang() {
  static TLanguage Instance;
  return Instance;
}

std::string T(std::string_view English) { return Lang().GetItemName(English); }
