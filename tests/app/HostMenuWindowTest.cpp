// The host menu on a real X server, opened by right clicks through xdotool: a right click on a row
// of the table that is not selected selects it alone and the menu's Pause acts on it; a right
// click inside a selection of two keeps both; on the tiles page a right click selects the tile
// under the pointer and the menu's Resume acts on it. The menu is driven by keys once it is open.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/Common.ColorSchemes.h"
#include "app/GUI.Main.h"
#include "app/HostRows.h"
#include "brisel/source/paintbox/Brisel.PaintBox.h"
#include "core/Core.Host.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "platform/widgets/Widgets.ActnList.h"
#include "support/ChildRun.h"
#include "support/CoreSingletons.h"
#include "support/GtkWindowTest.h"
#include "support/TempHome.h"

namespace {

class HostMenuWindowTest : public TGtkWindowTest {
 protected:
  void SetUp() override {
    TGtkWindowTest::SetUp();
    if (IsSkipped()) return;
    if (!ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    // Paused hosts: nothing is pinged, and Resume applies to each of them.
    THostManager& M = HostManager();
    for (const char* Name : {"alpha", "bravo", "charlie"}) {
      THost* H = M.Add(std::string("127.0.0.") + std::to_string(Ids.size() + 21), Name);
      THostLockGuard Guard(M);
      H->Paused = true;
      M.Update(*H);
      Ids.push_back(H->Id);
    }
    Settings().SetInteger("WINDOW_WIDTH", 780);
    Settings().SetInteger("WINDOW_HEIGHT", 520);
    Window = CreateMainWindow(*App);
    Window.Form->ShowForm();
    ASSERT_TRUE(PumpUntil([] { return fmMain->HostTree().RootNodeCount() == 3; }));
    Settle();
  }
  void TearDown() override {
    // A menu a failed step left open closes before the window goes.
    if (GtkMenu* Menu = App ? OpenMenu() : nullptr) {
      gtk_menu_shell_deactivate(GTK_MENU_SHELL(Menu));
      Settle();
    }
    if (fmMain != nullptr) {
      Window.Quit();
      PumpUntil([] { return fmMain == nullptr; });
    }
    TGtkWindowTest::TearDown();
    FreeCoreSingletons();
    FreeColorSchemes();
  }

  void Pump(uint64_t Ms) {
    const uint64_t Until = GetTickCount64() + Ms;
    while (GetTickCount64() < Until) App->HandleMessage();
  }
  // The open popup menu, or null.
  static GtkMenu* OpenMenu() {
    GtkWidget* Grab = gtk_grab_get_current();
    return Grab != nullptr && GTK_IS_MENU(Grab) && gtk_widget_get_mapped(Grab) ? GTK_MENU(Grab) : nullptr;
  }
  // A right click at a screen point (apart from any earlier click), and the menu it opens.
  void RightClick(TPoint P) {
    Pump(600);
    ASSERT_EQ(RunChild({"xdotool", "mousemove", "--sync", std::to_string(P.X), std::to_string(P.Y), "click", "3"}), 0);
    ASSERT_TRUE(PumpUntil([] { return OpenMenu() != nullptr; })) << "no menu opened";
    Settle();
  }
  // The label of the menu's enabled items, in order.
  static std::vector<std::string> EnabledItems() {
    std::vector<std::string> Out;
    GtkMenu* Menu = OpenMenu();
    if (Menu == nullptr) return Out;
    GList* Children = gtk_container_get_children(GTK_CONTAINER(Menu));
    for (GList* L = Children; L != nullptr; L = L->next)
      if (GTK_IS_MENU_ITEM(L->data) && !GTK_IS_SEPARATOR_MENU_ITEM(L->data) && gtk_widget_is_sensitive(GTK_WIDGET(L->data)))
        if (const char* Label = gtk_menu_item_get_label(GTK_MENU_ITEM(L->data))) Out.emplace_back(Label);
    g_list_free(Children);
    return Out;
  }
  // Chooses the menu's Nth enabled item by keys (Down N times, Return).
  void Choose(int N) {
    std::vector<std::string> Argv{"xdotool", "key"};
    for (int I = 0; I < N; ++I) Argv.push_back("Down");
    Argv.push_back("Return");
    ASSERT_EQ(RunChild(Argv), 0);
    ASSERT_TRUE(PumpUntil([] { return OpenMenu() == nullptr; })) << "the menu stayed open";
  }
  static bool IsPaused(int32_t Id) {
    THostLockGuard Guard(HostManager());
    return HostManager().FindById(Id)->Paused;
  }
  TPoint RowOnScreen(int32_t Id) {
    CommonTree::TArborlineStringTree& Tree = fmMain->HostTree();
    const PVirtualNode N = HostRow(Id);
    if (N == nullptr) return TPoint{};
    const TRect R = Tree.GetDisplayRect(N, TTableViewHelper::colName, false);
    return Tree.ClientToScreen(TPoint{R.Left + 12, (R.Top + R.Bottom) / 2});
  }
  TIntegerList Selected() {
    TIntegerList Out = fmMain->GetCurrentSelectedIds();
    std::sort(Out.begin(), Out.end());
    return Out;
  }

  TTempHome Home;
  std::vector<int32_t> Ids;
  TMainWindow Window;
};

TEST_F(HostMenuWindowTest, ARightClickSelectsTheRowOrTileTheMenuActsOn) {
  CommonTree::TArborlineStringTree& Tree = fmMain->HostTree();
  const std::string Resume = "_Resume Monitoring";

  // Nothing selected: the click selects bravo, and the menu's Resume resumes bravo alone.
  ASSERT_TRUE(Selected().empty());
  RightClick(RowOnScreen(Ids[1]));
  EXPECT_EQ(Selected(), TIntegerList{Ids[1]});
  EXPECT_EQ(Tree.FocusedNode(), Tree.GetFirstSelected());
  const std::vector<std::string> Items = EnabledItems();
  ASSERT_FALSE(Items.empty()) << "every item greyed out";
  ASSERT_EQ(Items.front(), Resume) << "a paused host: Resume first";
  Choose(1);
  ASSERT_TRUE(PumpUntil([&] { return !IsPaused(Ids[1]); })) << "Resume did not reach bravo";
  EXPECT_TRUE(IsPaused(Ids[0]));
  EXPECT_TRUE(IsPaused(Ids[2]));

  // Alpha selected: a right click on charlie moves the selection there.
  Tree.ClearSelection();
  Tree.AddToSelection(Tree.GetFirst());
  RightClick(RowOnScreen(Ids[2]));
  EXPECT_EQ(Selected(), TIntegerList{Ids[2]});
  ASSERT_EQ(RunChild({"xdotool", "key", "Escape"}), 0);
  ASSERT_TRUE(PumpUntil([] { return OpenMenu() == nullptr; }));

  // Alpha and charlie selected: a right click on charlie keeps both.
  Tree.AddToSelection(Tree.GetFirst());
  RightClick(RowOnScreen(Ids[2]));
  EXPECT_EQ(Selected(), (TIntegerList{Ids[0], Ids[2]}));
  ASSERT_EQ(RunChild({"xdotool", "key", "Escape"}), 0);
  ASSERT_TRUE(PumpUntil([] { return OpenMenu() == nullptr; }));

  // The tiles: a right click on the third tile selects it; Resume resumes charlie.
  fmMain->SwitchToView(1);
  TTilesViewHelper& Tiles = fmMain->TilesView();
  ASSERT_TRUE(PumpUntil([&] { return Tiles.Box().IsVisible() && Tiles.ShownCount() == 3; }));
  Settle();
  EXPECT_EQ(Tiles.SelectedTile(), -1);
  int32_t Charlie = -1;
  for (int32_t I = 0; I < Tiles.ShownCount(); ++I)
    if (Tiles.TileSnapshot(I)->Id == Ids[2]) Charlie = I;
  const TRect T = Tiles.Box().TileRect(Charlie);
  RightClick(Tiles.Box().ClientToScreen(TPoint{(T.Left + T.Right) / 2, (T.Top + T.Bottom) / 2}));
  EXPECT_EQ(Tiles.SelectedTile(), Charlie);
  ASSERT_FALSE(EnabledItems().empty());
  EXPECT_EQ(EnabledItems().front(), Resume);
  Choose(1);
  ASSERT_TRUE(PumpUntil([&] { return !IsPaused(Ids[2]); })) << "Resume did not reach charlie's tile";
  EXPECT_TRUE(IsPaused(Ids[0])) << "the table's selection is not the tiles'";
}

}  // namespace
