#include "brisel/source/htmlview/Brisel.FlexItem.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "brisel/source/common/Brisel.CssLength.h"
#include "brisel/source/htmlview/Brisel.CssProperties.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.LayoutCache.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"

namespace {

// Keyword indexes of flex-basis ("auto;content;fit-content;min-content;max-content").
enum : int32_t { fbAuto, fbContent, fbFitContent, fbMinContent, fbMaxContent };

// A flex factor x 1000, rounded half to even; a negative factor gives Negative.
int32_t ScaledFactor(float Factor, int32_t Negative) {
  const double Scaled = std::nearbyint(static_cast<double>(SanitizePixels(Factor)) * 1000.0);
  if (Scaled < 0) return Negative;
  return static_cast<int32_t>(std::min(Scaled, static_cast<double>(std::numeric_limits<int32_t>::max())));
}

const TBriselCssProperties& CssOf(const TBriselRenderItem* Box) {
  assert(Box->Element && "flex items are boxes of elements");
  return Box->Element->Css();
}

// The item's edges along one axis that a CSS size leaves out: margins always, padding and borders
// under content-box sizing. Adding them to a CSS length gives an outer size.
float HorizontalCssEdges(const TBriselRenderItem* Box) {
  return Box->LeftEdges() + Box->RightEdges() - Box->BorderBoxWidthInset();
}
float VerticalCssEdges(const TBriselRenderItem* Box) {
  return Box->TopEdges() + Box->BottomEdges() - Box->BorderBoxHeightInset();
}

bool IsAutoMargin(const TBriselCssLength& L) { return L.IsPredefined(); }

// Marks a main-axis auto margin: set, holding 0 until justification shares out the space.
void MarkAutoMargin(TBriselDefValue& Margin, const TBriselCssLength& L) {
  if (IsAutoMargin(L)) Margin.SetValue(0);
}

// Lays the box out for its preferred width at content sizing in a context Width wide; returns
// the preferred outer width.
float RenderForContent(TBriselRenderItem* Box, const TBriselContainingBlockContext& Context, float Width,
                       TBriselFormattingContext* Fmt) {
  return Box->Render(0, 0, Context.NewWidth(Width, smContent), Fmt, false);
}

// The max-content width: the outer width after a layout in a width nothing fills, or the box's
// measure earlier in this pass (boxes that keep layout records only). Measured in the same width
// whatever the container's, it does not depend on the layout that asks for it. The min-content
// measure is not kept for the pass: keeping it too takes fewer layouts at a given depth but makes
// them grow faster with the depth of nested rows with padding.
float MeasureMaxContent(TBriselRenderItem* Box, const TBriselContainingBlockContext& Context,
                        TBriselFormattingContext* Fmt) {
  if (Box->LayoutCache)
    if (const float* Measured = Box->LayoutCache->FindMaxContent()) return *Measured;
  RenderForContent(Box, Context, BriselMaxContentMeasureWidth, Fmt);
  const float Width = Box->OuterWidth();
  if (Box->LayoutCache) Box->LayoutCache->AddMaxContent(Width);
  return Width;
}

}  // namespace

// --- TBriselFlexItem ---

void TBriselFlexItem::Init(const TBriselContainingBlockContext& Context, TBriselFormattingContext* Fmt,
                           int32_t AlignItems) {
  const TBriselCssProperties& Css = CssOf(Box);
  Grow = ScaledFactor(Css.FlexGrow, 0);
  Shrink = ScaledFactor(Css.FlexShrink, 1000);
  Box->CalcOutlines(Context.RenderWidth.Value);
  Order = Css.Order;
  DirectionSpecificInit(Context, Fmt);
  // Measuring resolved percentage margins and padding against 0; the line lays the box out in
  // exact sizes, which keep the outlines, so they are taken against the container again.
  Box->CalcOutlines(Context.RenderWidth.Value);
  Align = Css.AlignSelf != caAuto ? Css.AlignSelf : AlignItems;
  if (BaseSize < MinSize)
    MainSize = MinSize;
  else if (!MaxSize.IsDefault() && MaxSize.Value() < BaseSize)
    MainSize = MaxSize.Value();
  else
    MainSize = BaseSize;
  Frozen = false;
}

int32_t TBriselFlexItem::CompareTo(const TBriselFlexItem& Other) const {
  if (Order != Other.Order) return Order < Other.Order ? -1 : 1;
  if (SrcOrder != Other.SrcOrder) return SrcOrder < Other.SrcOrder ? -1 : 1;
  return 0;
}

float TBriselFlexItem::CrossStartPosition(const TBriselFlexLine& Line) { return Line.CrossStart; }

float TBriselFlexItem::CrossEndPosition(const TBriselFlexLine& Line) {
  return Line.CrossStart + Line.CrossSize - GetElCrossSize();
}

void TBriselFlexItem::RenderCrossFromCss(TBriselFlexLine&, const TBriselContainingBlockContext&,
                                         TBriselFormattingContext*) {}

void TBriselFlexItem::Place(float MainPos, TBriselFlexLine& Line, const TBriselContainingBlockContext& Context,
                            TBriselFormattingContext* Fmt) {
  ApplyMainAutoMargins();
  SetMainPosition(MainPos);
  if (ApplyCrossAutoMargins(Line.CrossStart, Line.CrossSize)) return;
  switch (Align) {
    case caBaseline: case caCenter: case caStart: case caEnd: case caSelfStart: case caSelfEnd: case caFlexStart:
    case caFlexEnd:
      RenderCrossFromCss(Line, Context, Fmt);
      break;
    default:
      break;
  }
  switch (Align) {
    case caBaseline: AlignBaseline(Line, Context, Fmt); break;
    case caCenter: SetCrossPosition(Line.CrossStart + Line.CrossSize * 0.5f - GetElCrossSize() * 0.5f); break;
    // An item writes in its container's direction, so its own start and end are the line's.
    case caStart: case caSelfStart: SetCrossPosition(CrossStartPosition(Line)); break;
    case caEnd: case caSelfEnd: SetCrossPosition(CrossEndPosition(Line)); break;
    case caFlexStart: SetCrossPosition(Line.ReverseCross ? CrossEndPosition(Line) : CrossStartPosition(Line)); break;
    case caFlexEnd: SetCrossPosition(Line.ReverseCross ? CrossStartPosition(Line) : CrossEndPosition(Line)); break;
    default: AlignStretch(Line, Context, Fmt); break;
  }
}

// --- TBriselFlexItemRow ---

void TBriselFlexItemRow::ApplyMainAutoMargins() {
  if (!AutoMarginMainStart.IsDefault()) {
    Box->Pos.X += AutoMarginMainStart.Value() - Box->Margins.Left;
    Box->Margins.Left = AutoMarginMainStart.Value();
  }
  if (!AutoMarginMainEnd.IsDefault()) Box->Margins.Right = AutoMarginMainEnd.Value();
}

bool TBriselFlexItemRow::ApplyCrossAutoMargins(float CrossStart, float CrossSize) {
  const int32_t Count = int32_t{AutoMarginCrossStart} + int32_t{AutoMarginCrossEnd};
  if (Count == 0) return false;
  const float Share = std::max(0.0f, (CrossSize - GetElCrossSize()) / static_cast<float>(Count));
  if (AutoMarginCrossStart) Box->Margins.Top = Share;
  if (AutoMarginCrossEnd) Box->Margins.Bottom = Share;
  SetCrossPosition(CrossStart);
  return true;
}

void TBriselFlexItemRow::SetMainPosition(float Pos) { Box->Pos.X = Pos + Box->LeftEdges(); }
void TBriselFlexItemRow::SetCrossPosition(float Pos) { Box->Pos.Y = Pos + Box->TopEdges(); }
float TBriselFlexItemRow::GetElMainSize() { return Box->OuterWidth(); }
float TBriselFlexItemRow::GetElCrossSize() { return Box->OuterHeight(); }

void TBriselFlexItemRow::DirectionSpecificInit(const TBriselContainingBlockContext& Context,
                                               TBriselFormattingContext* Fmt) {
  const TBriselCssProperties& Css = CssOf(Box);
  const float Base = Context.RenderWidth.Value;
  const float E = HorizontalCssEdges(Box);
  const float AllEdges = Box->LeftEdges() + Box->RightEdges();
  MarkAutoMargin(AutoMarginMainStart, Css.Margins.Left);
  MarkAutoMargin(AutoMarginMainEnd, Css.Margins.Right);
  AutoMarginCrossStart = IsAutoMargin(Css.Margins.Top);
  AutoMarginCrossEnd = IsAutoMargin(Css.Margins.Bottom);

  // The min-content width: the preferred outer width at a content width of 0.
  bool Measured = false;
  float MinContent = 0;
  const auto MeasureMinContent = [&] {
    if (!Measured) MinContent = RenderForContent(Box, Context, AllEdges, Fmt);
    Measured = true;
    return MinContent;
  };
  if (!Css.MinWidth.IsPredefined()) {
    MinSize = Box->ToPixels(Css.MinWidth, Base) + E;
  } else {
    MeasureMinContent();
    MinSize = AllEdges + Box->GetIntrinsicMinWidth();
  }
  if (!Css.MaxWidth.IsPredefined()) MaxSize.SetValue(Box->ToPixels(Css.MaxWidth, Base) + E);
  if (Css.MinWidth.IsPredefined()) MaxSize.ClampMax(MinSize);

  const TBriselCssLength& Basis = Css.FlexBasis;
  int32_t Keyword = Basis.IsPredefined() ? Basis.Predef() : fbAuto;
  if (!Basis.IsPredefined() && Basis.Val() >= 0) {
    BaseSize = Box->ToPixels(Basis, Base) + E;
    Keyword = -1;
  }
  if (Keyword == fbAuto && !Css.Width.IsPredefined()) {
    BaseSize = Box->ToPixels(Css.Width, Base) + E;
    Keyword = -1;
  }
  switch (Keyword) {
    case -1: break;
    // The measured widths are outer already: the box's edges are in them once.
    case fbContent: case fbFitContent: BaseSize = RenderForContent(Box, Context, AllEdges, Fmt); break;
    case fbMinContent: BaseSize = MeasureMinContent(); break;
    // The max-content width is the preferred width in a width nothing fills. Measured in the same
    // width whatever the container's, it is one layout per box and pass: the container's own
    // layouts at widths of their own do not each measure the item again, and nested containers
    // do not multiply their measures.
    case fbAuto: case fbMaxContent:
      BaseSize = MeasureMaxContent(Box, Context, Fmt);
      break;
    default: BaseSize = 0; break;
  }
  ScaledShrink = static_cast<float>(Shrink) * (BaseSize - E);
}

void TBriselFlexItemRow::AlignStretch(TBriselFlexLine& Line, const TBriselContainingBlockContext& Context,
                                      TBriselFormattingContext* Fmt) {
  if (!CssOf(Box).Height.IsPredefined()) {
    // A height of its own cannot stretch: the item goes to the line's flex-start, which
    // wrap-reverse puts at the bottom.
    SetCrossPosition(Line.ReverseCross ? CrossEndPosition(Line) : CrossStartPosition(Line));
    return;
  }
  SetCrossPosition(Line.CrossStart);
  const float Width = Box->Pos.Width + Box->BorderBoxWidthInset();
  const float Height = Line.CrossSize - Box->TopEdges() - Box->BottomEdges() + Box->BorderBoxHeightInset();
  Box->Render(Box->MarginBoxLeft(), Box->MarginBoxTop(),
              Context.NewWidthHeight(Width, Height, smExactWidth | smExactHeight), Fmt, false);
  ApplyMainAutoMargins();
}

void TBriselFlexItemRow::AlignBaseline(TBriselFlexLine& Line, const TBriselContainingBlockContext&,
                                       TBriselFormattingContext*) {
  Box->EnsureLaidOut();
  SetCrossPosition(Line.FirstBaseline.GetOffsetFromTop(Line.CrossSize) + Line.CrossStart - Box->GetFirstBaseline());
}

// --- TBriselFlexItemColumn ---

void TBriselFlexItemColumn::ApplyMainAutoMargins() {
  if (!AutoMarginMainStart.IsDefault()) {
    Box->Pos.Y += AutoMarginMainStart.Value() - Box->Margins.Top;
    Box->Margins.Top = AutoMarginMainStart.Value();
  }
  if (!AutoMarginMainEnd.IsDefault()) Box->Margins.Bottom = AutoMarginMainEnd.Value();
}

bool TBriselFlexItemColumn::ApplyCrossAutoMargins(float CrossStart, float CrossSize) {
  const int32_t Count = int32_t{AutoMarginCrossStart} + int32_t{AutoMarginCrossEnd};
  if (Count == 0) return false;
  const float Share = std::max(0.0f, (CrossSize - GetElCrossSize()) / static_cast<float>(Count));
  if (AutoMarginCrossStart) Box->Margins.Left = Share;
  if (AutoMarginCrossEnd) Box->Margins.Right = Share;
  SetCrossPosition(CrossStart);
  return true;
}

void TBriselFlexItemColumn::SetMainPosition(float Pos) { Box->Pos.Y = Pos + Box->TopEdges(); }
void TBriselFlexItemColumn::SetCrossPosition(float Pos) { Box->Pos.X = Pos + Box->LeftEdges(); }
float TBriselFlexItemColumn::GetElMainSize() { return Box->OuterHeight(); }
float TBriselFlexItemColumn::GetElCrossSize() { return Box->OuterWidth(); }

void TBriselFlexItemColumn::DirectionSpecificInit(const TBriselContainingBlockContext& Context,
                                                  TBriselFormattingContext* Fmt) {
  const TBriselCssProperties& Css = CssOf(Box);
  const float Base = Context.Height.Value;
  const bool AutoHeight = Context.Height.ValueType == cbcAuto;
  const float E = VerticalCssEdges(Box);
  MarkAutoMargin(AutoMarginMainStart, Css.Margins.Top);
  MarkAutoMargin(AutoMarginMainEnd, Css.Margins.Bottom);
  AutoMarginCrossStart = IsAutoMargin(Css.Margins.Left);
  AutoMarginCrossEnd = IsAutoMargin(Css.Margins.Right);

  if (!Css.MinHeight.IsPredefined()) {
    MinSize = Box->ToPixels(Css.MinHeight, Base) + E;
  } else {
    RenderForContent(Box, Context, Context.RenderWidth.Value, Fmt);
    MinSize = Box->OuterHeight();
  }
  if (!Css.MaxHeight.IsPredefined() && !(Css.MaxHeight.PercentRelative() && AutoHeight))
    MaxSize.SetValue(Box->ToPixels(Css.MaxHeight, Base) + E);
  if (Css.MinHeight.IsPredefined()) MaxSize.ClampMax(MinSize);

  // A percentage, or a zero length, has nothing to resolve against in an auto-height container.
  const auto Indefinite = [AutoHeight](const TBriselCssLength& L) {
    return AutoHeight && (L.PercentRelative() || L.Val() == 0);
  };
  const TBriselCssLength& Basis = Css.FlexBasis;
  int32_t Keyword = Basis.IsPredefined() ? Basis.Predef() : fbAuto;
  if (!Basis.IsPredefined() && Basis.Val() >= 0) {
    if (Indefinite(Basis)) {
      Keyword = fbFitContent;
    } else {
      BaseSize = Basis.PercentRelative() ? Box->ToPixels(Basis, Base) + E
                                         : E + std::nearbyint(Box->ToPixels(Basis, Base));
      Keyword = -1;
    }
  }
  if (Keyword == fbAuto) {
    if (!Css.Height.IsPredefined() && !(AutoHeight && Css.Height.PercentRelative())) {
      BaseSize = Box->ToPixels(Css.Height, Base) + E;
      Keyword = -1;
    } else {
      Keyword = fbFitContent;
    }
  }
  switch (Keyword) {
    case -1: break;
    case fbFitContent: case fbMaxContent:
      Box->Render(0, 0, Context, Fmt, false);
      BaseSize = Box->OuterHeight();
      break;
    case fbMinContent: BaseSize = MinSize; break;
    default: BaseSize = 0; break;
  }
  ScaledShrink = static_cast<float>(Shrink) * (BaseSize - E);
}

TBriselContainingBlockContext TBriselFlexItemColumn::StretchContext(const TBriselFlexLine& Line,
                                                                    const TBriselContainingBlockContext& Context,
                                                                    uint32_t Mode) const {
  const float Width = Line.CrossSize - Box->LeftEdges() - Box->RightEdges() + Box->BorderBoxWidthInset();
  const float Height = MainSize - Box->TopEdges() - Box->BottomEdges() + Box->BorderBoxHeightInset();
  return Context.NewWidthHeight(Width, Height, Mode);
}

void TBriselFlexItemColumn::AlignStretch(TBriselFlexLine& Line, const TBriselContainingBlockContext& Context,
                                         TBriselFormattingContext* Fmt) {
  const bool AutoWidth = CssOf(Box).Width.IsPredefined();
  const uint32_t Mode = AutoWidth ? smExactWidth | smExactHeight : smExactHeight;
  Box->Render(Line.CrossStart, Box->MarginBoxTop(), StretchContext(Line, Context, Mode), Fmt, false);
  // A width of its own cannot stretch: wrap-reverse puts the line's flex-start at its right.
  if (!AutoWidth && Line.ReverseCross) SetCrossPosition(CrossEndPosition(Line));
  ApplyMainAutoMargins();
}

void TBriselFlexItemColumn::RenderCrossFromCss(TBriselFlexLine& Line, const TBriselContainingBlockContext& Context,
                                               TBriselFormattingContext* Fmt) {
  if (!CssOf(Box).Width.IsPredefined()) {
    Box->Render(Box->MarginBoxLeft(), Box->MarginBoxTop(), StretchContext(Line, Context, smExactHeight), Fmt, false);
    return;
  }
  // An item that is not stretched takes its fit-content width: its preferred width, at most the
  // line's cross size.
  const float Left = Box->MarginBoxLeft(), Top = Box->MarginBoxTop();
  RenderForContent(Box, Context, Line.CrossSize, Fmt);
  const float Width = Box->Pos.Width + Box->BorderBoxWidthInset();
  // Measuring resolved percentage margins and padding against 0; the exact layout keeps them.
  Box->CalcOutlines(Context.RenderWidth.Value);
  const TBriselContainingBlockContext Exact = StretchContext(Line, Context, smExactWidth | smExactHeight);
  Box->Render(Left, Top, Exact.NewWidthHeight(Width, Exact.Height.Value, smExactWidth | smExactHeight), Fmt, false);
}

void TBriselFlexItemColumn::AlignBaseline(TBriselFlexLine& Line, const TBriselContainingBlockContext&,
                                          TBriselFormattingContext*) {
  // A vertical main axis has no shared baseline: the item goes to the line's start.
  SetCrossPosition(Line.ReverseCross ? CrossEndPosition(Line) : CrossStartPosition(Line));
}

// --- TBriselFlexLine ---

float TBriselFlexLine::TotalMainGap() const {
  return MainGap > 0 && Items.size() >= 2 ? static_cast<float>(Items.size() - 1) * MainGap : 0;
}

void TBriselFlexLine::DistributeFreeSpace(float Space) {
  if (Space <= MainSize - TotalMainGap())
    DistributeFreeSpaceShrink(Space);
  else
    DistributeFreeSpaceGrow(Space);
}

void TBriselFlexLine::DistributeFreeSpaceGrow(float Space) { ResolveFlexibleLengths(Space, TFlexMode::fmGrow); }

void TBriselFlexLine::DistributeFreeSpaceShrink(float Space) { ResolveFlexibleLengths(Space, TFlexMode::fmShrink); }

// Items that cannot flex this way are frozen at their hypothetical size first. Then each round
// gives the unfrozen items their share of what the frozen ones leave (factors summing to less
// than 1 share only that part of the initial free space) and freezes the items the min/max
// clamping points at; every round freezes one item or ends.
void TBriselFlexLine::ResolveFlexibleLengths(float Space, TFlexMode Mode) {
  const bool Growing = Mode == TFlexMode::fmGrow;
  float Counted = 0;
  bool AnyFlexible = false;
  for (const auto& Item : Items) {
    const int32_t Factor = Growing ? Item->Grow : Item->Shrink;
    const bool Inflexible = Factor == 0 || (Growing ? Item->MainSize < Item->BaseSize : Item->BaseSize < Item->MainSize);
    if (Inflexible) {
      Item->Frozen = true;
      Item->ClampState = fcsInflexible;
      Counted += Item->MainSize;
    } else {
      AnyFlexible = true;
      Counted += Item->BaseSize;
    }
  }
  if (!AnyFlexible) return;
  const float InitialFree = Space - Counted;
  for (size_t Round = 0; Round <= Items.size(); ++Round) {
    int64_t FactorSum = 0;
    float ScaledSum = 0, Used = 0;
    for (const auto& Item : Items) {
      if (Item->Frozen) {
        Used += Item->MainSize;
        continue;
      }
      Used += Item->BaseSize;
      FactorSum += Growing ? Item->Grow : Item->Shrink;
      ScaledSum += Item->ScaledShrink;
    }
    float Remaining = Space - Used;
    if (FactorSum < 1000) {
      const float Part = static_cast<float>(FactorSum) * InitialFree / 1000.0f;
      Remaining = Growing ? std::min(Remaining, Part) : std::max(Remaining, Part);
    }
    const float Divisor = Growing ? static_cast<float>(FactorSum) : ScaledSum;
    if (Remaining != 0 && Divisor != 0)
      for (const auto& Item : Items) {
        if (Item->Frozen) continue;
        Item->MainSize = Growing ? Item->BaseSize + static_cast<float>(Item->Grow) * Remaining / Divisor
                                 : Item->BaseSize + Remaining * Item->ScaledShrink / Divisor;
      }
    if (FixMinMaxViolations()) return;
  }
}

bool TBriselFlexLine::FixMinMaxViolations() {
  float Violation = 0;
  for (const auto& Item : Items) {
    if (Item->Frozen) continue;
    if (Item->MainSize < Item->MinSize) {
      Violation += Item->MinSize - Item->MainSize;
      Item->MainSize = Item->MinSize;
      Item->ClampState = fcsMin;
    } else if (!Item->MaxSize.IsDefault() && Item->MaxSize.Value() < Item->MainSize) {
      Violation += Item->MaxSize.Value() - Item->MainSize;
      Item->MainSize = Item->MaxSize.Value();
      Item->ClampState = fcsMax;
    }
  }
  if (Violation == 0) {
    for (const auto& Item : Items) Item->Frozen = true;
    return true;
  }
  const uint8_t Kind = Violation > 0 ? fcsMin : fcsMax;
  bool Done = true;
  for (const auto& Item : Items) {
    if (Item->Frozen) continue;
    if (Item->ClampState == Kind) {
      Item->Frozen = true;
    } else {
      Item->ClampState = fcsNone;
      Done = false;
    }
  }
  return Done;
}

bool TBriselFlexLine::DistributeMainAutoMargins(float Space) {
  const int32_t Count = NumAutoMarginMainStart + NumAutoMarginMainEnd;
  if (Space <= 0 || Count == 0) return false;
  const float Share = Space / static_cast<float>(Count);
  for (const auto& Item : Items)
    for (TBriselDefValue* Margin : {&Item->AutoMarginMainStart, &Item->AutoMarginMainEnd})
      if (!Margin->IsDefault()) {
        Margin->SetValue(Share);
        Item->MainSize += Share;
      }
  MainSize += Space;
  return true;
}

void TBriselFlexLine::Init(float ContainerMain, bool SkipDistribution, bool IsRow,
                           const TBriselContainingBlockContext& Context, TBriselFormattingContext* Fmt) {
  if (!SkipDistribution) DistributeFreeSpace(ContainerMain - TotalMainGap());
  CrossSize = 0;
  MainSize = 0;
  FirstBaseline.Init();
  LastBaseline.Init();

  // The cross size the container allows, when it sets one.
  bool Limited = false;
  float Limit = 0;
  const auto LowerLimit = [&](const TBriselTypedPixel& Max) {
    if (Max.ValueType == cbcNone) return;
    Limit = Limited ? std::min(Limit, Max.Value) : Max.Value;
    Limited = true;
  };
  if (IsRow) {
    if (Context.Height.ValueType != cbcAuto) {
      Limit = Context.Height.Value;
      Limited = true;
    }
    LowerLimit(Context.MaxHeight);
    if (Limited && Context.MinHeight.ValueType != cbcNone) Limit = std::max(Limit, Context.MinHeight.Value);
    bool AnyBaseline = false;
    float Top = 0, Bottom = 0, Tallest = 0;
    for (const auto& Item : Items) {
      TBriselRenderItem* Box = Item->Box;
      Box->Render(0, 0, Context.NewWidth(Item->MainSize - HorizontalCssEdges(Box), smExactWidth), Fmt, false);
      if (Item->Align == caBaseline) {
        Box->EnsureLaidOut();  // the baseline is read from the subtree
        const float B = Box->GetFirstBaseline();
        const float ItemTop = -B, ItemBottom = Box->OuterHeight() - B;
        Top = AnyBaseline ? std::min(Top, ItemTop) : ItemTop;
        Bottom = AnyBaseline ? std::max(Bottom, ItemBottom) : ItemBottom;
        AnyBaseline = true;
        FirstBaseline.Kind = ReverseCross ? TBriselBaselineType::bltLast : TBriselBaselineType::bltFirst;
      } else {
        Tallest = std::max(Tallest, Box->OuterHeight());
      }
      MainSize += Box->OuterWidth();
    }
    CrossSize = AnyBaseline ? std::max(Bottom - Top, Tallest) : Tallest;
    if (AnyBaseline) FirstBaseline.CalcFromPositions(Top, Bottom);
  } else {
    if (Context.Width.ValueType != cbcAuto) {
      Limit = Context.Width.Value;
      Limited = true;
    }
    LowerLimit(Context.MaxWidth);
    for (const auto& Item : Items) {
      TBriselRenderItem* Box = Item->Box;
      Box->Render(0, 0, Context, Fmt, false);
      const float Width = Box->OuterWidth() - Box->LeftEdges() - Box->RightEdges() + Box->BorderBoxWidthInset();
      const float Height = Item->MainSize - Box->TopEdges() - Box->BottomEdges() + Box->BorderBoxHeightInset();
      Box->Render(0, 0, Context.NewWidthHeight(Width, Height, smExactWidth | smExactHeight), Fmt, false);
      MainSize += Box->OuterHeight();
      CrossSize = std::max(CrossSize, Box->OuterWidth());
    }
  }
  if (Limited) CrossSize = std::min(CrossSize, Limit);
}

float TBriselFlexLine::CalculateItemsPosition(float ContainerMain, int32_t Justify, bool IsRow,
                                              const TBriselContainingBlockContext& Context,
                                              TBriselFormattingContext* Fmt) {
  if (Items.empty()) return 0;
  float Free = ContainerMain - MainSize - TotalMainGap();
  if (DistributeMainAutoMargins(Free)) Free = ContainerMain - MainSize - TotalMainGap();

  const float N = static_cast<float>(Items.size());
  const bool Single = Items.size() == 1;
  if (Justify == cjSpaceBetween && (Single || Free < 0)) Justify = cjFlexStart;
  if ((Justify == cjSpaceAround || Justify == cjSpaceEvenly) && (Single || Free < 0)) Justify = cjCenter;
  if (!IsRow && (Justify == cjLeft || Justify == cjRight)) Justify = cjStart;

  float Pos = 0, Before = 0, After = 0, Residual = 0;
  switch (Justify) {
    case cjFlexEnd: Pos = ReverseMain ? 0 : Free; break;
    case cjCenter: Pos = Free * 0.5f; break;
    case cjSpaceBetween:
      After = Free / (N - 1);
      Residual = Free - (N - 1) * After;
      break;
    case cjSpaceAround:
      After = Before = Free / (2 * N);
      Residual = Free - N * After * 2;
      break;
    case cjSpaceEvenly:
      Before = Free / (N + 1);
      Residual = Free - (N + 1) * Before;
      break;
    case cjStart: case cjLeft: Pos = 0; break;
    case cjEnd: case cjRight: Pos = Free; break;
    default: Pos = ReverseMain ? Free : 0; break;
  }
  // Whole pixels the shares leave over go one to each item from the first on. A residue below a
  // pixel is the rounding of the division, not space to hand out.
  const auto TakeResidualPixel = [&](float Spacing) {
    if (Spacing > 0 && Residual >= 1) {
      Pos += 1;
      Residual -= 1;
    }
  };
  float Bottom = 0;
  bool First = true;
  for (const auto& Item : Items) {
    Pos += Before;
    if (!First && MainGap > 0) Pos += MainGap;
    First = false;
    TakeResidualPixel(Before);
    Item->Place(Pos, *this, Context, Fmt);
    Pos += Item->GetElMainSize() + After;
    const TBriselRenderItem* Box = Item->Box;
    Bottom = std::max(Bottom, Box->MarginBoxTop() + Box->OuterHeight());
    TakeResidualPixel(After);
  }
  return Bottom;
}
