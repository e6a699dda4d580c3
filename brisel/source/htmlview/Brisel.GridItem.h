// Grid placement: the items of a grid container with their lines and alignment, the explicit
// tracks read from the computed track lists, and auto-placement over an occupancy map. Every
// layout pass of a grid container rebuilds all of it from the computed styles, so nothing here
// outlives a pass's results. Items point to their child boxes but never own them.
//
// Placement is bounded whatever the style says: at most 1000 explicit tracks per axis, lines
// 0..1000, spans up to 1000 tracks, 10,000,000 occupancy probes per pass, an occupancy extent of
// at most 10,000,000 cells and auto-placed rows below a limit between 1000 and 100,000. Past a
// budget items are still placed, and may overlap.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "brisel/source/common/Brisel.CssLength.h"

class TBriselCssProperties;
class TBriselRenderItem;

inline constexpr int32_t BriselGridMaxLine = 1000;           // the last definite line index
inline constexpr int32_t BriselGridMaxSpan = 1000;
inline constexpr int64_t BriselGridProbeBudget = 10000000;   // occupancy cells probed per pass
inline constexpr int64_t BriselGridMaxCells = 10000000;      // occupancy extent, rows x columns
inline constexpr int32_t BriselGridMinRowLimit = 1000;       // bounds of the auto-placed rows
inline constexpr int32_t BriselGridMaxRowLimit = 100000;
// A line counted from the end: BriselGridFromEnd - 1 is the last line, - 2 the one before it.
inline constexpr int32_t BriselGridFromEnd = -100000;

// The lines of one item on both axes. Before ResolveAxis a value is a zero-based line index
// (>= 0), -1 for auto, -n (n >= 2) for a span of n tracks, or below -99999 a line counted from
// the end. After it an axis is either definite (0 <= start < end <= 1000) or has both values
// negative and waits for auto-placement.
struct TBriselGridPlacement {
  int32_t RowStart = -1;
  int32_t RowEnd = -1;
  int32_t ColumnStart = -1;
  int32_t ColumnEnd = -1;

  void Init() { *this = TBriselGridPlacement{}; }
};

// One in-flow child of a grid container. The contributions, the stretch flags and the layout
// cache are filled by the container's track sizing.
struct TBriselGridItem {
  TBriselRenderItem* Box = nullptr;  // owned by the render tree
  TBriselGridPlacement Placement;
  int32_t SourceIndex = 0;  // among all children of the container
  float MinContribution = 0;
  float MaxContribution = 0;
  float HeightContribution = 0;
  bool MinMeasured = false;
  int32_t JustifySelf = 0;  // TBriselCssAlign, auto and normal resolved
  int32_t AlignSelf = 0;
  bool StretchWidth = false;
  bool StretchHeight = false;
  bool AutoMarginX = false;
  bool AutoMarginY = false;
  bool CacheValid = false;
  float CacheWidth = 0;
  float CacheHeight = 0;
  float CacheResult = 0;
  int32_t CacheMode = 0;

  TBriselGridItem(TBriselRenderItem* ABox, int32_t ASourceIndex) : Box(ABox), SourceIndex(ASourceIndex) {
    Placement.Init();
  }
  // Fills the lines and the alignment from the item's computed style and its container's:
  // justify-self and align-self fall back to justify-items and align-items, normal means stretch,
  // and an auto margin on an axis replaces that axis's alignment (start, end or center).
  void ReadStyle(const TBriselCssProperties& Own, const TBriselCssProperties& Container);
};
using TBriselGridItems = std::vector<std::unique_ptr<TBriselGridItem>>;

// One column or row. The placement fills Size, MinSizing, MaxSizing and IsMinMax; the other
// fields belong to track sizing.
struct TBriselGridTrack {
  TBriselCssLength Size;       // the declared size; for a minmax track its maximum
  TBriselCssLength MinSizing;  // minmax tracks only
  TBriselCssLength MaxSizing;  // minmax tracks only
  bool IsMinMax = false;
  float BaseSize = 0;
  float Position = 0;      // from the content box's start edge
  float GrowthLimit = 0;   // 1e9 marks a flexible track
  float Flex = 0;          // the fr factor, 0 when not flexible
  bool MinIntrinsic = false;
  bool MaxIntrinsic = false;
};
using TBriselGridTracks = std::vector<TBriselGridTrack>;

// Which cells auto-placement has handed out, as bits [row][column]. Cells outside the extent in
// use (RowCount x ColumnCount) count as free. The allocation grows by doubling, so it holds
// fewer than 4 x RowCount x ColumnCount bits; callers keep the extent within
// BriselGridMaxCells.
class TBriselGridOccupancy {
 public:
  int32_t RowCount = 0;
  int32_t ColumnCount = 0;
  int32_t RowCapacity = 0;
  int32_t ColumnCapacity = 0;

  // Frees the cells; every count becomes 0.
  void Clear();
  // Widens the extent to at least Rows x Cols, keeping every cell; new cells are free.
  void EnsureSize(int32_t Rows, int32_t Cols);
  // Takes the half-open rectangle [R1, R2) x [C1, C2), widening the extent to hold it.
  void Mark(int32_t R1, int32_t C1, int32_t R2, int32_t C2);
  // Whether a cell of [R1, R2) x [C1, C2) inside the extent is taken.
  bool IsOccupied(int32_t R1, int32_t C1, int32_t R2, int32_t C2) const;

 private:
  bool RowSpanTaken(int32_t Row, int32_t C1, int32_t C2) const;
  std::vector<uint64_t> FCells;  // row after row, ColumnCapacity bits each
};

// The placement value of a grid line property: a keyword (auto) is -1; a positive line n is
// index n - 1 (at most 1000); a negative line -n (the number -n in fr units) is
// BriselGridFromEnd - n (n at most 1001); a span of n (the plain number -n) is -n, n at most
// 1000. A number between -1 and 1 is auto.
int32_t GridLine(const TBriselCssLength& L);
// Appends auto tracks until Tracks holds at least N.
void GridGrowTracks(TBriselGridTracks& Tracks, int32_t N);
// The explicit tracks of a computed track list (none for an absent list): one track per size,
// one minmax track per marker with two entries after it, at most 1000 tracks.
void GridTracksFromList(const std::vector<TBriselCssLength>* List, TBriselGridTracks& Tracks);
// Makes one axis of a placement definite where a line is given, Explicit being the axis's
// explicit track count: lines from the end are counted back from it, a missing line follows from
// the other and the span, reversed lines are swapped, and the result is clamped to
// 0 <= Start <= 999, Start < End <= 1000. Both values stay negative when no line is given.
void GridResolveAxis(int32_t& Start, int32_t& End, int32_t Explicit);
// The number of tracks an axis spans, resolved or not.
int32_t GridSpanOf(int32_t Start, int32_t End);

// One auto-placement pass over a container's items. The tracks grow to hold every placed item;
// the probe budget lives as long as the placer.
class TBriselGridPlacer {
 public:
  TBriselGridPlacer(TBriselGridTracks& Columns, TBriselGridTracks& Rows, TBriselGridOccupancy& Occupancy)
      : FColumns(Columns), FRows(Rows), FOccupancy(Occupancy) {}

  // Resolves every item's lines against the explicit tracks and places, in this order: the
  // items with both lines definite where they are, the items with a definite row in the first
  // columns free on their rows, then the rest row by row behind a cursor that never goes back
  // to earlier holes. The occupancy map must be empty.
  void AutoPlace(TBriselGridItems& Items);
  // Grows the tracks to hold the definite placement P and takes its cells when the extent and
  // the budget allow; otherwise the cells stay free and later items may overlap P.
  void Occupy(const TBriselGridPlacement& P);
  // Spends A x B probes of the budget: false, spending nothing, when that is more than is left.
  bool Charge(int64_t A, int64_t B);
  int64_t Budget() const { return FBudget; }

 private:
  void PlaceDefiniteRow(TBriselGridPlacement& P, int32_t& C);
  void PlaceAutoRow(TBriselGridPlacement& P, int32_t& C, int32_t& CursorRow, int32_t& CursorCol);

  TBriselGridTracks& FColumns;
  TBriselGridTracks& FRows;
  TBriselGridOccupancy& FOccupancy;
  int64_t FBudget = BriselGridProbeBudget;
};
