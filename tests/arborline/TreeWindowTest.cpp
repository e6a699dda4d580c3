// The tree in a real window (Xvfb started here): a list of a few hundred rows under a header of
// eight columns, one row selected, painted in the light theme and again after a switch to the
// dark one. Probes on a screenshot of the screen check the header, the rows, the selection in
// the theme's selected colour and readable text; the screenshots are kept in the temporary folder.
// A list of 10,000 rows with native scroll bars is scrolled by xdotool's wheel and keys and by
// a click on its scroll bar, and the rows on screen are the ones the offsets say.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "arborline/Arborline.Core.h"
#include "support/ChildRun.h"
#include "arborline/Arborline.StringTree.h"
#include "platform/widgets/Widgets.ImgList.h"
#include "support/GtkWindowTest.h"
#include "support/PinFonts.h"

namespace {

using HwTestSupport::TRgba;

// A list whose cells show "row N, column C" in the theme's text colour (the selection's text colour
// on the selected row), as the program's views paint their cells.
class TTextTree : public TBaseVirtualTree {
 public:
  using TBaseVirtualTree::TBaseVirtualTree;
  int Paints = 0;

 protected:
  void Paint() override {
    ++Paints;
    TBaseVirtualTree::Paint();
  }
  virtual std::string CellText(PVirtualNode Node, TColumnIndex Column) {
    return "r" + std::to_string(Node->Index) + " c" + std::to_string(Column);
  }
  int32_t DoGetNodeWidth(PVirtualNode, TColumnIndex, TBriselDrawingCanvas*) override { return 60; }
  void DoPaintNode(TVTPaintInfo& Info) override {
    TBriselDrawingCanvas& C = *Info.Canvas;
    const bool Selected = Info.Node->States.Contains(vsSelected);
    C.Font.Color = TreeColor(Selected ? clHighlightText : Colors().NodeFontColor(), 255);
    TBriselTextLayout Layout;
    const TRect& R = Info.ContentRect;
    C.DrawTextLayout(Layout, CellText(Info.Node, Info.Column), TreeTextOptions(taLeftJustify, bdLeftToRight, false),
                     static_cast<float>(R.Left + 2), static_cast<float>(R.Top), static_cast<float>(R.Width() - 4),
                     static_cast<float>(R.Height()));
  }
};

// A host list: name, address and a latency per row.
class THostList : public TTextTree {
 public:
  using TTextTree::TTextTree;

 protected:
  std::string CellText(PVirtualNode Node, TColumnIndex Column) override {
    const uint32_t I = Node->Index;
    switch (Column) {
      case 0: return "host-" + std::to_string(I);
      case 1: return "10." + std::to_string(I / 65536) + "." + std::to_string(I / 256 % 256) + "." + std::to_string(I % 256);
      default: return std::to_string(5 + I % 37) + " ms";
    }
  }
  int32_t DoGetNodeWidth(PVirtualNode, TColumnIndex, TBriselDrawingCanvas*) override { return 90; }
};

class TreeWindowTest : public TGtkWindowTest {
 protected:
  // Switches the desktop to the dark theme and lets Tree repaint in it.
  bool SwitchToDarkTheme(TBaseVirtualTree* Tree) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    if (!PumpUntil([] { return ColorBrightness(clWindow) < 128; })) return false;
    Tree->Invalidate();
    Settle();
    return true;
  }

  // The file name of a screenshot in the light or the dark theme.
  static std::string ShotName(const std::string& Stem, bool Dark) {
    return "hostwatch-" + Stem + (Dark ? "-dark.png" : "-light.png");
  }
  // A screenshot in the light theme, or (Dark) after switching to the dark one and letting Tree
  // repaint; null when the switch or the shot failed.
  GdkPixbuf* ThemeShot(TTextTree* Tree, bool Dark, const std::string& Stem) {
    if (Dark) {
      const int Before = Tree->Paints;
      if (!SwitchToDarkTheme(Tree) || !PumpUntil([&] { return Tree->Paints > Before; })) return nullptr;
    }
    return Screenshot(ShotName(Stem, Dark).c_str());
  }
};

TEST_F(TreeWindowTest, AListWithHeaderAndSelectionLooksNativeInLightAndDarkThemes) {
  auto* Form = App->CreateForm<TForm>();
  Form->SetCaption("Hostwatch tree test");
  Form->SetBounds(20, 20, 720, 420);
  auto* Tree = new TTextTree(Form);
  Tree->SetParent(Form);
  Tree->SetBounds(0, 0, 720, 420);
  Tree->Header().SetOptions(Tree->Header().Options() + TVTHeaderOptions{hoVisible});
  for (int I = 0; I < 8; ++I) {
    TVirtualTreeColumn* C = Tree->Header().Columns().Add();
    C->SetText("Column " + std::to_string(I));
    C->SetWidth(90);
  }
  Tree->SetRootNodeCount(300);
  PVirtualNode Second = Tree->GetFirst()->NextSibling;
  PVirtualNode Third = Second->NextSibling;
  Tree->AddToSelection(Third);
  Form->ShowForm();
  Tree->SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return Tree->Paints > 0; })) << "the tree was never painted";
  Settle();

  const int32_t HeaderH = Tree->Header().Height();
  const int32_t RowH = static_cast<int32_t>(Second->NodeHeight);
  ASSERT_GT(HeaderH, 10);
  ASSERT_GT(RowH, 10);
  const TPoint O = Tree->ClientToScreen(TPoint{0, 0});
  // Screen rectangles of the second and the third row (rows of one height start below the header).
  const TRect PlainRow{O.X, O.Y + HeaderH + RowH, O.X + Tree->ClientWidth(), O.Y + HeaderH + 2 * RowH};
  const TRect SelectedRow = PlainRow.Offset(0, RowH);

  for (const bool Dark : {false, true}) {
    SCOPED_TRACE(Dark ? "dark theme" : "light theme");
    GdkPixbuf* Shot = ThemeShot(Tree, Dark, "tree");
    ASSERT_NE(Shot, nullptr);
    SCOPED_TRACE("screenshot " + ScreenshotPath(ShotName("tree", Dark).c_str()));

    const TRgba Window = Rgba(clWindow), Selection = Rgba(clHighlight);
    EXPECT_TRUE(HwTestSupport::PixelNear(ScreenPixel(Shot, TPoint{PlainRow.Left + 85, PlainRow.Top + 2}), Window, 3))
        << "a plain row in the window colour";
    EXPECT_TRUE(
        HwTestSupport::PixelNear(ScreenPixel(Shot, TPoint{SelectedRow.Left + 85, SelectedRow.Top + 3}), Selection, 3))
        << "the selected row in the theme's selected colour";
    EXPECT_TRUE(
        HwTestSupport::PixelNear(ScreenPixel(Shot, TPoint{SelectedRow.Left + 450, SelectedRow.Top + 3}), Selection, 3))
        << "the selection spans the row";
    // The header: the button face, a caption in each column, a separator between columns and a
    // line that parts it from the rows.
    const TRgba Face = Rgba(clBtnFace);
    EXPECT_TRUE(HwTestSupport::PixelNear(ScreenPixel(Shot, TPoint{O.X + 85, O.Y + HeaderH / 2}), Face, 12))
        << "header background";
    for (int Col = 0; Col < 7; ++Col) {
      SCOPED_TRACE("column " + std::to_string(Col));
      EXPECT_GT(Ink(Shot, TRect{O.X + Col * 90 + 2, O.Y + 2, O.X + Col * 90 + 70, O.Y + HeaderH - 2}, Face), 15)
          << "a readable caption";
      EXPECT_GT(Ink(Shot, TRect{PlainRow.Left + Col * 90 + 2, PlainRow.Top, PlainRow.Left + Col * 90 + 60,
                               PlainRow.Bottom},
                    Window),
                15)
          << "readable cell text";
      EXPECT_GT(Ink(Shot, TRect{SelectedRow.Left + Col * 90 + 2, SelectedRow.Top, SelectedRow.Left + Col * 90 + 60,
                               SelectedRow.Bottom},
                    Selection),
                15)
          << "readable text on the selection";
    }
    const TRgba Below = ScreenPixel(Shot, TPoint{O.X + 85, O.Y + HeaderH - 1});
    EXPECT_FALSE(HwTestSupport::PixelNear(Below, Window, 6)) << "a line under the header";
    g_object_unref(Shot);
  }
}

// Check boxes and radio buttons are the desktop theme's own, in the light and the dark theme:
// an unchecked box in the theme's field colour, a checked one and a checked radio button in its
// accent colour, a mixed box marked, a disabled one faded.
TEST_F(TreeWindowTest, CheckBoxesAndRadioButtonsTakeTheThemesLookInLightAndDark) {
  auto* Form = App->CreateForm<TForm>();
  Form->SetCaption("Hostwatch check boxes");
  Form->SetBounds(40, 40, 320, 240);
  auto* Tree = new TTextTree(Form);
  Tree->SetParent(Form);
  Tree->SetBounds(0, 0, 320, 240);
  Tree->SetMiscOptions(Tree->TreeOptions().MiscOptions + TVTMiscOptions{toCheckSupport});
  Tree->SetRootNodeCount(6);
  struct TRow {
    TCheckType Type;
    TCheckState State;
    bool Disabled;
  } Rows[] = {{ctCheckBox, csUncheckedNormal, false}, {ctCheckBox, csCheckedNormal, false},
              {ctTriStateCheckBox, csMixedNormal, false}, {ctRadioButton, csUncheckedNormal, false},
              {ctRadioButton, csCheckedNormal, false}, {ctCheckBox, csCheckedNormal, true}};
  std::vector<PVirtualNode> Nodes;
  for (PVirtualNode N = Tree->GetFirst(); N != nullptr; N = Tree->GetNextSibling(N)) {
    const TRow& R = Rows[Nodes.size()];
    N->CheckType = R.Type;
    N->CheckState = R.State;
    if (R.Disabled) N->States.Include(vsDisabled);
    Nodes.push_back(N);
  }
  Form->ShowForm();
  ASSERT_TRUE(PumpUntil([&] { return Tree->Paints > 0; })) << "the tree was never painted";
  Settle();

  // The box of each row: where the hit test finds it, 16 pixels square, centred in the row.
  int32_t BoxLeft = -1;
  for (int32_t X = 0; X < 80 && BoxLeft < 0; ++X) {
    THitInfo Hit;
    Tree->GetHitTestInfoAt(X, 5, true, Hit);
    if (Hit.HitPositions.Contains(hiOnItemCheckbox)) BoxLeft = X;
  }
  ASSERT_GE(BoxLeft, 0);
  const TPoint O = Tree->ClientToScreen(TPoint{0, 0});
  auto Box = [&](int Row) {
    const TRect R = Tree->GetDisplayRect(Nodes[static_cast<size_t>(Row)], NoColumn, false);
    const int32_t Top = R.Top + (R.Height() - 16) / 2;
    return TRect{O.X + BoxLeft, O.Y + Top, O.X + BoxLeft + 16, O.Y + Top + 16};
  };
  // Pixels of R whose blue clearly leads red: the accent of a checked indicator.
  auto Accent = [](GdkPixbuf* Shot, const TRect& R) {
    int Count = 0;
    for (int32_t Y = R.Top; Y < R.Bottom; ++Y)
      for (int32_t X = R.Left; X < R.Right; ++X) {
        const TRgba P = ScreenPixel(Shot, TPoint{X, Y});
        if (P.B > P.R + 60 && P.B > 150) ++Count;
      }
    return Count;
  };
  for (const bool Dark : {false, true}) {
    SCOPED_TRACE(Dark ? "dark theme" : "light theme");
    GdkPixbuf* Shot = ThemeShot(Tree, Dark, "checkboxes");
    ASSERT_NE(Shot, nullptr);
    SCOPED_TRACE("screenshot " + ScreenshotPath(ShotName("checkboxes", Dark).c_str()));
    const TRgba Window = Rgba(clWindow);
    int Frame = 0;
    const TRect Unchecked = Box(0);
    for (int32_t Y = Unchecked.Top; Y < Unchecked.Bottom; ++Y)
      for (int32_t X = Unchecked.Left; X < Unchecked.Right; ++X)
        if (!HwTestSupport::PixelNear(ScreenPixel(Shot, TPoint{X, Y}), Window, 12)) ++Frame;
    EXPECT_GT(Frame, 20) << "an unchecked box has its frame";
    EXPECT_LT(Accent(Shot, Box(0)), 10) << "an unchecked box has no accent";
    EXPECT_GT(Accent(Shot, Box(1)), 60) << "a checked box in the accent colour";
    EXPECT_GT(Accent(Shot, Box(2)), 60) << "a mixed box in the accent colour";
    EXPECT_LT(Accent(Shot, Box(3)), 10) << "an unchecked radio button";
    EXPECT_GT(Accent(Shot, Box(4)), 40) << "a checked radio button in the accent colour";
    EXPECT_LT(Accent(Shot, Box(5)), Accent(Shot, Box(1))) << "a disabled box is faded";
    g_object_unref(Shot);
  }
}

// The text of the desktop's tooltip window while one shows, else empty.
std::string ShownTooltip() {
  std::string Text;
  GList* Windows = gtk_window_list_toplevels();
  for (GList* It = Windows; It != nullptr && Text.empty(); It = It->next) {
    GtkWidget* W = GTK_WIDGET(It->data);
    if (!gtk_widget_get_mapped(W) || gtk_window_get_window_type(GTK_WINDOW(W)) != GTK_WINDOW_POPUP) continue;
    // The label sits a few containers down in the tooltip window.
    std::vector<GtkWidget*> Pending{W};
    while (!Pending.empty() && Text.empty()) {
      GtkWidget* C = Pending.back();
      Pending.pop_back();
      if (GTK_IS_LABEL(C) && gtk_widget_get_visible(C)) Text = gtk_label_get_text(GTK_LABEL(C));
      if (GTK_IS_CONTAINER(C)) {
        GList* Children = gtk_container_get_children(GTK_CONTAINER(C));
        for (GList* Ch = Children; Ch != nullptr; Ch = Ch->next) Pending.push_back(GTK_WIDGET(Ch->data));
        g_list_free(Children);
      }
    }
  }
  g_list_free(Windows);
  return Text;
}

// Resting the pointer (xdotool, through the X server) on a cell whose text is cut off brings
// up the desktop's tooltip with the whole text; on a cell whose text fits, none comes.
TEST_F(TreeWindowTest, ATooltipShowsTheWholeTextOfACutOffCellOnly) {
  if (!ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  auto* Form = App->CreateForm<TForm>();
  Form->SetCaption("Hostwatch tooltips");
  Form->SetBounds(50, 50, 400, 200);
  auto* Tree = new TArborlineStringTree(Form);
  Tree->SetParent(Form);
  Tree->SetBounds(0, 0, 400, 200);
  Tree->ShowHint = true;
  Tree->Header().Columns().Add()->SetWidth(140);
  Tree->Header().Columns().Add()->SetWidth(200);
  const std::string Long = "monitoring-gateway.branch-office.example.net";
  Tree->OnGetText = [&](TBaseVirtualTree*, PVirtualNode Node, TColumnIndex Column, TVSTTextType, std::string& Text) {
    Text = Column != 0 ? "10.0.0.1" : Node->Index == 0 ? "router" : Long;
  };
  Tree->SetRootNodeCount(2);
  Form->ShowForm();
  Settle();
  const TPoint O = Tree->ClientToScreen(TPoint{0, 0});
  const int32_t RowH = static_cast<int32_t>(Tree->DefaultNodeHeight());
  auto RestOn = [&](int32_t X, int32_t Y) {
    // Moving in from the side gives GTK the motion its hover timeout starts from.
    EXPECT_EQ(RunChild({"xdotool", "mousemove", std::to_string(O.X + X - 8), std::to_string(O.Y + Y)}), 0);
    Settle();
    EXPECT_EQ(RunChild({"xdotool", "mousemove", std::to_string(O.X + X), std::to_string(O.Y + Y)}), 0);
  };
  RestOn(60, RowH + RowH / 2);
  ASSERT_TRUE(PumpUntil([] { return !ShownTooltip().empty(); })) << "no tooltip over the cut-off text";
  EXPECT_EQ(ShownTooltip(), Long);
  Settle();
  GdkPixbuf* Shot = Screenshot("hostwatch-tree-tooltip.png");
  ASSERT_NE(Shot, nullptr);
  g_object_unref(Shot);

  RestOn(60, RowH / 2);
  const uint64_t Until = GetTickCount64() + 1500;
  while (GetTickCount64() < Until) App->HandleMessage();
  EXPECT_EQ(ShownTooltip(), "") << "a text that fits has no tooltip";
}

TEST_F(TreeWindowTest, TenThousandRowsScrollWithTheWheelTheKeysAndTheScrollBar) {
  if (!ProgramOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  const auto Xdotool = [](std::vector<std::string> Args) {
    Args.insert(Args.begin(), "xdotool");
    return RunChild(Args) == 0;
  };
  auto* Form = App->CreateForm<TForm>();
  Form->SetCaption("Hosts");
  Form->SetBounds(30, 30, 460, 330);
  auto* Tree = new THostList(Form);
  Tree->SetParent(Form);
  Tree->SetBounds(0, 0, 460, 330);
  Tree->Header().SetOptions(Tree->Header().Options() + TVTHeaderOptions{hoVisible});
  const char* Captions[] = {"Host", "Address", "Latency"};
  const int32_t Widths[] = {170, 150, 110};
  for (int I = 0; I < 3; ++I) {
    TVirtualTreeColumn* C = Tree->Header().Columns().Add();
    C->SetText(Captions[I]);
    C->SetWidth(Widths[I]);
  }
  Tree->SetRootNodeCount(10000);
  Form->ShowForm();
  Tree->SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return Tree->Paints > 0; })) << "the tree was never painted";
  Settle();

  const int32_t RowH = static_cast<int32_t>(Tree->DefaultNodeHeight());
  const int32_t HeaderH = Tree->Header().Height();
  const int32_t RowsH = Tree->ClientHeight() - HeaderH;
  ASSERT_TRUE(Tree->ScrollBarShown(TScrollBarKind::sbVertical));
  EXPECT_FALSE(Tree->ScrollBarShown(TScrollBarKind::sbHorizontal)) << "the three columns fit";
  EXPECT_EQ(Tree->ClientWidth(), 460 - Tree->ScrollBarSize());
  const int32_t Bottom = -(10000 * RowH - RowsH);
  const TPoint O = Tree->ClientToScreen(TPoint{0, 0});
  const auto Xs = [](int32_t V) { return std::to_string(V); };
  ASSERT_TRUE(Xdotool({"mousemove", "--sync", Xs(O.X + 200), Xs(O.Y + 150)}));

  // The wheel: three rows a notch.
  ASSERT_TRUE(Xdotool({"click", "--repeat", "4", "--delay", "30", "5"}));
  EXPECT_TRUE(PumpUntil([&] { return Tree->OffsetY() == -12 * RowH; })) << Tree->OffsetY();
  ASSERT_TRUE(Xdotool({"click", "--repeat", "2", "--delay", "30", "4"}));
  EXPECT_TRUE(PumpUntil([&] { return Tree->OffsetY() == -6 * RowH; })) << Tree->OffsetY();

  // Keys: End goes to the last row at the bottom edge, Home back to the top, Down walks.
  ASSERT_TRUE(Xdotool({"key", "End"}));
  EXPECT_TRUE(PumpUntil([&] { return Tree->OffsetY() == Bottom; })) << Tree->OffsetY();
  EXPECT_EQ(Tree->FocusedNode(), Tree->GetLastVisible());
  EXPECT_EQ(Tree->GetBottomNode(), Tree->GetLastVisible());
  ASSERT_TRUE(Xdotool({"key", "Home"}));
  EXPECT_TRUE(PumpUntil([&] { return Tree->OffsetY() == 0; })) << Tree->OffsetY();
  ASSERT_TRUE(Xdotool({"key", "--delay", "20", "Next", "Next", "Down", "Down"}));
  // A page steps while the rows passed stay within the client height.
  const auto PageStep = static_cast<uint32_t>((RowsH - 1) / RowH);
  EXPECT_TRUE(PumpUntil([&] { return Tree->FocusedNode() != nullptr && Tree->FocusedNode()->Index == 2 * PageStep + 2; }))
      << (Tree->FocusedNode() ? Tree->FocusedNode()->Index : 0);
  Settle();
  PVirtualNode Focused = Tree->FocusedNode();
  ASSERT_NE(Focused, nullptr);
  EXPECT_EQ(Tree->GetBottomNode(), Focused) << "the focused row is scrolled up to the bottom edge";
  EXPECT_EQ(Tree->SelectedCount(), 1);
  EXPECT_EQ(Tree->GetScrollInfo(TScrollBarKind::sbVertical).Pos, -Tree->OffsetY());

  for (const bool Dark : {false, true}) {
    SCOPED_TRACE(Dark ? "dark theme" : "light theme");
    if (Dark) {
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
      ASSERT_TRUE(PumpUntil([] { return ColorBrightness(clWindow) < 128; }));
      Tree->Invalidate();
      const int Before = Tree->Paints;
      ASSERT_TRUE(PumpUntil([&] { return Tree->Paints > Before; }));
      Settle();
    }
    const std::string Name = Dark ? "hostwatch-tree-scrolled-dark.png" : "hostwatch-tree-scrolled-light.png";
    GdkPixbuf* Shot = Screenshot(Name.c_str());
    ASSERT_NE(Shot, nullptr);
    SCOPED_TRACE("screenshot " + ScreenshotPath(Name.c_str()));
    // The focused row sits on the last whole row of the client area, in the selection colour.
    const int32_t FocusedTop = HeaderH + static_cast<int32_t>(Tree->GetNodeTop(Focused)) + Tree->OffsetY();
    EXPECT_TRUE(HwTestSupport::PixelNear(ScreenPixel(Shot, TPoint{O.X + 300, O.Y + FocusedTop + 3}), Rgba(clHighlight), 3));
    EXPECT_TRUE(HwTestSupport::PixelNear(ScreenPixel(Shot, TPoint{O.X + 300, O.Y + FocusedTop - RowH + 3}), Rgba(clWindow), 3));
    EXPECT_GT(Ink(Shot, TRect{O.X + 4, O.Y + FocusedTop, O.X + 120, O.Y + FocusedTop + RowH}, Rgba(clHighlight)), 20);
    // The scroll bar stands right of the client area and is not the list's background.
    const TRgba Bar = ScreenPixel(Shot, TPoint{O.X + Tree->ClientWidth() + Tree->ScrollBarSize() / 2, O.Y + 200});
    EXPECT_FALSE(HwTestSupport::PixelNear(Bar, Rgba(clWindow), 2)) << "a scroll bar is drawn";
    g_object_unref(Shot);
  }
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);

  // A press low in the bar's trough moves the thumb there; the release ends the drag.
  const int32_t BarX = O.X + Tree->ClientWidth() + Tree->ScrollBarSize() / 2;
  ASSERT_TRUE(Xdotool({"mousemove", "--sync", Xs(BarX), Xs(O.Y + Tree->Height() - 30), "click", "1"}));
  EXPECT_TRUE(PumpUntil([&] { return Tree->OffsetY() < Bottom / 2 && !Tree->TreeStates().Contains(tsThumbTracking); }))
      << Tree->OffsetY();
  Settle();
  EXPECT_EQ(Tree->GetScrollInfo(TScrollBarKind::sbVertical).Pos, -Tree->OffsetY());
  GdkPixbuf* Shot = Screenshot("hostwatch-tree-scrolled-bar.png");
  ASSERT_NE(Shot, nullptr);
  // The top row is the one the offset names (rows are all one height).
  const uint32_t TopIndex = static_cast<uint32_t>(-Tree->OffsetY() / RowH);
  EXPECT_EQ(Tree->GetTopNode()->Index, TopIndex);
  g_object_unref(Shot);
}

// A status dot: a filled circle with a soft edge on a transparent square.
TBitmap StatusDot(int32_t Size, TColor C) {
  std::vector<uint8_t> P(static_cast<size_t>(Size * Size) * 4, 0);
  const double Centre = Size / 2.0, Radius = Size * 0.34;
  for (int32_t Y = 0; Y < Size; ++Y)
    for (int32_t X = 0; X < Size; ++X) {
      const double D = std::hypot(X + 0.5 - Centre, Y + 0.5 - Centre);
      const double Cover = std::clamp(Radius + 0.5 - D, 0.0, 1.0);
      uint8_t* Px = &P[static_cast<size_t>(Y * Size + X) * 4];
      Px[0] = Blue(C);
      Px[1] = Green(C);
      Px[2] = Red(C);
      Px[3] = static_cast<uint8_t>(std::lround(Cover * 255));
    }
  TBitmap B;
  B.LoadFromRawImage(Size, Size, std::move(P));
  return B;
}

struct THostRow {
  const char* Name;
  const char* Address;
  const char* Latency;
  const char* Status;
  int32_t Image;  // 0 online, 1 degraded, 2 offline, -1 none
};

TEST_F(TreeWindowTest, AStringTreeWithGroupsImagesAndShortenedTextsLooksNativeInLightAndDarkThemes) {
  auto* Form = App->CreateForm<TForm>();
  Form->SetCaption("Hostwatch string tree test");
  Form->SetBounds(20, 20, 640, 360);
  auto* Images = new TImageList(Form);
  Images->Add(StatusDot(16, RGBToColor(46, 160, 67)));
  Images->Add(StatusDot(16, RGBToColor(219, 150, 20)));
  Images->Add(StatusDot(16, RGBToColor(207, 34, 46)));
  auto* Tree = new TArborlineStringTree(Form);
  Tree->SetParent(Form);
  Tree->SetBounds(0, 0, 640, 360);
  Tree->SetImages(Images);
  Tree->Header().SetOptions(Tree->Header().Options() + TVTHeaderOptions{hoVisible});
  const struct {
    const char* Caption;
    int32_t Width;
    TAlignment Alignment;
  } Columns[] = {{"Host", 230, taLeftJustify}, {"Address", 150, taLeftJustify}, {"Latency", 90, taRightJustify},
                 {"Status", 120, taLeftJustify}};
  for (const auto& C : Columns) {
    TVirtualTreeColumn* Column = Tree->Header().Columns().Add();
    Column->SetText(C.Caption);
    Column->SetWidth(C.Width);
    Column->SetAlignment(C.Alignment);
  }
  Tree->Header().SetSortColumn(0);
  const std::vector<std::string> Groups = {"Office", "Data centre", "Remote sites"};
  const std::vector<std::vector<THostRow>> Hosts = {
      {{"gateway.office.example", "192.0.2.1", "1.2 ms", "Online", 0},
       {"printer-second-floor-east-wing.office.example", "192.0.2.40", "3.9 ms", "Online", 0},
       {"nas.office.example", "192.0.2.12", "48.0 ms", "Degraded", 1}},
      {{"db-primary.dc.example", "198.51.100.10", "0.8 ms", "Online", 0},
       {"db-replica.dc.example", "198.51.100.11", "—", "Offline", 2}},
      {{"branch-router.example", "2001:db8::1", "23.5 ms", "Online", 0}}};
  Tree->OnGetText = [&](TBaseVirtualTree*, PVirtualNode Node, TColumnIndex Column, TVSTTextType, std::string& Text) {
    if (Node->Parent == Tree->RootNode()) {
      if (Column == 0)
        Text = Groups[Node->Index] + " (" + std::to_string(Hosts[Node->Index].size()) + ")";
      else
        Text.clear();
      return;
    }
    const THostRow& H = Hosts[Node->Parent->Index][Node->Index];
    Text = Column == 0 ? H.Name : Column == 1 ? H.Address : Column == 2 ? H.Latency : H.Status;
  };
  Tree->OnGetImageIndex = [&](TBaseVirtualTree*, PVirtualNode Node, TVTImageKind Kind, TColumnIndex Column, bool&,
                              int32_t& Index) {
    if (Column != 0 || Kind == ikState || Kind == ikOverlay || Node->Parent == Tree->RootNode()) return;
    Index = Hosts[Node->Parent->Index][Node->Index].Image;
  };
  Tree->OnPaintText = [&](TBaseVirtualTree*, TBriselDrawingCanvas* Canvas, PVirtualNode Node, TColumnIndex,
                          TVSTTextType) {
    if (Node->Parent == Tree->RootNode()) Canvas->Font.Style.Include(TBriselFontStyle::bfsBold);
  };
  Tree->SetRootNodeCount(static_cast<uint32_t>(Groups.size()));
  for (PVirtualNode Group = Tree->GetFirst(); Group; Group = Group->NextSibling) {
    Tree->SetChildCount(Group, static_cast<uint32_t>(Hosts[Group->Index].size()));
    Tree->SetExpanded(Group, true);
  }
  PVirtualNode Office = Tree->GetFirst();
  PVirtualNode Gateway = Office->FirstChild;
  PVirtualNode Nas = Gateway->NextSibling->NextSibling;
  Tree->AddToSelection(Nas);
  Tree->SetFocusedNode(Nas);
  Form->ShowForm();
  Tree->SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return Tree->Focused(); }));
  Tree->Invalidate();
  Settle();

  const int32_t HeaderH = Tree->Header().Height();
  const int32_t RowH = static_cast<int32_t>(Gateway->NodeHeight);
  const TPoint O = Tree->ClientToScreen(TPoint{0, 0});
  const auto RowTop = [&](int Row) { return O.Y + HeaderH + Row * RowH; };
  // The gateway's status dot sits after the margin and two levels of indent.
  const int32_t DotX = O.X + Tree->Margin() + 2 * static_cast<int32_t>(Tree->Indent()) + 8;
  for (const bool Dark : {false, true}) {
    SCOPED_TRACE(Dark ? "dark theme" : "light theme");
    if (Dark) {
      ASSERT_TRUE(SwitchToDarkTheme(Tree));
    }
    const std::string Name = Dark ? "hostwatch-stringtree-dark.png" : "hostwatch-stringtree-light.png";
    GdkPixbuf* Shot = Screenshot(Name.c_str());
    ASSERT_NE(Shot, nullptr);
    SCOPED_TRACE("screenshot " + ScreenshotPath(Name.c_str()));
    const TRgba Window = Rgba(clWindow), Selection = Rgba(clHighlight);
    EXPECT_TRUE(HwTestSupport::PixelNear(ScreenPixel(Shot, TPoint{DotX, RowTop(1) + RowH / 2}), TRgba{46, 160, 67, 255}, 8))
        << "the online dot of the gateway row";
    EXPECT_TRUE(HwTestSupport::PixelNear(ScreenPixel(Shot, TPoint{DotX, RowTop(3) + RowH / 2}), TRgba{219, 150, 20, 255}, 8))
        << "the degraded dot of the selected row";
    EXPECT_TRUE(HwTestSupport::PixelNear(ScreenPixel(Shot, TPoint{O.X + 420, RowTop(3) + 3}), Selection, 3))
        << "the selected row in the theme's selected colour";
    for (int Col = 0; Col < 4; ++Col) {
      SCOPED_TRACE("column " + std::to_string(Col));
      int32_t Left = O.X, Right = O.X;
      for (int I = 0; I <= Col; ++I) {
        Left = Right;
        Right += Columns[I].Width;
      }
      EXPECT_GT(Ink(Shot, TRect{Left + 2, RowTop(1), Right - 2, RowTop(2)}, Window), 15) << "readable cell text";
      EXPECT_GT(Ink(Shot, TRect{Left + 2, RowTop(3), Right - 2, RowTop(4)}, Selection), 15) << "text on the selection";
    }
    // The long printer name is cut inside its column: nothing past its right edge in that row
    // up to where the address begins.
    EXPECT_EQ(Ink(Shot, TRect{O.X + 230 - 3, RowTop(2) + 2, O.X + 230 + 3, RowTop(3) - 2}, Window), 0)
        << "the shortened name stops before the next column";
    EXPECT_GT(Ink(Shot, TRect{O.X + 170, RowTop(2), O.X + 226, RowTop(3)}, Window), 15) << "its ellipsis end";
    // Latency is right-justified: ink near the column's right edge, none at its left.
    EXPECT_GT(Ink(Shot, TRect{O.X + 380 + 50, RowTop(1), O.X + 470 - 2, RowTop(2)}, Window), 10);
    EXPECT_EQ(Ink(Shot, TRect{O.X + 380 + 2, RowTop(1), O.X + 380 + 30, RowTop(2)}, Window), 0);
    g_object_unref(Shot);
  }
}

}  // namespace
