// TGtkBackend: the widget layer on GTK 3 (X11). A form is a GtkWindow whose client area is one
// of our containers; every windowed control is such a container with a window of its own,
// placed at the bounds our layout gave it (GTK's size negotiation plays no part: a container
// asks for no size and puts its children where the core says). The core paints each container
// in its "draw" signal through a TGraphicsContext over GTK's cairo context, and the container
// then draws its child windows on top. Native input becomes the core's Dispatch calls: presses
// are counted into double, triple and quadruple clicks with the desktop's double-click time and
// distance, smooth scrolling is gathered into 120ths of a notch, and Control reports both ssCtrl
// and ssMeta (the tree and the HTML view read the Command key as ssMeta; text fields read
// ssCtrl). The application's loop runs as a GLib source, so GTK's own nested loops (dialogs)
// keep the timers, queued and synchronised calls going. System colours come from the GTK theme
// (dark ones included) and follow theme changes. Main thread only, except WakeUp.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/Base.Exception.h"
#include "platform/widgets/Widgets.Backend.h"
#include "platform/widgets/Widgets.Controls.h"
#include "platform/widgets/Widgets.Input.h"

class EWidgetError : public Exception {
 public:
  using Exception::Exception;
};

class TGtkHandle;
class TThread;
typedef struct _GSource GSource;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkMenuShell GtkMenuShell;

class TGtkBackend : public TWidgetBackend {
 public:
  // Opens the display; raises EWidgetError when there is none or GTK cannot start.
  TGtkBackend();
  ~TGtkBackend() override;

  void Start(TApplication& App) override;
  std::unique_ptr<TWindowHandle> CreateHandle(TWinControl& Control, TWindowHandle* ParentHandle) override;
  uint64_t NowMs() override;
  void WakeUp() override;
  void WaitForEvents(uint32_t TimeoutMs) override;
  std::string ClipboardText() override;
  void SetClipboardText(std::string_view Text) override;
  int32_t ScreenPixelsPerInch() override;
  void SetScreenCursor(TCursor Cursor) override;
  TPoint CursorPos() override;
  TShiftState HeldKeys() override;
  void Beep() override;
  uint32_t DoubleClickTime() override;
  int32_t DoubleClickDistance() override;
  int32_t ScrollBarSize() override;
  TRect WorkArea(TPoint Near) override;
  TRect PrimaryWorkArea() override;
  void DesktopFont(std::string& Family, double& PixelHeight) override;
  bool HasDisplay() override { return true; }
  bool PaintThemedButton(TThemedButton Kind, const TThemedButtonState& State, int32_t Size, float Scale,
                         std::vector<uint8_t>& Pixels) override;
  void ShowErrorReport(std::string_view Title, std::string_view Message) override;
  void MenuItemChanged(const TMenuItem& Item) override;
  void MenuItemDestroyed(const TMenuItem& Item) override;
  void PopupMenu(const TMenuItem& Root, TPoint ScreenPos) override;
  bool RunFileDialog(TFileDialogRequest& Request) override;
  int32_t RunMessageDialog(const TMessageDialogRequest& Request) override;
  bool RunColorDialog(const std::string& Title, TColor& Color) override;

  // Reads the theme's colours into the system colour table.
  void LoadThemeColors();
  TCursor ScreenCursor() const { return FScreenCursor; }
  // Fills a native menu (bar) with the visible sub-items of Parent, submenus included; the
  // native items remember their item and follow its changes.
  void FillMenu(GtkMenuShell* Shell, const TMenuItem& Parent);

 private:
  GtkWidget* ActiveWindow() const;
  void UpdateMenuWidget(GtkWidget* Widget, const TMenuItem& Item);
  std::unordered_multimap<const TMenuItem*, GtkWidget*> FMenuWidgets;
  friend class TGtkHandle;
  TApplication* FApp = nullptr;
  GSource* FSource = nullptr;
  TCursor FScreenCursor = 0;
  std::vector<TGtkHandle*> FHandles;  // alive handles, for the screen cursor and theme changes
  TClickCounter FClicks;
  bool FReportingError = false;
  unsigned long FThemeSignal = 0, FDarkSignal = 0;
  unsigned FThemeReload = 0;  // the idle source of a pending theme reload
  // Loads GTK's image loader for themed icons on a worker at start (see Start).
  std::unique_ptr<TThread> FImageLoaderWarmUp;
  int32_t FScrollBarSize = 0;  // measured once, when first asked
};

// The native widget standing for a control with a handle (its container, or the standard
// widget), or null.
GtkWidget* NativeWidget(const TWinControl& Control);

// The key code of a GDK key value (VK_UNKNOWN when it has none).
uint16_t VirtualKeyFromKeyval(unsigned Keyval);
// The shift state of a GDK modifier mask: Control gives ssCtrl and ssMeta, Alt ssAlt, Super
// ssSuper only, the buttons ssLeft, ssMiddle and ssRight.
TShiftState ShiftStateFromModifiers(unsigned GdkState);
// The GTK cursor name of a cursor kind ("default" for unknown kinds).
const char* CursorName(TCursor Cursor);
