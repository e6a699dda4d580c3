// The light or dark look of the tree's vector buttons and check boxes, decided from the
// brightness of the desktop theme's window colour. Colours themselves need no switch: the tree
// keeps system colours and resolves them at every use.
#pragma once

#include <cstdint>

enum class TThemeMode : uint8_t { tmLight, tmDark };
using enum TThemeMode;

// tmDark when the Rec. 709 luma of clWindow is below one half, else tmLight.
TThemeMode GetSystemTheme();
