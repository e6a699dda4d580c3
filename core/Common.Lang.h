// Lang: the one translation service of the program, created and loaded on first use.
#pragma once

#include "core/General.Lang.h"

// The process-wide TLanguage, loaded from the built-in table on the first call (thread-safe
// creation); freed when the program ends.
TLanguage& Lang();
