#include "platform/widgets/Widgets.Gtk.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

#include "platform/graphics/Graphics.Context.h"
#include "platform/system/System.Clock.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Input.h"

// ---- the container: a GtkContainer with a window of its own that places its children where
// the core says and asks for no size of its own ----

namespace {

struct HwContainerChild {
  GtkWidget* Widget;
  GdkRectangle Rect;
};

struct HwContainer {
  GtkContainer Parent;
  std::vector<HwContainerChild>* Children;
};

struct HwContainerClass {
  GtkContainerClass ParentClass;
};

GtkContainerClass* GContainerParentClass = nullptr;

HwContainer* AsContainer(gpointer P) { return static_cast<HwContainer*>(P); }

void ContainerRealize(GtkWidget* Widget) {
  GtkAllocation A;
  gtk_widget_get_allocation(Widget, &A);
  gtk_widget_set_realized(Widget, TRUE);
  GdkWindowAttr Attr{};
  Attr.window_type = GDK_WINDOW_CHILD;
  Attr.x = A.x;
  Attr.y = A.y;
  Attr.width = A.width;
  Attr.height = A.height;
  Attr.wclass = GDK_INPUT_OUTPUT;
  Attr.visual = gtk_widget_get_visual(Widget);
  Attr.event_mask = gtk_widget_get_events(Widget) | GDK_EXPOSURE_MASK | GDK_BUTTON_PRESS_MASK |
                    GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK |
                    GDK_SMOOTH_SCROLL_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK |
                    GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK;
  GdkWindow* Window = gdk_window_new(gtk_widget_get_parent_window(Widget), &Attr,
                                     GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL);
  gtk_widget_register_window(Widget, Window);
  gtk_widget_set_window(Widget, Window);
}

void ContainerSizeAllocate(GtkWidget* Widget, GtkAllocation* A) {
  gtk_widget_set_allocation(Widget, A);
  if (gtk_widget_get_realized(Widget)) gdk_window_move_resize(gtk_widget_get_window(Widget), A->x, A->y, A->width, A->height);
  for (HwContainerChild& C : *AsContainer(Widget)->Children) {
    GtkRequisition Min;
    gtk_widget_get_preferred_size(C.Widget, &Min, nullptr);  // GTK wants the request asked first
    GtkAllocation CA = C.Rect;
    CA.width = std::max(CA.width, 1);
    CA.height = std::max(CA.height, 1);
    gtk_widget_size_allocate(C.Widget, &CA);
  }
}

void ContainerPreferred(GtkWidget*, gint* Minimum, gint* Natural) {
  *Minimum = 1;
  *Natural = 1;
}

void ContainerAdd(GtkContainer* Container, GtkWidget* Child) {
  gtk_widget_set_parent(Child, GTK_WIDGET(Container));
  AsContainer(Container)->Children->push_back(HwContainerChild{Child, GdkRectangle{0, 0, 1, 1}});
}

void ContainerRemove(GtkContainer* Container, GtkWidget* Child) {
  auto& List = *AsContainer(Container)->Children;
  const auto It = std::find_if(List.begin(), List.end(), [Child](const HwContainerChild& C) { return C.Widget == Child; });
  if (It == List.end()) return;
  List.erase(It);
  gtk_widget_unparent(Child);
}

void ContainerForall(GtkContainer* Container, gboolean, GtkCallback Callback, gpointer Data) {
  // A callback may remove children: walk a copy.
  const std::vector<HwContainerChild> Copy = *AsContainer(Container)->Children;
  for (const HwContainerChild& C : Copy) Callback(C.Widget, Data);
}

void ContainerFinalize(GObject* Object) {
  delete AsContainer(Object)->Children;
  G_OBJECT_CLASS(GContainerParentClass)->finalize(Object);
}

void ContainerClassInit(gpointer Class, gpointer) {
  GContainerParentClass = static_cast<GtkContainerClass*>(g_type_class_peek_parent(Class));
  G_OBJECT_CLASS(Class)->finalize = ContainerFinalize;
  GtkWidgetClass* W = GTK_WIDGET_CLASS(Class);
  W->realize = ContainerRealize;
  W->size_allocate = ContainerSizeAllocate;
  W->get_preferred_width = ContainerPreferred;
  W->get_preferred_height = ContainerPreferred;
  GtkContainerClass* C = GTK_CONTAINER_CLASS(Class);
  C->add = ContainerAdd;
  C->remove = ContainerRemove;
  C->forall = ContainerForall;
}

void ContainerInit(GTypeInstance* Instance, gpointer) {
  AsContainer(Instance)->Children = new std::vector<HwContainerChild>();
  gtk_widget_set_has_window(GTK_WIDGET(Instance), TRUE);
  gtk_widget_set_can_focus(GTK_WIDGET(Instance), TRUE);
}

GType ContainerType() {
  static const GType Type = g_type_register_static_simple(GTK_TYPE_CONTAINER, "HwContainer", sizeof(HwContainerClass),
                                                          ContainerClassInit, sizeof(HwContainer), ContainerInit,
                                                          static_cast<GTypeFlags>(0));
  return Type;
}

void ContainerMove(GtkWidget* Container, GtkWidget* Child, const TRect& R) {
  for (HwContainerChild& C : *AsContainer(Container)->Children)
    if (C.Widget == Child) C.Rect = GdkRectangle{R.Left, R.Top, R.Width(), R.Height()};
  gtk_widget_queue_allocate(Container);
}

// ---- the loop source ----

struct TLoopSource {
  GSource Base;
  TApplication* App;
};

gboolean LoopPrepare(GSource* S, gint* Timeout) {
  TApplication* App = reinterpret_cast<TLoopSource*>(S)->App;
  if (App->HasPendingWork()) {
    *Timeout = 0;
    return TRUE;
  }
  const uint32_t Ms = App->MillisecondsToNextTimer();
  *Timeout = Ms == 0xFFFFFFFFu ? -1 : static_cast<gint>(std::min<uint32_t>(Ms, INT32_MAX));
  return FALSE;
}

gboolean LoopCheck(GSource* S) { return reinterpret_cast<TLoopSource*>(S)->App->HasPendingWork(); }

gboolean LoopDispatch(GSource* S, GSourceFunc, gpointer) {
  reinterpret_cast<TLoopSource*>(S)->App->ProcessPendingWork();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs GLoopFuncs = {LoopPrepare, LoopCheck, LoopDispatch, nullptr, nullptr, nullptr};

// ---- helpers ----

using enum TShiftStateEnum;

TMouseButton ButtonOf(guint Button) {
  switch (Button) {
    case 2: return TMouseButton::mbMiddle;
    case 3: return TMouseButton::mbRight;
    case 8: return TMouseButton::mbExtra1;
    case 9: return TMouseButton::mbExtra2;
    default: return TMouseButton::mbLeft;
  }
}

TColor ColorOf(const GdkRGBA& C) {
  const auto Byte = [](double V) { return static_cast<uint8_t>(std::nearbyint(std::fmin(std::fmax(V, 0.0), 1.0) * 255.0)); };
  return RGBToColor(Byte(C.red), Byte(C.green), Byte(C.blue));
}

// Runs Step, handing an exception to the application's handler: native callbacks must not
// unwind through GTK.
template <class F>
void Guarded(TComponent* Sender, F&& Step) {
  try {
    Step();
  } catch (...) {
    if (Application != nullptr) Application->HandleException(Sender);
  }
}

}  // namespace

// ---- one native window per windowed control ----

class TGtkHandle : public TWindowHandle {
 public:
  TGtkHandle(TGtkBackend& Backend, TWinControl& Control, TGtkHandle* Parent)
      : FBackend(Backend), FControl(Control), FParent(Parent) {
    FContainer = GTK_WIDGET(g_object_new(ContainerType(), nullptr));
    g_object_ref_sink(FContainer);
    Connect(FContainer, "draw", G_CALLBACK(OnDraw));
    Connect(FContainer, "button-press-event", G_CALLBACK(OnButtonPress));
    Connect(FContainer, "button-release-event", G_CALLBACK(OnButtonRelease));
    Connect(FContainer, "motion-notify-event", G_CALLBACK(OnMotion));
    Connect(FContainer, "scroll-event", G_CALLBACK(OnScroll));
    Connect(FContainer, "enter-notify-event", G_CALLBACK(OnEnter));
    Connect(FContainer, "leave-notify-event", G_CALLBACK(OnLeave));
    Connect(FContainer, "key-press-event", G_CALLBACK(OnKeyPress));
    Connect(FContainer, "key-release-event", G_CALLBACK(OnKeyRelease));
    Connect(FContainer, "focus-in-event", G_CALLBACK(OnFocusIn));
    Connect(FContainer, "realize", G_CALLBACK(OnRealize));
    if (Parent == nullptr) {
      FWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      g_object_ref_sink(FWindow);
      gtk_container_add(GTK_CONTAINER(FWindow), FContainer);
      Connect(FWindow, "delete-event", G_CALLBACK(OnDelete));
      Connect(FContainer, "size-allocate", G_CALLBACK(OnFormAllocate));
      Connect(FWindow, "notify::is-active", G_CALLBACK(OnActiveChanged));
      gtk_widget_show(FContainer);
    } else {
      gtk_container_add(GTK_CONTAINER(Parent->FContainer), FContainer);
    }
    FBackend.FHandles.push_back(this);
  }

  ~TGtkHandle() override {
    std::erase(FBackend.FHandles, this);
    g_signal_handlers_disconnect_by_data(FContainer, this);
    if (FWindow != nullptr) {
      g_signal_handlers_disconnect_by_data(FWindow, this);
      gtk_widget_destroy(FWindow);
      g_object_unref(FWindow);
    } else {
      gtk_widget_destroy(FContainer);
    }
    g_object_unref(FContainer);
  }

  void SetBounds(const TRect& B) override {
    if (FWindow != nullptr) {
      FRequested = B;
      gtk_window_move(GTK_WINDOW(FWindow), B.Left, B.Top);
      gtk_window_resize(GTK_WINDOW(FWindow), std::max(1, B.Width()), std::max(1, B.Height()));
    } else {
      ContainerMove(FParent->FContainer, FContainer, B);
    }
  }

  void SetVisible(bool Visible) override {
    GtkWidget* W = FWindow != nullptr ? FWindow : FContainer;
    if (Visible)
      gtk_widget_show(W);
    else
      gtk_widget_hide(W);
  }

  void Invalidate(const TRect& R) override { gtk_widget_queue_draw_area(FContainer, R.Left, R.Top, R.Width(), R.Height()); }

  void SetCursor(TCursor Cursor) override {
    FCursor = Cursor;
    ApplyCursor();
  }

  void ApplyCursor() {
    GdkWindow* Window = gtk_widget_get_window(FContainer);
    if (Window == nullptr || !gtk_widget_get_realized(FContainer)) return;
    const TCursor Shown = FBackend.FScreenCursor != crDefault ? FBackend.FScreenCursor : FCursor;
    GdkCursor* C = gdk_cursor_new_from_name(gdk_window_get_display(Window), CursorName(Shown));
    gdk_window_set_cursor(Window, C);
    if (C != nullptr) g_object_unref(C);
  }

  void SetFocus() override {
    if (FWindow == nullptr) gtk_widget_grab_focus(FContainer);
  }

  void SetEnabled(bool Enabled) override { gtk_widget_set_sensitive(FContainer, Enabled); }

  void SetCaption(std::string_view Caption) override {
    if (FWindow != nullptr) gtk_window_set_title(GTK_WINDOW(FWindow), std::string(Caption).c_str());
  }

  float ScaleFactor() override { return static_cast<float>(gtk_widget_get_scale_factor(FContainer)); }

  TPoint ClientOrigin() override {
    GdkWindow* Window = gtk_widget_get_window(FContainer);
    if (Window == nullptr || !gtk_widget_get_realized(FContainer)) return TPoint{FControl.Left(), FControl.Top()};
    gint X = 0, Y = 0;
    gdk_window_get_origin(Window, &X, &Y);
    return TPoint{X, Y};
  }

  void BringToFront() override {
    if (FWindow != nullptr) {
      gtk_window_present(GTK_WINDOW(FWindow));
    } else if (GdkWindow* W = gtk_widget_get_window(FContainer); W != nullptr) {
      gdk_window_raise(W);
    }
  }

 private:
  void Connect(GtkWidget* W, const char* Signal, GCallback Callback) { g_signal_connect(W, Signal, Callback, this); }

  TShiftState Shift(guint State) const { return ShiftStateFromModifiers(State); }

  static gboolean OnDraw(GtkWidget*, cairo_t* Cr, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    cairo_clip_extents(Cr, &X1, &Y1, &X2, &Y2);
    const TRect Clip{static_cast<int32_t>(std::floor(X1)), static_cast<int32_t>(std::floor(Y1)),
                     static_cast<int32_t>(std::ceil(X2)), static_cast<int32_t>(std::ceil(Y2))};
    Guarded(&H->FControl, [&] {
      TGraphicsContext Context(Cr);
      H->FControl.PaintWindow(Context, Clip);
    });
    return FALSE;  // the container draws its child windows next
  }

  static gboolean OnButtonPress(GtkWidget* W, GdkEventButton* E, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    // GTK repeats a double click as a separate event; the counter has seen its press already.
    if (E->type != GDK_BUTTON_PRESS) return TRUE;
    if (!gtk_widget_has_focus(W) && H->FWindow == nullptr && H->FControl.TabStop) gtk_widget_grab_focus(W);
    const TMouseButton Button = ButtonOf(E->button);
    const int Count = H->FBackend.FClicks.Press(Button, static_cast<int32_t>(E->x_root), static_cast<int32_t>(E->y_root),
                                                E->time, H->FBackend.DoubleClickTime(), H->FBackend.DoubleClickDistance());
    const TShiftState S = H->Shift(E->state) + TClickCounter::ClickShift(Count);
    TWinControl& C = H->FControl;
    Guarded(&C, [&] { C.DispatchMouseDown(Button, S, static_cast<int32_t>(E->x), static_cast<int32_t>(E->y)); });
    return TRUE;
  }

  static gboolean OnButtonRelease(GtkWidget*, GdkEventButton* E, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    TWinControl& C = H->FControl;
    Guarded(&C, [&] {
      C.DispatchMouseUp(ButtonOf(E->button), H->Shift(E->state), static_cast<int32_t>(E->x), static_cast<int32_t>(E->y));
    });
    return TRUE;
  }

  static gboolean OnMotion(GtkWidget*, GdkEventMotion* E, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    TWinControl& C = H->FControl;
    Guarded(&C, [&] { C.DispatchMouseMove(H->Shift(E->state), static_cast<int32_t>(E->x), static_cast<int32_t>(E->y)); });
    return TRUE;
  }

  static gboolean OnScroll(GtkWidget*, GdkEventScroll* E, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    double DX = 0, DY = 0;
    switch (E->direction) {
      case GDK_SCROLL_UP: DY = -1; break;
      case GDK_SCROLL_DOWN: DY = 1; break;
      case GDK_SCROLL_LEFT: DX = -1; break;
      case GDK_SCROLL_RIGHT: DX = 1; break;
      case GDK_SCROLL_SMOOTH: DX = E->delta_x; DY = E->delta_y; break;
    }
    TShiftState S = H->Shift(E->state);
    const auto X = static_cast<int32_t>(E->x), Y = static_cast<int32_t>(E->y);
    TWinControl& C = H->FControl;
    // A horizontal motion arrives as the wheel with Shift held, as the controls expect.
    if (const int32_t V = H->FWheelY.Add(DY); V != 0) Guarded(&C, [&] { C.DispatchMouseWheel(S, V, X, Y); });
    if (const int32_t V = H->FWheelX.Add(DX); V != 0) {
      S.Include(ssShift);
      Guarded(&C, [&] { C.DispatchMouseWheel(S, V, X, Y); });
    }
    return TRUE;
  }

  static gboolean OnEnter(GtkWidget*, GdkEventCrossing*, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    Guarded(&H->FControl, [&] { H->FControl.DispatchMouseEnter(); });
    return FALSE;
  }

  static gboolean OnLeave(GtkWidget*, GdkEventCrossing* E, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    // Grab changes (a menu opening) are not the pointer leaving.
    if (E->mode != GDK_CROSSING_NORMAL) return FALSE;
    Guarded(&H->FControl, [&] {
      TWinControl& C = H->FControl;
      for (int32_t I = 0; I < C.ControlCount(); ++I)
        if (dynamic_cast<TWinControl*>(C.Controls(I)) == nullptr) C.Controls(I)->DispatchMouseLeave();
      C.DispatchMouseLeave();
    });
    return FALSE;
  }

  static gboolean OnKeyPress(GtkWidget*, GdkEventKey* E, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    TWinControl& C = H->FControl;
    const TShiftState S = H->Shift(E->state);
    uint16_t Key = VirtualKeyFromKeyval(E->keyval);
    bool Consumed = false;
    Guarded(&C, [&] { Consumed = Key != VK_UNKNOWN && C.DispatchKeyDown(Key, S); });
    if (Consumed) return TRUE;
    // Text comes from keys that type a character without Control or Alt.
    const gunichar Char = gdk_keyval_to_unicode(E->keyval);
    if (Char >= 0x20 && Char != 0x7F && !S.Contains(ssCtrl) && !S.Contains(ssAlt)) {
      char Buffer[8] = {};
      const gint Length = g_unichar_to_utf8(Char, Buffer);
      std::string Text(Buffer, static_cast<size_t>(Length));
      Guarded(&C, [&] { C.DispatchUTF8KeyPress(Text); });
    }
    return TRUE;  // our controls do their own focus moves and shortcuts
  }

  static gboolean OnKeyRelease(GtkWidget*, GdkEventKey* E, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    uint16_t Key = VirtualKeyFromKeyval(E->keyval);
    if (Key != VK_UNKNOWN) Guarded(&H->FControl, [&] { H->FControl.DispatchKeyUp(Key, H->Shift(E->state)); });
    return TRUE;
  }

  static gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    TCustomForm* Form = H->FControl.GetParentForm();
    if (Form != nullptr && H->FWindow == nullptr) Guarded(Form, [&] { Form->SetActiveControl(&H->FControl); });
    return FALSE;
  }

  static void OnRealize(GtkWidget*, gpointer Self) { static_cast<TGtkHandle*>(Self)->ApplyCursor(); }

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    if (auto* Form = dynamic_cast<TCustomForm*>(&H->FControl); Form != nullptr)
      Guarded(Form, [&] { Form->WindowCloseRequested(); });
    return TRUE;  // the form decides whether the window goes
  }

  static void OnFormAllocate(GtkWidget*, GdkRectangle* A, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    if (A->width == H->FRequested.Width() && A->height == H->FRequested.Height()) return;
    // The user (or the window manager) resized the window.
    TWinControl& C = H->FControl;
    H->FRequested = TRect::Bounds(C.Left(), C.Top(), A->width, A->height);
    Guarded(&C, [&] { C.SetBounds(C.Left(), C.Top(), A->width, A->height); });
  }

  static void OnActiveChanged(GObject*, GParamSpec*, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    auto* Form = dynamic_cast<TCustomForm*>(&H->FControl);
    if (Form == nullptr) return;
    const bool Active = gtk_window_is_active(GTK_WINDOW(H->FWindow)) != FALSE;
    Guarded(Form, [&] {
      if (Active) {
        if (Form->OnActivate) Form->OnActivate(Form);
      } else if (Form->OnDeactivate) {
        Form->OnDeactivate(Form);
      }
    });
  }

  TGtkBackend& FBackend;
  TWinControl& FControl;
  TGtkHandle* FParent;
  GtkWidget* FWindow = nullptr;  // the top-level window of a form
  GtkWidget* FContainer = nullptr;
  TCursor FCursor = crDefault;
  TRect FRequested;
  TWheelAccumulator FWheelX, FWheelY;

 public:
  GtkWidget* Container() const { return FContainer; }
};

// ---- the back end ----

TGtkBackend::TGtkBackend() {
  const char* Display = std::getenv("DISPLAY");
  if (Display == nullptr || *Display == '\0') throw EWidgetError("cannot start the user interface: DISPLAY is not set");
  if (!gtk_init_check(nullptr, nullptr))
    throw EWidgetError(std::string("cannot start the user interface: cannot open display '") + Display + "'");
}

TGtkBackend::~TGtkBackend() {
  GtkSettings* Settings = gtk_settings_get_default();
  if (Settings != nullptr) {
    if (FThemeSignal != 0) g_signal_handler_disconnect(Settings, FThemeSignal);
    if (FDarkSignal != 0) g_signal_handler_disconnect(Settings, FDarkSignal);
  }
  if (FSource != nullptr) {
    g_source_destroy(FSource);
    g_source_unref(FSource);
  }
}

void TGtkBackend::Start(TApplication& App) {
  FApp = &App;
  FSource = g_source_new(&GLoopFuncs, sizeof(TLoopSource));
  reinterpret_cast<TLoopSource*>(FSource)->App = &App;
  g_source_attach(FSource, nullptr);
  LoadThemeColors();
  const auto Changed = +[](GObject*, GParamSpec*, gpointer Self) {
    // The style contexts follow the new theme once GTK has handled the change.
    g_idle_add(+[](gpointer S) -> gboolean {
      auto* B = static_cast<TGtkBackend*>(S);
      B->LoadThemeColors();
      for (TGtkHandle* H : B->FHandles) gtk_widget_queue_draw(H->Container());
      return G_SOURCE_REMOVE;
    }, Self);
  };
  GtkSettings* Settings = gtk_settings_get_default();
  FThemeSignal = g_signal_connect(Settings, "notify::gtk-theme-name", G_CALLBACK(Changed), this);
  FDarkSignal = g_signal_connect(Settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(Changed), this);
}

void TGtkBackend::LoadThemeColors() {
  GtkWidget* Probe = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkStyleContext* Context = gtk_widget_get_style_context(Probe);
  TThemePalette P = DefaultLightPalette();
  const auto Look = [Context](const char* Name, TColor& Out) {
    GdkRGBA C{};
    if (gtk_style_context_lookup_color(Context, Name, &C)) Out = ColorOf(C);
  };
  Look("theme_bg_color", P.Bg);
  Look("theme_fg_color", P.Fg);
  Look("theme_base_color", P.Base);
  Look("theme_text_color", P.Text);
  Look("theme_selected_bg_color", P.SelectedBg);
  Look("theme_selected_fg_color", P.SelectedFg);
  Look("borders", P.Border);
  Look("insensitive_fg_color", P.InsensitiveFg);
  gtk_widget_destroy(Probe);
  SetSystemColors(SystemColorsFromPalette(P));
}

std::unique_ptr<TWindowHandle> TGtkBackend::CreateHandle(TWinControl& Control, TWindowHandle* ParentHandle) {
  return std::make_unique<TGtkHandle>(*this, Control, static_cast<TGtkHandle*>(ParentHandle));
}

uint64_t TGtkBackend::NowMs() { return GetTickCount64(); }

void TGtkBackend::WakeUp() { g_main_context_wakeup(nullptr); }

void TGtkBackend::WaitForEvents(uint32_t TimeoutMs) {
  if (TimeoutMs == 0) {
    // Everything that is ready now, bounded so that a busy source cannot hold the caller.
    for (int I = 0; I < 1000 && g_main_context_pending(nullptr); ++I) g_main_context_iteration(nullptr, FALSE);
    return;
  }
  // The loop source wakes the iteration for the next timer and for queued work.
  g_main_context_iteration(nullptr, TRUE);
}

std::string TGtkBackend::ClipboardText() {
  gchar* Text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (Text == nullptr) return {};
  std::string Result(Text);
  g_free(Text);
  return Result;
}

void TGtkBackend::SetClipboardText(std::string_view Text) {
  GtkClipboard* C = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(C, Text.data(), static_cast<gint>(Text.size()));
  gtk_clipboard_store(C);
}

int32_t TGtkBackend::ScreenPixelsPerInch() {
  const double Dpi = gdk_screen_get_resolution(gdk_screen_get_default());
  if (!(Dpi > 0) || Dpi > 1000) return 96;
  return static_cast<int32_t>(std::nearbyint(Dpi));
}

void TGtkBackend::SetScreenCursor(TCursor Cursor) {
  FScreenCursor = Cursor;
  for (TGtkHandle* H : FHandles) H->ApplyCursor();
  gdk_display_flush(gdk_display_get_default());
}

TPoint TGtkBackend::CursorPos() {
  GdkDisplay* D = gdk_display_get_default();
  GdkDevice* Pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(D));
  gint X = 0, Y = 0;
  gdk_device_get_position(Pointer, nullptr, &X, &Y);
  return TPoint{X, Y};
}

uint32_t TGtkBackend::DoubleClickTime() {
  gint Ms = 400;
  g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &Ms, nullptr);
  return Ms > 0 ? static_cast<uint32_t>(Ms) : 400u;
}

int32_t TGtkBackend::DoubleClickDistance() {
  gint Px = 5;
  g_object_get(gtk_settings_get_default(), "gtk-double-click-distance", &Px, nullptr);
  return Px >= 0 ? Px : 5;
}

void TGtkBackend::ShowErrorReport(std::string_view Title, std::string_view Message) {
  // A report raised while another is open (a timer failing again) waits for nobody.
  if (FReportingError) return;
  FReportingError = true;
  GtkWidget* Dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                             std::string(Message).c_str());
  gtk_window_set_title(GTK_WINDOW(Dialog), std::string(Title).c_str());
  gtk_dialog_run(GTK_DIALOG(Dialog));
  gtk_widget_destroy(Dialog);
  FReportingError = false;
}

// ---- pure mappings ----

uint16_t VirtualKeyFromKeyval(unsigned Keyval) {
  if (Keyval >= GDK_KEY_a && Keyval <= GDK_KEY_z) return static_cast<uint16_t>(VK_A + (Keyval - GDK_KEY_a));
  if (Keyval >= GDK_KEY_A && Keyval <= GDK_KEY_Z) return static_cast<uint16_t>(VK_A + (Keyval - GDK_KEY_A));
  if (Keyval >= GDK_KEY_0 && Keyval <= GDK_KEY_9) return static_cast<uint16_t>(VK_0 + (Keyval - GDK_KEY_0));
  if (Keyval >= GDK_KEY_KP_0 && Keyval <= GDK_KEY_KP_9) return static_cast<uint16_t>(VK_NUMPAD0 + (Keyval - GDK_KEY_KP_0));
  if (Keyval >= GDK_KEY_F1 && Keyval <= GDK_KEY_F24) return static_cast<uint16_t>(VK_F1 + (Keyval - GDK_KEY_F1));
  struct TPair {
    unsigned Keyval;
    uint16_t Key;
  };
  static constexpr TPair Table[] = {
      {GDK_KEY_BackSpace, VK_BACK}, {GDK_KEY_Tab, VK_TAB}, {GDK_KEY_ISO_Left_Tab, VK_TAB}, {GDK_KEY_KP_Tab, VK_TAB},
      {GDK_KEY_Clear, VK_CLEAR}, {GDK_KEY_Return, VK_RETURN}, {GDK_KEY_KP_Enter, VK_RETURN},
      {GDK_KEY_ISO_Enter, VK_RETURN}, {GDK_KEY_Shift_L, VK_SHIFT}, {GDK_KEY_Shift_R, VK_SHIFT},
      {GDK_KEY_Control_L, VK_CONTROL}, {GDK_KEY_Control_R, VK_CONTROL}, {GDK_KEY_Alt_L, VK_MENU},
      {GDK_KEY_Alt_R, VK_MENU}, {GDK_KEY_Pause, VK_PAUSE}, {GDK_KEY_Caps_Lock, VK_CAPITAL},
      {GDK_KEY_Escape, VK_ESCAPE}, {GDK_KEY_space, VK_SPACE}, {GDK_KEY_KP_Space, VK_SPACE},
      {GDK_KEY_Page_Up, VK_PRIOR}, {GDK_KEY_KP_Page_Up, VK_PRIOR}, {GDK_KEY_Page_Down, VK_NEXT},
      {GDK_KEY_KP_Page_Down, VK_NEXT}, {GDK_KEY_End, VK_END}, {GDK_KEY_KP_End, VK_END}, {GDK_KEY_Home, VK_HOME},
      {GDK_KEY_KP_Home, VK_HOME}, {GDK_KEY_Left, VK_LEFT}, {GDK_KEY_KP_Left, VK_LEFT}, {GDK_KEY_Up, VK_UP},
      {GDK_KEY_KP_Up, VK_UP}, {GDK_KEY_Right, VK_RIGHT}, {GDK_KEY_KP_Right, VK_RIGHT}, {GDK_KEY_Down, VK_DOWN},
      {GDK_KEY_KP_Down, VK_DOWN}, {GDK_KEY_Print, VK_SNAPSHOT}, {GDK_KEY_Insert, VK_INSERT},
      {GDK_KEY_KP_Insert, VK_INSERT}, {GDK_KEY_Delete, VK_DELETE}, {GDK_KEY_KP_Delete, VK_DELETE},
      {GDK_KEY_Help, VK_HELP}, {GDK_KEY_Super_L, VK_LWIN}, {GDK_KEY_Super_R, VK_RWIN}, {GDK_KEY_Menu, VK_APPS},
      {GDK_KEY_KP_Multiply, VK_MULTIPLY}, {GDK_KEY_KP_Add, VK_ADD}, {GDK_KEY_KP_Separator, VK_SEPARATOR},
      {GDK_KEY_KP_Subtract, VK_SUBTRACT}, {GDK_KEY_KP_Decimal, VK_DECIMAL}, {GDK_KEY_KP_Divide, VK_DIVIDE},
      {GDK_KEY_Num_Lock, VK_NUMLOCK}, {GDK_KEY_Scroll_Lock, VK_SCROLL}, {GDK_KEY_semicolon, VK_OEM_1},
      {GDK_KEY_colon, VK_OEM_1}, {GDK_KEY_equal, VK_OEM_PLUS}, {GDK_KEY_plus, VK_OEM_PLUS},
      {GDK_KEY_comma, VK_OEM_COMMA}, {GDK_KEY_less, VK_OEM_COMMA}, {GDK_KEY_minus, VK_OEM_MINUS},
      {GDK_KEY_underscore, VK_OEM_MINUS}, {GDK_KEY_period, VK_OEM_PERIOD}, {GDK_KEY_greater, VK_OEM_PERIOD},
      {GDK_KEY_slash, VK_OEM_2}, {GDK_KEY_question, VK_OEM_2}, {GDK_KEY_grave, VK_OEM_3},
      {GDK_KEY_asciitilde, VK_OEM_3}, {GDK_KEY_bracketleft, VK_OEM_4}, {GDK_KEY_braceleft, VK_OEM_4},
      {GDK_KEY_backslash, VK_OEM_5}, {GDK_KEY_bar, VK_OEM_5}, {GDK_KEY_bracketright, VK_OEM_6},
      {GDK_KEY_braceright, VK_OEM_6}, {GDK_KEY_apostrophe, VK_OEM_7}, {GDK_KEY_quotedbl, VK_OEM_7},
      // Digits typed with Shift on a US layout still name their key.
      {GDK_KEY_exclam, VK_0 + 1}, {GDK_KEY_at, VK_0 + 2}, {GDK_KEY_numbersign, VK_0 + 3},
      {GDK_KEY_dollar, VK_0 + 4}, {GDK_KEY_percent, VK_0 + 5}, {GDK_KEY_asciicircum, VK_0 + 6},
      {GDK_KEY_ampersand, VK_0 + 7}, {GDK_KEY_asterisk, VK_0 + 8}, {GDK_KEY_parenleft, VK_0 + 9},
      {GDK_KEY_parenright, VK_0},
  };
  for (const TPair& P : Table)
    if (P.Keyval == Keyval) return P.Key;
  return VK_UNKNOWN;
}

TShiftState ShiftStateFromModifiers(unsigned GdkState) {
  TShiftState S;
  if (GdkState & GDK_SHIFT_MASK) S.Include(ssShift);
  if (GdkState & GDK_CONTROL_MASK) S += TShiftState{ssCtrl, ssMeta};
  if (GdkState & GDK_MOD1_MASK) S.Include(ssAlt);
  if (GdkState & GDK_SUPER_MASK) S.Include(ssSuper);
  if (GdkState & GDK_LOCK_MASK) S.Include(ssCaps);
  if (GdkState & GDK_BUTTON1_MASK) S.Include(ssLeft);
  if (GdkState & GDK_BUTTON2_MASK) S.Include(ssMiddle);
  if (GdkState & GDK_BUTTON3_MASK) S.Include(ssRight);
  return S;
}

const char* CursorName(TCursor Cursor) {
  switch (Cursor) {
    case crNone: return "none";
    case crCross: return "crosshair";
    case crIBeam: return "text";
    case crSizeNESW: return "nesw-resize";
    case crSizeNS: return "ns-resize";
    case crSizeNWSE: return "nwse-resize";
    case crSizeWE: return "ew-resize";
    case crHourGlass: return "wait";
    case crSQLWait: return "wait";
    case crDrag: return "copy";
    case crMultiDrag: return "copy";
    case crNoDrop: return "no-drop";
    case crNo: return "not-allowed";
    case crHSplit: return "col-resize";
    case crVSplit: return "row-resize";
    case crAppStart: return "progress";
    case crHelp: return "help";
    case crHandPoint: return "pointer";
    case crSizeAll: return "move";
    default: return "default";
  }
}
