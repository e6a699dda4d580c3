// Lang: the one translation service of the program, created and loaded on first use.
#pragma once

#include <string>
#include <string_view>

#include "core/General.Lang.h"

// The process-wide TLanguage, loaded from the built-in table on the first call (thread-safe
// creation); freed when the program ends.
TLanguage& Lang();
// The translation of an English text into the current language: the one shortcut the program's
// code hands its texts to, so that a scan of the sources finds every text to translate.
std::string T(std::string_view English);
