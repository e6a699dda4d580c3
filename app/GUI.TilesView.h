// TTilesViewHelper: the main window's second view, one painted tile per host of the list it is
// given, laid out left to right and wrapping, in three sizes. A tile shows the host's status as
// its fill and border, a status dot (or a pause symbol), the name with its tag colours and, by
// size, the latency, a sparkline, loss and jitter and the five quality segments. The helper keeps
// one tile selected (by mouse or keyboard), tracks the tile under the mouse and applies a text
// filter of its own.
//
// All tiles live in one scrolling control (TTilesBox) that lays them out and paints only the
// rows in view through its one off-screen bitmap: a refresh of thousands of hosts costs the
// filter pass and the visible tiles, never a control or a bitmap per host. The snapshots belong
// to the main window (its kept list, brought up to date in place each tick). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/GUI.TableView.h"
#include "base/Base.Rect.h"
#include "brisel/source/paintbox/Brisel.PaintBox.h"
#include "core/Common.Types.h"

class TGraphColorScheme;
class THostSnapshot;
class TLabel;
class TPopupMenu;
class TSparklineRenderer;
class TTilesViewHelper;
class TWinControl;

enum class TTileSize : uint8_t { tsSmall, tsMedium, tsLarge };

// Per size, in 96-dpi units before the graph font scale.
struct TTileMetrics {
  int32_t Inset, DotSize, CornerRadius, NameFontSize, DotGap, TagSize;
};
const TTileMetrics& TileMetrics(TTileSize Size);
// Outer width and height of a tile at 96 dpi and graph font scale 1.
TPoint TileOuterSize(TTileSize Size);

// Fill, border and border width of a tile by status (hovered tiles are lighter).
struct TTileColors {
  TBriselWebColor Fill, Border;
  float BorderWidth = 1;
};
TTileColors GetStatusColors(THostStatus Status, bool Hovered, const TGraphColorScheme& Scheme, double Scale);

// The scrolling surface of the tiles. Tile I sits in column I mod columns, row I div columns,
// with at least 4 pixels of space on each side of every tile; the width that whole columns leave
// over is shared out between them, so the grid spans the surface.
class TTilesBox : public TBriselPaintBox {
 public:
  TTilesBox(TComponent* AOwner, TTilesViewHelper& View);
  // Tile count and size in form pixels; lays out and repaints.
  void SetTiles(int32_t Count, int32_t TileWidth, int32_t TileHeight);
  int32_t Columns() const;
  int32_t TileCount() const { return FCount; }
  // The tile's rectangle in client pixels (scrolled), or the tile at a client point (-1).
  TRect TileRect(int32_t Index) const;
  int32_t TileAt(int32_t X, int32_t Y) const;
  int32_t ScrollY() const { return FScrollY; }
  void SetScrollY(int32_t Value);
  // Scrolls just enough to show the whole tile.
  void ScrollIntoView(int32_t Index);
  void InvalidateTile(int32_t Index);
  // The left edge of a column's tiles in client pixels.
  int32_t ColumnLeft(int32_t Column) const;
  // Over a tile: the host's whole name and its address, for as long as the pointer stays on it.
  bool CMHintShow(THintInfo& Info) override;

 protected:
  void Resize() override;
  void WMScroll(TScrollBarKind Bar, TScrollCode Code, int32_t Pos) override;
  bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  bool WantsKey(uint16_t Key, TShiftState Shift) const override;

 private:
  void UpdateScrollBar();
  int32_t ContentHeight() const;
  TTilesViewHelper& FView;
  int32_t FCount = 0, FTileWidth = 0, FTileHeight = 0, FScrollY = 0;
};

class TTilesViewHelper {
 public:
  // Builds the view's controls in Parent; TileMenu (the main window's host menu) is the tiles'
  // context menu. Neither is owned.
  TTilesViewHelper(TWinControl* Parent, TPopupMenu* TileMenu);
  ~TTilesViewHelper();
  TTilesViewHelper(const TTilesViewHelper&) = delete;
  TTilesViewHelper& operator=(const TTilesViewHelper&) = delete;

  // Shows List (not owned; valid until the next call). The selected host stays selected while
  // it is shown; OnSelectionChanged does not fire.
  void UpdateFromSnapshots(THostSnapshotRefs List);
  // The text filter (trimmed) on display text and address, case-insensitive.
  void SetFilter(const std::string& Text);
  void SetTileSize(TTileSize Size);
  TTileSize TileSize() const { return FTileSize; }
  void SetEmptyMessage(const std::string& Text);
  // The selected tile's snapshot, or null; valid until the next UpdateFromSnapshots.
  THostSnapshot* GetSelectedSnapshot() const;
  TIntegerList GetSelectedIds() const;
  // Takes a fresh copy of the saved scheme and graph font (Scheme stays the caller's).
  void UpdateColorScheme(const TGraphColorScheme* Scheme);
  void InvalidateTile(int32_t Index);

  // Fired after the user (mouse or keys) selected a tile.
  TNotifyEvent OnSelectionChanged;

  int32_t SelectedTile() const { return FSelected; }
  int32_t HoveredTile() const { return FHovered; }
  int32_t ShownCount() const { return static_cast<int32_t>(FShown.size()); }
  // The snapshot of shown tile Index, or null.
  THostSnapshot* TileSnapshot(int32_t Index) const;
  TTilesBox& Box() const { return *FBox; }
  TLabel& EmptyLabel() const { return *FEmptyLabel; }
  // Tile size in form pixels.
  int32_t TileWidth() const;
  int32_t TileHeight() const;

  // The user's actions (public for tests).
  void TileClick(int32_t Index);
  void TileMouseEnter(int32_t Index);
  void TileMouseLeave();
  // Arrows move by one tile or one row, Home/End to the ends, Page Up/Down by the rows in view
  // (the menu key, handled by the box, shows the host menu over the selected tile).
  // True when the key moved or kept the selection.
  bool MoveSelection(uint16_t Key);
  // Paints shown tile Index into Area (its own logical pixels, origin at the tile's corner).
  void TilePaint(TBriselDrawingCanvas& Canvas, int32_t Index, const TRect& Area);

 private:
  friend class TTilesBox;
  void SyncTileControls();
  void ResizeTiles();
  void SelectByUser(int32_t Index);
  // Selects the shown tile of FSelectedId, or none when that host is not shown.
  void ReselectHost();
  int32_t Px(int32_t V) const;
  void DrawTileHeader(TBriselDrawingCanvas& Canvas, const TRect& Content, const TRect& Area, const THostSnapshot& S,
                      bool Hovered, bool Selected);
  void DrawTileSmall(TBriselDrawingCanvas& Canvas, const TRect& C, const THostSnapshot& S);
  void DrawTileMedium(TBriselDrawingCanvas& Canvas, const TRect& C, const THostSnapshot& S);
  void DrawTileLarge(TBriselDrawingCanvas& Canvas, const TRect& C, const THostSnapshot& S);
  void SetBodyFont(TBriselDrawingCanvas& Canvas, int32_t Size, uint8_t Alpha);
  uint64_t PauseImage(TBriselDrawingCanvas& Canvas);

  TWinControl* FParent;
  TTilesBox* FBox = nullptr;
  TLabel* FEmptyLabel = nullptr;
  THostSnapshotRefs FSnapshots;
  std::unique_ptr<TSparklineRenderer> FSparkline;
  std::unique_ptr<TGraphColorScheme> FScheme;
  std::string FFontName;
  double FFontScale = 1.0;
  TTileSize FTileSize = TTileSize::tsMedium;
  int32_t FSelected = -1;
  // The selected tile's host: kept apart from the snapshot, which a refresh may free.
  int32_t FSelectedId = -1;
  int32_t FHovered = -1;
  std::string FFilter;
  std::vector<int32_t> FShown;  // for each shown tile, the index of its snapshot
  uint64_t FPauseImage = 0;     // the pause symbol on the box's canvas, made at first use
  TBriselCanvas* FPauseCanvas = nullptr;
  bool FPauseTried = false;
};
