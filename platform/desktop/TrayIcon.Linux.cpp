/*
 * Puts a StatusNotifier item on the desktop's tray and mirrors a popup menu into a GTK menu
 * attached to it. Everything native lives in one TNative that exists only while the icon is
 * visible, so the setters store their value and touch GTK only when that object is there. Showing
 * creates the indicator, then builds the menu, writes the picture and activates the item; hiding
 * destroys the object and its files. BuildMenu recreates the widgets, while MenuChanged only
 * refreshes the ones already made. A choice in the native menu travels back through the pointers
 * stored on the widget.
 */
#include "platform/desktop/TrayIcon.Linux.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/widgets/Widgets.Menus.h"

namespace {

// A variable that is set but empty counts as no display.
bool HasDisplay() {
  const char* X = std::getenv("DISPLAY");
  const char* W = std::getenv("WAYLAND_DISPLAY");
  return (X != nullptr && *X != '\0') || (W != nullptr && *W != '\0');
}

// A caption without its access-key marks ("&&" stays one "&"); GTK shows it as it is.
std::string PlainCaption(const std::string& Caption) {
  // "&Save && Quit" becomes "Save & Quit": a single mark is dropped, a pair yields one and skips
  // its second half. A lone mark at the end is dropped too.
  std::string Out;
  for (size_t I = 0; I < Caption.size(); ++I) {
    if (Caption[I] != '&') {
      Out += Caption[I];
    } else if (I + 1 < Caption.size() && Caption[I + 1] == '&') {
      Out += '&';
      ++I;
    }
  }
  return Out;
}

}  // namespace

// Holds one reference each to the indicator and the menu, released together when the icon is
// hidden.
struct TTrayIcon::TNative {
  AppIndicator* Indicator = nullptr;
  GtkWidget* Menu = nullptr;
  // One native item per top-level item of the popup menu, in order.
  std::vector<std::pair<TMenuItem*, GtkWidget*>> Items;
  // A private folder for the icon's file; the tray host reads the picture from there.
  std::filesystem::path IconDir;
  int IconGeneration = 0;

  ~TNative() {
    if (Indicator != nullptr) g_object_unref(Indicator);
    if (Menu != nullptr) g_object_unref(Menu);
    std::error_code Ec;
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    if (!IconDir.empty()) std::filesystem::remove_all(IconDir, Ec);
  }
};

TTrayIcon::TTrayIcon(TComponent* AOwner) : TComponent(AOwner) {}

TTrayIcon::~TTrayIcon() {
  MarkDestroying();
  SetVisible(false);
}

bool TTrayIcon::GetSupported() {
  // Only an existing session bus: asking GIO for one without the address would start one.
  const char* Address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (Address == nullptr || *Address == '\0' || !HasDisplay()) return false;
  GError* Error = nullptr;
  GDBusConnection* Bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &Error);
  if (Bus == nullptr) {
    g_clear_error(&Error);
    return false;
  }
  // Blocks the caller for at most 2000 ms when the bus does not answer.
  GVariant* Reply = g_dbus_connection_call_sync(
      Bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, &Error);
  bool Owned = false;
  if (Reply != nullptr) {
    gboolean Value = FALSE;
    g_variant_get(Reply, "(b)", &Value);
    Owned = Value != FALSE;
    g_variant_unref(Reply);
  }
  g_clear_error(&Error);
  g_object_unref(Bus);
  // The item's menu is a GTK menu.
  return Owned && gtk_init_check(nullptr, nullptr) != FALSE;
}

void TTrayIcon::SetPopupMenu(TPopupMenu* Value) {
  if (FPopupMenu == Value) return;
  if (FPopupMenu != nullptr) FPopupMenu->RemoveFreeNotification(this);
  // The free notification moves along with the pointer, so Notification can clear it when the menu
  // dies first. Null is allowed and gives an empty native menu.
  FPopupMenu = Value;
  if (FPopupMenu != nullptr) FPopupMenu->FreeNotification(this);
  if (FNative != nullptr) BuildMenu();
}

void TTrayIcon::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == FPopupMenu) {
    // Cleared before the rebuild, so BuildMenu does not walk a menu that is being destroyed.
    FPopupMenu = nullptr;
    if (FNative != nullptr) BuildMenu();
  }
}

void TTrayIcon::SetVisible(bool Value) {
  if (Value == FVisible) return;
  if (Value) {
    // FVisible stays false on this path, so a later call tries again.
    if (gtk_init_check(nullptr, nullptr) == FALSE) return;
    FNative = std::make_unique<TNative>();
    std::string Template = (std::filesystem::temp_directory_path() / "hostwatch-tray-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself. If it fails, IconDir stays empty,
    // ApplyIcon does nothing and the themed "network-idle" icon remains.
    if (::mkdtemp(Template.data()) != nullptr) FNative->IconDir = Template;
    FNative->Indicator = app_indicator_new("hostwatch", "network-idle", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(FNative->Indicator, "Hostwatch");
    BuildMenu();
    ApplyIcon();
    app_indicator_set_status(FNative->Indicator, APP_INDICATOR_STATUS_ACTIVE);
  } else {
    // Freeing the indicator takes the item off the bus.
    FNative.reset();
  }
  FVisible = Value;
}

void TTrayIcon::SetIconSvg(std::string_view Svg) {
  if (Svg.empty()) return;
  FIconSvg = Svg;
  if (FNative != nullptr) ApplyIcon();
}

void TTrayIcon::ApplyIcon() {
  if (FIconSvg.empty() || FNative->IconDir.empty()) return;
  // A new file name for each picture: hosts cache pictures by name.
  const std::filesystem::path File =
      FNative->IconDir / ("hostwatch-" + std::to_string(++FNative->IconGeneration) + ".svg");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // indicator learns its name.
  std::ofstream(File, std::ios::binary) << FIconSvg;
  app_indicator_set_icon_full(FNative->Indicator, File.c_str(), "Hostwatch");
}

void TTrayIcon::BuildMenu() {
  TNative& N = *FNative;
  GtkWidget* Menu = gtk_menu_new();
  // Turns GTK's floating reference into one owned here, which N.Menu keeps until the next rebuild
  // or hiding.
  g_object_ref_sink(Menu);
  N.Items.clear();
  if (FPopupMenu != nullptr) {
    TMenuItem& Root = FPopupMenu->Items();
    for (int32_t I = 0; I < Root.Count(); ++I) {
      TMenuItem* Item = Root.Items(I);
      GtkWidget* Native = Item->IsLine() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label("");
      g_object_set_data(G_OBJECT(Native), "hw-tray", this);
      g_object_set_data(G_OBJECT(Native), "hw-item", Item);
      if (!Item->IsLine())
        g_signal_connect(Native, "activate", G_CALLBACK(+[](GtkMenuItem* Widget, gpointer) {
                           auto* Self = static_cast<TTrayIcon*>(g_object_get_data(G_OBJECT(Widget), "hw-tray"));
                           auto* Chosen = static_cast<TMenuItem*>(g_object_get_data(G_OBJECT(Widget), "hw-item"));
                           // Only an item the menu still holds: the tree may have changed since.
                           if (Self == nullptr || Self->FPopupMenu == nullptr) return;
                           TMenuItem& Items = Self->FPopupMenu->Items();
                           // The pointer is only looked up until it is found in the menu;
                           // dereferencing it earlier could touch a freed item.
                           if (Items.IndexOf(Chosen) >= 0) Chosen->Click();
                         }),
                         nullptr);
      gtk_menu_shell_append(GTK_MENU_SHELL(Menu), Native);
      N.Items.emplace_back(Item, Native);
    }
  }
  // The indicator gets the new menu before the reference to the old one is dropped.
  if (N.Indicator != nullptr) app_indicator_set_menu(N.Indicator, GTK_MENU(Menu));
  if (N.Menu != nullptr) g_object_unref(N.Menu);
  N.Menu = Menu;
  // Labels start empty and GTK widgets start hidden, so this call supplies captions, enabled state
  // and visibility.
  MenuChanged();
}

void TTrayIcon::MenuChanged() {
  if (FNative == nullptr) return;
  for (auto& [Item, Native] : FNative->Items) {
    // Entries whose item has left the menu are skipped before the item is dereferenced.
    if (FPopupMenu == nullptr || FPopupMenu->Items().IndexOf(Item) < 0) continue;
    if (!Item->IsLine()) gtk_menu_item_set_label(GTK_MENU_ITEM(Native), PlainCaption(Item->Caption()).c_str());
    gtk_widget_set_sensitive(Native, Item->Enabled());
    gtk_widget_set_visible(Native, Item->Visible());
  }
}
