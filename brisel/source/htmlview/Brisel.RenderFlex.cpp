#include "brisel/source/htmlview/Brisel.RenderFlex.h"

#include <algorithm>

#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.HtmlTag.h"

namespace {

// Keyword indexes of flex-direction and flex-wrap.
enum : uint8_t { fdRow, fdRowReverse, fdColumn, fdColumnReverse };
enum : uint8_t { fwNoWrap, fwWrap, fwWrapReverse };
// Keyword indexes of align-content.
enum : uint8_t {
  acFlexStart, acStart, acFlexEnd, acEnd, acCenter, acSpaceBetween, acSpaceAround, acStretch, acSpaceEvenly
};

bool IsOutOfFlow(const TBriselRenderItem* Box) {
  return Box->Element && (Box->Element->Css().Position == cpAbsolute || Box->Element->Css().Position == cpFixed);
}

// A gap in pixels, percentages of Base; normal and negative gaps are 0.
float GapPixels(const TBriselRenderItem* Box, const TBriselCssLength& Gap, float Base) {
  if (Gap.IsPredefined()) return 0;
  return std::max(0.0f, Box->ToPixels(Gap, Base));
}

}  // namespace

std::unique_ptr<TBriselRenderItem> TBriselRenderFlex::Clone() const {
  return std::make_unique<TBriselRenderFlex>(Element);
}

// --- normalisation ---

std::unique_ptr<TBriselRenderItem> TBriselRenderFlex::Init() {
  WrapItems();
  if (Element) Element->AddRender(this);
  return nullptr;
}

// --- layout ---

// Percentage row gaps are of the content-box height; an auto height gives them 0.
float TBriselRenderFlex::ContentHeightForPercent(const TBriselContainingBlockContext& Cb) const {
  return Cb.Height.ValueType == cbcAuto ? 0 : Cb.Height.Value - BorderBoxHeightInset();
}

float TBriselRenderFlex::ClampHeight(float Height, const TBriselContainingBlockContext& Cb) {
  if (Cb.MaxHeight.ValueType != cbcNone) Height = std::min(Height, Cb.MaxHeight.Value);
  if (Cb.MinHeight.ValueType != cbcNone) Height = std::max(Height, Cb.MinHeight.Value);
  return Height;
}

TBriselFlexLines TBriselRenderFlex::GetLines(float ContainerMain, const TBriselContainingBlockContext& Cb,
                                             TBriselFormattingContext* Fmt, bool IsRow, bool SingleLine) {
  TBriselFlexLines Result;
  if (!Element) return Result;
  const TBriselCssProperties& Css = Element->Css();
  const bool ReverseCross = Css.FlexWrap == fwWrapReverse;
  const bool ReverseMain = Css.FlexDirection == (IsRow ? fdRowReverse : fdColumnReverse);
  const float Gap = IsRow ? GapPixels(this, Css.ColumnGap, Cb.RenderWidth.Value)
                          : GapPixels(this, Css.RowGap, ContentHeightForPercent(Cb));

  TBriselFlexItems Items;
  for (const auto& Child : Children) {
    // Only element boxes are items; without a document the anonymous wrappers have no element.
    if (IsOutOfFlow(Child.get()) || !Child->Element) continue;
    std::unique_ptr<TBriselFlexItem> Item;
    if (IsRow)
      Item = std::make_unique<TBriselFlexItemRow>(Child.get());
    else
      Item = std::make_unique<TBriselFlexItemColumn>(Child.get());
    Item->Init(Cb, Fmt, Css.AlignItems);
    Item->SrcOrder = static_cast<int32_t>(Items.size());
    Items.push_back(std::move(Item));
  }
  // Items in document order need no sort, which keeps the common case linear.
  const bool OrdersDiffer = std::any_of(Items.begin(), Items.end(),
                                        [&](const auto& Item) { return Item->Order != Items.front()->Order; });
  if (OrdersDiffer)
    std::sort(Items.begin(), Items.end(), [](const auto& A, const auto& B) { return A->CompareTo(*B) < 0; });

  auto Line = std::make_unique<TBriselFlexLine>(ReverseMain, ReverseCross);
  Line->MainGap = Gap;
  const auto NewLine = [&] {
    Result.push_back(std::move(Line));
    Line = std::make_unique<TBriselFlexLine>(ReverseMain, ReverseCross);
    Line->MainGap = Gap;
  };
  for (auto& Item : Items) {
    // A line break among the items ends the line, even in a single-line container; the break
    // itself takes no place.
    if (Item->Box->Element->IsBreak()) {
      if (!Line->Items.empty()) NewLine();
      continue;
    }
    // 0.01 px of tolerance: sizes that add up to the container's in exact arithmetic still fit.
    if (!Line->Items.empty() && !SingleLine && ContainerMain + 0.01f < Gap + Line->MainSize + Item->MainSize)
      NewLine();
    if (!Line->Items.empty()) {
      Line->BaseSize += Gap;
      Line->MainSize += Gap;
    }
    Line->BaseSize += Item->BaseSize;
    Line->MainSize += Item->MainSize;
    if (!Item->AutoMarginMainStart.IsDefault()) ++Line->NumAutoMarginMainStart;
    if (!Item->AutoMarginMainEnd.IsDefault()) ++Line->NumAutoMarginMainEnd;
    Line->Items.push_back(std::move(Item));
  }
  if (!Line->Items.empty()) Result.push_back(std::move(Line));
  return Result;
}

float TBriselRenderFlex::_RenderContent(float X, float Y, bool, const TBriselContainingBlockContext& Cb,
                                        TBriselFormattingContext* Fmt) {
  Lines.clear();
  IntrinsicMinWidth = 0;
  // A repeated pass (after min/max changed the width) measures the content afresh.
  Pos.Height = 0;
  if (!Element) return 0;
  const TBriselCssProperties& Css = Element->Css();
  const bool IsRow = Css.FlexDirection == fdRow || Css.FlexDirection == fdRowReverse;
  const bool Reverse = Css.FlexDirection == fdRowReverse || Css.FlexDirection == fdColumnReverse;
  bool SingleLine = Css.FlexWrap == fwNoWrap;
  const float V = BorderBoxHeightInset();

  // The main size: the content width of a row; the height of a column. A column of auto height
  // is one line as long as its content unless a max-height gives its lines a length to wrap at.
  float Main = Cb.RenderWidth.Value;
  const bool AutoHeight = Cb.Height.ValueType == cbcAuto;
  bool IndefiniteMain = false;
  if (!IsRow) {
    if (AutoHeight) {
      IndefiniteMain = true;
      if (SingleLine || Cb.MaxHeight.ValueType == cbcNone) {
        Main = 0;
        SingleLine = true;
      } else {
        Main = ClampHeight(Cb.MaxHeight.Value, Cb);
      }
    } else {
      Main = ClampHeight(Cb.Height.Value - V, Cb);
    }
  }

  Lines = GetLines(Main, Cb, Fmt, IsRow, SingleLine);
  if (IndefiniteMain) {
    float Longest = 0;
    for (const auto& Line : Lines) Longest = std::max(Longest, Line->MainSize);
    Main = ClampHeight(Longest, Cb);
  }

  // The preferred content width: a row's is all its items' flex base sizes and gaps as one line
  // (wrapping only ever narrows it), a column's is its lines' cross sizes.
  float W = 0;
  float Cross = 0;  // the lines' cross sizes and the gaps between them
  float LongestLine = 0;
  for (const auto& Line : Lines) {
    if (IsRow) {
      W += Line->BaseSize;
      float MinSum = 0, MinLargest = 0;
      for (const auto& Item : Line->Items) {
        MinSum += Item->MinSize;
        MinLargest = std::max(MinLargest, Item->MinSize);
      }
      // Wrapping lines can break between any two items; a single line needs all of them.
      IntrinsicMinWidth = std::max(IntrinsicMinWidth, SingleLine ? Line->TotalMainGap() + MinSum : MinLargest);
    }
    const bool Skip = IndefiniteMain && Main == Line->MainSize;
    Line->Init(Main, Skip, IsRow, Cb, Fmt);
    Cross += Line->CrossSize;
    LongestLine = std::max(LongestLine, Line->MainSize);
    if (Reverse) std::reverse(Line->Items.begin(), Line->Items.end());
  }
  if (Main == 0) Main = LongestLine;

  const size_t N = Lines.size();
  const float CrossGap = IsRow ? GapPixels(this, Css.RowGap, ContentHeightForPercent(Cb))
                               : GapPixels(this, Css.ColumnGap, Cb.RenderWidth.Value);
  if (N > 1) Cross += CrossGap * static_cast<float>(N - 1);

  // Free cross space. A row of auto height is as tall as its lines, unless a min-height leaves
  // room for align-content.
  float Free = 0;
  if (!IsRow) {
    Free = Cb.RenderWidth.Value - Cross;
    W = Cross;
  } else if (AutoHeight) {
    if (Cb.MinHeight.ValueType != cbcNone && Cross < Cb.MinHeight.Value) Free = Cb.MinHeight.Value - Cross;
  } else {
    Free = ClampHeight(Cb.Height.Value - V, Cb) - Cross;
  }

  const bool WrapReverse = Css.FlexWrap == fwWrapReverse;
  uint8_t AlignContent = Css.AlignContent;
  // A single-line container's line always fills it across.
  if (Css.FlexWrap == fwNoWrap && N == 1) AlignContent = acStretch;
  if (AlignContent == acSpaceBetween && (N == 1 || Free < 0)) AlignContent = acFlexStart;
  if ((AlignContent == acSpaceAround || AlignContent == acSpaceEvenly) && (N == 1 || Free < 0))
    AlignContent = acCenter;
  if (AlignContent == acStretch && Free > 0 && N > 0) {
    for (const auto& Line : Lines) Line->CrossSize += Free / static_cast<float>(N);
    Free = 0;
  }
  if (WrapReverse) std::reverse(Lines.begin(), Lines.end());

  // Start offset, space before and space after every line. The flex- values follow the flex
  // cross axis, which wrap-reverse turns around; start and end are the container's top and
  // bottom whatever the wrapping (stretch and normal without room fall back to flex-start).
  float Start = 0, Before = 0, After = 0;
  const float Count = static_cast<float>(N);
  switch (AlignContent) {
    case acFlexEnd: Start = WrapReverse ? 0 : Free; break;
    case acStart: Start = 0; break;
    case acEnd: Start = Free; break;
    case acCenter: Start = Free * 0.5f; break;
    case acSpaceBetween: After = N >= 2 ? Free / (Count - 1) : 0; break;
    case acSpaceAround: After = Before = Free / (2 * Count); break;
    case acSpaceEvenly: Before = Free / (Count + 1); break;
    default: Start = WrapReverse ? Free : 0; break;
  }
  bool First = true;
  for (const auto& Line : Lines) {
    Start += Before;
    if (!First && CrossGap > 0) Start += CrossGap;
    First = false;
    Line->CrossStart = Start;
    Start += Line->CrossSize + After;
  }

  uint8_t Justify = Css.JustifyContent;
  if (!IsRow && (Justify == cjLeft || Justify == cjRight)) Justify = cjStart;
  for (const auto& Line : Lines)
    Pos.Height = std::max(Pos.Height, Line->CalculateItemsPosition(Main, Justify, IsRow, Cb, Fmt));
  // A relative offset moves an item once it is placed (alignment may lay it out again), without
  // moving its neighbours or the container's height.
  for (const auto& Line : Lines)
    for (const auto& Item : Line->Items) Item->Box->ApplyRelativeShift(Cb);

  // Only the static position and the preferred size; positioned layout places them later. The
  // static position is the content box's origin: browsers align it as if it were the only item,
  // which only shows for boxes without insets in containers that do not pack at the start.
  for (const auto& Child : Children)
    if (IsOutOfFlow(Child.get())) Child->Render(0, 0, Cb, Fmt, false);

  Pos.MoveTo(X + LeftEdges(), Y + TopEdges());
  return W;
}

// --- baselines ---

float TBriselRenderFlex::LineBaseline(bool PreferFirst) {
  if (Lines.empty()) return OuterHeight();
  const TBriselFlexLine& Line = *Lines.front();
  const bool IsRow = Element && Element->Css().FlexDirection <= fdRowReverse;
  if (IsRow) {
    const TBriselBaseline& Preferred = PreferFirst ? Line.FirstBaseline : Line.LastBaseline;
    const TBriselBaseline& Other = PreferFirst ? Line.LastBaseline : Line.FirstBaseline;
    const TBriselBaseline* Shared = Preferred.Kind != TBriselBaselineType::bltNone ? &Preferred
                                    : Other.Kind != TBriselBaselineType::bltNone   ? &Other
                                                                                   : nullptr;
    if (Shared) return Shared->GetOffsetFromTop(Line.CrossSize) + Line.CrossStart + TopEdges();
  }
  if (Line.Items.empty()) return OuterHeight();
  TBriselRenderItem* Box = Line.Items.front()->Box;
  Box->EnsureLaidOut();  // the baseline is read from the subtree
  // The item's baseline is from its own margin-box top, which sits where the line put it.
  const float ItemBaseline = PreferFirst ? Box->GetFirstBaseline() : Box->GetLastBaseline();
  return TopEdges() + Box->MarginBoxTop() + ItemBaseline;
}

float TBriselRenderFlex::GetFirstBaseline() { return LineBaseline(true); }

// The last baseline comes from the first line too, preferring its last shared baseline.
float TBriselRenderFlex::GetLastBaseline() { return LineBaseline(false); }
