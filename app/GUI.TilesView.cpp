/*
 * Shows the hosts as a scrolling grid of tiles and handles selection, hover and painting.
 * TTilesBox owns the geometry and scroll offset and turns mouse, wheel and key input into tile
 * indexes, while TTilesViewHelper maps an index through FShown to a snapshot and draws it. A new
 * list or filter first rebuilds FShown, then finds the selected host again by its id, because tile
 * indexes change meaning with every rebuild. Painting runs from the box's OnPaint through
 * TilePaint to a header common to the sizes and a body for the current size.
 */
#include "app/GUI.TilesView.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "app/Common.ColorSchemes.h"
#include "app/GUI.Graphs.h"
#include "base/Base.Ascii.h"
#include "base/Base.Format.h"
#include "brisel/source/common/Brisel.Canvas.h"
#include "brisel/source/paintbox/Brisel.Bitmap.LCL.h"
#include "brisel/source/paintbox/Brisel.DrawingCanvas.h"
#include "core/Common.Lang.h"
#include "core/Common.Types.h"
#include "core/Core.Snapshot.h"
#include "platform/widgets/Widgets.Menus.h"
#include "platform/widgets/Widgets.StdCtrls.h"
#include "resources/Resources.h"

namespace {

// Space the layout keeps on every side of a tile (form pixels, not scaled).
constexpr int32_t TILE_SPACING = 4;
constexpr uint8_t ALIGN_LEFT = 0, ALIGN_CENTRE = 2, VALIGN_MIDDLE = 5;
// The most characters of a name or address a tile measures or its tooltip shows.
constexpr size_t HINT_MAX_CHARS = 200;

// Indexed by the numeric value of TTileSize, as is OUTER_SIZES below, so both tables must keep the
// enum's order and a new size needs a row in each. The numbers are unscaled; the drawing code
// passes them through Px or multiplies by the font scale.
constexpr TTileMetrics METRICS[] = {
    {8, 10, 6, 12, 6, 7},
    {8, 10, 6, 13, 6, 8},
    {10, 12, 8, 14, 8, 9},
};
constexpr TPoint OUTER_SIZES[] = {{120, 70}, {180, 110}, {240, 150}};

// Ties go to the even neighbour under the default rounding mode: 2.5 gives 2 and 3.5 gives 4. The
// clamp keeps a huge value inside the int32_t range, where the cast would otherwise be undefined.
int32_t RoundEven(double V) { return static_cast<int32_t>(std::nearbyint(std::clamp(V, -1e9, 1e9))); }

// Blanks and control characters: every byte up to and including the space.
std::string TrimBlanks(std::string_view S) {
  // The unsigned casts matter for UTF-8 text: where char is signed, bytes from 0x80 up would be
  // negative and be trimmed as blanks. A string of blanks ends with B equal to E and gives an
  // empty result.
  size_t B = 0, E = S.size();
  while (B < E && static_cast<unsigned char>(S[B]) <= ' ') ++B;
  while (E > B && static_cast<unsigned char>(S[E - 1]) <= ' ') --E;
  return std::string(S.substr(B, E - B));
}

// Needle occurs in Hay, ASCII letters compared without case (as the table's filter does).
bool ContainsText(std::string_view Hay, std::string_view Needle) {
  // Needed for an empty Hay: std::search would return its begin, which is also its end, and the
  // empty needle would count as not found.
  if (Needle.empty()) return true;
  return std::search(Hay.begin(), Hay.end(), Needle.begin(), Needle.end(), [](char A, char B) {
           return AsciiToLower(A) == AsciiToLower(B);
         }) != Hay.end();
}

TBriselWebColor Opaque(TColor C) { return BriselColor(C, 255); }

// The sums are made in int and capped before the cast, so a bright channel stops at 255 instead of
// wrapping: 250 + 15 becomes 255, not 9.
TBriselWebColor Lighter(TBriselWebColor C, int32_t By) {
  C.R = static_cast<uint8_t>(std::min(255, C.R + By));
  C.G = static_cast<uint8_t>(std::min(255, C.G + By));
  C.B = static_cast<uint8_t>(std::min(255, C.B + By));
  C.A = 255;
  return C;
}

TBriselWebColor Rgb(uint8_t R, uint8_t G, uint8_t B, uint8_t A) { return TBriselWebColor{R, G, B, A}; }

}  // namespace

const TTileMetrics& TileMetrics(TTileSize Size) { return METRICS[static_cast<size_t>(Size)]; }
TPoint TileOuterSize(TTileSize Size) { return OUTER_SIZES[static_cast<size_t>(Size)]; }

// The border gets thicker as the state gets worse: 1.5, 2 and 4 units times Scale, so an offline
// tile at scale 2 has a border of 8. Degraded and offline also tint the scheme's background, with
// weights of about 0.16 and 0.20. Any other status falls to the default branch and borrows the
// grid colour.
TTileColors GetStatusColors(THostStatus Status, bool Hovered, const TGraphColorScheme& Scheme, double Scale) {
  const TBriselWebColor Base = Opaque(Scheme.Back);
  const TBriselWebColor Green = Rgb(0x63, 0xBE, 0x1E, 255), Amber = Rgb(0xFF, 0xC6, 0x1A, 255),
                        Red = Rgb(0xE7, 0x53, 0x29, 255);
  TTileColors C;
  switch (Status) {
    case THostStatus::hsOnline:
      C = {Base, Rgb(Green.R, Green.G, Green.B, 120), static_cast<float>(1.5 * Scale)};
      break;
    case THostStatus::hsDegraded:
      C = {BriselColorBlend(Base, Amber, 40.0f / 255.0f), Amber, static_cast<float>(2 * Scale)};
      break;
    case THostStatus::hsOffline:
      C = {BriselColorBlend(Base, Red, 50.0f / 255.0f), Red, static_cast<float>(4 * Scale)};
      break;
    default: {
      TBriselWebColor Grid = Opaque(Scheme.Grid);
      Grid.A = 100;
      C = {Base, Grid, static_cast<float>(1.5 * Scale)};
    }
  }
  // Done after the switch so that the hover effect builds on the status tint instead of replacing
  // it.
  if (Hovered) C.Fill = Lighter(C.Fill, 15);
  return C;
}

// --- TTilesBox ---

TTilesBox::TTilesBox(TComponent* AOwner, TTilesViewHelper& View) : TBriselPaintBox(AOwner), FView(View) {
  SetBuffered(true);
  // Opaque in the page's colour: the finished bitmap is copied to the window, not blended.
  SetColor(clForm);
  TabStop = true;
}

// Never below 1, even when the window is narrower than a tile, since other methods divide by the
// result. A client width of 400 with tiles 120 wide gives cells of 128 and so 3 columns.
int32_t TTilesBox::Columns() const {
  const int32_t Cell = FTileWidth + 2 * TILE_SPACING;
  return Cell <= 0 ? 1 : std::max(1, ClientWidth() / Cell);
}

int32_t TTilesBox::ContentHeight() const {
  if (FCount == 0) return 0;
  // Rounds up so that a partly filled last row counts: 7 tiles in 3 columns give (7 + 2) / 3 = 3
  // rows, which with tiles 70 high makes 3 * 78 = 234.
  const int32_t Rows = (FCount + Columns() - 1) / Columns();
  return Rows * (FTileHeight + 2 * TILE_SPACING);
}

// With width 400 and three cells of 128, Spare is 16 and the columns start at 6, 140 and 273.
// Multiplying before dividing spreads the rounding over the columns instead of piling it up at the
// right edge.
int32_t TTilesBox::ColumnLeft(int32_t Column) const {
  const int32_t Cols = Columns();
  const int32_t Spare = std::max(0, ClientWidth() - Cols * (FTileWidth + 2 * TILE_SPACING));
  // The width left over by whole columns is shared out: each column's cell gets an equal part
  // and its tile sits in the middle of it, so the grid spans the whole width.
  return Column * (FTileWidth + 2 * TILE_SPACING) + TILE_SPACING + Spare * (2 * Column + 1) / (2 * Cols);
}

// The result is in client coordinates, with the scroll offset already taken off, so it may lie
// above or below the visible area. Callers that need a position in the whole content must add
// FScrollY back.
TRect TTilesBox::TileRect(int32_t Index) const {
  const int32_t Cols = Columns();
  const int32_t X = ColumnLeft(Index % Cols);
  const int32_t Y = (Index / Cols) * (FTileHeight + 2 * TILE_SPACING) + TILE_SPACING - FScrollY;
  return TRect{X, Y, X + FTileWidth, Y + FTileHeight};
}

// Works back from a point to the one tile that could hold it, then tests that tile's real
// rectangle, so the gaps between tiles give -1. With width 400 and 3 columns, X = 139 falls in
// column 1 (417 / 400), but that tile starts at 140, so the answer is -1.
int32_t TTilesBox::TileAt(int32_t X, int32_t Y) const {
  if (FCount == 0 || X < 0 || Y < 0 || X >= ClientWidth()) return -1;
  const int32_t Cols = Columns();
  const int32_t CellH = FTileHeight + 2 * TILE_SPACING;
  // Columns share the width equally (see ColumnLeft).
  const int32_t Col = std::min(Cols - 1, X * Cols / std::max(1, ClientWidth()));
  const int32_t Row = (Y + FScrollY) / CellH;
  const int32_t Index = Row * Cols + Col;
  if (Index >= FCount) return -1;
  const TRect R = TileRect(Index);
  return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom ? Index : -1;
}

bool TTilesBox::CMHintShow(THintInfo& Info) {
  const int32_t Index = TileAt(Info.CursorPos.X, Info.CursorPos.Y);
  const THostSnapshot* S = FView.TileSnapshot(Index);
  if (S == nullptr) return false;
  // The whole name, which a small tile may shorten, and the address, which only large tiles show.
  Info.HintStr = BoundedText(S->GetDisplayText(), HINT_MAX_CHARS);
  // A host whose display text is its address would otherwise show the same line twice.
  if (!S->Address.empty() && S->Address != S->GetDisplayText()) Info.HintStr += "\n" + BoundedText(S->Address, HINT_MAX_CHARS);
  Info.CursorRect = TileRect(Index);
  return true;
}

// The count and sizes must be stored before UpdateScrollBar runs, because the content height and
// the limit of the scroll offset are worked out from them.
void TTilesBox::SetTiles(int32_t Count, int32_t TileWidth, int32_t TileHeight) {
  FCount = Count;
  FTileWidth = TileWidth;
  FTileHeight = TileHeight;
  UpdateScrollBar();
  Invalidate();
}

void TTilesBox::UpdateScrollBar() {
  const int32_t Content = ContentHeight();
  const int32_t Page = ClientHeight();
  // A shorter list or a taller window can leave the old offset past the end, so it is pulled back
  // before it is given to the scroll bar.
  FScrollY = std::clamp(FScrollY, 0, std::max(0, Content - Page));
  const bool Needed = Content > Page && Page > 0;
  // The maximum is inclusive, hence Content - 1. For content 234 and page 200 the range is 0 to
  // 233 and the last thumb position is 34, the same limit the clamp above uses.
  if (Needed) SetScrollInfo(TScrollBarKind::sbVertical, TScrollInfo{0, Content - 1, Page, FScrollY, FScrollY});
  // The bar is switched only when its state has to change. Resize calls this method too, so a
  // change of client size caused by the switch does not set off another one.
  if (Needed != ScrollBarShown(TScrollBarKind::sbVertical)) ShowScrollBar(TScrollBarKind::sbVertical, Needed);
}

void TTilesBox::SetScrollY(int32_t Value) {
  // Callers may pass positions beyond either end and rely on this clamp; scBottom, for example,
  // passes the whole content height.
  const int32_t Clamped = std::clamp(Value, 0, std::max(0, ContentHeight() - ClientHeight()));
  if (Clamped == FScrollY) return;
  FScrollY = Clamped;
  UpdateScrollBar();
  // The pointer now rests over another tile.
  FView.TileMouseLeave();
  Invalidate();
}

// An index of -1, meaning no selection, is accepted and does nothing. The spacing around the tile
// is brought into view as well. In a view 200 high at offset 0, a third-row tile spans 160 to 230,
// so the new offset is 230 + 4 - 200 = 34.
void TTilesBox::ScrollIntoView(int32_t Index) {
  if (Index < 0 || Index >= FCount) return;
  const TRect R = TileRect(Index);
  if (R.Top - TILE_SPACING < 0)
    SetScrollY(FScrollY + R.Top - TILE_SPACING);
  else if (R.Bottom + TILE_SPACING > ClientHeight())
    SetScrollY(FScrollY + R.Bottom + TILE_SPACING - ClientHeight());
}

void TTilesBox::InvalidateTile(int32_t Index) {
  if (Index < 0 || Index >= FCount) return;
  TRect R = TileRect(Index);
  if (R.Bottom < 0 || R.Top > ClientHeight()) return;
  InvalidateRect(R, false);
}

void TTilesBox::Resize() {
  TBriselPaintBox::Resize();
  UpdateScrollBar();
  // The columns spread over the new width.
  Invalidate();
}

void TTilesBox::WMScroll(TScrollBarKind Bar, TScrollCode Code, int32_t Pos) {
  if (Bar != TScrollBarKind::sbVertical) return;
  // One line is a whole row of tiles with its spacing, so a step keeps the rows at the same height
  // in the window unless an end cuts it short.
  const int32_t Line = FTileHeight + 2 * TILE_SPACING;
  switch (Code) {
    case TScrollCode::scLineUp: SetScrollY(FScrollY - Line); break;
    case TScrollCode::scLineDown: SetScrollY(FScrollY + Line); break;
    case TScrollCode::scPageUp: SetScrollY(FScrollY - ClientHeight()); break;
    case TScrollCode::scPageDown: SetScrollY(FScrollY + ClientHeight()); break;
    case TScrollCode::scPosition:
    case TScrollCode::scTrack: SetScrollY(Pos); break;
    case TScrollCode::scTop: SetScrollY(0); break;
    case TScrollCode::scBottom: SetScrollY(ContentHeight()); break;
    case TScrollCode::scEndScroll: break;
  }
}

bool TTilesBox::DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) {
  if (TBriselPaintBox::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  const int32_t Line = (FTileHeight + 2 * TILE_SPACING) / 2;
  SetScrollY(FScrollY - WheelDelta * Line / WHEEL_DELTA);
  return true;
}

// Shift is tolerated and changes nothing, as there is no range selection here; combinations with
// Ctrl or Alt are refused. KeyDown applies the same test before it moves the selection.
bool TTilesBox::WantsKey(uint16_t Key, TShiftState Shift) const {
  if (!Shift.Empty() && Shift != TShiftState{TShiftStateEnum::ssShift}) return false;
  switch (Key) {
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT:
    case VK_APPS:
      return true;
    default:
      return false;
  }
}

void TTilesBox::KeyDown(uint16_t& Key, TShiftState Shift) {
  TBriselPaintBox::KeyDown(Key, Shift);
  if (Key == VK_APPS) {
    // The menu key shows the host menu over the selected tile, as a right click would.
    if (PopupMenu() != nullptr) {
      const int32_t Selected = FView.SelectedTile();
      // Without a selection the menu opens at the middle of the client area.
      const TRect R = Selected >= 0 ? TileRect(Selected) : TRect{0, 0, ClientWidth(), ClientHeight()};
      PopupMenu()->PopupComponent = this;
      const TPoint At = ClientToScreen(TPoint{(R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2});
      PopupMenu()->Popup(At.X, At.Y);
    }
    Key = 0;
    return;
  }
  // The base handler may already have used the key and set it to 0, hence the first test. When
  // there are no tiles MoveSelection returns false and the key stays unconsumed.
  if (Key != 0 && WantsKey(Key, Shift) && FView.MoveSelection(Key)) Key = 0;
}

// --- TTilesViewHelper ---

TTilesViewHelper::TTilesViewHelper(TWinControl* Parent, TPopupMenu* TileMenu) : FParent(Parent) {
  assert(Parent != nullptr && "the tiles live in a page of the main window");
  FScheme = GetSavedColorScheme();
  FFontName = GetSavedGraphFontName();
  FFontScale = GetSavedGraphFontScale();
  FSparkline = std::make_unique<TSparklineRenderer>();
  // The renderer holds a plain pointer into FScheme, so it has to be set again whenever FScheme is
  // replaced, as UpdateColorScheme does.
  FSparkline->Scheme = FScheme.get();
  FSparkline->ShowFill = true;
  FSparkline->LineWidth = static_cast<float>(1.5 * FFontScale);

  // Parent owns the box and the label below, so the destructor does not delete them.
  FBox = new TTilesBox(Parent, *this);
  FBox->SetName("pbTiles");
  FBox->SetParent(Parent);
  FBox->SetAlign(TAlign::alClient);
  FBox->SetPopupMenu(TileMenu);
  // Hidden until SyncTileControls finds at least one tile to show; from then on either the box or
  // the label fills the page.
  FBox->SetVisible(false);
  FBox->OnPaint = [this](TComponent*, TBriselDrawingCanvas* C) {
    const float S = FBox->GetPaintScale();
    const TRect Client = FBox->ClientRect();
    for (int32_t I = 0; I < FBox->TileCount(); ++I) {
      const TRect R = FBox->TileRect(I);
      if (R.Bottom <= Client.Top || R.Top >= Client.Bottom) continue;
      // The tile rectangles are in form pixels, and dividing by the paint scale brings them to the
      // canvas's units. That is why the drawing methods apply the font scale through Px but no
      // screen scaling.
      const float X = R.Left / S, Y = R.Top / S, W = R.Width() / S, H = R.Height() / S;
      C->SaveState();
      try {
        // The clip is set while coordinates still refer to the box; the translation after it moves
        // the origin to the tile's corner, so TilePaint can draw every tile from 0, 0.
        C->ClipRect(X, Y, W, H);
        if (C->Canvas() != nullptr) C->Canvas()->ConcatMatrix(1, 0, 0, 1, X, Y);
        TilePaint(*C, I, TRect{0, 0, RoundEven(W), RoundEven(H)});
      } catch (...) {
        // The saved state must be restored on this path too, or the clip and translation of one
        // tile would stay on the canvas.
        C->RestoreState();
        throw;
      }
      C->RestoreState();
    }
  };
  FBox->OnMouseDown = [this](TComponent*, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
    FBox->SetFocus();
    // The right button selects as well, so that the selection matches the tile the host menu is
    // asked for. A click in a gap passes -1 and clears the selection.
    if (Button == TMouseButton::mbLeft || Button == TMouseButton::mbRight) TileClick(FBox->TileAt(X, Y));
  };
  FBox->OnMouseMove = [this](TComponent*, TShiftState, int32_t X, int32_t Y) {
    const int32_t Index = FBox->TileAt(X, Y);
    if (Index < 0)
      TileMouseLeave();
    else
      TileMouseEnter(Index);
  };
  FBox->OnMouseLeave = [this](TComponent*) { TileMouseLeave(); };

  FEmptyLabel = new TLabel(Parent);
  FEmptyLabel->SetName("lbTilesEmpty");
  FEmptyLabel->SetParent(Parent);
  FEmptyLabel->SetAutoSize(false);
  FEmptyLabel->SetAlign(TAlign::alClient);
  FEmptyLabel->SetAlignment(TAlignment::taCenter);
  FEmptyLabel->SetLayout(TTextLayout::tlCenter);
  TFont Grey = FEmptyLabel->Font();
  Grey.Color = clGrayText;
  FEmptyLabel->SetFont(Grey);
  FEmptyLabel->SetCaption(T("No hosts configured. Click Add Host to add one."));
}

TTilesViewHelper::~TTilesViewHelper() {
  // The handlers capture this, and the box may outlive the helper because Parent owns it, so they
  // are detached here.
  FBox->OnPaint = nullptr;
  FBox->OnMouseDown = nullptr;
  FBox->OnMouseMove = nullptr;
  FBox->OnMouseLeave = nullptr;
  if (FPauseImage != 0 && FPauseCanvas != nullptr) FPauseCanvas->FreeImage(FPauseImage);
}

int32_t TTilesViewHelper::Px(int32_t V) const { return RoundEven(V * FFontScale); }

// Two scalings apply in turn: the user's font scale, then the form's resolution. A small tile is
// 120 wide, 180 at font scale 1.5, and 270 on a form at 144 dots per inch.
int32_t TTilesViewHelper::TileWidth() const { return FBox->Scale96ToForm(Px(TileOuterSize(FTileSize).X)); }
int32_t TTilesViewHelper::TileHeight() const { return FBox->Scale96ToForm(Px(TileOuterSize(FTileSize).Y)); }

// Maps a tile index to its snapshot through FShown, which holds positions in FSnapshots. Null
// comes back for -1 and for any index out of range, and callers use that as the test for no tile.
THostSnapshot* TTilesViewHelper::TileSnapshot(int32_t Index) const {
  if (Index < 0 || Index >= static_cast<int32_t>(FShown.size())) return nullptr;
  const int32_t S = FShown[static_cast<size_t>(Index)];
  return S >= 0 && S < static_cast<int32_t>(FSnapshots.size()) ? FSnapshots[static_cast<size_t>(S)] : nullptr;
}

void TTilesViewHelper::SyncTileControls() {
  FShown.clear();
  for (size_t I = 0; I < FSnapshots.size(); ++I) {
    const THostSnapshot* S = FSnapshots[I];
    if (FFilter.empty() || ContainsText(S->GetDisplayText(), FFilter) || ContainsText(S->Address, FFilter))
      FShown.push_back(static_cast<int32_t>(I));
  }
  const int32_t N = static_cast<int32_t>(FShown.size());
  FEmptyLabel->SetVisible(N == 0);
  FBox->SetVisible(N > 0);
  // Hover is kept as a tile index, not a host id, so it is dropped when the list becomes too short
  // for it.
  if (FHovered >= N) FHovered = -1;
  FBox->SetTiles(N, TileWidth(), TileHeight());
}

// Needs FShown to be up to date, so it runs after SyncTileControls. If host 9 was tile 1 and a
// filter hides the tile before it, the selection moves to tile 0 with the host.
void TTilesViewHelper::ReselectHost() {
  FSelected = -1;
  if (FSelectedId != -1)
    for (int32_t I = 0; I < ShownCount(); ++I)
      if (TileSnapshot(I)->Id == FSelectedId) {
        FSelected = I;
        break;
      }
  // A selected host that is filtered out or removed is forgotten for good: clearing the filter
  // later does not select it again. OnSelectionChanged is not called from here.
  if (FSelected < 0) FSelectedId = -1;
}

void TTilesViewHelper::UpdateFromSnapshots(THostSnapshotRefs List) {
  // The previous list's snapshots may be freed by now (removed hosts): none is read here.
  FSnapshots = std::move(List);
  SyncTileControls();
  ReselectHost();
}

void TTilesViewHelper::SetFilter(const std::string& Text) {
  FFilter = TrimBlanks(Text);
  SyncTileControls();
  ReselectHost();
}

void TTilesViewHelper::SetTileSize(TTileSize Size) {
  if (Size == FTileSize) return;
  FTileSize = Size;
  ResizeTiles();
}

void TTilesViewHelper::ResizeTiles() {
  FBox->SetTiles(ShownCount(), TileWidth(), TileHeight());
  // Another tile size changes the number of columns and the row height, so the old scroll offset
  // may no longer show the selected tile.
  FBox->ScrollIntoView(FSelected);
}

void TTilesViewHelper::SetEmptyMessage(const std::string& Text) {
  if (FEmptyLabel->Caption() != Text) FEmptyLabel->SetCaption(Text);
}

THostSnapshot* TTilesViewHelper::GetSelectedSnapshot() const { return TileSnapshot(FSelected); }

TIntegerList TTilesViewHelper::GetSelectedIds() const {
  const THostSnapshot* S = GetSelectedSnapshot();
  return S != nullptr ? TIntegerList{S->Id} : TIntegerList{};
}

// The argument is ignored and the saved scheme is read again, so a new scheme must be saved before
// this is called.
void TTilesViewHelper::UpdateColorScheme(const TGraphColorScheme*) {
  FScheme = GetSavedColorScheme();
  FSparkline->Scheme = FScheme.get();
  FFontName = GetSavedGraphFontName();
  FFontScale = GetSavedGraphFontScale();
  FSparkline->LineWidth = static_cast<float>(1.5 * FFontScale);
  // The pause symbol takes the scheme's text colour.
  if (FPauseImage != 0 && FPauseCanvas != nullptr) FPauseCanvas->FreeImage(FPauseImage);
  FPauseImage = 0;
  // Together with the cleared handle this makes the next paused tile load the symbol anew, in the
  // new colour.
  FPauseTried = false;
  ResizeTiles();
}

void TTilesViewHelper::InvalidateTile(int32_t Index) {
  if (Index >= 0 && Index < ShownCount()) FBox->InvalidateTile(Index);
}

// The new index and id are stored before the scrolling and the callback, so a handler that asks
// for the selected snapshot gets the new one. Clicking the tile already selected still calls the
// handler, whereas MoveSelection skips that case.
void TTilesViewHelper::SelectByUser(int32_t Index) {
  const int32_t Old = FSelected;
  const THostSnapshot* S = TileSnapshot(Index);
  FSelected = S != nullptr ? Index : -1;
  FSelectedId = S != nullptr ? S->Id : -1;
  InvalidateTile(Old);
  InvalidateTile(FSelected);
  FBox->ScrollIntoView(FSelected);
  if (OnSelectionChanged) OnSelectionChanged(FBox);
}

void TTilesViewHelper::TileClick(int32_t Index) { SelectByUser(Index); }

void TTilesViewHelper::TileMouseEnter(int32_t Index) {
  // Mouse moves inside one tile arrive in numbers; without this test each would repaint it.
  if (Index == FHovered) return;
  const int32_t Old = FHovered;
  FHovered = Index;
  InvalidateTile(Old);
  InvalidateTile(Index);
}

void TTilesViewHelper::TileMouseLeave() {
  if (FHovered < 0) return;
  const int32_t Old = FHovered;
  FHovered = -1;
  InvalidateTile(Old);
}

bool TTilesViewHelper::MoveSelection(uint16_t Key) {
  const int32_t N = ShownCount();
  if (N == 0) return false;
  const int32_t Cols = FBox->Columns();
  // Counts whole rows, so a page step does not skip the row cut off at the bottom: a view 200 high
  // with rows of 78 pages by 2. At least one row is always moved.
  const int32_t RowsInView = std::max(1, FBox->ClientHeight() / std::max(1, TileHeight() + 2 * TILE_SPACING));
  // Without a selection any movement key starts at the first tile.
  int32_t To = 0;
  if (FSelected >= 0) switch (Key) {
      case VK_LEFT: To = FSelected - 1; break;
      case VK_RIGHT: To = FSelected + 1; break;
      case VK_UP: To = FSelected - Cols; break;
      case VK_DOWN: To = FSelected + Cols; break;
      case VK_HOME: To = 0; break;
      case VK_END: To = N - 1; break;
      case VK_PRIOR: To = FSelected - Cols * RowsInView; break;
      case VK_NEXT: To = FSelected + Cols * RowsInView; break;
      default: return false;
    }
  else if (Key == VK_END)
    To = N - 1;
  // Moving past an end stops at it; a row below the last partial row lands on the last tile.
  if (To < 0) To = Key == VK_UP ? FSelected : 0;
  // With 8 tiles in 3 columns the last row holds 6 and 7. Down from 5 aims at 8 and lands on 7,
  // while Down from 6 aims at 9 and stays on 6 rather than slipping sideways. Page Down from 6
  // does go to 7.
  if (To >= N) To = Key == VK_DOWN && FSelected >= 0 && FSelected / Cols == (N - 1) / Cols ? FSelected : N - 1;
  if (To != FSelected) SelectByUser(To);
  return true;
}

void TTilesViewHelper::SetBodyFont(TBriselDrawingCanvas& Canvas, int32_t Size, uint8_t Alpha) {
  Canvas.SetFont(FFontName, static_cast<float>(Px(Size)), BriselColor(FScheme->Text, Alpha), false);
}

uint64_t TTilesViewHelper::PauseImage(TBriselDrawingCanvas& Canvas) {
  // FPauseTried also remembers a failed load, so a symbol that cannot be loaded is not tried again
  // on each paint. The caller draws the status dot when the result is 0.
  if (FPauseTried && Canvas.Canvas() == FPauseCanvas) return FPauseImage;
  // An image handle belongs to the canvas that loaded it, so the old one is freed before
  // FPauseCanvas is replaced below.
  if (FPauseImage != 0 && FPauseCanvas != nullptr) FPauseCanvas->FreeImage(FPauseImage);
  FPauseTried = true;
  FPauseImage = 0;
  FPauseCanvas = Canvas.Canvas();
  if (FPauseCanvas == nullptr) return 0;
  // The symbol is drawn in the tile's text colour.
  std::string Svg(HwFindResource("icons/pause.svg"));
  const std::string Color = ColorToHtml(ColorToRGB(FScheme->Text));
  // The 12 in the replacement is the length of "currentColor". The search goes on from the
  // replaced spot, and as the colour text does not contain the word, the loop ends.
  for (size_t At = Svg.find("currentColor"); At != std::string::npos; At = Svg.find("currentColor", At))
    Svg.replace(At, 12, Color);
  if (!Svg.empty()) FPauseImage = FPauseCanvas->LoadSVGFromData(Svg.data(), static_cast<int32_t>(Svg.size()));
  return FPauseImage;
}

void TTilesViewHelper::TilePaint(TBriselDrawingCanvas& Canvas, int32_t Index, const TRect& Area) {
  const THostSnapshot* S = TileSnapshot(Index);
  if (S == nullptr) return;
  // The margin around the content leaves room for the selection frame. At font scale 1 a small
  // tile of 120 by 70 has its content from 6, 6 to 112, 62, and the fixed offsets of the bodies
  // are laid out within such areas.
  const TRect Content{Px(6), Px(6), Area.Right - Px(8), Area.Bottom - Px(8)};
  // Comes first because it fills the tile's background, which would cover the body.
  DrawTileHeader(Canvas, Content, Area, *S, Index == FHovered, Index == FSelected);
  switch (FTileSize) {
    case TTileSize::tsSmall: DrawTileSmall(Canvas, Content, *S); break;
    case TTileSize::tsMedium: DrawTileMedium(Canvas, Content, *S); break;
    case TTileSize::tsLarge: DrawTileLarge(Canvas, Content, *S); break;
  }
}

void TTilesViewHelper::DrawTileHeader(TBriselDrawingCanvas& Canvas, const TRect& Content, const TRect& Area,
                                      const THostSnapshot& S, bool Hovered, bool Selected) {
  const TTileMetrics& M = TileMetrics(FTileSize);
  const int32_t P = Px(M.Inset), D = Px(M.DotSize), G = Px(M.DotGap), Tag = Px(M.TagSize);
  const float Radius = static_cast<float>(M.CornerRadius * FFontScale);
  const TTileColors Colors = GetStatusColors(S.Status, Hovered, *FScheme, FFontScale);
  const float L = static_cast<float>(Content.Left) + 0.5f, Top = static_cast<float>(Content.Top) + 0.5f;
  const float W = static_cast<float>(Content.Width()), H = static_cast<float>(Content.Height());
  Canvas.SetFill(Colors.Fill);
  Canvas.RoundRect(L, Top, W, H, Radius);
  Canvas.SetStroke(Colors.Border, Colors.BorderWidth);
  Canvas.RoundRect(L, Top, W, H, Radius);
  if (Selected) {
    // At font scale 1 the line is 3 wide and centred on 1.5, so it covers 0 to 3, and on the right
    // of a 120 wide tile 117 to 120: it just fits inside the clip.
    Canvas.SetStroke(BriselColor(clHighlight, 255), static_cast<float>(3 * FFontScale));
    Canvas.RoundRect(static_cast<float>(Px(1)) + 0.5f, static_cast<float>(Px(1)) + 0.5f,
                     static_cast<float>(Area.Width() - Px(2) - Px(1)), static_cast<float>(Area.Height() - Px(2) - Px(1)),
                     static_cast<float>((M.CornerRadius + 2) * FFontScale));
  }
  const int32_t DotX = Content.Left + P, DotY = Content.Top + P;
  const uint64_t Pause = S.Paused ? PauseImage(Canvas) : 0;
  if (Pause != 0)
    Canvas.DrawImage(Pause, static_cast<float>(DotX), static_cast<float>(DotY), static_cast<float>(D),
                     static_cast<float>(D));
  else
    DrawStatusDot(Canvas, S.Status, static_cast<float>(DotX), static_cast<float>(DotY), static_cast<float>(D));

  // A stored name may be kilobytes long; no tile shows more than a few dozen characters of it.
  const std::string Name = BoundedText(S.GetDisplayText(), HINT_MAX_CHARS);
  // The font has to be set before the name is measured, as both the width and the shortening
  // depend on it.
  Canvas.SetFont(FFontName, static_cast<float>(Px(M.NameFontSize)), Opaque(FScheme->Text), true);
  const int32_t X = Content.Left + P + D + G;
  const int32_t Room = Content.Right - P - X;
  const float NameWidth = Canvas.TextWidth(Name);
  const bool Shortened = RoundEven(NameWidth) > Room;
  // Names of many hosts often differ only at their end ("Host 000123"): the middle gives way.
  const std::string Shown = Shortened ? Canvas.FitTextMiddle(Name, static_cast<float>(Room)) : Name;
  Canvas.TextRect(Shown, ALIGN_LEFT, VALIGN_MIDDLE, static_cast<float>(X), static_cast<float>(DotY),
                  static_cast<float>(Room), static_cast<float>(D));

  if (S.TagColors.empty()) return;
  const int32_t Gap = Px(3), Count = static_cast<int32_t>(S.TagColors.size());
  // The squares are aligned to the right: three of 8 with gaps of 3 take 30 pixels.
  const int32_t First = Content.Right - P - Count * Tag - (Count - 1) * Gap;
  // The squares are drawn all together or not at all. The test uses the width of the unshortened
  // name, so a name that had to be shortened leaves no room for them.
  if (First < X + RoundEven(NameWidth) + Px(6)) return;
  const int32_t TagTop = DotY + (D - Tag) / 2;
  for (int32_t I = 0; I < Count; ++I) {
    Canvas.SetFill(Opaque(S.TagColors[static_cast<size_t>(I)]));
    Canvas.RoundRect(static_cast<float>(First + I * (Tag + Gap)), static_cast<float>(TagTop), static_cast<float>(Tag),
                     static_cast<float>(Tag), static_cast<float>(Px(2)));
  }
}

void TTilesViewHelper::DrawTileSmall(TBriselDrawingCanvas& Canvas, const TRect& C, const THostSnapshot& S) {
  SetBodyFont(Canvas, 18, 255);
  Canvas.TextRect(FormatLatency(S.LastLatency), ALIGN_CENTRE, VALIGN_MIDDLE, static_cast<float>(C.Left),
                  static_cast<float>(C.Top + Px(30)), static_cast<float>(C.Width()), static_cast<float>(Px(24)));
}

void TTilesViewHelper::DrawTileMedium(TBriselDrawingCanvas& Canvas, const TRect& C, const THostSnapshot& S) {
  const int32_t P = Px(TileMetrics(FTileSize).Inset);
  SetBodyFont(Canvas, 18, 255);
  Canvas.TextRect(FormatLatency(S.LastLatency), ALIGN_CENTRE, VALIGN_MIDDLE, static_cast<float>(C.Left),
                  static_cast<float>(C.Top + Px(28)), static_cast<float>(C.Width()), static_cast<float>(Px(22)));
  // A line needs two points, so a host with fewer samples leaves this strip empty. At font scale 1
  // the latency takes 28 to 50, this strip 55 to 70 and the loss 74 to 90 from the top of the
  // content.
  if (S.Latencies.size() >= 2)
    FSparkline->Draw(Canvas, TRect{C.Left + P, C.Top + Px(55), C.Right - P, C.Top + Px(70)}, S.Latencies);
  SetBodyFont(Canvas, 11, 255);
  Canvas.TextRect(Format(T("%s loss"), {FormatPacketLoss(S.PacketLoss)}), ALIGN_CENTRE, VALIGN_MIDDLE,
                  static_cast<float>(C.Left), static_cast<float>(C.Bottom - Px(22)), static_cast<float>(C.Width()),
                  static_cast<float>(Px(16)));
}

void TTilesViewHelper::DrawTileLarge(TBriselDrawingCanvas& Canvas, const TRect& C, const THostSnapshot& S) {
  const int32_t P = Px(TileMetrics(FTileSize).Inset);
  // Without a name of its own the host already shows its address in the header, so it is not
  // repeated.
  if (!S.DisplayName.empty() && S.DisplayName != S.Address) {
    SetBodyFont(Canvas, 11, 180);
    Canvas.TextOut(static_cast<float>(C.Left + P), static_cast<float>(C.Top + Px(30)), S.Address);
  }
  SetBodyFont(Canvas, 22, 255);
  Canvas.TextRect(FormatLatency(S.LastLatency), ALIGN_CENTRE, VALIGN_MIDDLE, static_cast<float>(C.Left),
                  static_cast<float>(C.Top + Px(45)), static_cast<float>(C.Width()), static_cast<float>(Px(27)));
  if (S.Latencies.size() >= 2)
    FSparkline->Draw(Canvas, TRect{C.Left + P, C.Top + Px(78), C.Right - P, C.Top + Px(95)}, S.Latencies);
  const std::string Loss = FormatPacketLoss(S.PacketLoss);
  const std::string Text = S.Jitter > 0 ? Format(T("Loss: %s    Jitter: %s"), {Loss, FormatLatency(S.Jitter)})
                                        : Format(T("Loss: %s"), {Loss});
  SetBodyFont(Canvas, 11, 255);
  Canvas.TextRect(Text, ALIGN_CENTRE, VALIGN_MIDDLE, static_cast<float>(C.Left), static_cast<float>(C.Top + Px(98)),
                  static_cast<float>(C.Width()), static_cast<float>(Px(14)));
  if (S.Status == THostStatus::hsUnknown) return;
  const int32_t Seg = Px(10), Gap = Px(3);
  // Centres five segments and their four gaps: at font scale 1 they take 62, and in a content area
  // from 6 to 232 they start at 88 and end at 150.
  const int32_t Left = (C.Left + C.Right - (5 * Seg + 4 * Gap)) / 2;
  DrawQualitySegments(Canvas, Left, C.Bottom - Px(20), Seg, Seg, Gap, QualityToLevel(S.Quality));
}
