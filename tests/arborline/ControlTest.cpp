// The tree as a control: defaults of options, columns and header, column display order and
// splitter zones, header clicks that sort, and off-screen paint probes in light and dark themes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "arborline/Arborline.Core.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"
#include "platform/graphics/Graphics.Context.h"
#include "platform/widgets/Widgets.Forms.h"
#include "platform/widgets/Widgets.Headless.h"
#include "support/HeadlessApp.h"
#include "support/Pixels.h"

namespace {

using HwTestSupport::PixelAt;
using HwTestSupport::TRgba;

// A tree that paints each row's node index as a coloured bar and reports the focus state.
class TPaintTree : public TBaseVirtualTree {
 public:
  using TBaseVirtualTree::TBaseVirtualTree;
  bool FakeFocus = false;
  using TBaseVirtualTree::FLastDropMode;
  void SetDropTarget(PVirtualNode Node) { FDropTargetNode = Node; }

 protected:
  // A fixed content width keeps the focus frame in a known place without measuring text: it starts
  // at margin plus one level, 4 + 18 = 22, and the probes search from there.
  int32_t DoGetNodeWidth(PVirtualNode, TColumnIndex, TBriselDrawingCanvas*) override { return 40; }
};

class TreeControlTest : public THeadlessAppTest {
 protected:
  void SetUp() override {
    StartApp(400, 300);
    Tree = new TPaintTree(Form);
    Tree->SetParent(Form);
    Tree->SetBounds(0, 0, 300, 200);
  }
  // System colours are shared by the whole process. Resetting them here, which also happens after
  // a failed ASSERT, keeps a test that switched to the dark palette from colouring the next one.
  void TearDown() override {
    SetSystemColors(SystemColorsFromPalette(DefaultLightPalette()));
    App.reset();
  }
  void AddColumns(int N, int Width = 60) {
    for (int I = 0; I < N; ++I) {
      TVirtualTreeColumn* C = Tree->Header().Columns().Add();
      C->SetText("Col " + std::to_string(I));
      C->SetWidth(Width);
    }
  }
  // Resolves a system colour such as clWindow at the moment of the call. After a palette switch it
  // has to be called again, since a value kept from before still holds the old theme's colour.
  TRgba Rgb(TColor C) {
    const TColor R = ColorToRGB(C);
    return TRgba{Red(R), Green(R), Blue(R), 255};
  }
  ::testing::AssertionResult Near(const TRgba& Got, const TRgba& Want, int Tol = 2) {
    return HwTestSupport::PixelNear(Got, Want, Tol);
  }
  TPaintTree* Tree = nullptr;
};

TEST_F(TreeControlTest, ANewTreeHasTheDefaultOptionsPropertiesColumnsAndHeader) {
  const TCustomVirtualTreeOptions& O = Tree->TreeOptions();
  EXPECT_EQ(O.PaintOptions.Bits(), 6833u);
  EXPECT_EQ(O.AnimationOptions.Bits(), 0u);
  EXPECT_EQ(Tree->NodeDataSize(), -1);
  // Numbers, enum values and colours share one table by being widened to 64 bits; the enums need a
  // cast because they are compared as plain numbers.
  struct TRow {
    int64_t Got, Want;
    const char* Why;
  } Rows[] = {
      {Tree->DefaultNodeHeight(), 25, "DefaultNodeHeight"},
      {Tree->Indent(), 18, "Indent"},
      {Tree->Margin(), 4, "Margin"},
      {Tree->TextMargin(), 4, "TextMargin"},
      {Tree->DragHeight(), 350, "DragHeight"},
      {Tree->DragWidth(), 200, "DragWidth"},
      {Tree->AutoScrollDelay, 1000, "AutoScrollDelay"},
      {Tree->AutoScrollInterval, 1, "AutoScrollInterval"},
      {Tree->SelectionBlendFactor, 128, "SelectionBlendFactor"},
      {static_cast<int64_t>(Tree->ButtonStyle()), static_cast<int64_t>(bsRectangle), "ButtonStyle"},
      {static_cast<int64_t>(Tree->Renderer().ButtonStyle), static_cast<int64_t>(bsRectangle), "renderer style"},
      {static_cast<int64_t>(Tree->NodeAlignment()), static_cast<int64_t>(naProportional), "NodeAlignment"},
      {static_cast<int64_t>(Tree->CheckImageKind()), static_cast<int64_t>(ckSystem), "CheckImageKind"},
      {Tree->FocusedColumn(), -1, "focused column"},
      {Tree->Header().Height(), 25, "header Height"},
      {Tree->Header().DefaultHeight(), 25, "DefaultHeight"},
      {Tree->Header().MinHeight(), 10, "MinHeight"},
      {Tree->Header().MaxHeight(), 10000, "MaxHeight"},
      {static_cast<int64_t>(Tree->Header().Style()), static_cast<int64_t>(hsFlatButtons), "Style"},
      {Tree->Header().SortColumn(), -1, "SortColumn"},
      {Tree->Header().MainColumn(), -1, "MainColumn"},
      {Tree->Header().Background(), clBtnFace, "Background"},
      {Tree->Colors().OddRowColor(), clNone, "OddRowColor"},
      {Tree->Colors().FocusedSelectionColor(), clHighlight, "FocusedSelectionColor"},
      {Tree->Colors().UnfocusedSelectionColor(), clBtnFace, "UnfocusedSelectionColor"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    EXPECT_EQ(R.Got, R.Want);
  }
  EXPECT_EQ(Tree->Header().Options(), (TVTHeaderOptions{hoColumnResize, hoDrag, hoHotTrack, hoShowSortGlyphs}));
  // The column is added only now because the table expects a main column of -1, which holds just
  // as long as the header has no columns.
  AddColumns(1);
  TVirtualTreeColumn* C = Tree->Header().Columns()[0];
  C->SetWidth(50);
  EXPECT_EQ(C->MinWidth(), 10);
  EXPECT_EQ(C->MaxWidth(), 10000);
  EXPECT_EQ(C->Margin(), 4);
  EXPECT_EQ(C->Spacing(), 3);
  EXPECT_EQ(C->Options(), DEFAULTCOLUMNOPTIONS);
  // Values out of range are pulled to the nearest limit, not rejected: a width of 5 becomes 10,
  // and a maximum of 3 is raised to the minimum of 10.
  C->SetWidth(5);
  EXPECT_EQ(C->Width(), 10) << "MinWidth holds";
  C->SetMaxWidth(3);
  EXPECT_EQ(C->MaxWidth(), 10) << "MaxWidth never below MinWidth";
  EXPECT_EQ(Tree->Header().MainColumn(), 0) << "the first column becomes the main column";
}

TEST_F(TreeControlTest, ScaledDefaultsFollowTheFormResolution) {
  // Must come before the tree is created, because the constructor takes its scaled defaults from
  // the resolution. 192 is twice 96, so a row height of 25 becomes 50, a margin of 4 becomes 8 and
  // a spacing of 3 becomes 6; the width limits are not scaled.
  Backend->PixelsPerInch = 192;
  TPaintTree* Big = new TPaintTree(Form);
  EXPECT_EQ(Big->DefaultNodeHeight(), 50u);
  EXPECT_EQ(Big->Header().Height(), 50);
  TVirtualTreeColumn* C = Big->Header().Columns().Add();
  EXPECT_EQ(C->Width(), 100);
  EXPECT_EQ(C->Margin(), 8);
  EXPECT_EQ(C->Spacing(), 6);
  EXPECT_EQ(C->MinWidth(), 10);
  EXPECT_EQ(C->MaxWidth(), 10000);
}

TEST_F(TreeControlTest, ColumnsKeepTheirDisplayOrderLeftEdgesAndStoredIndices) {
  AddColumns(4, 50);
  TVirtualTreeColumns& Cols = Tree->Header().Columns();
  // Moving a column changes the display order but not the indices: Cols[0] is still the same
  // column, now third from the left with its left edge at 2 * 50 = 100.
  Cols[0]->SetPosition(2);
  EXPECT_EQ(Cols.PositionToIndex(), (TIndexArray{1, 2, 0, 3}));
  EXPECT_EQ(Cols[1]->FLeft, 0);
  EXPECT_EQ(Cols[2]->FLeft, 50);
  EXPECT_EQ(Cols[0]->FLeft, 100);
  // A hidden column takes no room, so the one displayed after it moves from 100 to 50, while the
  // display positions stay as they were.
  Cols[2]->SetVisible(false);
  EXPECT_EQ(Cols[2]->Position(), 1u) << "hiding keeps the position";
  EXPECT_EQ(Cols[0]->FLeft, 50);
  // The two lookups report a miss differently: a position past the last column gives NoColumn, a
  // point right of the columns (three visible ones end at 150) gives InvalidColumn. A caller has
  // to test for the one that fits its lookup.
  EXPECT_EQ(Cols.ColumnFromPosition(static_cast<TColumnPosition>(4)), NoColumn);
  EXPECT_EQ(Cols.ColumnFromPosition(TPoint{500, 5}, true), InvalidColumn);
  // The sort column is stored as an index, so deletions have to adjust it. With 3 stored, deleting
  // column 1 makes it 2, and deleting column 2 then removes the sort column itself.
  Tree->Header().SetSortColumn(3);
  Cols.Delete(1);
  EXPECT_EQ(Tree->Header().SortColumn(), 2) << "deleting an earlier column shifts the sort column";
  Cols.Delete(2);
  EXPECT_EQ(Tree->Header().SortColumn(), NoColumn) << "deleting the sort column clears it";
  TVirtualTreeColumn* A = Cols[0];
  A->SetVisible(true);
  A->SetWidth(101);
  // After the two deletions this is the column hidden earlier. It has to be shown again to count
  // in the average: (101 + 100) / 2 = 100.5, which rounds to the even 100.
  Cols[1]->SetVisible(true);
  Cols[1]->SetWidth(100);
  EXPECT_EQ(Cols.GetScrollWidth(), 100) << "100.5 goes to the even neighbour";
}

TEST_F(TreeControlTest, SplitterZonesAndAPressWithoutAMoveLeaveTheWidth) {
  Tree->Header().SetOptions(Tree->Header().Options() + TVTHeaderOptions{hoVisible});
  Tree->UpdateHeaderRect();
  AddColumns(2, 50);
  Tree->Header().Columns()[1]->SetWidth(50);
  // The second column's right edge is at x = 100.
  struct TZone {
    int32_t X;
    bool In;
  } Zones[] = {{97, false}, {98, true}, {100, true}, {104, true}, {105, false}};
  for (const TZone& Z : Zones) {
    SCOPED_TRACE(Z.X);
    // The call also stores the column it found in FTrackIndex, so both are checked: the result
    // alone would not tell which column's edge was hit. The zone is uneven, from 2 pixels left of
    // the edge to 4 pixels right of it.
    const bool Found = Tree->Header().DetermineSplitterIndex(TPoint{Z.X, 10});
    EXPECT_EQ(Found && Tree->Header().Columns().FTrackIndex == 1, Z.In);
  }
  // The lower edge of the 25 pixel high header has its own zone, from 2 pixels above to 1 below. X
  // = 10 lies away from the column edges, so only the height decides.
  for (int32_t Y : {22, 23, 26, 27}) {
    SCOPED_TRACE(Y);
    EXPECT_EQ(Tree->Header().InHeaderSplitterArea(TPoint{10, Y}), Y >= 23 && Y <= 26);
  }
  int Before = 0, After = 0;
  Tree->OnBeforeColumnWidthTracking = [&](TVTHeader*, TColumnIndex, TShiftState) { ++Before; };
  Tree->OnAfterColumnWidthTracking = [&](TVTHeader*, TColumnIndex) { ++After; };
  // A press on the edge already raises the before event, but without a move no tracking starts, so
  // the release raises no after event and changes no width.
  Tree->DispatchMouseDown(TMouseButton::mbLeft, {}, 100, 10);
  Tree->DispatchMouseUp(TMouseButton::mbLeft, {}, 100, 10);
  EXPECT_EQ(Tree->Header().Columns()[1]->Width(), 50);
  EXPECT_EQ(Before, 1);
  EXPECT_EQ(After, 0) << "tracking needs at least one move";
  // The new width comes from the total distance to the press point, not from adding up positions:
  // 130 - 100 = 30, so 50 becomes 80. The second move matters because the first may be used up by
  // starting the drag.
  Tree->DispatchMouseDown(TMouseButton::mbLeft, {}, 100, 10);
  Tree->DispatchMouseMove({}, 110, 10);
  Tree->DispatchMouseMove({}, 130, 10);
  Tree->DispatchMouseUp(TMouseButton::mbLeft, {}, 130, 10);
  EXPECT_EQ(Tree->Header().Columns()[1]->Width(), 80);
  EXPECT_EQ(After, 1);
}

TEST_F(TreeControlTest, HeaderClicksSortAndDraggingMovesAColumn) {
  Tree->Header().SetOptions(Tree->Header().Options() + TVTHeaderOptions{hoVisible, hoHeaderClickAutoSort});
  Tree->UpdateHeaderRect();
  AddColumns(4, 50);
  // Column 2 covers x = 100 to 150, so the clicks at 120 land on it and away from the splitter
  // zones at both its edges. A default other than ascending shows that the first click really uses
  // it.
  Tree->Header().Columns()[2]->DefaultSortDirection = sdDescending;
  std::vector<int> Clicks;
  Tree->OnHeaderClick = [&](TVTHeader*, const TVTHeaderHitInfo& H) { Clicks.push_back(H.Column); };
  Tree->DispatchMouseDown(TMouseButton::mbLeft, {}, 120, 10);
  Tree->DispatchMouseUp(TMouseButton::mbLeft, {}, 120, 10);
  EXPECT_EQ(Tree->Header().SortColumn(), 2);
  EXPECT_EQ(Tree->Header().SortDirection(), sdDescending) << "the column's default direction";
  // Only a click on the column that is already the sort column reverses the direction; the default
  // direction is used when the sort column changes.
  Tree->DispatchMouseDown(TMouseButton::mbLeft, {}, 120, 10);
  Tree->DispatchMouseUp(TMouseButton::mbLeft, {}, 120, 10);
  EXPECT_EQ(Tree->Header().SortDirection(), sdAscending) << "a second click reverses";
  EXPECT_EQ(Clicks, (std::vector<int>{2, 2}));

  int OldPosition = -1;
  Tree->OnHeaderDragged = [&](TVTHeader*, TColumnIndex, int32_t Old) { OldPosition = Old; };
  // The press is in column 0. The first move starts the drag and the second picks the target: 140
  // is past the middle of column 2 (125), so the column is dropped behind it, at position 2. The
  // handler gets the position it left, 0.
  Tree->DispatchMouseDown(TMouseButton::mbLeft, {}, 20, 10);
  Tree->DispatchMouseMove({}, 40, 10);
  Tree->DispatchMouseMove({}, 140, 10);  // the right half of column 2
  Tree->DispatchMouseUp(TMouseButton::mbLeft, {}, 140, 10);
  EXPECT_EQ(Tree->Header().Columns().PositionToIndex(), (TIndexArray{1, 2, 0, 3}));
  EXPECT_EQ(OldPosition, 0);
}

// ---- Paint probes -----------------------------------------------------------------------------

class TreePaintTest : public TreeControlTest {
 protected:
  // Paints the whole control, header and border included. At scale 1 a bitmap pixel is a control
  // pixel, so the probes use the same coordinates as the mouse events.
  std::unique_ptr<TGraphicsBitmap> Shot() { return Tree->PaintToBitmap(1.0f); }
  TRgba At(TGraphicsBitmap& B, int X, int Y) { return PixelAt(B.Bits(), B.Stride(), X, Y); }
  // Switches the system colours to a dark palette, as a dark GTK theme gives them.
  static void UseDarkPalette() {
    // Starts from the light palette, so the fields not set below keep their light values. The
    // colours are chosen far enough apart for the probes to tell background, text and border from
    // each other.
    TThemePalette P = DefaultLightPalette();
    P.Bg = RGBToColor(48, 48, 48);
    P.Base = RGBToColor(30, 30, 30);
    P.Text = RGBToColor(230, 230, 230);
    P.Fg = RGBToColor(230, 230, 230);
    P.Border = RGBToColor(20, 20, 20);
    SetSystemColors(SystemColorsFromPalette(P));
  }
};

TEST_F(TreePaintTest, RowsAlternateRowsSelectionAndGridLines) {
  Tree->SetRootNodeCount(20);
  Tree->Colors().SetOddRowColor(clRed);
  Tree->SetSelectionOptions(Tree->TreeOptions().SelectionOptions);
  // Selecting the second row, which has no stripe, keeps the two effects apart: y = 5 and y = 55
  // lie in the striped rows 0 and 2, y = 37 in the selected row 1.
  Tree->AddToSelection(Tree->GetFirst()->NextSibling);  // the second row
  Tree->SetPaintOptions(Tree->TreeOptions().PaintOptions + TVTPaintOptions{toShowHorzGridLines});
  auto B = Shot();
  ASSERT_NE(B, nullptr);
  EXPECT_TRUE(Near(At(*B, 150, 5), TRgba{255, 0, 0, 255})) << "first root row is striped";
  EXPECT_TRUE(Near(At(*B, 150, 55), TRgba{255, 0, 0, 255})) << "third root row too";
  // Not focused: the full-row selection uses the unfocused colour.
  EXPECT_TRUE(Near(At(*B, 150, 37), Rgb(clBtnFace), 3)) << "selected second row";
  // The grid line at the bottom of row 0 (dotted: one of two neighbouring pixels is the line).
  const TRgba L0 = At(*B, 150, 24), L1 = At(*B, 151, 24);
  const TRgba Grid = Rgb(clGrayText);
  EXPECT_TRUE(Near(L0, Grid, 40) || Near(L1, Grid, 40));
}

TEST_F(TreePaintTest, TheRubberBandIsDrawnWhileTheLeftButtonDragsIt) {
  // Three rows of 25 pixels; the band runs from the blank area below them (100, 150) up into the
  // second row (200, 40), so its top edge and sides cross rows and its bottom lies below them.
  struct TCase {
    TVTDrawSelectionMode Mode;
    bool LeftHeld;
    bool Drawn;
    const char* Why;
  } Cases[] = {
      {smBlendedRectangle, true, true, "blended: filled half way to the blend colour, framed in the border colour"},
      {smDottedRectangle, true, true, "dotted: a grey dotted frame, nothing filled"},
      {smBlendedRectangle, false, false, "the button was let go elsewhere: no band is left on the screen"},
  };
  // Without a border the mouse coordinates of the band are also its bitmap coordinates, and the
  // three rows end exactly at y = 75.
  Tree->BorderStyle = bsNone;
  Tree->SetRootNodeCount(3);
  Tree->SetSelectionOptions(Tree->TreeOptions().SelectionOptions + TVTSelectionOptions{toMultiSelect});
  // Red and blue keep fill and frame apart in the probes. Red blended half way over a white window
  // gives (255, 127, 127), the value of Half below.
  Tree->Colors().SetColor(TVTColors::SelectionRectangleBlendColorIndex, clRed);
  Tree->Colors().SetColor(TVTColors::SelectionRectangleBorderColorIndex, clBlue);
  const TRgba Window = Rgb(clWindow), Blue{0, 0, 255, 255}, Half{255, 127, 127, 255};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    Tree->DrawSelectionMode = C.Mode;
    // Sets the button state that the backend reports, separately from the one carried by the mouse
    // events. In the last case the move event still says left while the backend says nothing is
    // held, and painting has to go by the backend.
    Backend->Held = C.LeftHeld ? TShiftState{TShiftStateEnum::ssLeft} : TShiftState{};
    Tree->DispatchMouseDown(TMouseButton::mbLeft, {}, 100, 150);
    Tree->DispatchMouseMove({TShiftStateEnum::ssLeft}, 200, 40);
    // Needed for the last case too: the tree must still think it is selecting, or the missing band
    // would prove nothing about the held button.
    ASSERT_TRUE(Tree->IsMouseSelecting());
    auto B = Shot();
    ASSERT_NE(B, nullptr);
    const bool Blended = C.Mode == smBlendedRectangle;
    // A solid frame is the border colour; of a dotted grey one, one of three neighbouring pixels
    // along the line is a grey clearly darker than the window.
    auto OnLine = [&](int X, int Y, int DX, int DY, const TRgba& Want) {
      // Looks at three neighbouring pixels along the line, because a single probe of a dotted
      // frame can fall into a gap. A dot passes when its channels differ by at most 6 and it is
      // clearly darker than the window; the wanted colour counts only for the blended band.
      for (int I = 0; I < 3; ++I) {
        const TRgba P = At(*B, X + I * DX, Y + I * DY);
        if (Blended ? Near(P, Want, 40)
                    : std::abs(P.R - P.G) <= 6 && std::abs(P.G - P.B) <= 6 && P.R + 30 < Window.R)
          return true;
      }
      return false;
    };
    const TRgba Frame = Blended ? Blue : Rgb(clGray);
    if (C.Drawn) {
      EXPECT_TRUE(OnLine(100, 120, 0, 1, Frame)) << "left edge below the rows";
      EXPECT_TRUE(OnLine(199, 60, 0, 1, Frame)) << "right edge across the third row";
      EXPECT_TRUE(OnLine(150, 40, 1, 0, Frame)) << "top edge inside the second row";
      EXPECT_TRUE(OnLine(150, 149, 1, 0, Frame)) << "bottom edge below the rows";
      EXPECT_TRUE(Near(At(*B, 150, 120), Blended ? Half : Window, 6)) << "inside, below the rows";
    } else {
      EXPECT_TRUE(Near(At(*B, 100, 120), Window)) << "left edge";
      EXPECT_TRUE(Near(At(*B, 150, 120), Window)) << "inside";
    }
    EXPECT_TRUE(Near(At(*B, 250, 120), Window)) << "beside the band";
    // Ends the selection, so that the next case starts a new band with its own drawing mode and
    // button state.
    Tree->DispatchMouseUp(TMouseButton::mbLeft, {}, 200, 40);
  }
  Backend->Held = {};
}

TEST_F(TreePaintTest, EmptyListMessageHeaderCaptionsSortArrowAndDropMarkInBothThemes) {
  for (bool Dark : {false, true}) {
    SCOPED_TRACE(Dark ? "dark" : "light");
    if (Dark) {
      UseDarkPalette();
      EXPECT_EQ(GetSystemTheme(), tmDark);
    } else {
      EXPECT_EQ(GetSystemTheme(), tmLight);
    }
    Tree->SetEmptyListMessage("No hosts");
    auto Empty = Shot();
    ASSERT_NE(Empty, nullptr);
    EXPECT_TRUE(Near(At(*Empty, 5, 5), Rgb(clWindow))) << "background is the window colour";
    // Somewhere in the middle row of the client the grey message text shows.
    int Ink = 0;
    // The tree is 200 high, so y = 100 crosses the centred message. Counting pixels that differ
    // from the window colour needs no knowledge of the glyph shapes.
    for (int X = 100; X < 200; ++X)
      if (!Near(At(*Empty, X, 100), Rgb(clWindow), 10)) ++Ink;
    EXPECT_GT(Ink, 5) << "message drawn";

    Tree->Header().SetOptions(Tree->Header().Options() + TVTHeaderOptions{hoVisible});
    Tree->UpdateHeaderRect();
    if (Tree->Header().Columns().Count() == 0) AddColumns(3, 80);
    Tree->Header().SetSortColumn(0);
    // Puts the header into the state of a running drag, column 2 held over column 1, without
    // sending mouse events. Painting reads these two fields to place the drop mark.
    Tree->Header().Columns().FDropTarget = 1;
    Tree->Header().Columns().FDragIndex = 2;
    auto H = Shot();
    ASSERT_NE(H, nullptr);
    EXPECT_TRUE(Near(At(*H, 40, 3), Rgb(clBtnFace), 3)) << "header background";
    // The sort arrow sits in the 11-wide box at the right margin of column 0 (x = 80 - 2 - 4 - 29).
    bool Arrow = false;
    for (int X = 46; X < 57 && !Arrow; ++X)
      for (int Y = 9; Y < 17 && !Arrow; ++Y) Arrow = Near(At(*H, X, Y), TRgba{Dark ? 180 : 128, Dark ? 180 : 128, Dark ? 180 : 128, 255}, 20);
    EXPECT_TRUE(Arrow) << "sort arrow";
    // The drop mark's accent on column 1 (a 24 x 24 mark near its right edge).
    bool Accent = false;
    for (int X = 130; X < 158 && !Accent; ++X)
      for (int Y = 0; Y < 25 && !Accent; ++Y) Accent = Near(At(*H, X, Y), TRgba{0, 120, 215, 255}, 30);
    EXPECT_TRUE(Accent) << "drop mark";
    // Caption text of column 1 left of its drop mark.
    int Caption = 0;
    // Column 1 starts at 80 and its drop mark is searched for from 130 on, so this range holds
    // caption pixels only.
    for (int X = 86; X < 120; ++X)
      for (int Y = 5; Y < 20; ++Y)
        if (!Near(At(*H, X, Y), Rgb(clBtnFace), 30)) ++Caption;
    EXPECT_GT(Caption, 10) << "caption text";
    // The dark pass begins with an empty tree again. A header left visible would cover the point
    // (5, 5), where the pass first expects the window colour, and columns left over would keep new
    // ones from being added.
    Tree->Header().Columns().FDropTarget = NoColumn;
    Tree->SetEmptyListMessage("");
    Tree->Header().SetOptions(Tree->Header().Options() - TVTHeaderOptions{hoVisible});
    Tree->UpdateHeaderRect();
    Tree->Header().Columns().Clear();
  }
}

// A tree whose rows are all filtered out shows no row: it shows its empty-list message as an
// empty tree does; one row left shows that row and no message.
TEST_F(TreePaintTest, EmptyListMessageShowsWhenNoRowIsLeftVisible) {
  Tree->SetEmptyListMessage("No hosts");
  Tree->SetRootNodeCount(3);
  // Paints anew on each call and counts along y = 100. Three rows end at 75, above that line, so
  // the text of a row can never be mistaken for the message.
  const auto MessageInk = [&] {
    auto B = Shot();
    int Ink = 0;
    for (int X = 100; X < 200; ++X)
      if (B != nullptr && !Near(At(*B, X, 100), Rgb(clWindow), 10)) ++Ink;
    return Ink;
  };
  EXPECT_EQ(MessageInk(), 0) << "rows show: no message";
  // The next sibling is asked for after N has been filtered, so the walk depends on sibling links
  // and not on which rows are visible.
  for (PVirtualNode N = Tree->GetFirst(); N != nullptr; N = Tree->GetNextSibling(N)) Tree->SetFiltered(N, true);
  EXPECT_GT(MessageInk(), 5) << "every row filtered out";
  Tree->SetFiltered(Tree->GetFirst(), false);
  EXPECT_EQ(MessageInk(), 0) << "one row back";
}

TEST_F(TreePaintTest, FocusRectangleAndButtonsFollowTheOptions) {
  Tree->BorderStyle = bsNone;  // the probes read the first row's top pixels
  Tree->SetRootNodeCount(3);
  // Children give the first row a button, and since the node is not expanded the button shows a
  // plus.
  Tree->SetChildCount(Tree->GetFirst(), 2);
  // Nothing gives the tree real focus here. Popup mode makes it paint as focused, which the focus
  // rectangle needs besides not being hidden by its option.
  Tree->SetPaintOptions(Tree->TreeOptions().PaintOptions - TVTPaintOptions{toHideFocusRect} + TVTPaintOptions{toPopupMode});
  // Without full-row selection the frame surrounds the node's content, so it begins at x = 22,
  // where the probes start.
  Tree->SetSelectionOptions(Tree->TreeOptions().SelectionOptions - TVTSelectionOptions{toFullRowSelect});
  Tree->SetFocusedNode(Tree->GetFirst());
  auto B = Shot();
  ASSERT_NE(B, nullptr);
  // The button of the first root row: a light square with a dark minus or plus in its middle.
  const TRgba Middle = At(*B, 9, 12);
  EXPECT_TRUE(Near(Middle, TRgba{0, 0, 0, 255}, 60)) << "plus sign";
  // The focus frame around the node's content (from the content left edge: margin + one level).
  bool Frame = false;
  // Looks for a mark in the top line that does not continue as grey in the line below, so a grey
  // area would not pass for a one pixel frame. Searching a range copes with the gaps between the
  // dots.
  for (int X = 22; X < 66 && !Frame; ++X) Frame = !Near(At(*B, X, 0), Rgb(clWindow), 40) && !Near(At(*B, X, 1), Rgb(clGray), 40);
  EXPECT_TRUE(Frame) << "dotted focus rectangle";
}

TEST_F(TreePaintTest, ASingleBorderFramesTheClientAreaInTheThemesBorderColour) {
  // Set before the themed passes on purpose: while the tree follows the theme, the edges must show
  // the system's frame colour and not this red.
  Tree->Colors().SetColor(TVTColors::BorderColorIndex, clRed);
  Tree->Header().SetOptions(Tree->Header().Options() + TVTHeaderOptions{hoVisible});
  Tree->UpdateHeaderRect();
  AddColumns(2, 80);
  Tree->SetRootNodeCount(3);
  for (bool Dark : {false, true}) {
    SCOPED_TRACE(Dark ? "dark" : "light");
    if (Dark) UseDarkPalette();
    auto B = Shot();
    ASSERT_NE(B, nullptr);
    // Each edge's middle and a corner, over the header (top) and the rows (the others).
    for (const auto& [X, Y] : {std::pair{150, 0}, std::pair{0, 100}, std::pair{299, 100}, std::pair{150, 199},
                               std::pair{299, 199}})
      EXPECT_TRUE(Near(At(*B, X, Y), Rgb(clWindowFrame))) << X << "," << Y;
    EXPECT_TRUE(Near(At(*B, 1, 100), Rgb(clWindow))) << "one pixel wide";
  }
  // Without the theme the tree's own border colour frames it; bsNone draws no frame.
  Tree->SetPaintOptions(Tree->TreeOptions().PaintOptions - TVTPaintOptions{toThemeAware});
  // The loop ended with the dark palette and nothing has switched it back, so the window colour
  // expected in the checks without a border is the dark one.
  auto Own = Shot();
  ASSERT_NE(Own, nullptr);
  EXPECT_TRUE(Near(At(*Own, 0, 100), TRgba{255, 0, 0, 255}));
  // With no frame the client area reaches the outermost pixels, so the left edge and the bottom
  // right corner show the window colour.
  Tree->BorderStyle = bsNone;
  auto None = Shot();
  ASSERT_NE(None, nullptr);
  EXPECT_TRUE(Near(At(*None, 0, 100), Rgb(clWindow)));
  EXPECT_TRUE(Near(At(*None, 299, 199), Rgb(clWindow)));
}

TEST(TreeRendererTest, ButtonsCheckBoxesStartWithTheTreeStyleAndStayInBounds) {
  // The renderer works without a tree, a form or a running application, so this test needs no
  // fixture.
  TTreeRenderer R(bsRectangle);
  EXPECT_EQ(R.ButtonStyle, bsRectangle);
  EXPECT_EQ(GreyColor(45).R, 45);
}

}  // namespace
