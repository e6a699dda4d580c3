// The standard controls as native GTK widgets on a real X server (Xvfb started here): a window
// built in code with a menu bar, a tool bar, a notebook of two pages, a splitter, a label, an
// edit and buttons opens; xdotool clicks a tool button and a menu item and types into the edit,
// and the events arrive in the core; screenshots in the light and the dark theme are probed
// and kept in the temporary folder for a look.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/system/System.Clock.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "platform/widgets/Widgets.ComCtrls.h"
#include "platform/widgets/Widgets.ExtCtrls.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Gtk.h"
#include "platform/widgets/Widgets.ImgList.h"
#include "platform/widgets/Widgets.Menus.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "platform/widgets/Widgets.Timers.h"
#include "support/ChildRun.h"
#include "support/Pixels.h"
#include "support/Xvfb.h"

namespace {

using HwTestSupport::TRgba;

// A square image of one colour with a transparent border.
TBitmap Swatch(int32_t Size, TColor C) {
  std::vector<uint8_t> P(static_cast<size_t>(Size * Size) * 4, 0);
  for (int32_t Y = 2; Y < Size - 2; ++Y)
    for (int32_t X = 2; X < Size - 2; ++X) {
      uint8_t* Px = &P[static_cast<size_t>(Y * Size + X) * 4];
      Px[0] = Blue(C);
      Px[1] = Green(C);
      Px[2] = Red(C);
      Px[3] = 255;
    }
  TBitmap B;
  B.LoadFromRawImage(Size, Size, std::move(P));
  return B;
}

class WidgetsGtkStdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SharedXvfb().Started()) GTEST_SKIP() << SharedXvfb().Error();
    if (!ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    App = std::make_unique<TApplication>();
    App->Initialize(std::make_unique<TGtkBackend>());
    Heartbeat = new TTimer(App.get());
    Heartbeat->SetInterval(20);
    Heartbeat->SetOnTimer([](TComponent*) {});
  }
  void TearDown() override {
    if (App != nullptr) g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
    App.reset();
  }

  template <class F>
  bool PumpUntil(F Done) {
    const uint64_t Deadline = GetTickCount64() + 10000;
    while (!Done()) {
      if (GetTickCount64() > Deadline) return false;
      App->HandleMessage();
    }
    return true;
  }
  void Settle(uint64_t Ms = 300) {
    const uint64_t Until = GetTickCount64() + Ms;
    while (GetTickCount64() < Until) App->HandleMessage();
  }
  bool Xdotool(const std::vector<std::string>& Args) {
    std::vector<std::string> Argv{"xdotool"};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    return RunChild(Argv) == 0;
  }
  bool ClickAt(TPoint P) { return Xdotool({"mousemove", "--sync", std::to_string(P.X), std::to_string(P.Y), "click", "1"}); }

  // The screen, saved as a PNG under Name in the temporary folder.
  GdkPixbuf* Screenshot(const std::string& Name) {
    GdkWindow* Root = gdk_get_default_root_window();
    GdkPixbuf* Shot = gdk_pixbuf_get_from_window(Root, 0, 0, gdk_window_get_width(Root), gdk_window_get_height(Root));
    if (Shot != nullptr)
      gdk_pixbuf_save(Shot, (std::filesystem::temp_directory_path() / Name).c_str(), "png", nullptr, nullptr);
    return Shot;
  }
  static TRgba ScreenPixel(GdkPixbuf* Shot, TPoint P) {
    const guchar* Px = gdk_pixbuf_get_pixels(Shot) + P.Y * gdk_pixbuf_get_rowstride(Shot) + P.X * gdk_pixbuf_get_n_channels(Shot);
    return TRgba{Px[0], Px[1], Px[2], 255};
  }
  static TRgba Rgba(TColor C) {
    const TColor V = ColorToRGB(C);
    return TRgba{Red(V), Green(V), Blue(V), 255};
  }
  // Whether some pixel of the rectangle differs clearly from Background (text was drawn).
  static bool HasInk(GdkPixbuf* Shot, const TRect& R, TRgba Background) {
    for (int32_t Y = R.Top; Y < R.Bottom; ++Y)
      for (int32_t X = R.Left; X < R.Right; ++X) {
        const TRgba P = ScreenPixel(Shot, TPoint{X, Y});
        if (std::abs(P.R - Background.R) + std::abs(P.G - Background.G) + std::abs(P.B - Background.B) > 120) return true;
      }
    return false;
  }

  // The on-screen centre of the shown GTK menu item with this label, or (-1, -1).
  static TPoint MenuItemCentre(const char* Label) {
    TPoint Found{-1, -1};
    GList* Tops = gtk_window_list_toplevels();
    for (GList* L = Tops; L != nullptr && Found.X < 0; L = L->next) {
      GtkWidget* Top = GTK_WIDGET(L->data);
      if (!gtk_widget_get_mapped(Top)) continue;
      GtkWidget* Child = gtk_bin_get_child(GTK_BIN(Top));
      if (Child == nullptr || !GTK_IS_MENU(Child)) continue;
      GList* Items = gtk_container_get_children(GTK_CONTAINER(Child));
      for (GList* I = Items; I != nullptr; I = I->next) {
        GtkWidget* W = GTK_WIDGET(I->data);
        if (!GTK_IS_MENU_ITEM(W) || g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(W)), Label) != 0) continue;
        GtkAllocation A;
        gtk_widget_get_allocation(W, &A);
        gint X = 0, Y = 0;
        gdk_window_get_origin(gtk_widget_get_window(W), &X, &Y);
        Found = TPoint{X + A.x + A.width / 2, Y + A.y + A.height / 2};
      }
      g_list_free(Items);
    }
    g_list_free(Tops);
    return Found;
  }

  std::unique_ptr<TApplication> App;
  TTimer* Heartbeat = nullptr;
};

TEST_F(WidgetsGtkStdTest, AFormBuiltInCodeTakesToolMenuAndTypedInputInBothThemes) {
  std::vector<std::string> Log;
  auto* Form = App->CreateForm<TForm>();
  Form->SetCaption("Hostwatch");
  Form->SetBounds(40, 20, 600, 420);

  auto* Images = new TImageList(Form);
  Images->Add(Swatch(16, clGreen));
  Images->Add(Swatch(16, clBlue));
  auto* Actions = new TActionList(Form);
  Actions->SetImages(Images);
  const auto MakeAction = [&](const std::string& Caption, TShortCut Key, int32_t Image) {
    auto* A = new TAction(Form);
    A->SetActionList(Actions);
    A->SetCaption(Caption);
    A->SetShortCut(Key);
    A->SetImageIndex(Image);
    A->OnExecute = [&Log, Caption](TComponent*) { Log.push_back(Caption); };
    return A;
  };
  TAction* AddHost = MakeAction("Add", scCtrl | (VK_A + ('N' - 'A')), 0);
  TAction* Detail = MakeAction("Charts", scCtrl | (VK_A + ('D' - 'A')), 1);
  Detail->AutoCheck = true;

  auto* Menu = new TMainMenu(Form);
  auto* File = new TMenuItem(Form);
  File->SetCaption("&File");
  Menu->Items().Add(File);
  auto* AddItem = new TMenuItem(Form);
  AddItem->SetAction(AddHost);
  AddItem->SetCaption("Add Host...");
  File->Add(AddItem);
  auto* ViewMenu = new TMenuItem(Form);
  ViewMenu->SetCaption("&View");
  Menu->Items().Add(ViewMenu);
  auto* DetailItem = new TMenuItem(Form);
  DetailItem->SetAction(Detail);
  ViewMenu->Add(DetailItem);
  Form->SetMenu(Menu);

  auto* Bar = new TToolBar(Form);
  Bar->EdgeBorders = {TEdgeBorder::ebBottom};
  Bar->SetParent(Form);
  Bar->SetImages(Images);
  Bar->SetImagesWidth(24);
  Bar->SetShowCaptions(true);
  Bar->SetButtonSize(60, 48);
  for (TAction* A : {AddHost, Detail}) {
    auto* B = new TToolButton(Form);
    B->SetParent(Bar);
    if (A == Detail) B->SetStyle(TToolButtonStyle::tbsCheck);
    B->SetAction(A);
  }

  auto* Main = new TPanel(Form);
  Main->BevelOuter = TPanelBevel::bvNone;
  Main->SetParent(Form);
  Main->SetAlign(TAlign::alClient);
  auto* Book = new TPageControl(Form);
  Book->SetParent(Main);
  Book->SetAlign(TAlign::alClient);
  auto* Table = new TTabSheet(Form);
  Table->SetCaption("Table");
  Table->SetPageControl(Book);
  auto* Tiles = new TTabSheet(Form);
  Tiles->SetCaption("Tiles");
  Tiles->SetPageControl(Book);
  auto* DetailPanel = new TPanel(Form);
  DetailPanel->BevelOuter = TPanelBevel::bvNone;
  DetailPanel->SetParent(Main);
  DetailPanel->SetHeight(90);
  DetailPanel->SetAlign(TAlign::alBottom);
  auto* Splitter = new TSplitter(Form);
  Splitter->SetParent(Main);
  Splitter->SetAlign(TAlign::alBottom);
  Splitter->SetHeight(5);

  auto* Caption = new TLabel(Form);
  Caption->SetParent(Table);
  Caption->SetBounds(8, 12, 10, 10);
  Caption->SetCaption("Quick filter:");
  Caption->SetFont(TFont{"default", 0, {TFontStyleEnum::fsBold}, clDefault});
  auto* Filter = new TEdit(Form);
  Filter->SetParent(Table);
  Filter->SetBounds(120, 8, 250, 30);
  Filter->SetTextHint("Quick filter");
  std::vector<std::string> Typed;
  Filter->OnChange = [&](TComponent*) { Typed.push_back(Filter->Text()); };
  auto* Ok = new TButton(Form);
  Ok->SetParent(Table);
  Ok->SetCaption("OK");
  Ok->SetDefault(true);
  Ok->SetBounds(120, 50, 90, 32);
  Ok->OnClick = [&](TComponent*) { Log.push_back("ok"); };
  auto* Other = new TButton(Form);
  Other->SetParent(Table);
  Other->SetCaption("Cancel");
  Other->SetBounds(220, 50, 90, 32);

  Form->ShowForm();
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(NativeWidget(*Filter)) != FALSE; }));
  Settle(500);

  // Layout: the tool bar on top, the splitter between the notebook and the bottom panel.
  EXPECT_EQ(Bar->Top(), 0);
  EXPECT_EQ(Bar->Height(), 49);
  EXPECT_EQ(Main->Top(), 49);
  EXPECT_EQ(Splitter->Top() + Splitter->Height(), DetailPanel->Top());
  EXPECT_EQ(Book->Top() + Book->Height(), Splitter->Top());
  EXPECT_GT(Book->ClientHeight(), 100) << "the notebook reported its page area";
  EXPECT_EQ(Table->Height(), Book->ClientHeight());

  GdkPixbuf* Light = Screenshot("hostwatch-stdctl-light.png");
  ASSERT_NE(Light, nullptr);
  const TPoint PanelAt = DetailPanel->ClientToScreen(TPoint{300, 45});
  const TPoint EditAt = Filter->ClientToScreen(TPoint{Filter->Width() - 12, Filter->Height() / 2});
  const TPoint LabelAt = Caption->ClientToScreen(TPoint{0, 0});
  EXPECT_TRUE(HwTestSupport::PixelNear(ScreenPixel(Light, PanelAt), Rgba(clForm), 3)) << "the detail panel";
  EXPECT_TRUE(HwTestSupport::PixelNear(ScreenPixel(Light, EditAt), Rgba(clWindow), 3)) << "the edit's field";
  EXPECT_TRUE(HasInk(Light, TRect::Bounds(LabelAt.X, LabelAt.Y, Caption->Width(), Caption->Height()), Rgba(clForm)))
      << "the label's text";
  EXPECT_GT(Caption->Width(), 40) << "the label sized itself to its text";
  // The tool button's 24-pixel image: green in its middle.
  const TPoint ImageAt = Bar->ClientToScreen(TPoint{30, 1 + 48 / 2 - 8});
  EXPECT_TRUE(HasInk(Light, TRect::Bounds(ImageAt.X - 6, ImageAt.Y - 6, 12, 12), Rgba(clForm))) << "the add image";
  g_object_unref(Light);

  // A tool button click runs its action; a check button goes down with its action.
  ASSERT_TRUE(ClickAt(Bar->ClientToScreen(TPoint{30, 24})));
  ASSERT_TRUE(PumpUntil([&] { return !Log.empty(); }));
  EXPECT_EQ(Log, std::vector<std::string>{"Add"});
  ASSERT_TRUE(ClickAt(Bar->ClientToScreen(TPoint{90, 24})));
  ASSERT_TRUE(PumpUntil([&] { return Log.size() >= 2; }));
  EXPECT_TRUE(Detail->Checked());
  EXPECT_TRUE(DetailItem->Checked());
  Log.clear();

  // The menu bar sits above the client area: open File and click its item (its label shows the
  // access key the item was given).
  const TPoint Client = Form->ClientToScreen(TPoint{0, 0});
  ASSERT_TRUE(ClickAt(TPoint{Client.X + 20, Client.Y - 12}));
  TPoint ItemAt{-1, -1};
  ASSERT_TRUE(PumpUntil([&] { return (ItemAt = MenuItemCentre("_Add Host...")).X >= 0; })) << "the File menu opened";
  Settle(200);
  ASSERT_TRUE(ClickAt(ItemAt));
  ASSERT_TRUE(PumpUntil([&] { return !Log.empty(); }));
  EXPECT_EQ(Log, std::vector<std::string>{"Add"});
  Log.clear();

  // Typing into the edit: every change arrives, the shortcut still works from the edit, and
  // Return presses the default button.
  ASSERT_TRUE(ClickAt(Filter->ClientToScreen(TPoint{20, Filter->Height() / 2})));
  ASSERT_TRUE(PumpUntil([&] { return Filter->Focused(); }));
  ASSERT_TRUE(Xdotool({"type", "--delay", "30", "www"}));
  ASSERT_TRUE(PumpUntil([&] { return Filter->Text() == "www"; }));
  EXPECT_EQ(Typed, (std::vector<std::string>{"w", "ww", "www"}));
  ASSERT_TRUE(Xdotool({"key", "--clearmodifiers", "BackSpace", "ctrl+n", "Return"}));
  ASSERT_TRUE(PumpUntil([&] { return Log.size() >= 2; }));
  EXPECT_EQ(Filter->Text(), "ww") << "BackSpace edits, it is no shortcut";
  EXPECT_EQ(Log, (std::vector<std::string>{"Add", "ok"}));

  // The user switches the page by its tab.
  int PageChanges = 0;
  Book->OnChange = [&](TComponent*) { ++PageChanges; };
  GtkWidget* Tab = gtk_notebook_get_tab_label(GTK_NOTEBOOK(NativeWidget(*Book)), NativeWidget(*Tiles));
  ASSERT_NE(Tab, nullptr);
  GtkAllocation TabBox;
  gtk_widget_get_allocation(Tab, &TabBox);
  gint WinX = 0, WinY = 0;
  gdk_window_get_origin(gtk_widget_get_window(Tab), &WinX, &WinY);
  ASSERT_TRUE(ClickAt(TPoint{WinX + TabBox.x + TabBox.width / 2, WinY + TabBox.y + TabBox.height / 2}));
  ASSERT_TRUE(PumpUntil([&] { return PageChanges > 0; }));
  EXPECT_EQ(Book->ActivePage(), Tiles);
  Book->SetActivePageIndex(0);
  Settle();

  // The dark variant: the same window repainted in the theme's dark colours.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  ASSERT_TRUE(PumpUntil([] { return ColorBrightness(clForm) < 128; }));
  Settle(500);
  GdkPixbuf* Dark = Screenshot("hostwatch-stdctl-dark.png");
  ASSERT_NE(Dark, nullptr);
  EXPECT_TRUE(HwTestSupport::PixelNear(ScreenPixel(Dark, PanelAt), Rgba(clForm), 3)) << "the detail panel, dark";
  EXPECT_LT(ColorBrightness(RGBToColor(static_cast<uint8_t>(ScreenPixel(Dark, EditAt).R),
                                       static_cast<uint8_t>(ScreenPixel(Dark, EditAt).G),
                                       static_cast<uint8_t>(ScreenPixel(Dark, EditAt).B))),
            128)
      << "the edit's field, dark";
  EXPECT_TRUE(HasInk(Dark, TRect::Bounds(LabelAt.X, LabelAt.Y, Caption->Width(), Caption->Height()), Rgba(clForm)))
      << "the label's text, light on dark";
  g_object_unref(Dark);
}

}  // namespace
