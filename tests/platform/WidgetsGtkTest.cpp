// The widget layer on a real X server (Xvfb started here): a form with a custom control opens
// and is painted, xdotool clicks, double-clicks, scrolls and types into it, and a screenshot of
// the screen shows the painted pixels. The theme's colours follow a switch to the dark variant.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/System.Clock.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "platform/widgets/Widgets.ComCtrls.h"
#include "platform/widgets/Widgets.Dialogs.h"
#include "platform/widgets/Widgets.Menus.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Gtk.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "platform/widgets/Widgets.Timers.h"
#include "support/ChildRun.h"
#include "support/GtkComplaints.h"
#include "support/Pixels.h"
#include "support/TempHome.h"
#include "support/GtkWindowTest.h"
#include "support/Xvfb.h"

// Last: Xlib's macros (None, Bool, KeyPress) stay out of the headers above.
#include <gdk/gdkx.h>

#include "support/SpareKeys.h"

namespace {

using enum TShiftStateEnum;

class TPainted : public TCustomControl {
 public:
  explicit TPainted(TComponent* AOwner) : TCustomControl(AOwner) { TabStop = true; }
  int Paints = 0;
  std::vector<std::string> Log;

 protected:
  void Paint() override {
    ++Paints;
    Canvas().Brush.Color = clBlue;
    Canvas().FillRect(ClientRect());
    Canvas().Brush.Color = clRed;
    Canvas().FillRect(TRect{10, 10, 30, 30});
  }
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override {
    TCustomControl::MouseDown(Button, Shift, X, Y);
    Log.push_back("down " + std::to_string(X) + "," + std::to_string(Y) + (Shift.Contains(ssDouble) ? " double" : ""));
  }
  void Click() override { Log.push_back("click"); }
  bool DoMouseWheel(TShiftState, int32_t Delta, TPoint) override {
    Log.push_back("wheel " + std::to_string(Delta));
    return true;
  }
  void KeyDown(uint16_t& Key, TShiftState Shift) override {
    if (Key == VK_CONTROL) return;
    if (Key == VK_APPS && PopupMenu() != nullptr) {
      const TPoint At = ClientToScreen(TPoint{20, 20});
      PopupMenu()->Popup(At.X, At.Y);
      return;
    }
    Log.push_back("key " + std::to_string(Key) + (Shift.Contains(ssCtrl) ? " ctrl" : "") +
                  (Shift.Contains(ssMeta) ? " meta" : ""));
  }
  void UTF8KeyPress(std::string& Text) override { Log.push_back("char " + Text); }

 public:
  // A caret at the top-left corner, for the input method's windows.
  int CaretAsked = 0;
  bool ImeCaretRect(TRect& Caret) override {
    ++CaretAsked;
    Caret = TRect{4, 4, 5, 20};
    return true;
  }
};

using HwTestSupport::CountGtkComplaints;
using HwTestSupport::GtkComplaints;

class WidgetsGtkTest : public TGtkWindowTest {
 protected:
  void SetUp() override {
    TGtkWindowTest::SetUp();
    if (IsSkipped()) return;
    if (!ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  }

  bool Xdotool(const std::vector<std::string>& Args) {
    std::vector<std::string> Argv{"xdotool"};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    return RunChild(Argv) == 0;
  }

  // Starts xdotool without waiting for it, so this thread keeps GTK's events flowing while it
  // runs (a dialog's loop, say); Reap waits for it. A window that closes while xdotool searches
  // the window tree ends xdotool with an X error (BadWindow) before it did anything, which would
  // leave a dialog waiting for its answer for ever: such a run is tried again, each try bounded.
  static pid_t XdotoolInBackground(std::vector<std::string> Argv) {
    Argv.insert(Argv.begin(), {"sh", "-c",
                               "for Try in 1 2 3 4 5 6 7 8 9 10; do timeout 30 xdotool \"$@\" && exit 0; "
                               "sleep 0.1; done; exit 1",
                               "sh"});
    std::vector<char*> Args;
    for (auto& A : Argv) Args.push_back(A.data());
    Args.push_back(nullptr);
    pid_t Pid = 0;
    EXPECT_EQ(::posix_spawnp(&Pid, "sh", nullptr, nullptr, Args.data(), environ), 0);
    return Pid;
  }
  static void Reap(pid_t Pid) {
    int ExitCode = 0;
    ::waitpid(Pid, &ExitCode, 0);
  }
};

TEST_F(WidgetsGtkTest, AWindowOpensIsPaintedAndTakesClicksWheelAndKeys) {
  auto* Form = App->CreateForm<TForm>();
  Form->SetCaption("Hostwatch widget test");
  Form->SetBounds(40, 30, 240, 160);
  auto* Box = new TPainted(Form);
  Box->SetBounds(20, 30, 100, 60);
  Box->SetParent(Form);
  Form->ShowForm();
  ASSERT_TRUE(PumpUntil([&] { return Box->Paints > 0; })) << "the control was never painted";
  Settle();

  const TPoint Origin = Box->ClientToScreen(TPoint{0, 0});
  GdkPixbuf* Shot = Screenshot("hostwatch-widgets-light.png");
  ASSERT_NE(Shot, nullptr);
  const std::string ShotPath = ScreenshotPath("hostwatch-widgets-light.png");
  const struct {
    TPoint At;
    HwTestSupport::TRgba Want;
    const char* Why;
  } Probes[] = {
      {{Origin.X + 20, Origin.Y + 20}, {255, 0, 0, 255}, "the red square"},
      {{Origin.X + 60, Origin.Y + 40}, {0, 0, 255, 255}, "the blue control"},
      {{Origin.X - 10, Origin.Y - 10}, Rgba(clForm), "the form in the theme's window colour"},
  };
  for (const auto& P : Probes) {
    SCOPED_TRACE(std::string(P.Why) + ", screenshot " + ShotPath);
    EXPECT_TRUE(HwTestSupport::PixelNear(ScreenPixel(Shot, P.At), P.Want, 2));
  }
  g_object_unref(Shot);

  const std::string X = std::to_string(Origin.X + 40), Y = std::to_string(Origin.Y + 20);
  ASSERT_TRUE(Xdotool({"mousemove", "--sync", X, Y, "click", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return Box->Log.size() >= 2; }));
  EXPECT_EQ(Box->Log, (std::vector<std::string>{"down 40,20", "click"}));
  EXPECT_TRUE(Box->Focused()) << "a click focuses a tab stop";
  Box->Log.clear();

  // Well after the single click: two quick clicks make one double click.
  const uint64_t Calm = GetTickCount64() + 1000;
  PumpUntil([&] { return GetTickCount64() > Calm; });
  ASSERT_TRUE(Xdotool({"click", "--repeat", "2", "--delay", "40", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return Box->Log.size() >= 3; }));
  EXPECT_EQ(Box->Log, (std::vector<std::string>{"down 40,20", "click", "down 40,20 double"}));
  Box->Log.clear();

  ASSERT_TRUE(Xdotool({"click", "4"}));
  ASSERT_TRUE(PumpUntil([&] { return !Box->Log.empty(); }));
  Settle();
  EXPECT_EQ(Box->Log, (std::vector<std::string>{"wheel 120"})) << "one notch up, once";
  Box->Log.clear();

  ASSERT_TRUE(Xdotool({"key", "--clearmodifiers", "ctrl+c", "x"}));
  ASSERT_TRUE(PumpUntil([&] { return Box->Log.size() >= 3; }));
  EXPECT_EQ(Box->Log, (std::vector<std::string>{"key 67 ctrl meta", "key 88", "char x"}));
}

TEST_F(WidgetsGtkTest, SystemColoursFollowTheDarkTheme) {
  auto* Form = App->CreateForm<TForm>();
  Form->SetBounds(10, 10, 120, 80);
  Form->ShowForm();
  Settle();
  EXPECT_GT(ColorBrightness(clWindow), 128) << "the default theme is light";
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  ASSERT_TRUE(PumpUntil([] { return ColorBrightness(clWindow) < 128; }));
  EXPECT_LT(ColorBrightness(clBtnFace), 128);
  EXPECT_GT(ColorBrightness(clWindowText), 128);
  Settle();
  GdkPixbuf* Shot = Screenshot("hostwatch-widgets-dark.png");
  ASSERT_NE(Shot, nullptr);
  const TPoint Inside = Form->ClientToScreen(TPoint{60, 40});
  EXPECT_TRUE(HwTestSupport::PixelNear(ScreenPixel(Shot, Inside), Rgba(clForm), 2)) << "the form repainted dark";
  g_object_unref(Shot);
}

// Typed text reaches an own control through GTK's input method (the built-in one the shared X
// server's tests use): a compose sequence and a dead key each give one composed character and
// nothing of the keys that made it, while a plain key still reaches KeyDown before its text and
// a Control shortcut still runs the form's action. The input method is told where the caret is.
TEST_F(WidgetsGtkTest, ComposeAndDeadKeysTypeComposedTextWhileKeysStillComeFirst) {
  std::vector<std::string> Ran;
  auto* Form = App->CreateForm<TForm>();
  Form->SetBounds(40, 30, 240, 160);
  auto* Actions = new TActionList(Form);
  auto* Run = new TAction(Form);
  Run->SetActionList(Actions);
  Run->SetShortCut(scCtrl | (VK_A + ('K' - 'A')));
  Run->OnExecute = [&](TComponent*) { Ran.push_back("run"); };
  auto* Box = new TPainted(Form);
  Box->SetBounds(20, 30, 100, 60);
  Box->SetParent(Form);
  Form->ShowForm();
  ASSERT_TRUE(PumpUntil([&] { return Box->Paints > 0; }));
  Box->SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_has_focus(NativeWidget(*Box)) != FALSE; }));
  Settle();
  EXPECT_GT(Box->CaretAsked, 0) << "the focused control was asked for its caret";

  TSpareKeys Keys(gdk_x11_display_get_xdisplay(gdk_display_get_default()), {XK_Multi_key, XK_dead_acute});
  ASSERT_TRUE(Keys.Bound(2)) << "the X server has no keycodes to spare";
  ASSERT_TRUE(PumpUntil([] { return GdkKnowsKeyval(GDK_KEY_Multi_key) && GdkKnowsKeyval(GDK_KEY_dead_acute); }));

  const struct {
    std::vector<std::string> Keys;
    std::vector<std::string> Want;
    std::vector<std::string> WantRan;
    const char* Why;
  } Rows[] = {
      {{"Multi_key", "apostrophe", "e"}, {"char \u00e9"}, {}, "a compose sequence"},
      {{"dead_acute", "e"}, {"char \u00e9"}, {}, "a dead key"},
      {{"x"}, {"key 88", "char x"}, {}, "a plain key: its key first, then its text"},
      {{"ctrl+k"}, {"key 75 ctrl meta"}, {"run"}, "a Control shortcut runs the action and types nothing"},
      {{"dead_acute", "e", "x"}, {"char \u00e9", "key 88", "char x"}, {}, "after a sequence keys come first again"},
      {{"ctrl+shift+u", "e", "9", "space"},
       {"key 16 ctrl meta", "key 85 ctrl meta", "char \u00e9"},
       {},
       "a code point typed in hexadecimal: the Control keys that start it reach KeyDown first"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    Box->Log.clear();
    Ran.clear();
    std::vector<std::string> Args{"key", "--clearmodifiers", "--delay", "30"};
    Args.insert(Args.end(), Row.Keys.begin(), Row.Keys.end());
    ASSERT_TRUE(Xdotool(Args));
    PumpUntil([&] { return Box->Log.size() >= Row.Want.size() && Ran.size() >= Row.WantRan.size(); });
    Settle();
    EXPECT_EQ(Box->Log, Row.Want);
    EXPECT_EQ(Ran, Row.WantRan);
  }
}

// A control too short for its scroll bar (as every control is before the first layout) keeps the
// bar out of sight instead of asking GTK to lay out a bar of negative length; once the control
// is tall enough the bar shows and is drawn.
TEST_F(WidgetsGtkTest, AScrollBarThatDoesNotFitStaysOutOfSightUntilItFits) {
  CountGtkComplaints();
  auto* Form = App->CreateForm<TForm>();
  Form->SetBounds(40, 30, 240, 200);
  auto* Box = new TPainted(Form);
  Box->SetBounds(10, 10, 120, 6);
  Box->SetParent(Form);
  Box->SetScrollInfo(TScrollBarKind::sbVertical, TScrollInfo{0, 1000, 100, 0, 0});
  Box->ShowScrollBar(TScrollBarKind::sbVertical, true);
  ASSERT_TRUE(Box->ScrollBarShown(TScrollBarKind::sbVertical));
  // The control's GTK container holds the bar.
  const auto Bar = [&] {
    GtkWidget* Found = nullptr;
    gtk_container_forall(GTK_CONTAINER(NativeWidget(*Box)), [](GtkWidget* W, gpointer P) {
      if (GTK_IS_SCROLLBAR(W)) *static_cast<GtkWidget**>(P) = W;
    }, &Found);
    return Found;
  };
  const int Before = GtkComplaints.load();
  Form->ShowForm();
  ASSERT_TRUE(PumpUntil([&] { return Box->Paints > 0; }));
  Settle();
  EXPECT_EQ(GtkComplaints.load(), Before) << "GTK complained about the squeezed bar";
  ASSERT_NE(Bar(), nullptr);
  EXPECT_FALSE(gtk_widget_get_mapped(Bar())) << "a bar that does not fit stays out of sight";

  Box->SetBounds(10, 10, 120, 150);
  Settle();
  EXPECT_EQ(GtkComplaints.load(), Before);
  EXPECT_TRUE(gtk_widget_get_mapped(Bar())) << "the bar that fits now is on screen";
}

// Tab walks the form's stops on the screen too: a page control that shows no tabs has nothing
// to focus, so the walk passes through it to the controls on its page instead of sticking on it.
TEST_F(WidgetsGtkTest, TabPassesThroughAPageControlWithoutTabs) {
  auto* Form = App->CreateForm<TForm>();
  Form->SetBounds(40, 30, 300, 200);
  auto* Box = new TPainted(Form);
  Box->SetBounds(10, 10, 60, 40);
  Box->SetParent(Form);
  Box->TabOrder = 0;
  auto* Pages = new TPageControl(Form);
  Pages->SetParent(Form);
  Pages->SetShowTabs(false);
  Pages->SetBounds(10, 60, 280, 120);
  Pages->TabOrder = 1;
  auto* Sheet = new TTabSheet(Form);
  Sheet->SetPageControl(Pages);
  auto* Field = new TEdit(Form);
  Field->SetParent(Sheet);
  Field->SetBounds(10, 10, 150, Field->Height());
  Form->ShowForm();
  ASSERT_TRUE(PumpUntil([&] { return Box->Paints > 0; }));
  Box->SetFocus();
  Settle();
  const auto HasFocus = [](TWinControl* C) { return gtk_widget_has_focus(NativeWidget(*C)) != FALSE; };
  ASSERT_TRUE(HasFocus(Box));

  ASSERT_TRUE(Xdotool({"key", "Tab"}));
  EXPECT_TRUE(PumpUntil([&] { return HasFocus(Field); })) << "Tab reaches the field on the page";
  EXPECT_EQ(Form->ActiveControl(), Field);
  ASSERT_TRUE(Xdotool({"key", "Tab"}));
  EXPECT_TRUE(PumpUntil([&] { return HasFocus(Box); })) << "and comes round to the first stop";
}

// The menu bar from the keyboard, a popup menu from a right click and from the menu key, and
// the modal file dialogs their items open and close: GTK has nothing to complain about (a popup
// shown outside the event that asked for it, say, makes GTK warn that it has no trigger
// event). GTK's file
// chooser itself logs criticals when Ctrl+L or a typed "/" first shows its location field, in
// any GTK program; that path is not taken here.
TEST_F(WidgetsGtkTest, MenusAndTheFileDialogsTheyOpenRaiseNoGtkComplaints) {
  CountGtkComplaints();
  TTempHome Home;
  auto* Form = App->CreateForm<TForm>();
  Form->SetCaption("Hostwatch menus");
  Form->SetBounds(40, 30, 320, 200);
  auto* Box = new TPainted(Form);
  Box->SetBounds(10, 10, 60, 40);
  Box->SetParent(Form);

  std::vector<std::string> Log;
  auto* Opener = new TOpenDialog(Form);
  Opener->Title = "Pick a host list";
  Opener->InitialDir = Home.Home();
  auto* Saver = new TSaveDialog(Form);
  Saver->Title = "Save the host list";
  Saver->InitialDir = Home.Home();
  Saver->FileName = "hosts.txt";
  auto* Menu = new TMainMenu(Form);
  auto* File = new TMenuItem(Form);
  File->SetCaption("&File");
  Menu->Items().Add(File);
  auto* OpenItem = new TMenuItem(Form);
  OpenItem->SetCaption("&Open...");
  OpenItem->OnClick = [&](TComponent*) { Log.push_back(Opener->Execute() ? "opened" : "open cancelled"); };
  File->Add(OpenItem);
  Form->SetMenu(Menu);
  auto* Popup = new TPopupMenu(Form);
  auto* SaveItem = new TMenuItem(Form);
  SaveItem->SetCaption("&Save As...");
  SaveItem->OnClick = [&](TComponent*) { Log.push_back(Saver->Execute() ? "saved " + Saver->FileName : "save cancelled"); };
  Popup->Items().Add(SaveItem);

  Form->ShowForm();
  ASSERT_TRUE(PumpUntil([&] { return Box->Paints > 0; }));
  Box->SetFocus();
  Settle();
  const int Before = GtkComplaints.load();

  // A helper in the background answers each dialog once it shows; the dialog's nested loop
  // keeps this thread busy until then. It gives the dialog half a second to read its folder
  // first: GTK's file chooser, closed while it still loads one, logs criticals of its own.
  const auto AnswerWhenShown = [](const std::string& Title, const std::vector<std::string>& Keys) {
    std::vector<std::string> Argv{"search",      "--sync", "--onlyvisible", "--name", Title,
                                  "windowfocus", "--sync", "sleep",         "0.5"};
    Argv.insert(Argv.end(), Keys.begin(), Keys.end());
    return XdotoolInBackground(Argv);
  };

  pid_t Answer = AnswerWhenShown("Pick a host list", {"key", "Escape"});
  ASSERT_TRUE(Xdotool({"key", "alt+f"}));
  Settle();
  ASSERT_TRUE(Xdotool({"key", "Return"}));
  EXPECT_TRUE(PumpUntil([&] { return !Log.empty(); })) << "the item opened its dialog";
  Reap(Answer);
  ASSERT_EQ(Log, (std::vector<std::string>{"open cancelled"}));

  Answer = AnswerWhenShown("Save the host list", {"key", "Return"});
  Box->SetPopupMenu(Popup);
  const TPoint At = Box->ClientToScreen(TPoint{20, 20});
  ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(At.X), std::to_string(At.Y), "click", "3"}));
  Settle();
  ASSERT_TRUE(Xdotool({"key", "Down", "Return"}));
  EXPECT_TRUE(PumpUntil([&] { return Log.size() == 2; }));
  Reap(Answer);
  EXPECT_EQ(Log.back(), "saved " + Home.Home() + "/hosts.txt");

  // The menu key opens the menu with its first item highlighted: Enter alone chooses it.
  Answer = AnswerWhenShown("Save the host list", {"key", "Escape"});
  Box->SetFocus();
  Settle();
  ASSERT_TRUE(Xdotool({"key", "Menu"}));
  Settle();
  ASSERT_TRUE(Xdotool({"key", "Return"}));
  EXPECT_TRUE(PumpUntil([&] { return Log.size() == 3; })) << "Enter chose the first item";
  Reap(Answer);
  EXPECT_EQ(Log.back(), "save cancelled");

  Settle();
  EXPECT_EQ(GtkComplaints.load(), Before) << "GTK complained while the menus and dialogs were used";
}

// A combo box with a text field, filled with as many entries as the route view lists hosts:
// it fills and drops its list at once, and the list works from the keyboard. Alt+Down or F4
// drops it with the chosen entry in sight, Home reaches the top, and Enter chooses (the choice
// reported once, its text in the field, the keyboard back in the field). Typing in the list
// searches it and Escape closes it, but those are left to trying the program: the first needs
// a window that a window manager gave the focus, and the second lost its key now and then on
// a busy machine here.
TEST_F(WidgetsGtkTest, AComboWithTenThousandEntriesDropsItsListAndChoosesByKeyboard) {
  CountGtkComplaints();
  auto* Form = App->CreateForm<TForm>();
  Form->SetCaption("Hostwatch combo");
  Form->SetBounds(40, 30, 360, 420);
  auto* Combo = new TComboBox(Form);
  Combo->SetParent(Form);
  Combo->SetBounds(10, 10, 300, Combo->Height());
  Combo->Items().BeginUpdate();
  for (int I = 0; I < 10000; ++I) Combo->Items().Add("127.0." + std::to_string(I / 250) + "." + std::to_string(I % 250));
  Combo->Items().EndUpdate();
  std::vector<std::string> Log;
  Combo->OnChange = [&](TComponent*) { Log.push_back(std::to_string(Combo->ItemIndex()) + " " + Combo->Text()); };
  Form->ShowForm();
  Combo->SetFocus();
  Settle();
  const int Before = GtkComplaints.load();
  GtkWidget* Field = NativeWidget(*Combo);
  ASSERT_TRUE(GTK_IS_ENTRY(Field));
  const auto ListFocused = [&] {
    GtkWidget* Focus = gtk_window_get_focus(GTK_WINDOW(gtk_widget_get_toplevel(Field)));
    return Focus != nullptr && GTK_IS_TREE_VIEW(Focus) && gtk_widget_get_mapped(Focus);
  };
  const auto FieldFocused = [&] { return gtk_widget_has_focus(Field) != FALSE; };

  // The program's own choice shows in the field and is not reported.
  Combo->SetItemIndex(9998);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(Field)), "127.0.39.248");
  ASSERT_TRUE(Xdotool({"key", "alt+Down"}));
  ASSERT_TRUE(PumpUntil(ListFocused)) << "Alt+Down drops the list";
  ASSERT_TRUE(Xdotool({"key", "Down", "Return"}));
  EXPECT_TRUE(PumpUntil([&] { return !Log.empty(); }));
  EXPECT_EQ(Log, (std::vector<std::string>{"9999 127.0.39.249"}));
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(Field)), "127.0.39.249");
  EXPECT_TRUE(PumpUntil(FieldFocused)) << "back in the field";

  ASSERT_TRUE(Xdotool({"key", "F4"}));
  ASSERT_TRUE(PumpUntil(ListFocused)) << "F4 drops it too";
  ASSERT_TRUE(Xdotool({"key", "Home", "Return"}));
  EXPECT_TRUE(PumpUntil([&] { return Log.size() == 2; }));
  EXPECT_EQ(Log.back(), "0 127.0.0.0");
  EXPECT_TRUE(PumpUntil(FieldFocused));

  // Typed text that names no entry chooses none, and refilling the entries keeps it.
  Combo->SetText("");
  ASSERT_TRUE(Xdotool({"type", "no-such-host.invalid"}));
  EXPECT_TRUE(PumpUntil([&] { return Combo->Text() == "no-such-host.invalid"; }));
  EXPECT_EQ(Combo->ItemIndex(), -1);
  Combo->Items().Delete(0);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(Field)), "no-such-host.invalid");
  Settle();
  EXPECT_EQ(GtkComplaints.load(), Before) << "GTK complained while the list was used";
}

}  // namespace

namespace {

// The drop-down list of a combo box with a text field shows every entry from its start, however
// long one of them is (a host name of 256 characters among short ones, that long one chosen): the
// list never scrolls sideways, a long entry is cut short with an ellipsis, and a click on the
// first row chooses the first entry.
TEST_F(WidgetsGtkTest, AComboListShowsEveryEntryFromItsStartWhateverItsLength) {
  CountGtkComplaints();
  auto* Form = App->CreateForm<TForm>();
  Form->SetCaption("Hostwatch long combo");
  Form->SetBounds(40, 30, 420, 300);
  auto* Combo = new TComboBox(Form);
  Combo->SetParent(Form);
  Combo->SetBounds(10, 10, 300, Combo->Height());
  const std::string Long = "w" + std::string(250, 'x') + ".test";
  ASSERT_EQ(Long.size(), 256u);
  for (const std::string& Entry : {std::string("alpha.test"), std::string("bravo.test"), Long, std::string("charlie.test")})
    Combo->Items().Add(Entry);
  std::vector<std::string> Log;
  Combo->OnChange = [&](TComponent*) { Log.push_back(std::to_string(Combo->ItemIndex()) + " " + Combo->Text()); };
  Form->ShowForm();
  Combo->SetFocus();
  Settle();
  const int Before = GtkComplaints.load();
  GtkWidget* Field = NativeWidget(*Combo);
  ASSERT_TRUE(GTK_IS_ENTRY(Field));
  GtkTreeView* List = nullptr;
  const auto ListShown = [&] {
    GtkWidget* Focus = gtk_window_get_focus(GTK_WINDOW(gtk_widget_get_toplevel(Field)));
    List = Focus != nullptr && GTK_IS_TREE_VIEW(Focus) && gtk_widget_get_mapped(Focus) ? GTK_TREE_VIEW(Focus) : nullptr;
    return List != nullptr;
  };

  Combo->SetItemIndex(2);
  ASSERT_TRUE(Xdotool({"key", "F4"}));
  ASSERT_TRUE(PumpUntil(ListShown)) << "F4 drops the list";
  // The list slides into place as it opens: measured once it stands still.
  const auto ListAt = [&] {
    int X = 0, Y = 0;
    gdk_window_get_origin(gtk_tree_view_get_bin_window(List), &X, &Y);
    return TPoint{X, Y};
  };
  TPoint Was{-1, -1};
  ASSERT_TRUE(PumpUntil([&] {
    Settle();
    const TPoint Now = ListAt();
    const bool Still = Now == Was;
    Was = Now;
    return Still;
  })) << "the list never stood still";
  GtkAdjustment* Sideways = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(List));
  EXPECT_EQ(gtk_adjustment_get_value(Sideways), 0.0) << "the list opened scrolled sideways";
  EXPECT_LE(gtk_adjustment_get_upper(Sideways), gtk_adjustment_get_page_size(Sideways)) << "there is nothing to scroll to";

  // Every row shows text at its start: ink in its first 40 pixels, against the row's own colour
  // at its right end (the long row is the selected one).
  GdkPixbuf* Shot = Screenshot("hostwatch-combo-long-entry.png");
  ASSERT_NE(Shot, nullptr);
  // The rows' area on the screen.
  GdkWindow* Rows = gtk_tree_view_get_bin_window(List);
  const TPoint RowsAt = ListAt();
  const TRect InSight{RowsAt.X, RowsAt.Y, RowsAt.X + gdk_window_get_width(Rows), RowsAt.Y + gdk_window_get_height(Rows)};
  // It drops below the field, as wide as the field (give or take its frame), on the screen.
  const TPoint FieldAt = Combo->ClientToScreen(TPoint{0, 0});
  EXPECT_LE(std::abs(InSight.Left - FieldAt.X), 20) << "the list is not under the field";
  EXPECT_LE(InSight.Width(), Combo->Width() + 40) << "the list is wider than the field";
  ASSERT_GE(InSight.Left, 0);
  const int BinX = RowsAt.X, BinY = RowsAt.Y;
  GtkTreeViewColumn* Column = gtk_tree_view_get_column(List, 0);
  TPoint FirstRow;
  for (int Row = 0; Row < 4; ++Row) {
    SCOPED_TRACE("row " + std::to_string(Row));
    GtkTreePath* Path = gtk_tree_path_new_from_indices(Row, -1);
    GdkRectangle Cell{};
    gtk_tree_view_get_cell_area(List, Path, Column, &Cell);
    gtk_tree_path_free(Path);
    const TRect R{BinX + Cell.x, BinY + Cell.y, BinX + Cell.x + Cell.width, BinY + Cell.y + Cell.height};
    ASSERT_GE(R.Left, InSight.Left) << "the row starts left of the list's edge";
    ASSERT_LE(R.Right, InSight.Right) << "the row ends right of the list's edge";
    ASSERT_GT(R.Width(), 100);
    if (Row == 0) FirstRow = TPoint{R.Left + 20, (R.Top + R.Bottom) / 2};
    const HwTestSupport::TRgba Background = ScreenPixel(Shot, TPoint{R.Right - 2, R.Top + 1});
    EXPECT_GT(Ink(Shot, TRect{R.Left, R.Top, R.Left + 40, R.Bottom}, Background), 20) << "blank at its start";
  }
  g_object_unref(Shot);
  ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(FirstRow.X), std::to_string(FirstRow.Y), "click", "1"}));
  EXPECT_TRUE(PumpUntil([&] { return !Log.empty(); }));
  EXPECT_EQ(Log, (std::vector<std::string>{"0 alpha.test"}));
  Settle();
  EXPECT_EQ(GtkComplaints.load(), Before) << "GTK complained while the list was used";
}

}  // namespace

namespace {

// A control that notes the pointer's steps: its moves outside itself, its leave and release, and
// whether it held the mouse capture at each.
class TDragged : public TCustomControl {
 public:
  explicit TDragged(TComponent* AOwner) : TCustomControl(AOwner) {}
  std::vector<std::string> Log;
  bool MovedOutside = false;

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override {
    TCustomControl::MouseDown(Button, Shift, X, Y);
    Log.push_back(std::string("down") + (MouseCapture() ? " captured" : ""));
  }
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override {
    TCustomControl::MouseMove(Shift, X, Y);
    const bool Outside = !ClientRect().Contains(TPoint{X, Y});
    if (Outside && !MovedOutside) Log.push_back(std::string("move outside") + (MouseCapture() ? " captured" : ""));
    MovedOutside = MovedOutside || Outside;
  }
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override {
    TCustomControl::MouseUp(Button, Shift, X, Y);
    Log.push_back(std::string("up") + (ClientRect().Contains(TPoint{X, Y}) ? "" : " outside"));
  }
  void CMMouseLeave() override {
    TCustomControl::CMMouseLeave();
    Log.push_back(std::string("leave") + (MouseCapture() ? " captured" : ""));
  }
};

// A drag that starts in a control and leaves it, and its window, keeps its events: the control
// holds the mouse capture from the press to the release, hears every move (outside too) and the
// release where it happens, and hears that the pointer left only once the capture has ended.
// After the release a move outside reaches it no more.
TEST_F(WidgetsGtkTest, ADragThatLeavesTheControlKeepsItsEvents) {
  auto* Form = App->CreateForm<TForm>();
  Form->SetCaption("Hostwatch capture");
  Form->SetBounds(60, 60, 300, 200);
  auto* Box = new TDragged(Form);
  Box->SetParent(Form);
  Box->SetBounds(20, 20, 120, 80);
  Form->ShowForm();
  Settle();
  const TPoint Inside = Box->ClientToScreen(TPoint{60, 40});
  const TPoint Beside = Form->ClientToScreen(TPoint{200, 150});  // in the window, not in the control
  const TPoint Away = Form->ClientToScreen(TPoint{400, 300});    // outside the window
  const auto MoveTo = [&](TPoint P) {
    ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(P.X), std::to_string(P.Y)}));
    Settle();
  };
  MoveTo(Inside);
  ASSERT_TRUE(Xdotool({"mousedown", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return !Box->Log.empty(); }));
  EXPECT_TRUE(Box->MouseCapture());
  EXPECT_EQ(GetCaptureControl(), Box);
  MoveTo(Beside);
  MoveTo(Away);
  ASSERT_TRUE(PumpUntil([&] { return Box->MovedOutside; })) << "no move outside reached the control";
  EXPECT_TRUE(Box->MouseCapture()) << "the capture holds while the pointer is away";
  ASSERT_TRUE(Xdotool({"mouseup", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return Box->Log.size() >= 4; }));
  Settle();
  EXPECT_EQ(Box->Log, (std::vector<std::string>{"down captured", "move outside captured", "up outside", "leave"}));
  EXPECT_FALSE(Box->MouseCapture());
  EXPECT_EQ(GetCaptureControl(), nullptr);

  // No capture now: a move in the window but outside the control is not the control's.
  Box->MovedOutside = false;
  MoveTo(Inside);
  MoveTo(Beside);
  EXPECT_FALSE(Box->MovedOutside);
}

}  // namespace
