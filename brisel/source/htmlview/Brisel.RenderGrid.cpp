#include "brisel/source/htmlview/Brisel.RenderGrid.h"

#include <algorithm>
#include <cstddef>

#include "brisel/source/htmlview/Brisel.CssProperties.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.HtmlTag.h"

namespace {

// A growth limit at or above this marks a flexible track (an unbounded limit while sizing).
constexpr float Unbounded = 1e9f;
// Tolerances: free space below Tolerance is not shared out, and an item taller than its rows by
// more than it grows them; columns wider than the content width by more than ColumnOverflow have
// their min-content widths measured.
constexpr float Tolerance = 0.01f;
constexpr float ColumnOverflow = 0.5f;
// The cache's height for a layout without a cell height.
constexpr float NoHeight = -1e9f;

int32_t Count(const TBriselGridTracks& Tracks) { return static_cast<int32_t>(Tracks.size()); }

bool IsFlexible(const TBriselGridTrack& T) { return T.Flex > 0 && T.GrowthLimit >= Unbounded; }

// The sizes that bound a track: its minmax() pair, or its one size twice.
const TBriselCssLength& MinOf(const TBriselGridTrack& T) { return T.IsMinMax ? T.MinSizing : T.Size; }
const TBriselCssLength& MaxOf(const TBriselGridTrack& T) { return T.IsMinMax ? T.MaxSizing : T.Size; }

bool IsFr(const TBriselCssLength& L) { return !L.IsPredefined() && L.Units() == TBriselCssUnits::cssUnitsFr; }

// The edges that lie outside the size a box's width (height) property gives: margins, borders and
// padding under content-box sizing, the margins alone under border-box sizing.
float HorizontalEdges(const TBriselRenderItem* Box) {
  return Box->LeftEdges() + Box->RightEdges() - Box->BorderBoxWidthInset();
}
float VerticalEdges(const TBriselRenderItem* Box) {
  return Box->TopEdges() + Box->BottomEdges() - Box->BorderBoxHeightInset();
}

// The offset of a box Outer long in a cell Cell long, aligned by Align (TBriselCssAlign). Baseline
// and every start-like value align at the start.
float AlignOffset(int32_t Align, float Cell, float Outer) {
  switch (Align) {
    case caCenter: return (Cell - Outer) * 0.5f;
    case caEnd: case caSelfEnd: case caFlexEnd: return Cell - Outer;
    default: return 0;
  }
}

}  // namespace

std::unique_ptr<TBriselRenderItem> TBriselRenderGrid::Clone() const {
  return std::make_unique<TBriselRenderGrid>(Element);
}

std::unique_ptr<TBriselRenderItem> TBriselRenderGrid::Init() {
  WrapItems();
  if (Element) Element->AddRender(this);
  return nullptr;
}

void TBriselRenderGrid::CollectItems() {
  if (Items)
    Items->clear();
  else
    Items = std::make_unique<TBriselGridItems>();
  for (size_t I = 0; I < Children.size(); ++I) {
    TBriselRenderItem* Child = Children[I].get();
    if (!Child->Element || Child->Element->Css().Display == cdNone) continue;
    auto Item = std::make_unique<TBriselGridItem>(Child, static_cast<int32_t>(I));
    if (Element) Item->ReadStyle(Child->Element->Css(), Element->Css());
    Items->push_back(std::move(Item));
  }
}

void TBriselRenderGrid::DetermineExplicitGrid() {
  if (!Columns) Columns = std::make_unique<TBriselGridTracks>();
  if (!Rows) Rows = std::make_unique<TBriselGridTracks>();
  const TBriselCssProperties* Css = Element ? &Element->Css() : nullptr;
  GridTracksFromList(Css ? Css->GridTemplateColumns.get() : nullptr, *Columns);
  GridTracksFromList(Css ? Css->GridTemplateRows.get() : nullptr, *Rows);
}

void TBriselRenderGrid::AutoPlace() {
  if (!Occupancy) Occupancy = std::make_unique<TBriselGridOccupancy>();
  TBriselGridPlacer(*Columns, *Rows, *Occupancy).AutoPlace(*Items);
}

// --- track sizing ---

float TBriselRenderGrid::GapVal(const TBriselCssLength& L, float Base) {
  if (L.IsPredefined()) return 0;
  return std::max(0.0f, SanitizePixels(L.CalcPercent(Base)));
}

float TBriselRenderGrid::TrackPosition(const TBriselGridTracks& Tracks, int32_t I) {
  if (I >= 0 && I < Count(Tracks)) return Tracks[static_cast<size_t>(I)].Position;
  if (Tracks.empty()) return 0;
  return Tracks.back().Position + Tracks.back().BaseSize;
}

float TBriselRenderGrid::TrackSpanSize(const TBriselGridTracks& Tracks, int32_t A, int32_t B) {
  A = std::max(A, 0);
  B = std::min(B, Count(Tracks));
  if (A >= B) return 0;
  const TBriselGridTrack& Last = Tracks[static_cast<size_t>(B - 1)];
  return Last.Position + Last.BaseSize - Tracks[static_cast<size_t>(A)].Position;
}

void TBriselRenderGrid::SizeTracks(bool IsColumns, float Available, bool Definite, bool StretchAuto) {
  TBriselGridTracks& Tracks = IsColumns ? *Columns : *Rows;
  const int32_t N = Count(Tracks);
  const TBriselCssProperties* Css = Element ? &Element->Css() : nullptr;
  // A percentage gap of an indefinite size is 0, as a percentage track there is content-sized.
  const float GapBase = Definite ? Available : 0;
  const float Gap = Css ? GapVal(IsColumns ? Css->ColumnGap : Css->RowGap, GapBase) : 0;
  const float TotalGap = N >= 2 ? static_cast<float>(N - 1) * Gap : 0;

  // A percentage of an indefinite size cannot be resolved: such a track sizes by its content.
  const auto IsFixed = [&](const TBriselCssLength& L) {
    return !L.IsPredefined() && L.Units() != TBriselCssUnits::cssUnitsFr && (Definite || !L.PercentRelative());
  };
  const auto Resolve = [&](const TBriselCssLength& L) {
    return std::max(0.0f, SanitizePixels(L.CalcPercent(Available)));
  };
  const auto FreeSpace = [&] {
    float F = Available - TotalGap;
    for (const TBriselGridTrack& T : Tracks) F -= T.BaseSize;
    return F;
  };

  // Initial sizes. auto, min-content and max-content all size as auto; an fr track has a
  // content-based minimum, so 1fr never shrinks below its items' min-content widths.
  bool AnyFlex = false;
  for (TBriselGridTrack& T : Tracks) {
    const TBriselCssLength& MinL = MinOf(T);
    const TBriselCssLength& MaxL = MaxOf(T);
    T.Flex = IsFr(MaxL) && MaxL.Val() > 0 ? MaxL.Val() : 0;
    T.MinIntrinsic = !IsFixed(MinL);
    T.MaxIntrinsic = T.Flex == 0 && !IsFixed(MaxL);
    T.BaseSize = T.MinIntrinsic ? 0 : Resolve(MinL);
    if (T.Flex > 0)
      T.GrowthLimit = Unbounded;
    else if (T.MaxIntrinsic)
      T.GrowthLimit = T.BaseSize;
    else
      T.GrowthLimit = std::max(Resolve(MaxL), T.BaseSize);
    AnyFlex = AnyFlex || T.Flex > 0;
  }

  // Item contributions: items in one track first, then the spanning ones. An item spanning a
  // flexible track gives its minimum to the flexible tracks only and grows no growth limit.
  for (const bool Spanning : {false, true}) {
    for (const auto& Item : *Items) {
      const TBriselGridPlacement& P = Item->Placement;
      const int32_t Start = IsColumns ? P.ColumnStart : P.RowStart;
      const int32_t End = IsColumns ? P.ColumnEnd : P.RowEnd;
      if (Start < 0 || End > N || End <= Start || (End - Start > 1) != Spanning) continue;
      const float CMin = IsColumns ? Item->MinContribution : Item->HeightContribution;
      const float CMax = IsColumns ? Item->MaxContribution : Item->HeightContribution;
      float SumBase = static_cast<float>(End - Start - 1) * Gap;
      float SumLimit = SumBase;
      int32_t NMin = 0, NFlexMin = 0, NMax = 0;
      bool SpansFlex = false;
      for (int32_t I = Start; I < End; ++I) {
        const TBriselGridTrack& T = Tracks[static_cast<size_t>(I)];
        SumBase += T.BaseSize;
        SumLimit += T.GrowthLimit;
        if (T.MinIntrinsic) {
          ++NMin;
          if (T.Flex > 0) ++NFlexMin;
        }
        if (T.MaxIntrinsic) ++NMax;
        SpansFlex = SpansFlex || T.Flex > 0;
      }
      const bool FlexOnly = Spanning && SpansFlex;
      if (FlexOnly) NMin = NFlexMin;
      for (int32_t I = Start; I < End; ++I) {
        TBriselGridTrack& T = Tracks[static_cast<size_t>(I)];
        if (T.MinIntrinsic && SumBase < CMin && (T.Flex > 0 || !FlexOnly))
          T.BaseSize += (CMin - SumBase) / static_cast<float>(NMin);
        if (T.MaxIntrinsic && SumLimit < CMax && !FlexOnly)
          T.GrowthLimit += (CMax - SumLimit) / static_cast<float>(NMax);
        T.GrowthLimit = std::max(T.GrowthLimit, T.BaseSize);
      }
    }
  }

  // Free space grows the tracks up to their growth limits; without a definite size every
  // track that is not flexible takes its limit.
  if (!Definite) {
    for (TBriselGridTrack& T : Tracks)
      if (T.Flex == 0) T.BaseSize = T.GrowthLimit;
  } else {
    float F = FreeSpace();
    for (int32_t Round = 0; Round <= N; ++Round) {
      int32_t Growing = 0;
      for (const TBriselGridTrack& T : Tracks)
        if (T.Flex == 0 && T.BaseSize < T.GrowthLimit) ++Growing;
      if (Growing == 0 || F <= Tolerance) break;
      const float Share = F / static_cast<float>(Growing);
      for (TBriselGridTrack& T : Tracks) {
        if (T.Flex != 0 || T.BaseSize >= T.GrowthLimit) continue;
        const float Grow = std::min(Share, T.GrowthLimit - T.BaseSize);
        T.BaseSize += Grow;
        F -= Grow;
      }
    }
  }

  if (AnyFlex && Definite) {
    // The fr size from the space the other tracks leave; a flexible track whose share would be
    // below its minimum keeps its minimum and stops being flexible, and the rest share again.
    // Factors summing to less than 1 count as 1, leaving part of the space free.
    float Fr = 0;
    bool Changed = true;
    while (Changed) {
      Changed = false;
      float Leftover = TotalGap;
      float FlexSum = 0;
      for (const TBriselGridTrack& T : Tracks) {
        if (IsFlexible(T))
          FlexSum += T.Flex;
        else
          Leftover += T.BaseSize;
      }
      if (FlexSum == 0) break;
      Fr = std::max(0.0f, Available - Leftover) / std::max(FlexSum, 1.0f);
      for (TBriselGridTrack& T : Tracks)
        if (IsFlexible(T) && T.Flex * Fr < T.BaseSize) {
          T.GrowthLimit = T.BaseSize;
          Changed = true;
        }
    }
    for (TBriselGridTrack& T : Tracks)
      if (IsFlexible(T)) T.BaseSize = T.Flex * Fr;
  } else if (AnyFlex) {
    // Without a definite size the fr size is the largest that keeps every flexible track at
    // least at its content-based minimum.
    float Fr = 0;
    for (const TBriselGridTrack& T : Tracks)
      if (T.Flex > 0) Fr = std::max(Fr, T.BaseSize / std::max(T.Flex, 1.0f));
    for (TBriselGridTrack& T : Tracks)
      if (T.Flex > 0) T.BaseSize = std::max(T.BaseSize, T.Flex * Fr);
  } else if (Definite && StretchAuto) {
    const float F = FreeSpace();
    int32_t ContentSized = 0;
    for (const TBriselGridTrack& T : Tracks)
      if (T.MaxIntrinsic) ++ContentSized;
    if (ContentSized > 0 && F > 0)
      for (TBriselGridTrack& T : Tracks)
        if (T.MaxIntrinsic) T.BaseSize += F / static_cast<float>(ContentSized);
  }

  float P = 0;
  for (TBriselGridTrack& T : Tracks) {
    T.Position = P;
    P += T.BaseSize + Gap;
  }
}

void TBriselRenderGrid::JustifyTracks(float W) {
  const int32_t N = Count(*Columns);
  if (N == 0 || !Element) return;
  const float F = W - TrackSpanSize(*Columns, 0, N);
  if (F <= 0) return;
  float Offset = 0, Step = 0;
  switch (Element->Css().JustifyContent) {
    case cjFlexEnd: case cjEnd: case cjRight: Offset = F; break;
    case cjCenter: Offset = F / 2; break;
    case cjSpaceBetween:
      if (N > 1) Step = F / static_cast<float>(N - 1);
      break;
    case cjSpaceAround:
      Step = F / static_cast<float>(N);
      Offset = Step / 2;
      break;
    case cjSpaceEvenly: Step = Offset = F / static_cast<float>(N + 1); break;
    default: return;  // normal, flex-start, start, left and stretch leave the columns at the start
  }
  for (int32_t I = 0; I < N; ++I) (*Columns)[static_cast<size_t>(I)].Position += Offset + static_cast<float>(I) * Step;
}

// --- item layout ---

float TBriselRenderGrid::RenderItem(TBriselGridItem& Item, float Width, float Height, uint32_t Mode, bool UseHeight,
                                    const TBriselContainingBlockContext& Cb, TBriselFormattingContext* Fmt) {
  if (!UseHeight) Height = NoHeight;
  if (Item.CacheValid && Item.CacheWidth == Width && Item.CacheHeight == Height &&
      Item.CacheMode == static_cast<int32_t>(Mode))
    return Item.CacheResult;
  const TBriselContainingBlockContext C = UseHeight ? Cb.NewWidthHeight(Width, Height, Mode) : Cb.NewWidth(Width, Mode);
  const float Result = Item.Box->Render(0, 0, C, Fmt, false);
  Item.CacheValid = true;
  Item.CacheWidth = Width;
  Item.CacheHeight = Height;
  Item.CacheMode = static_cast<int32_t>(Mode);
  Item.CacheResult = Result;
  return Result;
}

bool TBriselRenderGrid::MeasureItems(const TBriselContainingBlockContext& Cb, TBriselFormattingContext* Fmt,
                                     bool Refine) {
  bool Measured = false;
  for (const auto& Owned : *Items) {
    TBriselGridItem& Item = *Owned;
    TBriselRenderItem* Box = Item.Box;
    if (Refine) {
      if (Item.MinMeasured || Item.MaxContribution <= 0) continue;
      const float R = RenderItem(Item, 0, 0, smContent, false, Cb, Fmt);
      Item.MinContribution = std::min(R, Item.MaxContribution);
      Item.MinMeasured = true;
      Measured = true;
      continue;
    }
    Item.MinContribution = Item.MaxContribution = 0;
    Item.MinMeasured = true;
    bool SpansAuto = false, SpansFr = false, SpansIntrinsicMin = false;
    const int32_t Last = std::min(Item.Placement.ColumnEnd, Count(*Columns));
    for (int32_t I = std::max(Item.Placement.ColumnStart, 0); I < Last; ++I) {
      const TBriselGridTrack& T = (*Columns)[static_cast<size_t>(I)];
      SpansAuto = SpansAuto || MaxOf(T).IsPredefined();
      SpansFr = SpansFr || IsFr(MaxOf(T));
      SpansIntrinsicMin = SpansIntrinsicMin || MinOf(T).IsPredefined() || IsFr(MinOf(T));
    }
    if (SpansAuto) {
      // The max-content width; the min-content width waits until the columns overflow.
      RenderItem(Item, Cb.RenderWidth.Value - HorizontalEdges(Box), 0, smContent, false, Cb, Fmt);
      Item.MaxContribution = Item.MinContribution = Box->OuterWidth();
      Item.MinMeasured = false;
      Measured = true;
    }
    if (SpansIntrinsicMin && (SpansFr || !SpansAuto)) {
      // Laid out at zero width the box reports its min-content width.
      const float R = RenderItem(Item, 0, 0, smContent, false, Cb, Fmt);
      if (SpansAuto)
        Item.MinContribution = std::min(R, Item.MaxContribution);
      else
        Item.MinContribution = Item.MaxContribution = R;
      Item.MinMeasured = true;
      Measured = true;
    }
  }
  return Measured;
}

void TBriselRenderGrid::RenderItemInCell(TBriselGridItem& Item, const TBriselContainingBlockContext& Cb,
                                         TBriselFormattingContext* Fmt, bool WithHeight) {
  TBriselRenderItem* Box = Item.Box;
  const TBriselGridPlacement& P = Item.Placement;
  const float CW = TrackSpanSize(*Columns, P.ColumnStart, P.ColumnEnd);
  const float CH = TrackSpanSize(*Rows, P.RowStart, P.RowEnd);
  const TBriselCssProperties& Css = Box->Element->Css();
  uint32_t Mode = WithHeight && Item.StretchHeight ? smExactHeight : 0;
  if (Css.Width.IsPredefined()) Mode |= Item.StretchWidth ? smExactWidth : smContent;
  // A height the cell must resolve (a percentage) is passed on as well as a stretched one.
  const bool RelativeHeight = !Css.Height.IsPredefined() && Css.Height.Units() != TBriselCssUnits::cssUnitsPx;
  const bool UseHeight = WithHeight && (Item.StretchHeight || RelativeHeight);
  RenderItem(Item, CW - HorizontalEdges(Box), CH - VerticalEdges(Box), Mode, UseHeight, Cb, Fmt);
}

void TBriselRenderGrid::PositionItems() {
  for (const auto& Owned : *Items) {
    const TBriselGridItem& Item = *Owned;
    TBriselRenderItem* Box = Item.Box;
    const TBriselGridPlacement& P = Item.Placement;
    const float X0 = TrackPosition(*Columns, P.ColumnStart);
    const float Y0 = TrackPosition(*Rows, P.RowStart);
    const float CW = TrackSpanSize(*Columns, P.ColumnStart, P.ColumnEnd);
    const float CH = TrackSpanSize(*Rows, P.RowStart, P.RowEnd);
    const float OW = Box->OuterWidth();
    const float OH = Box->OuterHeight();
    // Auto margins centre or push an item only inside a cell it fits in.
    const int32_t J = Item.AutoMarginX && CW < OW ? int32_t{caStart} : Item.JustifySelf;
    const int32_t A = Item.AutoMarginY && CH < OH ? int32_t{caStart} : Item.AlignSelf;
    Box->Pos.X = X0 + AlignOffset(J, CW, OW) + Box->LeftEdges();
    Box->Pos.Y = Y0 + AlignOffset(A, CH, OH) + Box->TopEdges();
  }
}

// --- the layout pass ---

float TBriselRenderGrid::_RenderContent(float, float, bool, const TBriselContainingBlockContext& Cb,
                                        TBriselFormattingContext* Fmt) {
  const float W = Cb.RenderWidth.Value;
  // The rows are sized against the height, or against the min-height when only that is set.
  // The context's min-height already excludes the border-box insets; its height does not.
  const bool NoRowSpace = Cb.Height.ValueType == cbcAuto && Cb.MinHeight.ValueType == cbcNone;
  float H = 0;
  if (Cb.Height.ValueType != cbcAuto)
    H = Cb.Height.Value - BorderBoxHeightInset();
  else if (!NoRowSpace)
    H = Cb.MinHeight.Value;

  CollectItems();
  DetermineExplicitGrid();
  AutoPlace();

  const bool Measuring = Cb.SizeMode & smContent;
  const uint8_t Justify = Element ? Element->Css().JustifyContent : uint8_t{cjNormal};
  const bool StretchAuto = !Measuring && (Justify == cjNormal || Justify == cjFlexStart);

  MeasureItems(Cb, Fmt, false);
  SizeTracks(true, W, true, StretchAuto);
  // Min-content widths cost a layout each: measure them only when the columns overflow.
  if (TrackSpanSize(*Columns, 0, Count(*Columns)) > W + ColumnOverflow && MeasureItems(Cb, Fmt, true))
    SizeTracks(true, W, true, StretchAuto);
  if (!Measuring) JustifyTracks(W);

  for (const auto& Item : *Items) {
    RenderItemInCell(*Item, Cb, Fmt, false);
    Item->HeightContribution = Item->Box->OuterHeight();
  }
  SizeTracks(false, H, !NoRowSpace, false);

  // Laid out in their cells' heights, items whose content grew taller grow their rows once.
  bool Resize = false;
  for (const auto& Item : *Items) {
    RenderItemInCell(*Item, Cb, Fmt, true);
    const TBriselGridPlacement& P = Item->Placement;
    const float Outer = Item->Box->OuterHeight();
    if (Outer > TrackSpanSize(*Rows, P.RowStart, P.RowEnd) + Tolerance) {
      Item->HeightContribution = Outer;
      Resize = true;
    }
  }
  if (Resize) {
    SizeTracks(false, H, !NoRowSpace, false);
    for (const auto& Item : *Items) RenderItemInCell(*Item, Cb, Fmt, true);
  }

  PositionItems();
  Pos.Height = Rows->empty() ? 0 : Rows->back().Position + Rows->back().BaseSize;
  return TrackSpanSize(*Columns, 0, Count(*Columns));
}

// Grid and inline-grid elements get grid boxes.
TBriselRenderBlockClass BriselRenderGridClass = [](TBriselElement* E) -> std::unique_ptr<TBriselRenderBlock> {
  return std::make_unique<TBriselRenderGrid>(E);
};
