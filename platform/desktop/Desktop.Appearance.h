// The desktop's appearance as GTK reports it: whether a dark theme is preferred and the
// window background colour. Both need a display; without one there is nothing to ask and the
// answers are "not dark" and "no colour". Main thread only (GTK is initialised on first use).
#pragma once

#include <cstdint>

// True when GTK's settings ask for a dark theme (gtk-application-prefer-dark-theme, or a theme
// name of the "...-dark" / ":dark" kind, GTK_THEME included). False without a display.
bool DesktopPrefersDarkTheme();

// The theme's window background colour; false without a display.
bool DesktopWindowBackground(uint8_t& Red, uint8_t& Green, uint8_t& Blue);
