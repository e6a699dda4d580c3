// TTrayIcon: the program's menu-bar icon as a StatusNotifier item (libayatana-appindicator),
// shown by the desktop's tray host with a menu built from a TPopupMenu. Items exist only where
// a tray host runs: GetSupported asks the session bus whether org.kde.StatusNotifierWatcher has
// an owner, and without a session bus or a display the answer is no. The item's menu is the
// popup menu's top-level items (captions, separators, enabled and visible state); choosing one
// clicks the TMenuItem. The desktop shows the menu on a click on the icon, so no click event is
// raised. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/widgets/Widgets.Component.h"

class TPopupMenu;

class TTrayIcon : public TComponent {
 public:
  explicit TTrayIcon(TComponent* AOwner);
  // Hides the icon first.
  ~TTrayIcon() override;

  // A tray host runs now (asked on every call: hosts come and go with the desktop's panel).
  static bool GetSupported();
  // Whether the host can report a click on the icon: no, it opens the menu.
  static bool SupportsClick() { return false; }

  bool Visible() const { return FVisible; }
  // Registers the item with the tray host or takes it away; the same value again does nothing.
  void SetVisible(bool Value);
  TPopupMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(TPopupMenu* Value);
  // The picture, as SVG text drawn by the tray host at its own size; kept for a later showing
  // when the icon is hidden. Empty text keeps the previous picture.
  void SetIconSvg(std::string_view Svg);
  // The popup menu's captions or states changed: the shown menu follows.
  void MenuChanged();

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  struct TNative;
  void BuildMenu();
  void ApplyIcon();

  bool FVisible = false;
  TPopupMenu* FPopupMenu = nullptr;
  std::string FIconSvg;
  std::unique_ptr<TNative> FNative;  // the indicator and its menu while visible
};
