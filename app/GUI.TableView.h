// TTableViewHelper: drives the host table, a program tree in virtual mode with one row per host
// of the list it is given (Name, Address, Latency, History, Loss, Jitter, Quality, Probes). The
// tree asks for texts, images, colours, cell decorations and comparisons through its events,
// answered from the THostSnapshot each row points at. On every refresh the rows are re-pointed
// and re-sorted in place when the host set is unchanged (no node is made or freed), else rebuilt
// with the selection kept. Header clicks cycle a column through ascending, descending and the
// hosts' stored order. Each painted row's last sparkline is kept as pixels, so that the next
// paint moves it along by the new samples instead of drawing the whole line (DrawSparkline).
//
// The snapshots belong to the main window, which keeps one list of every host and brings it up
// to date in place each tick (THostManager::RefreshSnapshot): a host's snapshot object lives as
// long as the host, so rows point into it without owning it. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/GUI.CommonTree.h"
#include "core/Common.Types.h"

class THostSnapshot;
class TGraphColorScheme;
class TSparklineRenderer;
class TCustomImageList;

// Snapshots shown by a view, in display order; not owned.
using THostSnapshotRefs = std::vector<THostSnapshot*>;

class TTableViewHelper {
 public:
  // The columns, in the tree's column order.
  enum : TColumnIndex { colName, colAddress, colLatency, colHistory, colLoss, colJitter, colQuality, colProbes };

  // Wires Tree (placed and freed by the main window) with the status images (index 0 online,
  // 1 degraded, 2 offline, 3 no data, 5 paused).
  TTableViewHelper(CommonTree::TArborlineStringTree* Tree, TCustomImageList* Images);
  ~TTableViewHelper();
  TTableViewHelper(const TTableViewHelper&) = delete;
  TTableViewHelper& operator=(const TTableViewHelper&) = delete;

  // Shows List. Snapshots of the previous list may have been freed since (removed hosts): they
  // are never read, the previous ids are kept for the comparison.
  void UpdateFromSnapshots(THostSnapshotRefs List);
  // Repaints only when Text differs from the message shown.
  void SetEmptyMessage(const std::string& Text);
  THostSnapshot* GetSnapshot(PVirtualNode Node) const;
  // The first selected row's snapshot in display order, or null.
  THostSnapshot* GetSelectedSnapshot() const;
  // Host ids of the selected rows in display order.
  TIntegerList GetSelectedIds() const;
  // Takes a fresh copy of the saved colour scheme for the sparklines; Scheme stays the caller's.
  void UpdateColorScheme(const TGraphColorScheme* Scheme);

  // How the sparklines of the paints so far were made: drawn whole, or taken from the row's
  // last picture, shifted by the new samples, with only the two ends drawn (tests).
  struct TSparklineCounts {
    int32_t Whole = 0, Shifted = 0;
  };
  const TSparklineCounts& SparklineCounts() const { return FSparklineCounts; }

  TColumnIndex SortColumn() const { return FSortColumn; }
  // Sorts by Column (ascending, or descending) as the header clicks would, or by the hosts'
  // stored order for -1 and for a column that does not sort.
  void SetSort(TColumnIndex Column, bool Descending);
  bool SortDescending() const { return FSortDescending; }
  CommonTree::TArborlineStringTree* Tree() const { return FTree; }

  // The tree's events (public for tests).
  void TreeInitNode(TBaseVirtualTree* Sender, PVirtualNode ParentNode, PVirtualNode Node,
                    TVirtualNodeInitStates& InitStates);
  void TreeGetText(TBaseVirtualTree* Sender, PVirtualNode Node, TColumnIndex Column, TVSTTextType TextType,
                   std::string& CellText);
  void TreeGetImageIndex(TBaseVirtualTree* Sender, PVirtualNode Node, TVTImageKind Kind, TColumnIndex Column,
                         bool& Ghosted, int32_t& ImageIndex);
  void TreePaintText(TBaseVirtualTree* Sender, TBriselDrawingCanvas* TargetCanvas, PVirtualNode Node,
                     TColumnIndex Column, TVSTTextType TextType);
  void TreeAfterCellPaint(TBaseVirtualTree* Sender, TBriselDrawingCanvas* TargetCanvas, PVirtualNode Node,
                          TColumnIndex Column, const TRect& CellRect);
  void TreeCompareNodes(TBaseVirtualTree* Sender, PVirtualNode Node1, PVirtualNode Node2, TColumnIndex Column,
                        int32_t& Result);
  void TreeHeaderClick(TVTHeader* Sender, const TVTHeaderHitInfo& HitInfo);
  // Rows of this table are dragged to a new place while the hosts' stored order is shown; the
  // new order becomes the hosts' stored order.
  void TreeDragOver(TBaseVirtualTree* Sender, TComponent* Source, TShiftState Shift, TDragState State, TPoint Pt,
                    TDropMode Mode, bool& Accept);
  void TreeDragDrop(TBaseVirtualTree* Sender, TComponent* Source, TShiftState Shift, TPoint Pt, TDropMode Mode);

 private:
  void InitColumns();
  void SortRows();
  // Header, drag mode and row order after the sort column or direction changed.
  void ApplySort();
  void DrawTagSquares(TBriselDrawingCanvas& Canvas, PVirtualNode Node, const THostSnapshot& Snap, const TRect& Cell);
  void DrawSparkline(TBriselDrawingCanvas& Canvas, const THostSnapshot& Snap, const TRect& Cell);
  void DrawQualityBar(TBriselDrawingCanvas& Canvas, const THostSnapshot& Snap, const TRect& Cell);

  // The last sparkline of a host's row: its samples, scale and serial, and the area's pixels
  // before and after it was drawn (rows of Width × 4 bytes, the tree's paint bitmap's format).
  struct TSparklinePicture {
    int32_t Width = 0, Height = 0;
    std::vector<int32_t> Values;
    int32_t Max = 0;
    uint64_t Serial = 0;
    std::vector<uint8_t> Back, Pixels;
    bool PlainBack = false;  // every row of Back one opaque colour
    uint64_t LastUse = 0;
  };
  // Reads the device rectangle (X, Y, W, H) of the paint bitmap into Out; false when it does not
  // lie inside the bitmap.
  bool ReadPaintPixels(int32_t X, int32_t Y, int32_t W, int32_t H, std::vector<uint8_t>& Out) const;
  // Keeps the pictures of the rows painted most recently, as many as a tall window shows.
  void TrimSparklinePictures();

  CommonTree::TArborlineStringTree* FTree;
  THostSnapshotRefs FSnapshots;
  TIntegerList FShownIds;  // host ids of FSnapshots, in the same order
  std::unique_ptr<TSparklineRenderer> FSparkline;
  std::unique_ptr<TGraphColorScheme> FScheme;
  TCellImageCache FMeters;  // quality meters by level and device size
  TCellImageCache FTagSquares;  // tag squares by colour and device size
  TColumnIndex FSortColumn = -1;
  bool FSortDescending = false;
  std::unordered_map<int32_t, TSparklinePicture> FSparklinePictures;  // by host id
  uint64_t FSparklineUses = 0;
  std::vector<uint8_t> FSparklineBack;     // DrawSparkline's buffers, kept between rows
  TCellImageCache::TImage FSparklineImage;
  TSparklineCounts FSparklineCounts;
};
