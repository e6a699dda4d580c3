/*
 * Turns the grid properties of computed styles into cell rectangles for the items of a grid
 * container. GridLine packs each line property into one integer, GridResolveAxis makes an axis
 * definite or leaves it negative, and AutoPlace then settles the items in three passes. The passes
 * share the occupancy bitmap, the probe budget and the growing track lists, so an item placed
 * early limits where later ones can go. The explicit tracks must be in the lists before AutoPlace
 * runs, because lines counted from the end are resolved against their number.
 */
#include "brisel/source/htmlview/Brisel.GridItem.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>

#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.CssProperties.h"
#include "brisel/source/htmlview/Brisel.Style.h"

namespace {

// --- bit rows of the occupancy map ---

constexpr int64_t WordBits = 64;

// The mask of bits [From, To) of one word, 0 <= From < To <= 64.
uint64_t WordMask(int64_t From, int64_t To) {
  // Shifting a 64-bit value by 64 is undefined, so To == 64 gets its own case. WordMask(3, 6) is
  // 63 & ~7 = 56, bits 3 to 5.
  const uint64_t High = To == WordBits ? ~uint64_t{0} : (uint64_t{1} << To) - 1;
  return High & ~((uint64_t{1} << From) - 1);
}

void SetBits(std::vector<uint64_t>& Words, int64_t First, int64_t Last) {
  // One word per round: bits [60, 70) set bits 60 to 63 of word 0, then bits 0 to 5 of word 1.
  while (First < Last) {
    const int64_t Word = First / WordBits, From = First % WordBits;
    const int64_t To = std::min<int64_t>(WordBits, From + (Last - First));
    Words[static_cast<size_t>(Word)] |= WordMask(From, To);
    First += To - From;
  }
}

bool AnyBits(const std::vector<uint64_t>& Words, int64_t First, int64_t Last) {
  while (First < Last) {
    const int64_t Word = First / WordBits, From = First % WordBits;
    const int64_t To = std::min<int64_t>(WordBits, From + (Last - First));
    if (Words[static_cast<size_t>(Word)] & WordMask(From, To)) return true;
    First += To - From;
  }
  return false;
}

// Count bits from First as the low bits of a word, Count <= 64.
uint64_t GetBits(const std::vector<uint64_t>& Words, int64_t First, int64_t Count) {
  const int64_t Word = First / WordBits, From = First % WordBits;
  uint64_t Result = Words[static_cast<size_t>(Word)] >> From;
  // A read that crosses into the next word implies From > 0, so the shift by 64 - From stays below
  // 64.
  if (From + Count > WordBits) Result |= Words[static_cast<size_t>(Word + 1)] << (WordBits - From);
  return Count == WordBits ? Result : Result & ((uint64_t{1} << Count) - 1);
}

// Ors the low Count bits of Bits into the array from bit First on, Count <= 64.
void OrBits(std::vector<uint64_t>& Words, int64_t First, uint64_t Bits, int64_t Count) {
  // Bits must be zero above Count, since it is ored in unmasked; GetBits returns it that way.
  const int64_t Word = First / WordBits, From = First % WordBits;
  Words[static_cast<size_t>(Word)] |= Bits << From;
  if (From + Count > WordBits) Words[static_cast<size_t>(Word + 1)] |= Bits >> (WordBits - From);
}

size_t WordsFor(int64_t Bits) { return static_cast<size_t>((Bits + WordBits - 1) / WordBits); }

// --- style values ---

// The alignment of an item whose own value may be auto: the container's, then normal as stretch.
int32_t ResolveSelfAlign(uint8_t Own, uint8_t ContainerItems) {
  const uint8_t Value = Own == caAuto ? ContainerItems : Own;
  return Value == caNormal ? int32_t{caStretch} : int32_t{Value};
}

// The alignment that auto margins give on one axis: towards the side whose margin is not auto.
int32_t AutoMarginAlign(const TBriselCssLength& StartMargin, const TBriselCssLength& EndMargin) {
  // Called when at least one of the two margins is auto. With left auto and right set the first
  // test fails and the second gives caEnd, so the item moves right.
  if (!StartMargin.IsPredefined()) return caStart;
  if (!EndMargin.IsPredefined()) return caEnd;
  return caCenter;
}

int32_t TrackCount(const TBriselGridTracks& Tracks) { return static_cast<int32_t>(Tracks.size()); }

}  // namespace

// --- TBriselGridItem ---

void TBriselGridItem::ReadStyle(const TBriselCssProperties& Own, const TBriselCssProperties& Container) {
  Placement.ColumnStart = GridLine(Own.GridColumnStart);
  Placement.ColumnEnd = GridLine(Own.GridColumnEnd);
  Placement.RowStart = GridLine(Own.GridRowStart);
  Placement.RowEnd = GridLine(Own.GridRowEnd);
  JustifySelf = ResolveSelfAlign(Own.JustifySelf, Container.JustifyItems);
  AlignSelf = ResolveSelfAlign(Own.AlignSelf, Container.AlignItems);
  AutoMarginX = Own.Margins.Left.IsPredefined() || Own.Margins.Right.IsPredefined();
  AutoMarginY = Own.Margins.Top.IsPredefined() || Own.Margins.Bottom.IsPredefined();
  // An auto margin on an axis rules out stretching there. Only the height also depends on the
  // item's own size: a set height is kept, while the width is not looked at here.
  StretchWidth = JustifySelf == caStretch && !AutoMarginX;
  StretchHeight = Own.Height.IsPredefined() && AlignSelf == caStretch && !AutoMarginY;
  if (AutoMarginY) AlignSelf = AutoMarginAlign(Own.Margins.Top, Own.Margins.Bottom);
  if (AutoMarginX) JustifySelf = AutoMarginAlign(Own.Margins.Left, Own.Margins.Right);
}

// --- TBriselGridOccupancy ---

void TBriselGridOccupancy::Clear() {
  FCells = {};
  // The capacities must drop to 0 with the cells, because EnsureSize takes them as the true size
  // of FCells and returns early while they suffice.
  RowCount = ColumnCount = RowCapacity = ColumnCapacity = 0;
}

void TBriselGridOccupancy::EnsureSize(int32_t Rows, int32_t Cols) {
  RowCount = std::max(RowCount, Rows);
  ColumnCount = std::max(ColumnCount, Cols);
  assert(int64_t{RowCount} * ColumnCount <= BriselGridMaxCells && "the occupancy extent stays within its cell limit");
  if (RowCount <= RowCapacity && ColumnCount <= ColumnCapacity) return;
  // A dimension that overflows at least doubles (5 rows at capacity 4 give 8), so growing row by
  // row does not copy the map each time.
  const int32_t NewRows = RowCount > RowCapacity ? std::max(RowCount, 2 * RowCapacity) : RowCapacity;
  const int32_t NewCols = ColumnCount > ColumnCapacity ? std::max(ColumnCount, 2 * ColumnCapacity) : ColumnCapacity;
  const size_t NewWords = WordsFor(int64_t{NewRows} * NewCols);
  if (NewCols == ColumnCapacity) {
    // Rows lie one after the other, so more rows only lengthen the array.
    FCells.resize(NewWords, 0);
  } else {
    // A new column capacity changes where every row starts: going from 4 to 8 columns moves row 1
    // from bit 4 to bit 8. The rows are therefore copied one by one, up to 64 bits at a time.
    std::vector<uint64_t> Cells(NewWords, 0);
    for (int64_t R = 0; R < RowCapacity; ++R)
      for (int64_t C = 0; C < ColumnCapacity; C += WordBits) {
        const int64_t Count = std::min<int64_t>(WordBits, ColumnCapacity - C);
        OrBits(Cells, R * NewCols + C, GetBits(FCells, R * ColumnCapacity + C, Count), Count);
      }
    FCells = std::move(Cells);
  }
  RowCapacity = NewRows;
  ColumnCapacity = NewCols;
}

void TBriselGridOccupancy::Mark(int32_t R1, int32_t C1, int32_t R2, int32_t C2) {
  assert(R1 >= 0 && C1 >= 0 && "marked cells lie inside the grid");
  // This has to come before the bit positions are computed, since it may change ColumnCapacity.
  EnsureSize(R2, C2);
  for (int64_t R = R1; R < R2; ++R) SetBits(FCells, R * ColumnCapacity + C1, R * ColumnCapacity + C2);
}

bool TBriselGridOccupancy::IsOccupied(int32_t R1, int32_t C1, int32_t R2, int32_t C2) const {
  // Clamping to the extent keeps a span from running past its row's bits into those of the next
  // row.
  const int32_t FirstCol = std::max(C1, 0), EndCol = std::min(C2, ColumnCount);
  if (FirstCol >= EndCol) return false;
  for (int32_t R = std::max(R1, 0), EndRow = std::min(R2, RowCount); R < EndRow; ++R)
    if (RowSpanTaken(R, FirstCol, EndCol)) return true;
  return false;
}

bool TBriselGridOccupancy::RowSpanTaken(int32_t Row, int32_t C1, int32_t C2) const {
  const int64_t Base = int64_t{Row} * ColumnCapacity;
  return AnyBits(FCells, Base + C1, Base + C2);
}

// --- routines ---

int32_t GridLine(const TBriselCssLength& L) {
  if (L.IsPredefined()) return -1;
  const float V = L.Val();
  // In fr units -1 becomes -100001, the last line, and -1001 is the lowest value accepted. A
  // positive number in fr units is auto.
  if (L.Units() == TBriselCssUnits::cssUnitsFr)
    return V <= -1 ? BriselRoundToInt(std::max(V, -1001.0f)) + BriselGridFromEnd : -1;
  if (V >= 1) return BriselRoundToInt(std::min(V, 1001.0f)) - 1;
  // A span of one track comes out as -1, the same value as auto; GridSpanOf reads both as one
  // track.
  if (V <= -1) return BriselRoundToInt(std::max(V, -static_cast<float>(BriselGridMaxSpan)));
  return -1;
}

void GridGrowTracks(TBriselGridTracks& Tracks, int32_t N) {
  if (N <= TrackCount(Tracks)) return;
  TBriselGridTrack Auto;
  Auto.Size = TBriselCssLength::PredefValue(0);
  Tracks.resize(static_cast<size_t>(N), Auto);
}

void GridTracksFromList(const std::vector<TBriselCssLength>* List, TBriselGridTracks& Tracks) {
  Tracks.clear();
  if (!List) return;
  const std::vector<TBriselCssLength>& Entries = *List;
  for (size_t I = 0; I < Entries.size() && Tracks.size() < static_cast<size_t>(BriselGridMaxTracks);) {
    TBriselGridTrack Track;
    const TBriselCssLength& Entry = Entries[I];
    // A marker without two entries after it is taken as an ordinary size, so the reads at I + 1
    // and I + 2 stay inside the list.
    if (Entry.IsPredefined() && Entry.Predef() == BriselGridMinmaxMarker && I + 2 < Entries.size()) {
      Track.IsMinMax = true;
      Track.MinSizing = Entries[I + 1];
      Track.MaxSizing = Entries[I + 2];
      Track.Size = Entries[I + 2];
      I += 3;
    } else {
      Track.Size = Entry;
      I += 1;
    }
    Tracks.push_back(Track);
  }
}

void GridResolveAxis(int32_t& Start, int32_t& End, int32_t Explicit) {
  const auto FromEnd = [Explicit](int32_t& Line) {
    // With 3 explicit tracks, -100001 gives 3 + 100000 + 1 - 100001 = 3, the line behind the third
    // track. Lines before the first one end up at 0.
    if (Line < BriselGridFromEnd + 1) Line = std::max(0, Explicit - BriselGridFromEnd + 1 + Line);
  };
  FromEnd(Start);
  FromEnd(End);
  if (Start >= 0 && End < 0)
    End = Start + std::abs(End);
  else if (End >= 0 && Start < 0)
    Start = std::max(0, End - std::abs(Start));
  else if (Start >= 0 && End >= 0 && End < Start)
    std::swap(Start, End);
  if (Start >= 0) {
    Start = std::min(Start, BriselGridMaxLine - 1);
    End = std::min(End, BriselGridMaxLine);
    // Equal lines still take one track: 2 and 2 become 2 to 3.
    if (End <= Start) End = Start + 1;
  }
}

int32_t GridSpanOf(int32_t Start, int32_t End) {
  if (Start >= 0) return End - Start;
  // A span given on the start side wins over one on the end side; with neither the item takes one
  // track.
  if (Start < -1) return -Start;
  return std::max(1, -End);
}

// --- TBriselGridPlacer ---

bool TBriselGridPlacer::Charge(int64_t A, int64_t B) {
  const int64_t Cost = A * B;
  // A refused charge leaves the budget as it was, so a cheaper probe may still pass later.
  if (Cost > FBudget) return false;
  FBudget -= Cost;
  return true;
}

void TBriselGridPlacer::Occupy(const TBriselGridPlacement& P) {
  GridGrowTracks(FColumns, P.ColumnEnd);
  GridGrowTracks(FRows, P.RowEnd);
  const int64_t Rows = std::max(FOccupancy.RowCount, P.RowEnd);
  const int64_t Cols = std::max(FOccupancy.ColumnCount, P.ColumnEnd);
  // The extent is tested as it would be after marking, because EnsureSize asserts the cell limit.
  // The tracks have grown by then in either case.
  if (Rows * Cols <= BriselGridMaxCells && Charge(P.RowEnd - P.RowStart, P.ColumnEnd - P.ColumnStart))
    FOccupancy.Mark(P.RowStart, P.ColumnStart, P.RowEnd, P.ColumnEnd);
}

void TBriselGridPlacer::AutoPlace(TBriselGridItems& Items) {
  FOccupancy.Clear();
  // Counted before anything is placed: Occupy appends implicit tracks, which must not shift lines
  // that count from the end.
  const int32_t ExplicitColumns = TrackCount(FColumns), ExplicitRows = TrackCount(FRows);
  for (const auto& Item : Items) {
    TBriselGridPlacement& P = Item->Placement;
    GridResolveAxis(P.ColumnStart, P.ColumnEnd, ExplicitColumns);
    GridResolveAxis(P.RowStart, P.RowEnd, ExplicitRows);
  }
  FBudget = BriselGridProbeBudget;
  for (const auto& Item : Items)
    if (Item->Placement.RowStart >= 0 && Item->Placement.ColumnStart >= 0) Occupy(Item->Placement);
  int32_t C = std::max(1, TrackCount(FColumns));
  for (const auto& Item : Items)
    if (Item->Placement.RowStart >= 0 && Item->Placement.ColumnStart < 0) PlaceDefiniteRow(Item->Placement, C);
  int32_t CursorRow = 0, CursorCol = 0;
  for (const auto& Item : Items)
    if (Item->Placement.RowStart < 0) PlaceAutoRow(Item->Placement, C, CursorRow, CursorCol);
}

// The first column, counting from 0, where the item's rows are free over its span; right of
// every current column when none is.
void TBriselGridPlacer::PlaceDefiniteRow(TBriselGridPlacement& P, int32_t& C) {
  const int32_t Span = GridSpanOf(P.ColumnStart, P.ColumnEnd);
  int32_t Col = 0;
  // The loop also ends when the budget refuses a probe; the item then takes the column reached
  // without a test.
  while (Col < C && Charge(P.RowEnd - P.RowStart, Span) &&
         FOccupancy.IsOccupied(P.RowStart, Col, P.RowEnd, Col + Span))
    ++Col;
  Col = std::min(Col, BriselGridMaxLine - Span);
  P.ColumnStart = Col;
  P.ColumnEnd = Col + Span;
  Occupy(P);
  C = std::max(C, TrackCount(FColumns));
}

// Sparse placement behind the cursor: an auto column is searched from the cursor on, row by row;
// a definite column left of the cursor starts one row further down. When the budget runs out the
// search stops where it stands.
void TBriselGridPlacer::PlaceAutoRow(TBriselGridPlacement& P, int32_t& C, int32_t& CursorRow, int32_t& CursorCol) {
  const int32_t ColSpan = GridSpanOf(P.ColumnStart, P.ColumnEnd);
  const int32_t RowSpan = GridSpanOf(P.RowStart, P.RowEnd);
  // The grid is widened to the item's span first, otherwise no column would pass the fit test
  // below.
  C = std::max(C, ColSpan);
  // With 1000 columns the limit is 10,000,000 / 1000 = 10,000 rows; with 50 it would be 200,000
  // and is capped at 100,000.
  const int32_t Limit = static_cast<int32_t>(std::min<int64_t>(
      std::max<int64_t>(BriselGridMaxCells / C, BriselGridMinRowLimit), BriselGridMaxRowLimit));
  int32_t Row = CursorRow, Col;
  if (P.ColumnStart < 0) {
    Col = CursorCol;
    while (Row + RowSpan < Limit) {
      while (Col + ColSpan <= C && Charge(RowSpan, ColSpan) &&
             FOccupancy.IsOccupied(Row, Col, Row + RowSpan, Col + ColSpan))
        ++Col;
      if (Col + ColSpan <= C) break;
      Col = 0;
      ++Row;
    }
    // The cursor column may be too far right for this span when the row limit kept the search from
    // running at all.
    if (Col + ColSpan > C) Col = 0;
  } else {
    Col = P.ColumnStart;
    if (Col < CursorCol) ++Row;
    while (Row + RowSpan < Limit && Charge(RowSpan, ColSpan) &&
           FOccupancy.IsOccupied(Row, Col, Row + RowSpan, Col + ColSpan))
      ++Row;
  }
  if (Row + RowSpan > Limit) Row = Limit - RowSpan;
  P.RowStart = Row;
  P.RowEnd = Row + RowSpan;
  P.ColumnStart = Col;
  P.ColumnEnd = Col + ColSpan;
  Occupy(P);
  C = std::max(C, TrackCount(FColumns));
  // The cursor stays on the item's first cell, not behind it; the next search finds that cell
  // taken and moves on.
  CursorRow = Row;
  CursorCol = Col;
}
