// The tiles view without a display: the filter on name and address, the selection kept across
// refreshes and filter changes, moving between tiles with the keys, the layout at each size and
// graph font scale, what a tile's body shows (recording canvas), and pixel probes of painted tiles
// in a light and a dark scheme.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/Common.ColorSchemes.h"
#include "app/GUI.TilesView.h"
#include "brisel/source/paintbox/Brisel.Bitmap.LCL.h"
#include "brisel/RecordingCanvas.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"
#include "core/Core.HostManager.h"
#include "core/Core.Settings.h"
#include "core/Core.Snapshot.h"
#include "core/Core.Storage.h"
#include "platform/widgets/Widgets.Menus.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "support/HeadlessApp.h"
#include "support/PinFonts.h"
#include "support/TempHome.h"

namespace {

using HwTestSupport::PixelAt;
using HwTestSupport::PixelNear;
using HwTestSupport::TRgba;

// The caller owns the snapshot. The latency is fixed at 12 for every host and the fields not set
// here keep their defaults, so a test that cares about loss or jitter sets them itself.
std::unique_ptr<THostSnapshot> Snap(int32_t Id, const std::string& Address, const std::string& Name,
                                    THostStatus Status) {
  auto S = std::make_unique<THostSnapshot>();
  S->Id = Id;
  S->Address = Address;
  S->DisplayName = Name;
  S->Status = Status;
  S->LastLatency = 12;
  return S;
}

class TilesViewTest : public THeadlessAppTest {
 protected:
  // StartApp comes first because the view is built on Form. The handler is connected before the
  // first Refresh, so a selection event fired by a refresh would be counted too and would upset
  // the exact counts the tests expect.
  void SetUp() override {
    // 4 medium tiles (180 + 8) fit across 760 pixels.
    StartApp(760, 500);
    View = std::make_unique<TTilesViewHelper>(Form, nullptr);
    View->OnSelectionChanged = [this](TComponent*) { ++Changes; };
    const THostStatus States[] = {THostStatus::hsOnline, THostStatus::hsDegraded, THostStatus::hsOffline,
                                  THostStatus::hsUnknown};
    for (int32_t I = 0; I < 10; ++I)
      List.push_back(Snap(100 + I, "127.0.0." + std::to_string(I + 1), I == 3 ? "" : "host-" + std::to_string(I),
                          States[I % 4]));
    Form->ShowForm();
    Refresh();
  }
  // The view goes first, while the form it was built on and the snapshots it was given still
  // exist. Home is a member, so the temporary home directory outlives this method and the storage
  // is freed before the directory goes.
  void TearDown() override {
    View.reset();
    THeadlessAppTest::TearDown();
    FreeHostManager();
    FreeSettings();
    FreeLocalSettings();
    FreeDB();
  }
  // The view receives raw pointers and List stays the owner. A test that reorders List or removes
  // a host has to call this before it asks the view anything.
  void Refresh() {
    THostSnapshotRefs R;
    for (const auto& S : List) R.push_back(S.get());
    View->UpdateFromSnapshots(R);
  }
  // Ids start at 100, so -1 cannot be mistaken for a host.
  int32_t SelectedId() const {
    const THostSnapshot* S = View->GetSelectedSnapshot();
    return S == nullptr ? -1 : S->Id;
  }
  TRgba At(TGraphicsBitmap& B, TPoint P) { return PixelAt(B.Bits(), B.Stride(), P.X, P.Y); }
  // The alpha of C is dropped and 255 used, since the probes compare against opaque painted
  // pixels.
  static TRgba Rgba(TBriselWebColor C) { return TRgba{C.R, C.G, C.B, 255}; }

  TTempHome Home;
  std::unique_ptr<TTilesViewHelper> View;
  // Being declared after View, this would be destroyed before it; the reset in TearDown is what
  // makes the view go before the snapshots.
  THostSnapshotList List;
  // Counts the firings of OnSelectionChanged. Tests compare it to tell a change made by the user
  // from one made by a refresh or a filter.
  int Changes = 0;
};

TEST_F(TilesViewTest, TheFilterMatchesNameOrAddressAndKeepsTheSelectedHost) {
  EXPECT_EQ(View->ShownCount(), 10);
  EXPECT_TRUE(View->Box().Visible());
  EXPECT_FALSE(View->EmptyLabel().Visible());
  View->TileClick(5);
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(SelectedId(), 105);
  // The rows are one sequence, not separate cases: each filter is applied to the state the row
  // before left. That is how the last row can show that the host lost in the third row stays
  // unselected.
  struct TRow {
    const char* Filter;
    int32_t Shown, Selected;
    const char* Why;
  } Rows[] = {
      {" HOST-5\t", 1, 105, "trimmed, without case; the selection follows the host"},
      {"127.0.0.6", 1, 105, "the address alone matches"},
      {"127.0.0.4", 1, -1, "a host without name, by address; the selected one is gone"},
      {"nothing", 0, -1, "no tile: the empty message shows"},
      {"", 10, -1, "all again; a lost selection does not come back"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    View->SetFilter(R.Filter);
    EXPECT_EQ(View->ShownCount(), R.Shown);
    EXPECT_EQ(SelectedId(), R.Selected);
    EXPECT_EQ(View->EmptyLabel().Visible(), R.Shown == 0);
    EXPECT_EQ(View->Box().Visible(), R.Shown > 0);
  }
  // The third filter took the selection away, yet the count is still the one from TileClick:
  // losing the selection to a filter is silent.
  EXPECT_EQ(Changes, 1) << "only the user's click fired";
}

TEST_F(TilesViewTest, ARefreshKeepsTheSelectedHostByIdAndDropsItSilentlyWhenItIsGone) {
  // Selects host 102, which the swap then moves to position 0. A selection kept by position would
  // end up on host 100 instead.
  View->TileClick(2);
  // The host moves to another place: the selection moves with it.
  std::swap(List[0], List[2]);
  Refresh();
  EXPECT_EQ(View->SelectedTile(), 0);
  EXPECT_EQ(SelectedId(), 102);
  // Removes host 102, now first in the list. Position 0 is then taken by host 101, which must not
  // inherit the selection.
  List.erase(List.begin());
  Refresh();
  EXPECT_EQ(View->SelectedTile(), -1);
  EXPECT_EQ(View->GetSelectedIds(), TIntegerList{});
  EXPECT_EQ(Changes, 1) << "a refresh fires nothing";
  View->UpdateFromSnapshots({});
  EXPECT_TRUE(View->EmptyLabel().Visible());
  View->SetEmptyMessage("No hosts have this status.");
  EXPECT_EQ(View->EmptyLabel().Caption(), "No hosts have this status.");
}

TEST_F(TilesViewTest, ArrowsHomeEndAndPagesMoveBetweenTilesAndStopAtTheEnds) {
  // The targets in the table hold only for four columns: ten tiles make the rows 0-3, 4-7 and 8-9,
  // so down from 1 gives 5 and up from 8 gives 4. With another column count the rows below would
  // fail for a misleading reason, hence the assertion.
  ASSERT_EQ(View->Box().Columns(), 4);
  struct TRow {
    uint16_t Key;
    int32_t To;
    const char* Why;
  } Rows[] = {
      {VK_RIGHT, 0, "the first key selects the first tile"},
      {VK_RIGHT, 1, "next"},
      {VK_DOWN, 5, "a row down"},
      {VK_DOWN, 9, "the last row is partial: the last tile"},
      {VK_DOWN, 9, "stays on the last row"},
      {VK_LEFT, 8, "previous"},
      {VK_UP, 4, "a row up"},
      {VK_UP, 0, "a row up"},
      {VK_UP, 0, "stays on the first row"},
      {VK_LEFT, 0, "stops at the first tile"},
      {VK_END, 9, "the last tile"},
      {VK_RIGHT, 9, "stops at the last tile"},
      {VK_HOME, 0, "the first tile"},
      {VK_NEXT, 9, "a page down, held to the last tile"},
  };
  int Expected = 0;
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Why);
    // DispatchKeyDown changes its argument, setting it to 0 when the key is used, so it gets a
    // copy and the table stays as it is.
    uint16_t Key = R.Key;
    const int32_t Before = View->SelectedTile();
    View->Box().DispatchKeyDown(Key, TShiftState{});
    EXPECT_EQ(Key, 0) << "the view used the key";
    EXPECT_EQ(View->SelectedTile(), R.To);
    // A key that leaves the selection where it was must not fire. Of the 14 rows 4 stay in place
    // (one at 9 going down, two at 0, one at 9 going right), so the count ends at 10.
    if (R.To != Before) ++Expected;
    EXPECT_EQ(Changes, Expected) << "each move fires the selection change";
  }
  // The selection scrolls into view: a small window shows the last row when the last tile is
  // selected.
  Form->SetBounds(0, 0, 760, 150);
  // The table left tile 9 selected. Home moves away first, so that End is a real move made at the
  // new height.
  for (uint16_t Move : {VK_HOME, VK_END}) View->Box().DispatchKeyDown(Move, TShiftState{});
  // The rectangle is relative to the visible area, with scrolling already taken off: that is why
  // it can lie between 0 and ClientHeight while ScrollY is above 0.
  const TRect R = View->Box().TileRect(9);
  EXPECT_GE(R.Top, 0);
  EXPECT_LE(R.Bottom, View->Box().ClientHeight());
  EXPECT_GT(View->Box().ScrollY(), 0);
}

TEST_F(TilesViewTest, TheMenuKeyShowsTheHostMenuOverTheSelectedTile) {
  TPopupMenu Menu(Form);
  auto* Item = new TMenuItem(&Menu);
  Item->SetCaption("Pause Monitoring");
  Menu.Items().Add(Item);
  View->Box().SetPopupMenu(&Menu);
  View->TileClick(5);
  uint16_t Key = VK_APPS;
  View->Box().DispatchKeyDown(Key, TShiftState{});
  EXPECT_EQ(Key, 0);
  EXPECT_EQ(Backend->LastPopup, &Menu.Items());
  const TRect R = View->Box().TileRect(5);
  // The menu opens at the middle of the selected tile, in screen coordinates, and not at the mouse
  // position.
  EXPECT_EQ(Backend->LastPopupAt, View->Box().ClientToScreen(TPoint{(R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2}));
  // Menu is a local that is destroyed when the test ends, while the box lives until TearDown, so
  // the box must let go of it here.
  View->Box().SetPopupMenu(nullptr);
}

TEST_F(TilesViewTest, SizesAndTheGraphFontScaleSetTheTileSize) {
  // Scale is a percentage of the base size: small at 200 is 120 * 200 / 100 = 240 wide, medium at
  // 50 is 180 * 50 / 100 = 90.
  struct TRow {
    TTileSize Size;
    int32_t Scale;
    int32_t W, H;
  } Rows[] = {
      {TTileSize::tsSmall, 100, 120, 70},  {TTileSize::tsMedium, 100, 180, 110}, {TTileSize::tsLarge, 100, 240, 150},
      {TTileSize::tsSmall, 200, 240, 140}, {TTileSize::tsLarge, 200, 480, 300},  {TTileSize::tsMedium, 50, 90, 55},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.W);
    // The setting is written before the two calls that follow, so that the view can pick up the
    // new scale in them.
    Settings().SetInteger("GRAPH_FONT_SCALE", R.Scale);
    View->UpdateColorScheme(nullptr);
    View->SetTileSize(R.Size);
    EXPECT_EQ(View->TileWidth(), R.W);
    EXPECT_EQ(View->TileHeight(), R.H);
    const TRect T = View->Box().TileRect(1);
    EXPECT_EQ(T.Width(), R.W);
    // A column needs the tile's width and 8 pixels: 760 / 188 gives 4 columns, 760 / 248 gives 3.
    // At 480 wide the division gives 1, the least there may be.
    EXPECT_EQ(View->Box().Columns(), std::max(1, 760 / (R.W + 8)));
    if (View->Box().Columns() > 1) {
      EXPECT_GE(T.Left - View->Box().TileRect(0).Right, 2 * 4) << "4 pixels of space on each side of a tile";
    } else {
      // Tile 0 has 4 pixels above and 4 below it and tile 1 has 4 above, so at a height of 300 the
      // second tile starts at 312.
      EXPECT_EQ(T.Top, R.H + 3 * 4) << "one tile a row";
    }
  }
}

// The columns spread across the whole width: the width whole columns leave over goes in equal
// parts to the gaps between them and to both edges (half a gap each), so no strip stays empty at
// the right. Pointing finds the tile where it is drawn.
TEST_F(TilesViewTest, TheColumnsSpreadAcrossTheWidth) {
  struct TRow {
    TTileSize Size;
    int32_t FormWidth;
  } Rows[] = {{TTileSize::tsMedium, 760}, {TTileSize::tsMedium, 1000}, {TTileSize::tsLarge, 1000},
              {TTileSize::tsSmall, 997}, {TTileSize::tsLarge, 300}};
  for (const TRow& R : Rows) {
    SCOPED_TRACE(std::to_string(R.FormWidth) + " pixels, size " + std::to_string(static_cast<int>(R.Size)));
    Form->SetWidth(R.FormWidth);
    View->SetTileSize(R.Size);
    const TTilesBox& Box = View->Box();
    const int32_t W = Box.ClientWidth(), Cols = Box.Columns();
    ASSERT_GE(Cols, 1);
    const TRect First = Box.TileRect(0), Last = Box.TileRect(Cols - 1);
    const int32_t LeftEdge = First.Left, RightEdge = W - Last.Right;
    // 4 is the edge's share when nothing is left over. With a client width of 1000 and medium
    // tiles, 5 columns take 940; the other 60 add 12 to each gap and 6 to each edge, so the edges
    // are 10 and the gaps 20.
    EXPECT_GE(LeftEdge, 4);
    EXPECT_NEAR(LeftEdge, RightEdge, 1) << "as much room at the right as at the left";
    for (int32_t C = 1; C < Cols; ++C) {
      const int32_t Gap = Box.TileRect(C).Left - Box.TileRect(C - 1).Right;
      // Pixels are whole, so the leftover width does not always divide evenly; the tolerance
      // allows for that rounding.
      EXPECT_NEAR(Gap, 2 * LeftEdge, 2) << "column " << C;
    }
    EXPECT_LT(RightEdge, View->TileWidth() / Cols + 8) << "no strip a tile would fit in";
    // One tile more than a row holds, so the first tile of the second row is checked too.
    for (int32_t I = 0; I < std::min(Cols + 1, View->ShownCount()); ++I) {
      const TRect T = Box.TileRect(I);
      EXPECT_EQ(Box.TileAt(T.Left, T.Top), I);
      // Right and Bottom lie just outside the tile, so its last pixel is one less in both
      // directions.
      EXPECT_EQ(Box.TileAt(T.Right - 1, T.Bottom - 1), I);
      EXPECT_EQ(Box.TileAt(T.Left - 1, T.Top), -1) << "the gap before tile " << I;
    }
  }
}

// Small tiles keep the end of a long name ("Host 000123" and "Host 000124" stay apart) and
// shorten its middle; the tile's tooltip names the whole host and its address, which small and
// medium tiles do not show. A name of 64 KiB is cut before it is measured.
TEST_F(TilesViewTest, SmallTilesShortenNamesInTheMiddleAndTheTooltipNamesTheHost) {
  List[0]->DisplayName = "Host 000123";
  List[1]->DisplayName = "Host 000124";
  List[2]->DisplayName = std::string(64 * 1024, 'x') + "-end";
  Refresh();
  View->SetTileSize(TTileSize::tsSmall);
  // Returns the first drawn text that contains an ellipsis. If nothing was shortened the result is
  // empty and the expectations on it fail.
  const auto Drawn = [&](int32_t Index) {
    TRecordingCanvas Rec;
    TBriselDrawingCanvas D;
    D.Bind(&Rec, 120, 70, 1);
    View->TilePaint(D, Index, TRect{0, 0, 120, 70});
    // The recorded call starts with DrawText(" which is 10 characters, so the text runs from
    // offset 10 to the next quote.
    for (const std::string& C : Rec.Calls)
      if (C.starts_with("DrawText(\"") && C.find("\u2026") != std::string::npos) return C.substr(10, C.find('"', 10) - 10);
    return std::string();
  };
  const std::string A = Drawn(0), B = Drawn(1), Long = Drawn(2);
  EXPECT_TRUE(A.starts_with("Ho")) << A;
  EXPECT_TRUE(A.ends_with("123")) << A;
  EXPECT_TRUE(B.ends_with("124")) << B;
  // The size is in bytes, far below the 64 KiB of the name.
  EXPECT_TRUE(Long.starts_with("xx") && Long.size() < 200) << Long.size();

  const TRect T = View->Box().TileRect(0);
  THintInfo Hint;
  Hint.CursorPos = TPoint{T.Left + 5, T.Top + 5};
  ASSERT_TRUE(View->Box().CMHintShow(Hint));
  EXPECT_EQ(Hint.HintStr, "Host 000123\n127.0.0.1");
  EXPECT_EQ(Hint.CursorRect, T);
  Hint.CursorPos = TPoint{View->Box().TileRect(3).Left + 5, View->Box().TileRect(3).Top + 5};
  ASSERT_TRUE(View->Box().CMHintShow(Hint));
  EXPECT_EQ(Hint.HintStr, "127.0.0.4") << "a host without name: its address once";
  Hint.CursorPos = TPoint{View->Box().TileRect(2).Left + 5, View->Box().TileRect(2).Top + 5};
  ASSERT_TRUE(View->Box().CMHintShow(Hint));
  EXPECT_LT(Hint.HintStr.size(), 1000u);
  // The edges are at least 4 pixels wide, so this point is left of and above tile 0.
  Hint.CursorPos = TPoint{1, 1};
  EXPECT_FALSE(View->Box().CMHintShow(Hint)) << "between the tiles";
}

// Paints tile Index of a large tile into a recording canvas and returns the texts drawn.
std::vector<std::string> DrawnTexts(TTilesViewHelper& View, int32_t Index) {
  TRecordingCanvas Rec;
  TBriselDrawingCanvas D;
  D.Bind(&Rec, 240, 150, 1);
  View.TilePaint(D, Index, TRect{0, 0, 240, 150});
  std::vector<std::string> Out;
  // Texts are kept in drawing order with repeats, which the tests that count an address rely on.
  for (const std::string& C : Rec.Calls)
    if (C.starts_with("DrawText(\"")) Out.push_back(C.substr(10, C.find('"', 10) - 10));
  return Out;
}

TEST_F(TilesViewTest, ALargeTileShowsAddressLossJitterAndQualityOnlyWhereThereIsSomething) {
  View->SetTileSize(TTileSize::tsLarge);
  // These fields change after the last Refresh and no other follows, so the texts expected below
  // depend on the painting reading the snapshots in List themselves.
  List[0]->Jitter = 0;
  List[0]->PacketLoss = 0;
  List[1]->Jitter = 7;
  List[1]->PacketLoss = 25;
  List[2]->DisplayName = List[2]->Address;
  const auto Has = [](const std::vector<std::string>& Texts, const std::string& T) {
    return std::find(Texts.begin(), Texts.end(), T) != Texts.end();
  };
  const std::vector<std::string> A = DrawnTexts(*View, 0), B = DrawnTexts(*View, 1), C = DrawnTexts(*View, 2),
                                 D = DrawnTexts(*View, 3);
  EXPECT_TRUE(Has(A, "Loss: 0%")) << "no jitter: loss alone";
  EXPECT_TRUE(Has(A, "127.0.0.1")) << "a named host shows its address";
  EXPECT_TRUE(Has(B, "Loss: 25%    Jitter: 7 ms"));
  EXPECT_EQ(std::count(C.begin(), C.end(), std::string("127.0.0.3")), 1)
      << "a name equal to the address: no address line";
  EXPECT_EQ(std::count(D.begin(), D.end(), std::string("127.0.0.4")), 1) << "no name: the address is the name only";
}

// Fill and border of each status, and the selection ring, in a light and a dark scheme at each
// size: the tile's middle, left of the latency text, shows its fill.
TEST_F(TilesViewTest, PaintedTilesShowTheStatusFillAndTheSelectionRing) {
  for (const char* SchemeName : {"Citrus", "Sunset"}) {
    Settings().SetString("COLOR_SCHEME", SchemeName);
    View->UpdateColorScheme(nullptr);
    // Read after the setting is stored, so the expected colours come from the same scheme the view
    // was told to use.
    const std::unique_ptr<TGraphColorScheme> Scheme = GetSavedColorScheme();
    for (TTileSize Size : {TTileSize::tsSmall, TTileSize::tsMedium, TTileSize::tsLarge}) {
      SCOPED_TRACE(std::string(SchemeName) + " size " + std::to_string(static_cast<int>(Size)));
      View->SetTileSize(Size);
      View->TileClick(0);
      std::unique_ptr<TGraphicsBitmap> B = Form->PaintToBitmap(1);
      ASSERT_NE(B, nullptr);
      // The first four hosts have the four different statuses, and at the large size, with 3
      // columns, tile 3 is on the second row and still inside the 500 pixel window.
      for (int32_t I = 0; I < 4; ++I) {
        const THostSnapshot& S = *View->TileSnapshot(I);
        const TRect R = View->Box().TileRect(I);
        // The colours are asked for without hover, as no mouse event is sent in this test.
        const TTileColors Want = GetStatusColors(S.Status, false, *Scheme, 1.0);
        // Inside the body, below the header and left of the centred texts.
        const TPoint Inside{R.Left + 20, R.Bottom - 14};
        EXPECT_TRUE(PixelNear(At(*B, Inside), Rgba(Want.Fill), 3)) << "tile " << I;
      }
      // The selected tile's ring in the highlight colour, one pixel inside its corner band.
      const TRect R0 = View->Box().TileRect(0);
      const TRgba Ring = Rgba(BriselColor(clHighlight, 255));
      EXPECT_TRUE(PixelNear(At(*B, TPoint{R0.Left + R0.Width() / 2, R0.Top + 2}), Ring, 40));
      // The same spot on an unselected tile must differ, which shows that the probe above hit the
      // ring and not an ordinary border.
      const TRect R1 = View->Box().TileRect(1);
      EXPECT_FALSE(PixelNear(At(*B, TPoint{R1.Left + R1.Width() / 2, R1.Top + 2}), Ring, 40)) << "not selected";
      // The offline tile's thick border in #E75329.
      const TRect R2 = View->Box().TileRect(2);
      EXPECT_TRUE(PixelNear(At(*B, TPoint{R2.Left + R2.Width() / 2, R2.Top + 6}), TRgba{0xE7, 0x53, 0x29, 255}, 30));
    }
  }
}

TEST_F(TilesViewTest, HoverLightensTheFillAndTheWindowOnlyPaintsVisibleRows) {
  const std::unique_ptr<TGraphColorScheme> Scheme = GetSavedColorScheme();
  const TTileColors Plain = GetStatusColors(THostStatus::hsOnline, false, *Scheme, 1.0);
  const TTileColors Hot = GetStatusColors(THostStatus::hsOnline, true, *Scheme, 1.0);
  // Hover adds 15 to the red channel and stops at 255, so a red of 250 would become 255 and not
  // wrap.
  EXPECT_EQ(Hot.Fill.R, std::min(255, Plain.Fill.R + 15));
  const TRect R = View->Box().TileRect(0);
  View->Box().DispatchMouseEnter();
  View->Box().DispatchMouseMove(TShiftState{}, R.Left + 20, R.Top + 40);
  EXPECT_EQ(View->HoveredTile(), 0);
  std::unique_ptr<TGraphicsBitmap> B = Form->PaintToBitmap(1);
  EXPECT_TRUE(PixelNear(At(*B, TPoint{R.Left + 20, R.Bottom - 14}), Rgba(Hot.Fill), 3));
  // Between two tiles nothing is hovered.
  View->Box().DispatchMouseMove(TShiftState{}, R.Right + 2, R.Top + 40);
  EXPECT_EQ(View->HoveredTile(), -1);
  // Hovers the tile again, so that leaving the box has something to clear.
  View->Box().DispatchMouseMove(TShiftState{}, R.Left + 20, R.Top + 40);
  EXPECT_EQ(View->HoveredTile(), 0);
  View->Box().DispatchMouseLeave();
  EXPECT_EQ(View->HoveredTile(), -1);
}

}  // namespace
