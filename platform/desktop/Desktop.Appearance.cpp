/*
 * Answers questions about the desktop theme through GTK. Both queries first go through EnsureGtk,
 * which looks for a display before it initialises GTK, and both return false when that fails.
 * Theme darkness comes from the environment or GTK's settings, while the background colour is
 * looked up in a window's style and converted to bytes.
 */
#include "platform/desktop/Desktop.Appearance.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

bool HasDisplay() {
  const char* X = std::getenv("DISPLAY");
  const char* W = std::getenv("WAYLAND_DISPLAY");
  return (X != nullptr && *X != '\0') || (W != nullptr && *W != '\0');
}

// GTK is initialised once; later calls only report whether that worked.
bool EnsureGtk() {
  if (!HasDisplay()) return false;
  static const bool Ready = gtk_init_check(nullptr, nullptr) != FALSE;
  return Ready;
}

bool NamesDarkTheme(std::string Name) {
  for (char& C : Name)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return Name.find("dark") != std::string::npos;
}

uint8_t ToByte(double Channel) {
  const double Scaled = std::nearbyint(std::fmin(std::fmax(Channel, 0.0), 1.0) * 255.0);
  return static_cast<uint8_t>(Scaled);
}

}  // namespace

bool DesktopPrefersDarkTheme() {
  if (!EnsureGtk()) return false;
  const char* EnvTheme = std::getenv("GTK_THEME");
  // GTK_THEME can only add a yes here: a name without "dark" falls through to the settings.
  if (EnvTheme != nullptr && NamesDarkTheme(EnvTheme)) return true;
  GtkSettings* Settings = gtk_settings_get_default();
  if (Settings == nullptr) return false;
  gboolean PreferDark = FALSE;
  gchar* ThemeName = nullptr;
  g_object_get(Settings, "gtk-application-prefer-dark-theme", &PreferDark, "gtk-theme-name",
               &ThemeName, nullptr);
  const bool Dark = PreferDark != FALSE || (ThemeName != nullptr && NamesDarkTheme(ThemeName));
  g_free(ThemeName);
  return Dark;
}

bool DesktopWindowBackground(uint8_t& Red, uint8_t& Green, uint8_t& Blue) {
  if (!EnsureGtk()) return false;
  // This window is never shown; it exists only to supply a style context.
  GtkWidget* Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkStyleContext* Context = gtk_widget_get_style_context(Window);
  GdkRGBA Colour{};
  const bool Found = gtk_style_context_lookup_color(Context, "theme_bg_color", &Colour) != FALSE;
  gtk_widget_destroy(Window);
  if (!Found) return false;
  Red = ToByte(Colour.red);
  Green = ToByte(Colour.green);
  Blue = ToByte(Colour.blue);
  return true;
}
