/*
 * Weighs the window colour's channels into one brightness; grey 128 gives about 0.502, so light.
 */
#include "arborline/Arborline.Themes.h"

#include "platform/widgets/Widgets.Graphics.h"

TThemeMode GetSystemTheme() {
  const TColor C = ColorToRGB(clWindow);
  const long double Luma = (0.2126L * Red(C) + 0.7152L * Green(C) + 0.0722L * Blue(C)) / 255.0L;
  const double L = static_cast<double>(Luma);
  return L < 0.5 ? tmDark : tmLight;
}
