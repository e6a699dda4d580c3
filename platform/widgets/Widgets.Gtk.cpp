#include "platform/widgets/Widgets.Gtk.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "base/Base.Thread.h"
#include "platform/graphics/Graphics.Context.h"
#include "platform/system/System.Clock.h"
#include "platform/widgets/Widgets.ComCtrls.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Input.h"
#include "platform/widgets/Widgets.Menus.h"
#include "platform/widgets/Widgets.StdCtrls.h"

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
    if (!gtk_widget_get_child_visible(C.Widget)) {  // out of sight because it does not fit
      CA.width = std::max(CA.width, Min.width);
      CA.height = std::max(CA.height, Min.height);
    }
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

// "&File" becomes "_File", "&&" an ampersand, "_" a literal underscore.
std::string Mnemonic(std::string_view Caption) {
  std::string Out;
  for (size_t I = 0; I < Caption.size(); ++I) {
    const char C = Caption[I];
    if (C == '&') {
      if (I + 1 < Caption.size() && Caption[I + 1] == '&') {
        Out += '&';
        ++I;
      } else {
        Out += '_';
      }
    } else if (C == '_') {
      Out += "__";
    } else {
      Out += C;
    }
  }
  return Out;
}

// A pixbuf of a straight-alpha BGRA bitmap (null for an empty one); the caller unrefs it.
GdkPixbuf* PixbufOf(const TBitmap& B) {
  if (B.Empty()) return nullptr;
  GdkPixbuf* P = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, B.Width(), B.Height());
  if (P == nullptr) return nullptr;
  const int Stride = gdk_pixbuf_get_rowstride(P);
  guchar* Out = gdk_pixbuf_get_pixels(P);
  const uint8_t* In = B.Pixels().data();
  for (int32_t Y = 0; Y < B.Height(); ++Y)
    for (int32_t X = 0; X < B.Width(); ++X) {
      const uint8_t* S = In + (static_cast<size_t>(Y) * static_cast<size_t>(B.Width()) + static_cast<size_t>(X)) * 4;
      guchar* D = Out + static_cast<ptrdiff_t>(Y) * Stride + X * 4;
      D[0] = S[2];
      D[1] = S[1];
      D[2] = S[0];
      D[3] = S[3];
    }
  return P;
}

// The GDK key value and modifiers of a shortcut, for accelerator labels.
void AccelOf(TShortCut Value, guint& Keyval, GdkModifierType& Mods) {
  const uint16_t Key = Value & 0x0FFF;
  Keyval = 0;
  if (Key >= VK_A && Key <= VK_Z) Keyval = GDK_KEY_a + (Key - VK_A);
  else if (Key >= VK_0 && Key <= VK_9) Keyval = GDK_KEY_0 + (Key - VK_0);
  else if (Key >= VK_F1 && Key <= VK_F24) Keyval = GDK_KEY_F1 + (Key - VK_F1);
  else if (Key == VK_DELETE) Keyval = GDK_KEY_Delete;
  else if (Key == VK_OEM_COMMA) Keyval = GDK_KEY_comma;
  else if (Key == VK_OEM_PERIOD) Keyval = GDK_KEY_period;
  else if (Key == VK_RETURN) Keyval = GDK_KEY_Return;
  else if (Key == VK_ESCAPE) Keyval = GDK_KEY_Escape;
  else if (Key == VK_INSERT) Keyval = GDK_KEY_Insert;
  int M = 0;
  if (Value & (scCtrl | scMeta)) M |= GDK_CONTROL_MASK;
  if (Value & scShift) M |= GDK_SHIFT_MASK;
  if (Value & scAlt) M |= GDK_MOD1_MASK;
  Mods = static_cast<GdkModifierType>(M);
}

// Whether a menu item shows a check mark (or radio dot) at some time.
bool CheckableItem(const TMenuItem& I) {
  const auto* A = dynamic_cast<const TCustomAction*>(I.Action());
  return I.RadioItem() || I.AutoCheck || I.Checked() || (A != nullptr && (A->AutoCheck || A->GroupIndex > 0));
}

// GTK hands a key the window does not take to its focus widget and that widget's parents. A
// dialog may unrealize its focus widget while keys are still queued for it (the file chooser
// hides its location entry when Enter picks the file, before the key's release comes in); GTK
// would pass such a key to the unrealized widget and log a critical warning. Nothing is left
// to take that key: it is dropped.
gboolean DropKeyOfUnrealizedFocus(GtkWidget* Window, GdkEventKey*, gpointer) {
  for (GtkWidget* W = gtk_window_get_focus(GTK_WINDOW(Window)); W != nullptr && W != Window; W = gtk_widget_get_parent(W))
    if (!gtk_widget_get_realized(W)) return TRUE;
  return FALSE;
}

void GuardKeysOfUnrealizedFocus(GtkWidget* Window) {
  g_signal_connect(Window, "key-press-event", G_CALLBACK(DropKeyOfUnrealizedFocus), nullptr);
  g_signal_connect(Window, "key-release-event", G_CALLBACK(DropKeyOfUnrealizedFocus), nullptr);
}

constexpr const char* ItemKey = "hw-menu-item";
constexpr const char* IndexKey = "hw-tool-index";
constexpr const char* BarKey = "hw-scroll-bar";

// The first dialog with a kind of control GTK has not shown yet pays for that kind's first use:
// its class, its theme rules and the icons the theme draws it with (Settings opened the first
// time took half as long again as later). Once the loop is idle after start, one window that
// is never shown holds one control of each kind a dialog of the program uses, is laid out and
// drawn once, and goes.
gboolean WarmUpDialogControls(gpointer) {
  GtkWidget* Window = gtk_offscreen_window_new();
  GtkWidget* Box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* Notebook = gtk_notebook_new();
  GtkWidget* Page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_notebook_append_page(GTK_NOTEBOOK(Notebook), Page, gtk_label_new("A"));
  GtkWidget* Frame = gtk_frame_new("A");
  GtkWidget* Radio = gtk_radio_button_new_with_label(nullptr, "A");
  GtkWidget* Combo = gtk_combo_box_text_new();
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(Combo), "A");
  gtk_combo_box_set_active(GTK_COMBO_BOX(Combo), 0);
  GtkWidget* Check = gtk_check_button_new_with_label("A");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Check), TRUE);
  for (GtkWidget* W : {gtk_spin_button_new_with_range(0, 100, 1), Check, gtk_check_button_new_with_label("A"), Radio,
                       Combo, gtk_entry_new(), gtk_button_new_with_label("A"), Frame})
    gtk_box_pack_start(GTK_BOX(Page), W, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(Box), Notebook, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(Window), Box);
  gtk_widget_show_all(Window);
  // Laid out here: an offscreen window is otherwise laid out only when the loop gets to it.
  GtkRequisition Size;
  gtk_widget_get_preferred_size(Window, nullptr, &Size);
  GtkAllocation Area{0, 0, Size.width, Size.height};
  gtk_widget_size_allocate(Window, &Area);
  cairo_surface_t* Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* Cr = cairo_create(Surface);
  gtk_widget_draw(Window, Cr);
  cairo_destroy(Cr);
  cairo_surface_destroy(Surface);
  gtk_widget_destroy(Window);
  return G_SOURCE_REMOVE;
}

}  // namespace

// ---- one native window per windowed control ----

class TGtkHandle : public TWindowHandle {
 public:
  TGtkHandle(TGtkBackend& Backend, TWinControl& Control, TGtkHandle* Parent)
      : FBackend(Backend), FControl(Control), FParent(Parent), FKind(Control.NativeKind()) {
    if (FKind == TNativeKind::nkContainer)
      MakeContainer();
    else
      MakeNative();
    g_object_ref_sink(FWidget);
    if (Parent == nullptr) {
      FWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      g_object_ref_sink(FWindow);
      GuardKeysOfUnrealizedFocus(FWindow);
      FBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
      gtk_container_add(GTK_CONTAINER(FWindow), FBox);
      gtk_box_pack_end(GTK_BOX(FBox), FContainer, TRUE, TRUE, 0);
      Connect(FWindow, "delete-event", G_CALLBACK(OnDelete));
      Connect(FContainer, "size-allocate", G_CALLBACK(OnFormAllocate));
      Connect(FWindow, "window-state-event", G_CALLBACK(OnWindowState));
      Connect(FWindow, "notify::is-active", G_CALLBACK(OnActiveChanged));
      if (auto* Form = dynamic_cast<TCustomForm*>(&Control); Form != nullptr && Form->FormKind == TFormKind::fkNotification) {
        GtkWindow* W = GTK_WINDOW(FWindow);
        gtk_window_set_decorated(W, FALSE);
        gtk_window_set_keep_above(W, TRUE);
        gtk_window_set_accept_focus(W, FALSE);
        gtk_window_set_focus_on_map(W, FALSE);
        gtk_window_set_skip_taskbar_hint(W, TRUE);
        gtk_window_set_skip_pager_hint(W, TRUE);
        gtk_window_set_type_hint(W, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
        gtk_widget_set_opacity(FWindow, 230.0 / 255.0);
        FNotification = true;
      }
      gtk_widget_show(FBox);
      gtk_widget_show(FContainer);
    } else if (Parent->FKind == TNativeKind::nkPageControl) {
      // A page of a notebook: always shown (the notebook shows the current one).
      auto* Book = dynamic_cast<TPageControl*>(&Parent->FControl);
      GtkWidget* Tab = gtk_label_new_with_mnemonic(Mnemonic(Control.Caption()).c_str());
      // GTK turns an empty notebook to the first page it gets: that is no choice of the user's,
      // and the core's active page (which may be a later one) stays.
      Parent->FPushing = true;
      const gint Page = gtk_notebook_append_page(GTK_NOTEBOOK(Parent->FWidget), FWidget, Tab);
      gtk_widget_show(FWidget);
      Parent->FPushing = false;
      FInNotebook = true;
      Connect(FWidget, "size-allocate", G_CALLBACK(OnPageAllocate));
      if (Book != nullptr && Book->ActivePageIndex() == Page) {
        Parent->FPushing = true;
        gtk_notebook_set_current_page(GTK_NOTEBOOK(Parent->FWidget), Page);
        Parent->FPushing = false;
      }
    } else {
      if (Parent->FContainer == nullptr)
        throw EWidgetError("cannot place '" + Control.Name() + "' inside '" + Parent->FControl.Name() +
                           "': that control holds no windowed children");
      gtk_container_add(GTK_CONTAINER(Parent->FContainer), FWidget);
    }
    FBackend.FHandles.push_back(this);
  }

  ~TGtkHandle() override {
    std::erase(FBackend.FHandles, this);
    DropInputMethod();
    DisconnectAll(FWidget);
    if (FFocusWidget != FWidget) DisconnectAll(FFocusWidget);
    if (FEntry != nullptr && FEntry != FFocusWidget) DisconnectAll(FEntry);
    if (FItemPopover != nullptr) {
      DisconnectAll(FItemView);
      DisconnectAll(FItemPopover);
      gtk_widget_destroy(FItemPopover);
    }
    if (FItemStore != nullptr) g_object_unref(FItemStore);
    for (GtkWidget* Item : FToolItems) DisconnectAll(Item);
    for (GtkWidget* Bar : FBars) DisconnectAll(Bar);
    if (FWindow != nullptr) {
      g_signal_handlers_disconnect_by_data(FWindow, this);
      gtk_widget_destroy(FWindow);
      g_object_unref(FWindow);
    } else {
      gtk_widget_destroy(FWidget);
    }
    g_object_unref(FWidget);
  }

  void SetBounds(const TRect& B) override {
    if (FWindow != nullptr) {
      // Bounds the window system just gave are not asked back of it: a maximised window would
      // be resized again, a moved one moved back.
      if (FFromNative) return;
      FRequested = B;
      gtk_window_move(GTK_WINDOW(FWindow), B.Left, B.Top);
      gtk_window_resize(GTK_WINDOW(FWindow), std::max(1, B.Width()), std::max(1, B.Height() + MenuBarHeight()));
    } else if (!FInNotebook) {
      ContainerMove(FParent->FContainer, FWidget, B);
    }
    PlaceScrollBars(B.Width(), B.Height());
  }

  // ---- scroll bars: plain GtkScrollbars along the container's right and bottom edges. The
  // core decides every move: steps, pages and the ends come to it as scroll codes and the bar
  // shows what the core pushes back; a thumb drag (or a press that warps the thumb) moves the
  // bar natively and reports its positions as tracking, ended by the button's release ----

  void SetScrollBar(TScrollBarKind Kind, bool Visible, const TScrollInfo& Info, bool Enabled) override {
    if (FContainer == nullptr) return;
    const size_t I = static_cast<size_t>(Kind);
    if (FBars[I] == nullptr) {
      if (!Visible) return;
      GtkAdjustment* Adj = gtk_adjustment_new(0, 0, 0, 1, 1, 0);
      FBars[I] = gtk_scrollbar_new(Kind == TScrollBarKind::sbVertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL, Adj);
      g_object_set_data(G_OBJECT(FBars[I]), BarKey, GINT_TO_POINTER(static_cast<gint>(I)));
      // Placed as a scrolled window places its bars: the theme draws the edge towards the content.
      gtk_style_context_add_class(gtk_widget_get_style_context(FBars[I]),
                                  Kind == TScrollBarKind::sbVertical ? "right" : "bottom");
      gtk_container_add(GTK_CONTAINER(FContainer), FBars[I]);
      Connect(FBars[I], "change-value", G_CALLBACK(OnBarChange));
      Connect(FBars[I], "button-press-event", G_CALLBACK(OnBarPress));
      Connect(FBars[I], "button-release-event", G_CALLBACK(OnBarRelease));
    }
    GtkWidget* Bar = FBars[I];
    Pushing([&] {
      const double Page = std::max(Info.Page, 0);
      gtk_adjustment_configure(gtk_range_get_adjustment(GTK_RANGE(Bar)), Info.Pos, Info.Min, Info.Max,
                               std::max(1.0, std::floor(Page / 10)), std::max(1.0, Page), Page);
    });
    gtk_widget_set_sensitive(Bar, Enabled);
    if (Visible != FBarShown[I]) {
      FBarShown[I] = Visible;
      gtk_widget_set_visible(Bar, Visible);
      PlaceScrollBars(FControl.Width(), FControl.Height());
      gtk_widget_queue_draw(FContainer);
    }
  }

  void PlaceScrollBars(int32_t W, int32_t H) {
    if (FContainer == nullptr) return;
    const int32_t Size = FBackend.ScrollBarSize();
    const bool V = FBarShown[1], Hz = FBarShown[0];
    if (FBars[1] != nullptr) PlaceBar(FBars[1], TRect{W - Size, 0, W, H - (Hz ? Size : 0)}, GTK_ORIENTATION_VERTICAL);
    if (FBars[0] != nullptr) PlaceBar(FBars[0], TRect{0, H - Size, W - (V ? Size : 0), H}, GTK_ORIENTATION_HORIZONTAL);
  }

  // A bar shorter than the theme's shortest bar (a control not yet laid out, or squeezed to a
  // few pixels) could neither be drawn nor used: it stays out of sight until it fits again,
  // and the container gives it its minimum size meanwhile, so GTK never lays out a bar of
  // negative length.
  void PlaceBar(GtkWidget* Bar, const TRect& R, GtkOrientation Along) {
    gint Shortest = 0;
    if (Along == GTK_ORIENTATION_VERTICAL) gtk_widget_get_preferred_height(Bar, &Shortest, nullptr);
    else gtk_widget_get_preferred_width(Bar, &Shortest, nullptr);
    const int32_t Length = Along == GTK_ORIENTATION_VERTICAL ? R.Height() : R.Width();
    gtk_widget_set_child_visible(Bar, Length >= Shortest);
    ContainerMove(FContainer, Bar, R);
  }

  // Draws the square where both bars meet as the desktop draws it under a scrolled window.
  void PaintBarCorner(cairo_t* Cr) {
    if (!FBarShown[0] || !FBarShown[1]) return;
    const int32_t Size = FBackend.ScrollBarSize();
    GtkStyleContext* Style = gtk_widget_get_style_context(FBars[1]);
    gtk_render_background(Style, Cr, FControl.Width() - Size, FControl.Height() - Size, Size, Size);
  }

  static TScrollBarKind BarOf(GtkWidget* Bar) {
    return static_cast<TScrollBarKind>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(Bar), BarKey)));
  }

  static gboolean OnBarChange(GtkRange* Range, GtkScrollType Type, gdouble Value, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    if (H->FPushing) return FALSE;
    const TScrollBarKind Kind = BarOf(GTK_WIDGET(Range));
    TScrollCode Code;
    switch (Type) {
      case GTK_SCROLL_STEP_BACKWARD: case GTK_SCROLL_STEP_UP: case GTK_SCROLL_STEP_LEFT: Code = TScrollCode::scLineUp; break;
      case GTK_SCROLL_STEP_FORWARD: case GTK_SCROLL_STEP_DOWN: case GTK_SCROLL_STEP_RIGHT: Code = TScrollCode::scLineDown; break;
      case GTK_SCROLL_PAGE_BACKWARD: case GTK_SCROLL_PAGE_UP: case GTK_SCROLL_PAGE_LEFT: Code = TScrollCode::scPageUp; break;
      case GTK_SCROLL_PAGE_FORWARD: case GTK_SCROLL_PAGE_DOWN: case GTK_SCROLL_PAGE_RIGHT: Code = TScrollCode::scPageDown; break;
      case GTK_SCROLL_START: Code = TScrollCode::scTop; break;
      case GTK_SCROLL_END: Code = TScrollCode::scBottom; break;
      case GTK_SCROLL_JUMP: {
        GtkAdjustment* A = gtk_range_get_adjustment(Range);
        const double Upper = std::max(gtk_adjustment_get_lower(A), gtk_adjustment_get_upper(A) - gtk_adjustment_get_page_size(A));
        const auto Pos = static_cast<int32_t>(std::nearbyint(std::clamp(Value, gtk_adjustment_get_lower(A), Upper)));
        Guarded(&H->FControl, [&] {
          H->FControl.DispatchScroll(Kind, TScrollCode::scTrack, Pos);
          // A jump without a button held (the wheel over the bar) ends at once.
          if (!H->FBarPressed[static_cast<size_t>(Kind)]) H->FControl.DispatchScroll(Kind, TScrollCode::scEndScroll, Pos);
        });
        return FALSE;  // the bar moves its thumb itself
      }
      default: return TRUE;
    }
    Guarded(&H->FControl, [&] { H->FControl.DispatchScroll(Kind, Code, 0); });
    return TRUE;
  }

  static gboolean OnBarPress(GtkWidget* Bar, GdkEventButton*, gpointer Self) {
    static_cast<TGtkHandle*>(Self)->FBarPressed[static_cast<size_t>(BarOf(Bar))] = true;
    return FALSE;
  }

  static gboolean OnBarRelease(GtkWidget* Bar, GdkEventButton*, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    const TScrollBarKind Kind = BarOf(Bar);
    if (!H->FBarPressed[static_cast<size_t>(Kind)]) return FALSE;
    H->FBarPressed[static_cast<size_t>(Kind)] = false;
    Guarded(&H->FControl, [&] { H->FControl.DispatchScroll(Kind, TScrollCode::scEndScroll, 0); });
    return FALSE;
  }

  void SetVisible(bool Visible) override {
    if (FInNotebook) return;
    GtkWidget* W = FWindow != nullptr ? FWindow : FWidget;
    if (Visible)
      gtk_widget_show(W);
    else
      gtk_widget_hide(W);
  }

  void Invalidate(const TRect& R) override {
    if (FContainer == nullptr)
      gtk_widget_queue_draw(FWidget);
    else
      gtk_widget_queue_draw_area(FContainer, R.Left, R.Top, R.Width(), R.Height());
  }

  void SetCursor(TCursor Cursor) override {
    FCursor = Cursor;
    ApplyCursor();
  }

  void ApplyCursor() {
    GtkWidget* W = FContainer != nullptr ? FContainer : FWidget;
    GdkWindow* Window = gtk_widget_get_window(W);
    // A window-less native widget draws on its parent's window: its cursor is the parent's.
    if (Window == nullptr || !gtk_widget_get_realized(W) || !gtk_widget_get_has_window(W)) return;
    const TCursor Shown = FBackend.FScreenCursor != crDefault ? FBackend.FScreenCursor : FCursor;
    GdkCursor* C = gdk_cursor_new_from_name(gdk_window_get_display(Window), CursorName(Shown));
    gdk_window_set_cursor(Window, C);
    if (C != nullptr) g_object_unref(C);
  }

  void SetFocus() override {
    if (FWindow == nullptr) gtk_widget_grab_focus(FFocusWidget);
  }

  void SetEnabled(bool Enabled) override { gtk_widget_set_sensitive(FWidget, Enabled); }

  void SetCaption(std::string_view Caption) override {
    if (FWindow != nullptr) gtk_window_set_title(GTK_WINDOW(FWindow), std::string(Caption).c_str());
  }

  float ScaleFactor() override { return static_cast<float>(gtk_widget_get_scale_factor(FWidget)); }

  TPoint ClientOrigin() override {
    GdkWindow* Window = gtk_widget_get_window(FWidget);
    if (Window == nullptr || !gtk_widget_get_realized(FWidget)) return TPoint{FControl.Left(), FControl.Top()};
    gint X = 0, Y = 0;
    gdk_window_get_origin(Window, &X, &Y);
    if (!gtk_widget_get_has_window(FWidget)) {
      GtkAllocation A;
      gtk_widget_get_allocation(FWidget, &A);
      X += A.x;
      Y += A.y;
    }
    return TPoint{X, Y};
  }

  // GTK's grab on the control's widget: the program's pointer and key events go to it (the
  // window system's grab that a press makes keeps the pointer's events coming while it is
  // outside the window). The widget's destruction ends the grab too.
  void SetMouseCapture(bool Capture) override {
    GtkWidget* W = FContainer != nullptr ? FContainer : FWidget;
    if (W == nullptr || Capture == (gtk_widget_has_grab(W) != FALSE)) return;
    if (Capture)
      gtk_grab_add(W);
    else
      gtk_grab_remove(W);
  }

  void CancelHint() override {
    if (!FHintValid) return;
    FHintValid = false;
    if (FContainer != nullptr) gtk_widget_trigger_tooltip_query(FContainer);
  }

  void BringToFront() override {
    if (FWindow != nullptr && FNotification) {
      // Raised without being presented: presenting would ask for the focus.
      if (GdkWindow* W = gtk_widget_get_window(FWindow)) gdk_window_raise(W);
    } else if (FWindow != nullptr) {
      gtk_window_present(GTK_WINDOW(FWindow));
    } else if (GdkWindow* W = gtk_widget_get_window(FWidget); W != nullptr && gtk_widget_get_has_window(FWidget)) {
      gdk_window_raise(W);
    }
  }

  void SetModal(bool Modal) override {
    if (FWindow != nullptr) gtk_window_set_modal(GTK_WINDOW(FWindow), Modal ? TRUE : FALSE);
  }

  void SetDialogType(bool Dialog) override {
    if (FWindow == nullptr || FNotification) return;
    const GdkWindowTypeHint Hint = Dialog ? GDK_WINDOW_TYPE_HINT_DIALOG : GDK_WINDOW_TYPE_HINT_NORMAL;
    if (gtk_window_get_type_hint(GTK_WINDOW(FWindow)) != Hint) gtk_window_set_type_hint(GTK_WINDOW(FWindow), Hint);
  }

  void SetTransientFor(TWindowHandle* Parent) override {
    if (FWindow == nullptr) return;
    auto* P = static_cast<TGtkHandle*>(Parent);
    gtk_window_set_transient_for(GTK_WINDOW(FWindow), P != nullptr && P->FWindow != nullptr ? GTK_WINDOW(P->FWindow) : nullptr);
  }

  void SetSizeLimits(int32_t MinWidth, int32_t MinHeight, int32_t MaxWidth, int32_t MaxHeight) override {
    if (FWindow == nullptr) return;
    FLimits = {MinWidth, MinHeight, MaxWidth, MaxHeight};
    ApplySizeLimits();
  }

  // The limits are the client area's: the window's hints add the menu bar above it.
  void ApplySizeLimits() {
    const int32_t Bar = MenuBarHeight();
    GdkGeometry G{};
    int Flags = 0;
    if (FLimits[0] > 0 || FLimits[1] > 0) {
      G.min_width = std::max(1, FLimits[0]);
      G.min_height = std::max(1, FLimits[1]) + Bar;
      Flags |= GDK_HINT_MIN_SIZE;
    }
    if (FLimits[2] > 0 || FLimits[3] > 0) {
      G.max_width = FLimits[2] > 0 ? FLimits[2] : G_MAXSHORT;
      G.max_height = FLimits[3] > 0 ? FLimits[3] + Bar : G_MAXSHORT;
      Flags |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(GTK_WINDOW(FWindow), nullptr, &G, static_cast<GdkWindowHints>(Flags));
  }

  // ---- standard controls ----

  void SetText(std::string_view Text) override {
    const std::string T(Text);
    Pushing([&] {
      switch (FKind) {
        case TNativeKind::nkButton:
        case TNativeKind::nkCheckBox:
        case TNativeKind::nkRadioButton:
          gtk_button_set_label(GTK_BUTTON(FWidget), Mnemonic(T).c_str());
          gtk_button_set_use_underline(GTK_BUTTON(FWidget), TRUE);
          break;
        case TNativeKind::nkLabel: gtk_label_set_text_with_mnemonic(GTK_LABEL(FLabel), Mnemonic(T).c_str()); break;
        case TNativeKind::nkEdit:
          if (T != gtk_entry_get_text(GTK_ENTRY(FWidget))) gtk_entry_set_text(GTK_ENTRY(FWidget), T.c_str());
          break;
        case TNativeKind::nkComboBox:
          if (FEntry != nullptr && T != gtk_entry_get_text(GTK_ENTRY(FEntry))) gtk_entry_set_text(GTK_ENTRY(FEntry), T.c_str());
          break;
        default: break;
      }
    });
  }

  void SetChecked(bool Checked) override {
    if (FKind != TNativeKind::nkCheckBox && FKind != TNativeKind::nkRadioButton) return;
    Pushing([&] { gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(FWidget), Checked); });
  }

  void SetItems(const std::vector<std::string>& Items) override {
    Pushing([&] {
      if (FItemStore != nullptr) {
        // Filled while no view shows it, so no view follows thousands of single insertions.
        if (FItemView != nullptr) gtk_tree_view_set_model(GTK_TREE_VIEW(FItemView), nullptr);
        gtk_list_store_clear(FItemStore);
        for (const std::string& I : Items) gtk_list_store_insert_with_values(FItemStore, nullptr, -1, 0, I.c_str(), -1);
        if (FItemView != nullptr) gtk_tree_view_set_model(GTK_TREE_VIEW(FItemView), GTK_TREE_MODEL(FItemStore));
      } else if (FKind == TNativeKind::nkComboBox) {
        gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(FWidget));
        for (const std::string& I : Items) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(FWidget), I.c_str());
      } else if (FKind == TNativeKind::nkPageControl) {
        GtkNotebook* Book = GTK_NOTEBOOK(FWidget);
        const gint Pages = gtk_notebook_get_n_pages(Book);
        for (gint I = 0; I < Pages && I < static_cast<gint>(Items.size()); ++I) {
          GtkWidget* Tab = gtk_label_new_with_mnemonic(Mnemonic(Items[static_cast<size_t>(I)]).c_str());
          gtk_notebook_set_tab_label(Book, gtk_notebook_get_nth_page(Book, I), Tab);
        }
      }
    });
  }

  void SetItemIndex(int32_t Index) override {
    Pushing([&] {
      if (FItemStore != nullptr) {
        // Choosing an entry shows its text, as a combo box with a text field does.
        if (const std::string T = ItemText(Index); Index >= 0 && T != gtk_entry_get_text(GTK_ENTRY(FEntry)))
          gtk_entry_set_text(GTK_ENTRY(FEntry), T.c_str());
      } else if (FKind == TNativeKind::nkComboBox) {
        gtk_combo_box_set_active(GTK_COMBO_BOX(FWidget), Index);
      } else if (FKind == TNativeKind::nkPageControl && Index >= 0 &&
                 Index < gtk_notebook_get_n_pages(GTK_NOTEBOOK(FWidget))) {
        gtk_notebook_set_current_page(GTK_NOTEBOOK(FWidget), Index);
      }
    });
  }

  void SetSpinRange(double Min, double Max, double Increment) override {
    if (FKind != TNativeKind::nkSpinEdit) return;
    Pushing([&] {
      gtk_spin_button_set_range(GTK_SPIN_BUTTON(FWidget), Min, Max);
      gtk_spin_button_set_increments(GTK_SPIN_BUTTON(FWidget), Increment, Increment * 10);
    });
  }

  void SetValue(double Value) override {
    if (FKind != TNativeKind::nkSpinEdit) return;
    Pushing([&] { gtk_spin_button_set_value(GTK_SPIN_BUTTON(FWidget), Value); });
  }

  void SetTextHint(std::string_view Hint) override {
    if (FKind == TNativeKind::nkEdit) gtk_entry_set_placeholder_text(GTK_ENTRY(FWidget), std::string(Hint).c_str());
  }

  void SetPasswordChar(char C) override {
    if (FKind != TNativeKind::nkEdit) return;
    gtk_entry_set_visibility(GTK_ENTRY(FWidget), C == 0);
    if (C != 0) gtk_entry_set_invisible_char(GTK_ENTRY(FWidget), static_cast<gunichar>(static_cast<unsigned char>(C)));
  }

  void SelectText(int32_t Start, int32_t Length) override {
    GtkWidget* E = FKind == TNativeKind::nkEdit ? FWidget : FEntry;
    if (E != nullptr) gtk_editable_select_region(GTK_EDITABLE(E), Start, Length < 0 ? -1 : Start + Length);
  }

  bool HasTextSelection() override {
    GtkWidget* E = FKind == TNativeKind::nkEdit ? FWidget : FEntry;
    return E != nullptr && gtk_editable_get_selection_bounds(GTK_EDITABLE(E), nullptr, nullptr);
  }

  void SetTextFont(const TFont& Font) override {
    if (FKind != TNativeKind::nkLabel) return;
    PangoAttrList* Attrs = pango_attr_list_new();
    if (Font.Style.Contains(TFontStyleEnum::fsBold)) pango_attr_list_insert(Attrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    if (Font.Style.Contains(TFontStyleEnum::fsItalic)) pango_attr_list_insert(Attrs, pango_attr_style_new(PANGO_STYLE_ITALIC));
    if (Font.Style.Contains(TFontStyleEnum::fsUnderline))
      pango_attr_list_insert(Attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (Font.Style.Contains(TFontStyleEnum::fsStrikeOut)) pango_attr_list_insert(Attrs, pango_attr_strikethrough_new(TRUE));
    if (Font.Size > 0) pango_attr_list_insert(Attrs, pango_attr_size_new(Font.Size * PANGO_SCALE));
    if (Font.Name != "default") pango_attr_list_insert(Attrs, pango_attr_family_new(Font.Name.c_str()));
    if (Font.Color != clDefault && Font.Color != clNone) {
      const TColor C = ColorToRGB(Font.Color);
      pango_attr_list_insert(Attrs, pango_attr_foreground_new(static_cast<guint16>(Red(C) * 257), static_cast<guint16>(Green(C) * 257),
                                                              static_cast<guint16>(Blue(C) * 257)));
    }
    gtk_label_set_attributes(GTK_LABEL(FLabel), Attrs);
    pango_attr_list_unref(Attrs);
  }

  void SetTextLayout(TAlignment H, TTextLayout V, bool WordWrap) override {
    if (FKind != TNativeKind::nkLabel) return;
    const float X = H == TAlignment::taLeftJustify ? 0.0f : H == TAlignment::taCenter ? 0.5f : 1.0f;
    const float Y = V == TTextLayout::tlTop ? 0.0f : V == TTextLayout::tlCenter ? 0.5f : 1.0f;
    gtk_label_set_xalign(GTK_LABEL(FLabel), X);
    gtk_label_set_yalign(GTK_LABEL(FLabel), Y);
    gtk_label_set_justify(GTK_LABEL(FLabel), H == TAlignment::taCenter  ? GTK_JUSTIFY_CENTER
                                             : H == TAlignment::taRightJustify ? GTK_JUSTIFY_RIGHT
                                                                                : GTK_JUSTIFY_LEFT);
    gtk_label_set_line_wrap(GTK_LABEL(FLabel), WordWrap);
    gtk_label_set_line_wrap_mode(GTK_LABEL(FLabel), PANGO_WRAP_WORD_CHAR);
  }

  void SetMnemonicTarget(TWindowHandle* Target) override {
    if (FKind != TNativeKind::nkLabel) return;
    // The window's mnemonic table activates the target: a text field or our own container
    // takes the focus, which reaches the core through its focus-in handler.
    auto* T = static_cast<TGtkHandle*>(Target);
    gtk_label_set_mnemonic_widget(GTK_LABEL(FLabel), T != nullptr ? T->FFocusWidget : nullptr);
  }

  void SetDefaultButton(bool Default) override {
    if (FKind != TNativeKind::nkButton) return;
    // The desktop marks a dialog's default button as its suggested action.
    GtkStyleContext* Style = gtk_widget_get_style_context(FWidget);
    if (Default)
      gtk_style_context_add_class(Style, "suggested-action");
    else
      gtk_style_context_remove_class(Style, "suggested-action");
  }

  void SetShowTabs(bool Show) override {
    if (FKind != TNativeKind::nkPageControl) return;
    gtk_notebook_set_show_tabs(GTK_NOTEBOOK(FWidget), Show);
    gtk_notebook_set_show_border(GTK_NOTEBOOK(FWidget), Show);
  }

  void SetToolItems(const std::vector<TNativeToolItem>& Items) override {
    if (FKind != TNativeKind::nkToolBar) return;
    GtkToolbar* Bar = GTK_TOOLBAR(FWidget);
    bool Same = Items.size() == FToolItems.size();
    for (size_t I = 0; Same && I < Items.size(); ++I) Same = Items[I].Kind == FToolKinds[I];
    Pushing([&] {
      if (!Same) {
        for (GtkWidget* W : FToolItems) {
          DisconnectAll(W);
          gtk_widget_destroy(W);
        }
        FToolItems.clear();
        FToolKinds.clear();
        for (size_t I = 0; I < Items.size(); ++I) {
          GtkToolItem* T = nullptr;
          switch (Items[I].Kind) {
            case TNativeToolKind::ntSeparator: T = gtk_separator_tool_item_new(); break;
            case TNativeToolKind::ntCheck: T = gtk_toggle_tool_button_new(); break;
            default: T = gtk_tool_button_new(nullptr, nullptr); break;
          }
          g_object_set_data(G_OBJECT(T), IndexKey, GINT_TO_POINTER(static_cast<gint>(I)));
          if (Items[I].Kind != TNativeToolKind::ntSeparator) Connect(GTK_WIDGET(T), "clicked", G_CALLBACK(OnToolClicked));
          gtk_toolbar_insert(Bar, T, -1);
          FToolItems.push_back(GTK_WIDGET(T));
          FToolKinds.push_back(Items[I].Kind);
        }
        FToolImages.assign(Items.size(), nullptr);
        FToolStamps.assign(Items.size(), 0);
      }
      bool Captions = false;
      for (size_t I = 0; I < Items.size(); ++I) {
        const TNativeToolItem& It = Items[I];
        GtkWidget* W = FToolItems[I];
        gtk_widget_set_size_request(W, It.Width, It.Height);
        gtk_widget_set_visible(W, It.Visible);
        gtk_widget_set_sensitive(W, It.Enabled);
        if (It.Kind == TNativeToolKind::ntSeparator) continue;
        Captions = Captions || !It.Caption.empty();
        gtk_tool_button_set_label(GTK_TOOL_BUTTON(W), It.Caption.empty() ? nullptr : It.Caption.c_str());
        gtk_tool_item_set_tooltip_text(GTK_TOOL_ITEM(W), It.Hint.empty() ? nullptr : It.Hint.c_str());
        // A list that was refilled may hand out new images at the addresses of the old ones:
        // its change stamp tells them apart.
        if (It.Image != FToolImages[I] || It.ImageStamp != FToolStamps[I] || !Same) {
          FToolImages[I] = It.Image;
          FToolStamps[I] = It.ImageStamp;
          GtkWidget* Icon = nullptr;
          if (It.Image != nullptr)
            if (GdkPixbuf* P = PixbufOf(*It.Image); P != nullptr) {
              Icon = gtk_image_new_from_pixbuf(P);
              g_object_unref(P);
              gtk_widget_show(Icon);
            }
          gtk_tool_button_set_icon_widget(GTK_TOOL_BUTTON(W), Icon);
        }
        if (It.Kind == TNativeToolKind::ntCheck) gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(W), It.Down);
      }
      gtk_toolbar_set_style(Bar, Captions ? GTK_TOOLBAR_BOTH : GTK_TOOLBAR_ICONS);
    });
  }

  void SetMenuBar(const TMenuItem* Root) override {
    if (FBox == nullptr) return;
    if (FMenuBar != nullptr) {
      gtk_widget_destroy(FMenuBar);
      FMenuBar = nullptr;
    }
    if (Root != nullptr) {
      FMenuBar = gtk_menu_bar_new();
      FBackend.FillMenu(GTK_MENU_SHELL(FMenuBar), *Root);
      gtk_box_pack_start(GTK_BOX(FBox), FMenuBar, FALSE, FALSE, 0);
      gtk_widget_show_all(FMenuBar);
    }
    // The client area keeps its size: the window grows by the bar.
    ApplySizeLimits();
    SetBounds(FControl.BoundsRect());
  }

  bool PreferredSize(int32_t& Width, int32_t& Height) override {
    GtkRequisition Natural{};
    auto* Label = dynamic_cast<TLabel*>(&FControl);
    if (Label != nullptr && Label->WordWrap()) {
      // Wrapped text takes the width the control may have and as many lines as it needs.
      const int32_t W = Label->Constraints().MaxWidth > 0 ? Label->Constraints().MaxWidth : Label->Width();
      gint H = 0;
      gtk_widget_get_preferred_height_for_width(FWidget, std::max(1, W), nullptr, &H);
      Width = W;
      Height = H;
      return true;
    }
    gtk_widget_get_preferred_size(FWidget, nullptr, &Natural);
    Width = Natural.width;
    Height = Natural.height;
    return true;
  }

 private:
  void MakeContainer() {
    FContainer = GTK_WIDGET(g_object_new(ContainerType(), nullptr));
    FWidget = FFocusWidget = FContainer;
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
    Connect(FContainer, "focus-out-event", G_CALLBACK(OnFocusOut));
    Connect(FContainer, "realize", G_CALLBACK(OnRealize));
    Connect(FContainer, "unrealize", G_CALLBACK(OnUnrealize));
    gtk_widget_set_has_tooltip(FContainer, TRUE);
    Connect(FContainer, "query-tooltip", G_CALLBACK(OnQueryTooltip));
  }

  static gboolean OnQueryTooltip(GtkWidget*, gint X, gint Y, gboolean KeyboardMode, GtkTooltip* Tooltip, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    if (KeyboardMode) return FALSE;
    const TPoint P{X, Y};
    if (!(H->FHintValid && H->FHintRect.Contains(P))) {
      H->FHintValid = false;
      THintInfo Info;
      Info.CursorPos = P;
      Info.HintPos = H->FControl.ClientToScreen(P);
      Info.HintMaxWidth = H->FControl.ClientWidth();
      bool Show = false;
      Guarded(&H->FControl, [&] { Show = H->FControl.CMHintShow(Info); });
      if (!Show || Info.HintStr.empty()) return FALSE;
      H->FHintValid = true;
      H->FHintRect = Info.CursorRect.IsEmpty() ? H->FControl.ClientRect() : Info.CursorRect;
      H->FHintText = Info.HintStr;
    }
    gtk_tooltip_set_text(Tooltip, H->FHintText.c_str());
    const GdkRectangle Area{H->FHintRect.Left, H->FHintRect.Top, H->FHintRect.Width(), H->FHintRect.Height()};
    gtk_tooltip_set_tip_area(Tooltip, &Area);
    return TRUE;
  }

  void MakeNative() {
    switch (FKind) {
      case TNativeKind::nkButton:
        FWidget = gtk_button_new();
        Connect(FWidget, "clicked", G_CALLBACK(OnNativeClicked));
        break;
      case TNativeKind::nkCheckBox:
        FWidget = gtk_check_button_new();
        Connect(FWidget, "toggled", G_CALLBACK(OnNativeToggled));
        break;
      case TNativeKind::nkRadioButton: {
        // Radio buttons of one parent share the native group.
        GtkRadioButton* Group = nullptr;
        if (const TWinControl* P = FControl.Parent(); P != nullptr)
          for (int32_t I = 0; I < P->ControlCount() && Group == nullptr; ++I) {
            auto* R = dynamic_cast<TRadioButton*>(P->Controls(I));
            if (R != nullptr && R != &FControl && R->HandleAllocated())
              Group = GTK_RADIO_BUTTON(static_cast<TGtkHandle*>(R->Handle())->FWidget);
          }
        FWidget = gtk_radio_button_new_from_widget(Group);
        Connect(FWidget, "toggled", G_CALLBACK(OnNativeToggled));
        break;
      }
      case TNativeKind::nkLabel:
        FWidget = gtk_event_box_new();
        gtk_event_box_set_visible_window(GTK_EVENT_BOX(FWidget), FALSE);
        FLabel = gtk_label_new(nullptr);
        gtk_container_add(GTK_CONTAINER(FWidget), FLabel);
        gtk_widget_show(FLabel);
        gtk_widget_add_events(FWidget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
        Connect(FWidget, "button-press-event", G_CALLBACK(OnLabelPress));
        Connect(FWidget, "button-release-event", G_CALLBACK(OnLabelRelease));
        break;
      case TNativeKind::nkEdit:
        FWidget = gtk_entry_new();
        Connect(FWidget, "changed", G_CALLBACK(OnNativeTextChanged));
        break;
      case TNativeKind::nkComboBox: {
        const auto* Combo = dynamic_cast<const TComboBox*>(&FControl);
        const bool Editable = Combo == nullptr || Combo->Style != TComboBoxStyle::csDropDownList;
        if (Editable) {
          // A text field whose button drops a scrolled list of the entries. GTK's combo box
          // makes a menu item for each entry and takes minutes to fill and to open with the
          // thousands of hosts the route view lists; a list view draws only the rows in sight.
          FWidget = FEntry = gtk_entry_new();
          FItemStore = gtk_list_store_new(1, G_TYPE_STRING);
          gtk_entry_set_icon_from_icon_name(GTK_ENTRY(FEntry), GTK_ENTRY_ICON_SECONDARY, "pan-down-symbolic");
          Connect(FEntry, "changed", G_CALLBACK(OnNativeTextChanged));
          Connect(FEntry, "icon-press", G_CALLBACK(OnItemListIcon));
          Connect(FEntry, "key-press-event", G_CALLBACK(OnItemListKey));
        } else {
          FWidget = gtk_combo_box_text_new();
          Connect(FWidget, "changed", G_CALLBACK(OnNativeComboChanged));
        }
        break;
      }
      case TNativeKind::nkSpinEdit:
        FWidget = gtk_spin_button_new_with_range(0, 100, 1);
        gtk_spin_button_set_digits(GTK_SPIN_BUTTON(FWidget), 0);
        gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(FWidget), TRUE);
        Connect(FWidget, "value-changed", G_CALLBACK(OnNativeValueChanged));
        break;
      case TNativeKind::nkPageControl:
        FWidget = gtk_notebook_new();
        gtk_notebook_set_scrollable(GTK_NOTEBOOK(FWidget), TRUE);
        Connect(FWidget, "switch-page", G_CALLBACK(OnNativePageSwitched));
        break;
      case TNativeKind::nkToolBar: {
        FWidget = gtk_toolbar_new();
        gtk_toolbar_set_show_arrow(GTK_TOOLBAR(FWidget), FALSE);
        if (const auto* Bar = dynamic_cast<const TToolBar*>(&FControl);
            Bar != nullptr && Bar->EdgeBorders.Contains(TEdgeBorder::ebBottom))
          gtk_style_context_add_class(gtk_widget_get_style_context(FWidget), "hw-edge-bottom");
        break;
      }
      default: FWidget = gtk_label_new(nullptr); break;
    }
    FFocusWidget = FEntry != nullptr ? FEntry : FWidget;
    Connect(FFocusWidget, "key-press-event", G_CALLBACK(OnNativeKeyPress));
    Connect(FFocusWidget, "focus-in-event", G_CALLBACK(OnFocusIn));
    if (FFocusWidget != FWidget) Connect(FWidget, "focus-in-event", G_CALLBACK(OnFocusIn));
    gtk_widget_show(FWidget);
  }

  void DisconnectAll(GtkWidget* W) {
    if (W != nullptr) g_signal_handlers_disconnect_by_data(W, this);
  }

  int32_t MenuBarHeight() const {
    if (FMenuBar == nullptr) return 0;
    gint H = 0;
    gtk_widget_get_preferred_height(FMenuBar, nullptr, &H);
    return H;
  }

  // Runs a push of the core's state; the signals it raises are not the user's.
  template <class F>
  void Pushing(F&& Step) {
    const bool Was = FPushing;
    FPushing = true;
    Step();
    FPushing = Was;
  }

  // Runs a user change on the control unless it comes from a push.
  template <class F>
  static void FromUser(gpointer Self, F&& Step) {
    auto* H = static_cast<TGtkHandle*>(Self);
    if (H->FPushing) return;
    Guarded(&H->FControl, [&] { Step(H->FControl); });
  }

  static void OnNativeClicked(GtkWidget*, gpointer Self) {
    FromUser(Self, [](TWinControl& C) { C.NativeClicked(); });
  }

  static void OnNativeToggled(GtkToggleButton* B, gpointer Self) {
    const bool Active = gtk_toggle_button_get_active(B) != FALSE;
    FromUser(Self, [Active](TWinControl& C) { C.NativeCheckedChanged(Active); });
  }

  static void OnNativeTextChanged(GtkEditable* E, gpointer Self) {
    const std::string Text = gtk_entry_get_text(GTK_ENTRY(E));
    FromUser(Self, [&Text](TWinControl& C) { C.NativeTextChanged(Text); });
  }

  // ---- an editable combo box's drop-down list ----

  // The text of entry Index, or "" when there is none.
  std::string ItemText(int32_t Index) const {
    GtkTreeIter Row;
    if (Index < 0 || !gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(FItemStore), &Row, nullptr, Index)) return {};
    gchar* Text = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(FItemStore), &Row, 0, &Text, -1);
    std::string Result = Text != nullptr ? Text : "";
    g_free(Text);
    return Result;
  }

  // Drops the list below the text field, with the chosen entry (or the one the text names)
  // selected and in sight, and the keyboard in the list: arrows move, typing searches, Enter
  // chooses and Escape closes.
  void OpenItemList() {
    if (FItemPopover == nullptr) {
      FItemView = gtk_tree_view_new_with_model(GTK_TREE_MODEL(FItemStore));
      GtkTreeView* View = GTK_TREE_VIEW(FItemView);
      // The column is as wide as the list, whatever the longest entry: every row shows from its
      // start, a long one cut short with an ellipsis, and the list never scrolls sideways.
      GtkCellRenderer* Cell = gtk_cell_renderer_text_new();
      g_object_set(Cell, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
      GtkTreeViewColumn* Column = gtk_tree_view_column_new_with_attributes("", Cell, "text", 0, nullptr);
      gtk_tree_view_column_set_sizing(Column, GTK_TREE_VIEW_COLUMN_FIXED);
      gtk_tree_view_column_set_fixed_width(Column, 1);
      gtk_tree_view_column_set_expand(Column, TRUE);
      gtk_tree_view_append_column(View, Column);
      gtk_tree_view_set_headers_visible(View, FALSE);
      gtk_tree_view_set_fixed_height_mode(View, TRUE);
      gtk_tree_view_set_activate_on_single_click(View, TRUE);
      gtk_tree_view_set_search_column(View, 0);
      Connect(FItemView, "row-activated", G_CALLBACK(OnItemListActivated));
      Connect(FItemView, "key-press-event", G_CALLBACK(OnItemListViewKey));
      GtkWidget* Scroll = gtk_scrolled_window_new(nullptr, nullptr);
      gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(Scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
      gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(Scroll), TRUE);
      gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(Scroll), ItemListMaxHeight);
      gtk_container_add(GTK_CONTAINER(Scroll), FItemView);
      FItemPopover = gtk_popover_new(FEntry);
      gtk_popover_set_position(GTK_POPOVER(FItemPopover), GTK_POS_BOTTOM);
      Connect(FItemPopover, "closed", G_CALLBACK(OnItemListClosed));
      gtk_container_add(GTK_CONTAINER(FItemPopover), Scroll);
      gtk_widget_show_all(Scroll);
    }
    gtk_widget_set_size_request(gtk_bin_get_child(GTK_BIN(FItemPopover)), FControl.Width(), -1);
    // The control's chosen entry: the one picked, or the one the typed text names.
    const auto* Combo = dynamic_cast<const TComboBox*>(&FControl);
    const int32_t Index = Combo != nullptr ? Combo->ItemIndex() : -1;
    GtkTreeView* View = GTK_TREE_VIEW(FItemView);
    if (Index >= 0) {
      GtkTreePath* Path = gtk_tree_path_new_from_indices(Index, -1);
      gtk_tree_view_set_cursor(View, Path, nullptr, FALSE);
      gtk_tree_view_scroll_to_cell(View, Path, nullptr, TRUE, 0.5f, 0.0f);
      gtk_tree_path_free(Path);
    } else {
      gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(View));
    }
    // Shown without the fade-in, so keys typed at once already reach the list.
    gtk_widget_show(FItemPopover);
    gtk_widget_grab_focus(FItemView);
  }

  static constexpr gint ItemListMaxHeight = 320;

  static void OnItemListIcon(GtkEntry*, GtkEntryIconPosition, GdkEvent*, gpointer Self) {
    static_cast<TGtkHandle*>(Self)->OpenItemList();
  }

  // Alt+Down and F4 drop the list, as they do on a combo box.
  static gboolean OnItemListKey(GtkWidget*, GdkEventKey* Event, gpointer Self) {
    const guint Mods = Event->state & gtk_accelerator_get_default_mod_mask();
    const bool AltDown = (Event->keyval == GDK_KEY_Down || Event->keyval == GDK_KEY_KP_Down) && Mods == GDK_MOD1_MASK;
    if (!AltDown && !(Event->keyval == GDK_KEY_F4 && Mods == 0)) return FALSE;
    static_cast<TGtkHandle*>(Self)->OpenItemList();
    return TRUE;
  }

  // Escape closes the list at once (the popover's own closing fades out first). While the
  // list shows a search field, Escape closes that first.
  static gboolean OnItemListViewKey(GtkWidget*, GdkEventKey* Event, gpointer Self) {
    if (Event->keyval != GDK_KEY_Escape || (Event->state & gtk_accelerator_get_default_mod_mask()) != 0) return FALSE;
    auto* H = static_cast<TGtkHandle*>(Self);
    GtkWidget* Search = GTK_WIDGET(gtk_tree_view_get_search_entry(GTK_TREE_VIEW(H->FItemView)));
    if (Search != nullptr && gtk_widget_get_mapped(Search)) return FALSE;
    gtk_widget_hide(H->FItemPopover);
    return TRUE;
  }

  // However the list closes (a choice, Escape, a click elsewhere), the keyboard goes back to
  // the text field.
  static void OnItemListClosed(GtkPopover*, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    gtk_widget_grab_focus(H->FEntry);
  }

  static void OnItemListActivated(GtkTreeView*, GtkTreePath* Path, GtkTreeViewColumn*, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    const gint Index = gtk_tree_path_get_indices(Path)[0];
    gtk_widget_hide(H->FItemPopover);
    // The chosen entry's text goes into the field; the choice, not the text change, is reported.
    H->SetItemIndex(Index);
    gtk_editable_set_position(GTK_EDITABLE(H->FEntry), -1);
    FromUser(Self, [Index](TWinControl& C) { C.NativeItemSelected(Index); });
  }

  static void OnNativeComboChanged(GtkComboBox* Combo, gpointer Self) {
    const gint Index = gtk_combo_box_get_active(Combo);
    if (Index < 0) return;
    FromUser(Self, [Index](TWinControl& C) { C.NativeItemSelected(Index); });
  }

  static void OnNativeValueChanged(GtkSpinButton* Spin, gpointer Self) {
    const double Value = gtk_spin_button_get_value(Spin);
    FromUser(Self, [Value](TWinControl& C) { C.NativeValueChanged(Value); });
  }

  static void OnNativePageSwitched(GtkNotebook*, GtkWidget*, guint Page, gpointer Self) {
    FromUser(Self, [Page](TWinControl& C) { C.NativeItemSelected(static_cast<int32_t>(Page)); });
  }

  static void OnToolClicked(GtkToolButton* Item, gpointer Self) {
    const gint Index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(Item), IndexKey));
    FromUser(Self, [Index](TWinControl& C) { C.NativeItemSelected(Index); });
  }

  static void OnPageAllocate(GtkWidget* Page, GdkRectangle* A, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    auto* Book = dynamic_cast<TPageControl*>(H->FControl.Parent());
    if (Book == nullptr) return;
    Guarded(Book, [&] { Book->SetNativePageSize(A->width, A->height); });
    // As for a form: the page's children moved inside its allocation, place them now.
    if (Page == H->FContainer) ContainerSizeAllocate(Page, A);
  }

  static gboolean OnNativeKeyPress(GtkWidget*, GdkEventKey* E, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    uint16_t Key = VirtualKeyFromKeyval(E->keyval);
    if (Key == VK_UNKNOWN) return FALSE;
    bool Consumed = false;
    Guarded(&H->FControl, [&] { Consumed = H->FControl.DispatchKeyDown(Key, H->Shift(E->state)); });
    // What the core left alone, the native widget handles (typing, moving the caret).
    return Consumed;
  }

  static gboolean OnLabelPress(GtkWidget*, GdkEventButton* E, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    if (E->type != GDK_BUTTON_PRESS) return FALSE;
    Guarded(&H->FControl, [&] {
      H->FControl.DispatchMouseDown(ButtonOf(E->button), H->Shift(E->state), static_cast<int32_t>(E->x),
                                    static_cast<int32_t>(E->y));
    });
    return FALSE;
  }

  static gboolean OnLabelRelease(GtkWidget*, GdkEventButton* E, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    Guarded(&H->FControl, [&] {
      H->FControl.DispatchMouseUp(ButtonOf(E->button), H->Shift(E->state), static_cast<int32_t>(E->x),
                                  static_cast<int32_t>(E->y));
    });
    return FALSE;
  }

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
    H->PaintBarCorner(Cr);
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
    const std::weak_ptr<char> Alive = H->FAlive;
    Guarded(&C, [&] { C.DispatchMouseDown(Button, S, static_cast<int32_t>(E->x), static_cast<int32_t>(E->y)); });
    // A press may put the caret elsewhere (into another text field).
    if (!Alive.expired() && gtk_widget_has_focus(W)) H->UpdateImeCursor();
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

  // ---- keys and the input method. A container's typed text comes from its input method
  // context's "commit", so dead keys, compose sequences and input methods work; the key-down
  // path stays as the classic window systems have it: a key goes to DispatchKeyDown first, and
  // only a key the control and the form left alone reaches the input method. While the input
  // method composes (a dead key or a compose sequence is pending) a key belongs to the sequence
  // and goes to the input method first; it reaches DispatchKeyDown only when the input method
  // lets it go. ----

  static gboolean OnKeyPress(GtkWidget* W, GdkEventKey* E, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    // A key a standard control inside left alone bubbles up here: it was dispatched already.
    if (!gtk_widget_has_focus(W)) return FALSE;
    const std::weak_ptr<char> Alive = H->FAlive;
    TWinControl& C = H->FControl;
    const TShiftState S = H->Shift(E->state);
    const uint16_t Key = VirtualKeyFromKeyval(E->keyval);
    // An input method that answers later takes every key and puts one it did not want back
    // into the queue: that key was dispatched once already.
    const bool Again = H->FLastFiltered.Same(E);
    H->FLastFiltered = {};
    const auto KeyDown = [&] {
      bool Consumed = false;
      uint16_t Pressed = Key;
      Guarded(&C, [&] { Consumed = Pressed != VK_UNKNOWN && C.DispatchKeyDown(Pressed, S); });
      return Consumed;
    };
    const bool Composing = H->ImComposing();
    if (!Composing && !Again && KeyDown()) return TRUE;
    if (Alive.expired()) return TRUE;
    H->FCommitted = false;
    if (H->FIm != nullptr && gtk_im_context_filter_keypress(H->FIm, E)) {
      if (Alive.expired()) return TRUE;
      H->FLastFiltered = TKeyStamp::Of(E);
      H->UpdateImeCursor();
      return TRUE;
    }
    if (Composing && !Again && KeyDown()) return TRUE;
    if (Alive.expired() || H->FCommitted) return TRUE;
    // Without an input method (or for a key it left alone) text comes from keys that type a
    // character without Control or Alt.
    const gunichar Char = gdk_keyval_to_unicode(E->keyval);
    if (Char >= 0x20 && Char != 0x7F && !S.Contains(ssCtrl) && !S.Contains(ssAlt)) {
      char Buffer[8] = {};
      const gint Length = g_unichar_to_utf8(Char, Buffer);
      std::string Text(Buffer, static_cast<size_t>(Length));
      Guarded(&C, [&] { C.DispatchUTF8KeyPress(Text); });
    }
    return TRUE;  // our controls do their own focus moves and shortcuts
  }

  static gboolean OnKeyRelease(GtkWidget* W, GdkEventKey* E, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    if (!gtk_widget_has_focus(W)) return FALSE;
    if (H->FIm != nullptr && gtk_im_context_filter_keypress(H->FIm, E)) return TRUE;
    uint16_t Key = VirtualKeyFromKeyval(E->keyval);
    if (Key != VK_UNKNOWN) Guarded(&H->FControl, [&] { H->FControl.DispatchKeyUp(Key, H->Shift(E->state)); });
    return TRUE;
  }

  // Text the input method settled on, one character at a time as the controls take it;
  // control characters are keys, not text.
  static void OnImCommit(GtkIMContext*, const gchar* Text, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    H->FCommitted = true;
    const std::weak_ptr<char> Alive = H->FAlive;
    if (Text == nullptr || !g_utf8_validate(Text, -1, nullptr)) return;
    for (const gchar* P = Text; *P != '\0' && !Alive.expired(); P = g_utf8_next_char(P)) {
      const gunichar Char = g_utf8_get_char(P);
      if (Char < 0x20 || Char == 0x7F) continue;
      std::string One(P, static_cast<size_t>(g_utf8_next_char(P) - P));
      Guarded(&H->FControl, [&] { H->FControl.DispatchUTF8KeyPress(One); });
    }
    if (!Alive.expired()) H->UpdateImeCursor();
  }

  static void OnImPreeditStart(GtkIMContext*, gpointer Self) { static_cast<TGtkHandle*>(Self)->FPreediting = true; }
  static void OnImPreeditEnd(GtkIMContext*, gpointer Self) { static_cast<TGtkHandle*>(Self)->FPreediting = false; }

  // Whether the input method holds an unfinished sequence.
  bool ImComposing() const {
    if (FIm == nullptr) return false;
    if (FPreediting) return true;
    gchar* Preedit = nullptr;
    gtk_im_context_get_preedit_string(FIm, &Preedit, nullptr, nullptr);
    const bool Pending = Preedit != nullptr && *Preedit != '\0';
    g_free(Preedit);
    return Pending;
  }

  // The context is made when the container first takes the focus: most containers never take
  // typed text. It draws no pre-edit text of its own in our controls; an input method that
  // wants to show one does so in its own window.
  void EnsureInputMethod() {
    if (FIm != nullptr || FContainer == nullptr) return;
    FIm = gtk_im_multicontext_new();
    gtk_im_context_set_use_preedit(FIm, FALSE);
    g_signal_connect(FIm, "commit", G_CALLBACK(OnImCommit), this);
    g_signal_connect(FIm, "preedit-start", G_CALLBACK(OnImPreeditStart), this);
    g_signal_connect(FIm, "preedit-end", G_CALLBACK(OnImPreeditEnd), this);
    if (gtk_widget_get_realized(FContainer)) gtk_im_context_set_client_window(FIm, gtk_widget_get_window(FContainer));
  }

  void DropInputMethod() {
    if (FIm == nullptr) return;
    g_signal_handlers_disconnect_by_data(FIm, this);
    gtk_im_context_set_client_window(FIm, nullptr);
    g_object_unref(FIm);
    FIm = nullptr;
  }

  // Tells the input method where the control's caret is, when it shows one.
  void UpdateImeCursor() {
    if (FIm == nullptr) return;
    TRect Caret;
    bool Shown = false;
    Guarded(&FControl, [&] { Shown = FControl.ImeCaretRect(Caret); });
    if (!Shown) return;
    const GdkRectangle Area{Caret.Left, Caret.Top, std::max(Caret.Width(), 1), std::max(Caret.Height(), 1)};
    gtk_im_context_set_cursor_location(FIm, &Area);
  }

  static gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    TCustomForm* Form = H->FControl.GetParentForm();
    const std::weak_ptr<char> Alive = H->FAlive;
    if (Form != nullptr && H->FWindow == nullptr) Guarded(Form, [&] { Form->SetActiveControl(&H->FControl); });
    if (!Alive.expired() && H->FContainer != nullptr) {
      H->EnsureInputMethod();
      H->FPreediting = false;
      gtk_im_context_focus_in(H->FIm);
      H->UpdateImeCursor();
    }
    return FALSE;
  }

  static gboolean OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    // A sequence left unfinished does not follow the focus elsewhere.
    if (H->FIm != nullptr) {
      gtk_im_context_focus_out(H->FIm);
      gtk_im_context_reset(H->FIm);
      H->FPreediting = false;
    }
    return FALSE;
  }

  static void OnRealize(GtkWidget* W, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    H->ApplyCursor();
    if (H->FIm != nullptr) gtk_im_context_set_client_window(H->FIm, gtk_widget_get_window(W));
  }

  static void OnUnrealize(GtkWidget*, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    if (H->FIm != nullptr) gtk_im_context_set_client_window(H->FIm, nullptr);
  }

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    if (auto* Form = dynamic_cast<TCustomForm*>(&H->FControl); Form != nullptr)
      Guarded(Form, [&] { Form->WindowCloseRequested(); });
    return TRUE;  // the form decides whether the window goes
  }

  static void OnFormAllocate(GtkWidget* Container, GdkRectangle* A, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    if (A->width == H->FRequested.Width() && A->height == H->FRequested.Height()) return;
    // The user (or the window manager) resized the window: the form lays its controls out for
    // the new size.
    TWinControl& C = H->FControl;
    const TRect Bounds = TRect::Bounds(C.Left(), C.Top(), A->width, A->height);
    H->FRequested = Bounds;
    GdkWindow* Top = gtk_widget_get_window(H->FWindow);
    const bool Normal =
        Top == nullptr || (gdk_window_get_state(Top) & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_ICONIFIED |
                                                         GDK_WINDOW_STATE_FULLSCREEN)) == 0;
    H->FFromNative = true;
    Guarded(&C, [&] {
      if (auto* Form = dynamic_cast<TCustomForm*>(&C))
        Form->WindowBoundsChanged(Bounds, Normal);
      else
        C.SetBounds(Bounds.Left, Bounds.Top, Bounds.Width(), Bounds.Height());
    });
    H->FFromNative = false;
    // The layout moved and resized the children inside this allocation, and GTK forgets an
    // allocation queued while it allocates: place them now, in this same frame.
    ContainerSizeAllocate(Container, A);
  }

  void SetWindowState(TWindowState State) override {
    if (FWindow == nullptr) return;
    GtkWindow* W = GTK_WINDOW(FWindow);
    switch (State) {
      case TWindowState::wsNormal:
        gtk_window_unmaximize(W);
        gtk_window_deiconify(W);
        break;
      case TWindowState::wsMaximized:
        gtk_window_deiconify(W);
        gtk_window_maximize(W);
        break;
      case TWindowState::wsMinimized:
        gtk_window_iconify(W);
        break;
    }
  }

  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* E, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    auto* Form = dynamic_cast<TCustomForm*>(&H->FControl);
    if (Form == nullptr) return FALSE;
    const GdkWindowState S = E->new_window_state;
    const TWindowState State = (S & GDK_WINDOW_STATE_ICONIFIED) != 0   ? TWindowState::wsMinimized
                               : (S & GDK_WINDOW_STATE_MAXIMIZED) != 0 ? TWindowState::wsMaximized
                                                                         : TWindowState::wsNormal;
    Guarded(Form, [&] { Form->WindowStateChanged(State); });
    return FALSE;
  }

  static void OnActiveChanged(GObject*, GParamSpec*, gpointer Self) {
    auto* H = static_cast<TGtkHandle*>(Self);
    auto* Form = dynamic_cast<TCustomForm*>(&H->FControl);
    if (Form == nullptr) return;
    const bool Active = gtk_window_is_active(GTK_WINDOW(H->FWindow)) != FALSE;
    Guarded(Form, [&] { Form->NativeActivated(Active); });
  }

  TGtkBackend& FBackend;
  TWinControl& FControl;
  TGtkHandle* FParent;
  TNativeKind FKind;
  bool FFromNative = false;         // the form is taking bounds the window system gave
  GtkWidget* FWindow = nullptr;     // the top-level window of a form
  GtkWidget* FBox = nullptr;        // a form's menu bar above its client area
  GtkWidget* FMenuBar = nullptr;
  GtkWidget* FContainer = nullptr;  // our container (null for a standard control)
  GtkWidget* FWidget = nullptr;     // what sits in the parent: the container or the native widget
  GtkWidget* FFocusWidget = nullptr;
  GtkWidget* FLabel = nullptr;      // a label's text inside its event box
  GtkWidget* FEntry = nullptr;      // a combo box's text field
  // An editable combo box's entries, and its drop-down list (made when first opened).
  GtkListStore* FItemStore = nullptr;
  GtkWidget* FItemPopover = nullptr;
  GtkWidget* FItemView = nullptr;
  std::vector<GtkWidget*> FToolItems;
  std::vector<TNativeToolKind> FToolKinds;
  std::vector<const TBitmap*> FToolImages;
  std::vector<uint64_t> FToolStamps;
  // A notification window: decorated never, raised without taking the focus.
  bool FNotification = false;
  std::array<int32_t, 4> FLimits{};  // the client area's minimum and maximum width and height (0: none)
  bool FInNotebook = false;
  bool FPushing = false;
  TCursor FCursor = crDefault;
  TRect FRequested;
  TWheelAccumulator FWheelX, FWheelY;
  // The container's input method context (null until it first takes the focus), whether it
  // shows a sequence in progress, and whether it committed text during the key being handled.
  GtkIMContext* FIm = nullptr;
  bool FPreediting = false;
  bool FCommitted = false;
  // The last key press the input method took, to recognise it when put back.
  struct TKeyStamp {
    guint32 Time = 0;
    guint16 Code = 0;
    bool Valid = false;
    static TKeyStamp Of(const GdkEventKey* E) { return TKeyStamp{E->time, E->hardware_keycode, true}; }
    bool Same(const GdkEventKey* E) const { return Valid && Time == E->time && Code == E->hardware_keycode; }
  };
  TKeyStamp FLastFiltered;
  // Expires with the handle: a dispatched key or text may free the control and its handle.
  std::shared_ptr<char> FAlive = std::make_shared<char>(0);
  // The hint the control gave last, kept while the pointer stays in its rectangle: GTK asks
  // again on every move while a tooltip shows.
  bool FHintValid = false;
  TRect FHintRect;
  std::string FHintText;
  // The scroll bars of a container, made when first shown; index = TScrollBarKind.
  GtkWidget* FBars[2] = {nullptr, nullptr};
  bool FBarShown[2] = {false, false};
  bool FBarPressed[2] = {false, false};  // a button is down on the bar (a thumb drag or a trough press)

 public:
  GtkWidget* Widget() const { return FWidget; }
  TWinControl& Control() const { return FControl; }
  GtkWidget* Window() const { return FWindow; }
};

// ---- the back end ----

namespace {

// The first themed icon a window shows (a check mark, a spin button's signs, a combo box's arrow:
// the theme draws them from SVG files) makes gdk-pixbuf read the MIME database, load its SVG
// module and start the SVG library: about 50 ms on the window's thread, which the first dialog
// with such controls paid. Decoding one small SVG on a worker loads all of that ahead;
// gdk-pixbuf's loading is safe off the main thread.
class TImageLoaderWarmUp : public TThread {
 protected:
  void Execute() override {
    static constexpr char Svg[] =
        "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
        "<rect width='16' height='16' fill='#000'/></svg>";
    GdkPixbufLoader* Loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_write(Loader, reinterpret_cast<const guchar*>(Svg), sizeof Svg - 1, nullptr);
    gdk_pixbuf_loader_close(Loader, nullptr);
    g_object_unref(Loader);
  }
};

}  // namespace

TGtkBackend::TGtkBackend() {
  const char* Display = std::getenv("DISPLAY");
  if (Display == nullptr || *Display == '\0') throw EWidgetError("cannot start the user interface: DISPLAY is not set");
  if (!gtk_init_check(nullptr, nullptr))
    throw EWidgetError(std::string("cannot start the user interface: cannot open display '") + Display + "'");
}

TGtkBackend::~TGtkBackend() {
  if (FImageLoaderWarmUp) FImageLoaderWarmUp->WaitFor();
  // A popup menu still open, or closed but not yet destroyed (that waits for the loop), outlives
  // the back end: its items must not reach back into it when they go.
  for (const auto& Entry : FMenuWidgets) g_signal_handlers_disconnect_by_data(Entry.second, this);
  GtkSettings* Settings = gtk_settings_get_default();
  if (Settings != nullptr) {
    if (FThemeSignal != 0) g_signal_handler_disconnect(Settings, FThemeSignal);
    if (FDarkSignal != 0) g_signal_handler_disconnect(Settings, FDarkSignal);
    if (FThemeReload != 0) g_source_remove(FThemeReload);
  }
  if (FSource != nullptr) {
    g_source_destroy(FSource);
    g_source_unref(FSource);
  }
}

void TGtkBackend::Start(TApplication& App) {
  FApp = &App;
  FImageLoaderWarmUp = std::make_unique<TImageLoaderWarmUp>();
  FImageLoaderWarmUp->Start();
  g_idle_add_full(G_PRIORITY_LOW, WarmUpDialogControls, nullptr, nullptr);
  FSource = g_source_new(&GLoopFuncs, sizeof(TLoopSource));
  reinterpret_cast<TLoopSource*>(FSource)->App = &App;
  // A timer tick or queued call may open a modal dialog, whose nested loop must keep running
  // timers and queued calls: without recursion GLib would leave this source out of every
  // nested iteration and the loop would sleep until the next native event.
  g_source_set_can_recurse(FSource, TRUE);
  g_source_attach(FSource, nullptr);
  // A tool bar's bottom edge line, in the theme's border colour.
  GtkCssProvider* Css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(Css, "toolbar.hw-edge-bottom { border-bottom: 1px solid @borders; }", -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(Css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(Css);
  LoadThemeColors();
  const auto Changed = +[](GObject*, GParamSpec*, gpointer Self) {
    // The style contexts follow the new theme once GTK has handled the change. The pending
    // reload goes with the back end should it end first.
    auto* Backend = static_cast<TGtkBackend*>(Self);
    if (Backend->FThemeReload != 0) return;
    Backend->FThemeReload = g_idle_add(+[](gpointer S) -> gboolean {
      auto* B = static_cast<TGtkBackend*>(S);
      B->FThemeReload = 0;
      B->LoadThemeColors();
      // Controls we draw ourselves keep what they painted (trees paint through a bitmap of
      // their own), so each is told to paint everything again in the new colours.
      for (TGtkHandle* H : B->FHandles) {
        H->Control().Invalidate();
        gtk_widget_queue_draw(H->Widget());
      }
      if (B->FApp != nullptr) B->FApp->ThemeChanged();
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

TRect TGtkBackend::WorkArea(TPoint Near) {
  GdkDisplay* D = gdk_display_get_default();
  GdkMonitor* M = gdk_display_get_monitor_at_point(D, Near.X, Near.Y);
  if (M == nullptr) M = gdk_display_get_primary_monitor(D);
  if (M == nullptr && gdk_display_get_n_monitors(D) > 0) M = gdk_display_get_monitor(D, 0);
  if (M == nullptr) return TWidgetBackend::WorkArea(Near);
  GdkRectangle R{};
  gdk_monitor_get_workarea(M, &R);
  if (R.width <= 0 || R.height <= 0) gdk_monitor_get_geometry(M, &R);
  return TRect::Bounds(R.x, R.y, R.width, R.height);
}

TRect TGtkBackend::PrimaryWorkArea() {
  GdkDisplay* D = gdk_display_get_default();
  GdkMonitor* M = gdk_display_get_primary_monitor(D);
  if (M == nullptr) return WorkArea(TPoint{0, 0});
  GdkRectangle R{};
  gdk_monitor_get_workarea(M, &R);
  if (R.width <= 0 || R.height <= 0) gdk_monitor_get_geometry(M, &R);
  return TRect::Bounds(R.x, R.y, R.width, R.height);
}

void TGtkBackend::DesktopFont(std::string& Family, double& PixelHeight) {
  TWidgetBackend::DesktopFont(Family, PixelHeight);
  gchar* Name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-font-name", &Name, nullptr);
  if (Name == nullptr) return;
  PangoFontDescription* Desc = pango_font_description_from_string(Name);
  g_free(Name);
  if (const char* F = pango_font_description_get_family(Desc); F != nullptr && *F != 0) Family = F;
  const double Size = pango_font_description_get_size(Desc) / static_cast<double>(PANGO_SCALE);
  // A size in points becomes pixels at the screen's resolution; an absolute size is pixels.
  if (Size > 0 && Size < 200)
    PixelHeight = pango_font_description_get_size_is_absolute(Desc) ? Size : Size * ScreenPixelsPerInch() / 72.0;
  pango_font_description_free(Desc);
}

void TGtkBackend::SetScreenCursor(TCursor Cursor) {
  FScreenCursor = Cursor;
  for (TGtkHandle* H : FHandles) H->ApplyCursor();
  gdk_display_flush(gdk_display_get_default());
}

bool TGtkBackend::PaintThemedButton(TThemedButton Kind, const TThemedButtonState& State, int32_t Size, float Scale,
                                    std::vector<uint8_t>& Pixels) {
  const int32_t N = static_cast<int32_t>(std::lround(std::clamp(Size * Scale, 1.0f, 512.0f)));
  const bool Radio = Kind == TThemedButton::tbRadioButton;
  // The indicator node of a check or radio button, styled by the current theme.
  GtkWidgetPath* Path = gtk_widget_path_new();
  gtk_widget_path_append_type(Path, GTK_TYPE_WINDOW);
  gtk_widget_path_iter_set_object_name(Path, -1, "window");
  gtk_widget_path_append_type(Path, Radio ? GTK_TYPE_RADIO_BUTTON : GTK_TYPE_CHECK_BUTTON);
  gtk_widget_path_iter_set_object_name(Path, -1, Radio ? "radiobutton" : "checkbutton");
  gtk_widget_path_append_type(Path, Radio ? GTK_TYPE_RADIO_BUTTON : GTK_TYPE_CHECK_BUTTON);
  gtk_widget_path_iter_set_object_name(Path, -1, Radio ? "radio" : "check");
  GtkStyleContext* Context = gtk_style_context_new();
  gtk_style_context_set_path(Context, Path);
  gtk_widget_path_unref(Path);
  int Flags = GTK_STATE_FLAG_NORMAL;
  if (State.Checked) Flags |= GTK_STATE_FLAG_CHECKED;
  if (State.Mixed) Flags |= GTK_STATE_FLAG_INCONSISTENT;
  if (State.Hot) Flags |= GTK_STATE_FLAG_PRELIGHT;
  if (State.Pressed) Flags |= GTK_STATE_FLAG_ACTIVE | GTK_STATE_FLAG_PRELIGHT;
  if (State.Disabled) Flags |= GTK_STATE_FLAG_INSENSITIVE;
  gtk_style_context_set_state(Context, static_cast<GtkStateFlags>(Flags));
  cairo_surface_t* Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, N, N);
  cairo_t* Cr = cairo_create(Surface);
  const double S = static_cast<double>(N) / Size;
  cairo_scale(Cr, S, S);
  // The theme's own indicator size, centred in the square.
  int W = 0, H = 0;
  gtk_style_context_get(Context, gtk_style_context_get_state(Context), "min-width", &W, "min-height", &H, nullptr);
  if (W <= 0 || W > Size) W = Size;
  if (H <= 0 || H > Size) H = Size;
  const double X = (Size - W) / 2.0, Y = (Size - H) / 2.0;
  // The indicator node's own box (fill and border), then its mark.
  gtk_render_background(Context, Cr, X, Y, W, H);
  gtk_render_frame(Context, Cr, X, Y, W, H);
  if (Radio)
    gtk_render_option(Context, Cr, X, Y, W, H);
  else
    gtk_render_check(Context, Cr, X, Y, W, H);
  cairo_destroy(Cr);
  cairo_surface_flush(Surface);
  const int Stride = cairo_image_surface_get_stride(Surface);
  const unsigned char* Data = cairo_image_surface_get_data(Surface);
  Pixels.resize(static_cast<size_t>(N) * static_cast<size_t>(N) * 4);
  for (int32_t Row = 0; Row < N; ++Row)
    std::memcpy(Pixels.data() + static_cast<size_t>(Row) * static_cast<size_t>(N) * 4,
                Data + static_cast<size_t>(Row) * static_cast<size_t>(Stride), static_cast<size_t>(N) * 4);
  cairo_surface_destroy(Surface);
  g_object_unref(Context);
  return true;
}

TPoint TGtkBackend::CursorPos() {
  GdkDisplay* D = gdk_display_get_default();
  GdkDevice* Pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(D));
  gint X = 0, Y = 0;
  gdk_device_get_position(Pointer, nullptr, &X, &Y);
  return TPoint{X, Y};
}

TShiftState TGtkBackend::HeldKeys() {
  GdkDisplay* D = gdk_display_get_default();
  GdkDevice* Pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(D));
  // The pointer's state carries the keyboard's modifiers as well as its own buttons.
  GdkModifierType State = static_cast<GdkModifierType>(0);
  gdk_device_get_state(Pointer, gdk_get_default_root_window(), nullptr, &State);
  return ShiftStateFromModifiers(State);
}

void TGtkBackend::Beep() { gdk_display_beep(gdk_display_get_default()); }

uint32_t TGtkBackend::DoubleClickTime() {
  gint Ms = 400;
  g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &Ms, nullptr);
  return Ms > 0 ? static_cast<uint32_t>(Ms) : 400u;
}

int32_t TGtkBackend::ScrollBarSize() {
  if (FScrollBarSize == 0) {
    // The theme's natural thickness of a plain vertical scroll bar; the bar is measured inside a
    // window (off screen) so that the theme's style reaches it.
    GtkWidget* Window = gtk_offscreen_window_new();
    GtkWidget* Probe = gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, nullptr);
    gtk_style_context_add_class(gtk_widget_get_style_context(Probe), "right");
    gtk_container_add(GTK_CONTAINER(Window), Probe);
    gint Natural = 0;
    gtk_widget_get_preferred_width(Probe, nullptr, &Natural);
    gtk_widget_destroy(Window);
    FScrollBarSize = Natural > 0 ? Natural : 14;
  }
  return FScrollBarSize;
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

GtkWidget* NativeWidget(const TWinControl& Control) {
  return Control.HandleAllocated() ? static_cast<TGtkHandle*>(Control.Handle())->Widget() : nullptr;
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
// ---- menus ----

namespace {

// Runs the chosen item from the loop, after GTK has closed the menu.
void OnMenuActivate(GtkMenuItem* Widget, gpointer) {
  auto* Item = static_cast<TMenuItem*>(g_object_get_data(G_OBJECT(Widget), ItemKey));
  if (Item == nullptr || Application == nullptr) return;
  // A check item toggled itself; the core's state decides what it shows.
  if (GTK_IS_CHECK_MENU_ITEM(Widget)) {
    g_signal_handlers_block_matched(Widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(OnMenuActivate), nullptr);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(Widget), Item->Checked());
    g_signal_handlers_unblock_matched(Widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(OnMenuActivate), nullptr);
  }
  // The click may rebuild or free the menu: it runs once GTK is done with it.
  Application->QueueAsyncCall(Item, [Item] { Item->Click(); });
}

}  // namespace

void TGtkBackend::UpdateMenuWidget(GtkWidget* W, const TMenuItem& Item) {
  gtk_widget_set_visible(W, Item.Visible());
  if (GTK_IS_SEPARATOR_MENU_ITEM(W)) return;
  gtk_widget_set_sensitive(W, Item.Enabled());
  gtk_menu_item_set_use_underline(GTK_MENU_ITEM(W), TRUE);
  gtk_menu_item_set_label(GTK_MENU_ITEM(W), Mnemonic(AccessKeyCaption(Item)).c_str());
  if (GTK_IS_CHECK_MENU_ITEM(W)) {
    g_signal_handlers_block_matched(W, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(OnMenuActivate), nullptr);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(W), Item.Checked());
    gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(W), Item.RadioItem());
    g_signal_handlers_unblock_matched(W, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(OnMenuActivate), nullptr);
  }
  // The shortcut shows beside the caption; the core, not GTK, runs it.
  if (GtkWidget* Label = gtk_bin_get_child(GTK_BIN(W)); Label != nullptr && GTK_IS_ACCEL_LABEL(Label)) {
    guint Key = 0;
    GdkModifierType Mods{};
    AccelOf(Item.ShortCut(), Key, Mods);
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(Label), Key, Mods);
  }
}

void TGtkBackend::FillMenu(GtkMenuShell* Shell, const TMenuItem& Parent) {
  for (int32_t I = 0; I < Parent.Count(); ++I) {
    const TMenuItem& Item = *Parent.Items(I);
    GtkWidget* W = Item.IsLine()           ? gtk_separator_menu_item_new()
                   : CheckableItem(Item) ? gtk_check_menu_item_new_with_mnemonic("")
                                         : gtk_menu_item_new_with_mnemonic("");
    g_object_set_data(G_OBJECT(W), ItemKey, const_cast<TMenuItem*>(&Item));
    FMenuWidgets.emplace(&Item, W);
    g_signal_connect(W, "destroy", G_CALLBACK(+[](GtkWidget* Gone, gpointer Self) {
      auto& Map = static_cast<TGtkBackend*>(Self)->FMenuWidgets;
      auto* Of = static_cast<const TMenuItem*>(g_object_get_data(G_OBJECT(Gone), ItemKey));
      for (auto [It, End] = Map.equal_range(Of); It != End; ++It)
        if (It->second == Gone) {
          Map.erase(It);
          break;
        }
    }), this);
    if (Item.Count() > 0) {
      GtkWidget* Sub = gtk_menu_new();
      FillMenu(GTK_MENU_SHELL(Sub), Item);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(W), Sub);
    } else if (!Item.IsLine()) {
      g_signal_connect(W, "activate", G_CALLBACK(OnMenuActivate), nullptr);
    }
    UpdateMenuWidget(W, Item);
    gtk_menu_shell_append(Shell, W);
    if (Item.Visible()) gtk_widget_show(W);
  }
}

void TGtkBackend::MenuItemChanged(const TMenuItem& Item) {
  // A new caption may take or free an access key its siblings chose: they are shown again too.
  const TMenuItem* Parent = Item.Parent();
  for (int32_t I = 0; I < (Parent != nullptr ? Parent->Count() : 1); ++I) {
    const TMenuItem& Shown = Parent != nullptr ? *Parent->Items(I) : Item;
    for (auto [It, End] = FMenuWidgets.equal_range(&Shown); It != End; ++It) UpdateMenuWidget(It->second, Shown);
  }
}

void TGtkBackend::MenuItemDestroyed(const TMenuItem& Item) {
  for (auto [It, End] = FMenuWidgets.equal_range(&Item); It != End; ++It)
    g_object_set_data(G_OBJECT(It->second), ItemKey, nullptr);
  FMenuWidgets.erase(&Item);
}

void TGtkBackend::PopupMenu(const TMenuItem& Root, TPoint ScreenPos) {
  GtkWidget* Menu = gtk_menu_new();
  FillMenu(GTK_MENU_SHELL(Menu), Root);
  // The menu frees itself once it has closed (and its activation has been delivered).
  g_signal_connect(Menu, "deactivate", G_CALLBACK(+[](GtkWidget* M, gpointer) {
    g_idle_add(+[](gpointer W) -> gboolean {
      gtk_widget_destroy(GTK_WIDGET(W));
      return G_SOURCE_REMOVE;
    }, M);
  }), nullptr);
  GdkWindow* Root_ = gdk_get_default_root_window();
  const GdkRectangle At{ScreenPos.X, ScreenPos.Y, 1, 1};
  // A menu opened from the keyboard (the menu key, Shift+F10) comes up with its first item
  // highlighted, so Enter and the arrows work at once; one opened by the mouse does not.
  GdkEvent* Trigger = gtk_get_current_event();
  const bool FromKeys = Trigger != nullptr && Trigger->type == GDK_KEY_PRESS;
  if (Trigger != nullptr) gdk_event_free(Trigger);
  gtk_menu_popup_at_rect(GTK_MENU(Menu), Root_, &At, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  if (FromKeys) gtk_menu_shell_select_first(GTK_MENU_SHELL(Menu), FALSE);
}

// ---- standard dialogs ----

GtkWidget* TGtkBackend::ActiveWindow() const {
  if (FApp == nullptr) return nullptr;
  TCustomForm* Form = FApp->Screen().ActiveForm();
  if (Form == nullptr) Form = FApp->MainForm();
  if (Form == nullptr || !Form->HandleAllocated()) return nullptr;
  return static_cast<TGtkHandle*>(Form->Handle())->Window();
}

bool TGtkBackend::RunFileDialog(TFileDialogRequest& R) {
  const bool Save = R.Kind == TFileDialogKind::fdSave;
  GtkWidget* Dialog = gtk_file_chooser_dialog_new(
      R.Title.empty() ? nullptr : R.Title.c_str(), ActiveWindow() != nullptr ? GTK_WINDOW(ActiveWindow()) : nullptr,
      Save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
      Save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GuardKeysOfUnrealizedFocus(Dialog);
  GtkFileChooser* Chooser = GTK_FILE_CHOOSER(Dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(Dialog), GTK_RESPONSE_ACCEPT);
  // An existing file is replaced without asking: the caller decided to write it.
  gtk_file_chooser_set_do_overwrite_confirmation(Chooser, FALSE);
  std::vector<GtkFileFilter*> Filters;
  for (const auto& [Name, Patterns] : R.Filters) {
    GtkFileFilter* F = gtk_file_filter_new();
    gtk_file_filter_set_name(F, Name.c_str());
    size_t Start = 0;
    while (Start <= Patterns.size()) {
      const size_t Semi = Patterns.find(';', Start);
      const std::string P = Patterns.substr(Start, Semi == std::string::npos ? std::string::npos : Semi - Start);
      if (!P.empty()) gtk_file_filter_add_pattern(F, P.c_str());
      if (Semi == std::string::npos) break;
      Start = Semi + 1;
    }
    gtk_file_chooser_add_filter(Chooser, F);
    Filters.push_back(F);
  }
  if (R.FilterIndex >= 0 && R.FilterIndex < static_cast<int32_t>(Filters.size()))
    gtk_file_chooser_set_filter(Chooser, Filters[static_cast<size_t>(R.FilterIndex)]);
  if (!R.InitialDir.empty()) gtk_file_chooser_set_current_folder(Chooser, R.InitialDir.c_str());
  if (!R.FileName.empty()) {
    const size_t Slash = R.FileName.rfind('/');
    if (Slash != std::string::npos && R.InitialDir.empty())
      gtk_file_chooser_set_current_folder(Chooser, R.FileName.substr(0, Slash == 0 ? 1 : Slash).c_str());
    const std::string Base = Slash == std::string::npos ? R.FileName : R.FileName.substr(Slash + 1);
    if (Save)
      gtk_file_chooser_set_current_name(Chooser, Base.c_str());
    else if (Slash != std::string::npos)
      gtk_file_chooser_set_filename(Chooser, R.FileName.c_str());
  }
  bool Chosen = false;
  if (gtk_dialog_run(GTK_DIALOG(Dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* Name = gtk_file_chooser_get_filename(Chooser); Name != nullptr) {
      R.FileName = Name;
      g_free(Name);
      Chosen = true;
      GtkFileFilter* Used = gtk_file_chooser_get_filter(Chooser);
      for (size_t I = 0; I < Filters.size(); ++I)
        if (Filters[I] == Used) R.FilterIndex = static_cast<int32_t>(I);
    }
  }
  gtk_widget_destroy(Dialog);
  return Chosen;
}

bool TGtkBackend::RunColorDialog(const std::string& Title, TColor& Color) {
  GtkWidget* Dialog =
      gtk_color_chooser_dialog_new(Title.c_str(), ActiveWindow() != nullptr ? GTK_WINDOW(ActiveWindow()) : nullptr);
  gtk_window_set_modal(GTK_WINDOW(Dialog), TRUE);
  GtkColorChooser* Chooser = GTK_COLOR_CHOOSER(Dialog);
  gtk_color_chooser_set_use_alpha(Chooser, FALSE);
  const GdkRGBA Start{Red(Color) / 255.0, Green(Color) / 255.0, Blue(Color) / 255.0, 1.0};
  gtk_color_chooser_set_rgba(Chooser, &Start);
  bool Chosen = false;
  if (gtk_dialog_run(GTK_DIALOG(Dialog)) == GTK_RESPONSE_OK) {
    GdkRGBA C{};
    gtk_color_chooser_get_rgba(Chooser, &C);
    const auto Byte = [](double V) { return static_cast<uint8_t>(std::nearbyint(std::clamp(V, 0.0, 1.0) * 255.0)); };
    Color = RGBToColor(Byte(C.red), Byte(C.green), Byte(C.blue));
    Chosen = true;
  }
  gtk_widget_destroy(Dialog);
  return Chosen;
}

int32_t TGtkBackend::RunMessageDialog(const TMessageDialogRequest& R) {
  GtkMessageType Type = GTK_MESSAGE_OTHER;
  switch (R.Kind) {
    case TMsgDlgType::mtWarning: Type = GTK_MESSAGE_WARNING; break;
    case TMsgDlgType::mtError: Type = GTK_MESSAGE_ERROR; break;
    case TMsgDlgType::mtInformation: Type = GTK_MESSAGE_INFO; break;
    case TMsgDlgType::mtConfirmation: Type = GTK_MESSAGE_QUESTION; break;
    default: break;
  }
  GtkWidget* Dialog = gtk_message_dialog_new(ActiveWindow() != nullptr ? GTK_WINDOW(ActiveWindow()) : nullptr,
                                             GTK_DIALOG_MODAL, Type, GTK_BUTTONS_NONE, "%s", R.Message.c_str());
  gtk_window_set_title(GTK_WINDOW(Dialog), R.Title.c_str());
  for (const auto& [Caption, Result] : R.Buttons) gtk_dialog_add_button(GTK_DIALOG(Dialog), Mnemonic(Caption).c_str(), Result);
  gtk_dialog_set_default_response(GTK_DIALOG(Dialog), R.DefaultResult);
  const gint Response = gtk_dialog_run(GTK_DIALOG(Dialog));
  gtk_widget_destroy(Dialog);
  // Closing by the title bar (or Escape) is a negative response.
  return Response > 0 ? Response : R.CancelResult;
}
