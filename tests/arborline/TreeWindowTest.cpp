// The tree in a real window (Xvfb started here): a list of a few hundred rows under a header of
// eight columns, one row selected, painted in the light theme and again after a switch to the
// dark one. Probes on a screenshot of the screen check the header, the rows, the selection in
// the theme's selected colour and readable text; the screenshots are kept in the temporary folder.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "arborline/Arborline.Core.h"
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
  int32_t DoGetNodeWidth(PVirtualNode, TColumnIndex, TBriselDrawingCanvas*) override { return 60; }
  void DoPaintNode(TVTPaintInfo& Info) override {
    TBriselDrawingCanvas& C = *Info.Canvas;
    const bool Selected = Info.Node->States.Contains(vsSelected);
    C.Font.Color = TreeColor(Selected ? clHighlightText : Colors().NodeFontColor(), 255);
    TBriselTextLayout Layout;
    const TRect& R = Info.ContentRect;
    C.DrawTextLayout(Layout, "r" + std::to_string(Info.Node->Index) + " c" + std::to_string(Info.Column),
                     TreeTextOptions(taLeftJustify, bdLeftToRight, false), static_cast<float>(R.Left + 2),
                     static_cast<float>(R.Top), static_cast<float>(R.Width() - 4), static_cast<float>(R.Height()));
  }
};

class TreeWindowTest : public TGtkWindowTest {
 protected:
  void TearDown() override {
    if (App) g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
    TGtkWindowTest::TearDown();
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
    if (Dark) {
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
      ASSERT_TRUE(PumpUntil([] { return ColorBrightness(clWindow) < 128; }));
      Tree->Invalidate();
      const int Before = Tree->Paints;
      ASSERT_TRUE(PumpUntil([&] { return Tree->Paints > Before; }));
      Settle();
    }
    const std::string Name = Dark ? "hostwatch-tree-dark.png" : "hostwatch-tree-light.png";
    GdkPixbuf* Shot = Screenshot(Name.c_str());
    ASSERT_NE(Shot, nullptr);
    SCOPED_TRACE("screenshot " + ScreenshotPath(Name.c_str()));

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

}  // namespace
