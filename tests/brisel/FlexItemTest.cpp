// Flex items and lines: base, min and max sizes from hand-set computed styles, flexible-length
// resolution with freezing, auto margins, justification, cross sizes with baselines and
// alignment. The boxes are content boxes of known size: text-like content that wraps between a
// min-content and a max-content width at a fixed area.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "brisel/source/htmlview/Brisel.FlexItem.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"
#include "tests/brisel/LayoutFixtures.h"

namespace {

// Content that wraps like text: as wide as the room between MinContent and MaxContent (the full
// room unless measuring), Area / width high; a definite width or height from the context wins.
// Baseline, when set, is measured from the content-box top.
class TContentBox : public TBriselRenderItem {
 public:
  using TBriselRenderItem::TBriselRenderItem;
  // The defaults describe an empty box. A negative Baseline means none was set, so
  // GetFirstBaseline falls back to the base class; 0 is a real baseline at the content-box top.
  float MinContent = 0, MaxContent = 0, Area = 0, Baseline = -1;
  // Counts layouts, measuring ones included. Building an item may already render the box, so a
  // test must compare against a count taken beforehand.
  int Renders = 0;

  // Sets Pos.Width and Pos.Height to the content size but returns the width with the left and
  // right edges added. The position arguments, the formatting context and the flag play no part,
  // so the result depends on the context, the box's edges and the hand-set numbers alone.
  float _Render(float, float, const TBriselContainingBlockContext& Cb, TBriselFormattingContext*, bool) override {
    ++Renders;
    TBriselContainingBlockContext C;
    CalculateContainingBlockContext(Cb, C);
    // The full room less the edges is the starting width. It stops at 0 because margins, borders
    // and padding together can exceed a narrow containing block, for instance when measuring at no
    // room.
    float W = std::max(0.0f, Cb.Width.Value - LeftEdges() - RightEdges());
    // A definite width is taken as it is and is not clamped to the content limits. With MinContent
    // 30 and MaxContent 120, a content-sized layout in 300 px of room gives 120, and one in 0 px
    // gives 30.
    if (C.Width.ValueType != cbcAuto)
      W = C.RenderWidth.Value;
    else if (Cb.SizeMode & smContent)
      W = std::clamp(W, MinContent, MaxContent);
    Pos.Width = std::max(0.0f, W);
    // A definite height has the vertical inset taken off, as Pos.Height holds content height.
    // Otherwise the height follows from the width: an Area of 1200 is 10 high at 120 wide and 40
    // high at 30 wide. A zero width gives height 0 instead of a division by zero.
    if (C.Height.ValueType != cbcAuto)
      Pos.Height = C.Height.Value - BorderBoxHeightInset();
    else
      Pos.Height = Pos.Width > 0 ? Area / Pos.Width : 0;
    return LeftEdges() + RightEdges() + Pos.Width;
  }
  // The top margin, border and padding are added so that the result counts from the margin-box
  // top, which is the edge the row tests place items by.
  float GetFirstBaseline() override {
    return Baseline < 0 ? TBriselRenderItem::GetFirstBaseline() : Margins.Top + Borders.Top + Padding.Top + Baseline;
  }
};

// Fixture with one flex container and a growing set of child boxes. Tests style a box through Css,
// wrap it in an item or a Line, and then check the sizes and positions written back to the box.
class FlexItemTest : public TLayoutTest {
 protected:
  void SetUp() override {
    FlexElement = Box(nullptr, cdFlex);
    FlexBox = std::make_unique<TBriselRenderBlock>(FlexElement);
  }
  // A child box of the flex container for a new element whose style the test sets.
  TContentBox* Content(float MinContent = 0, float MaxContent = 0, float Area = 0) {
    TBriselHtmlTag* E = Box(FlexElement);
    // The vector holds owning pointers, so the raw pointers handed to the tests stay valid when
    // later calls make it grow.
    Boxes.push_back(std::make_unique<TContentBox>(E));
    TContentBox* B = Boxes.back().get();
    // The link is set by hand in this direction; the test passes boxes to a line itself and does
    // not rely on the container to list them.
    B->Parent = FlexBox.get();
    B->MinContent = MinContent;
    B->MaxContent = MaxContent;
    B->Area = Area;
    return B;
  }
  // Gives the writable style of the box's element. Changes must be made before the item's Init,
  // which derives its sizes, factors and alignment from the style.
  static TBriselCssProperties& Css(TBriselRenderItem* B) { return B->Element->CssW(); }
  // The container's content context: Width wide, Height high (negative: auto).
  static TBriselContainingBlockContext Context(float Width, float Height = -1) {
    TBriselContainingBlockContext C;
    // Both widths are set because a layout may read either: TContentBox takes its room from Width
    // but a definite size from RenderWidth.
    C.Width = C.RenderWidth = TBriselTypedPixel::Create(Width, cbcFixed);
    // A height of 0 is still definite; with a negative one the field keeps its default, which the
    // tests rely on as auto.
    if (Height >= 0) C.Height = TBriselTypedPixel::Create(Height, cbcFixed);
    return C;
  }
  // A line of row (IsRow) or column items over the boxes, initialised as the container does.
  std::unique_ptr<TBriselFlexLine> Line(const std::vector<TContentBox*>& Items, bool IsRow,
                                        const TBriselContainingBlockContext& Ctx, float Gap = 0,
                                        bool ReverseMain = false, bool ReverseCross = false) {
    // Stands in for the container's line building, so the totals kept here must match what
    // TBriselFlexLine expects: MainSize and BaseSize include the gaps, and the auto margins are
    // already counted.
    auto L = std::make_unique<TBriselFlexLine>(ReverseMain, ReverseCross);
    L->MainGap = Gap;
    for (TContentBox* B : Items) {
      std::unique_ptr<TBriselFlexItem> Item;
      if (IsRow)
        Item = std::make_unique<TBriselFlexItemRow>(B);
      else
        Item = std::make_unique<TBriselFlexItemColumn>(B);
      // Init has to come first, since the sizes and auto margins added up below are its results.
      Item->Init(Ctx, nullptr, caNormal);
      Item->SrcOrder = static_cast<int32_t>(L->Items.size());
      // A gap goes in front of every item but the first, so n items carry n - 1 gaps: two 50 px
      // items with a gap of 10 make 110.
      if (!L->Items.empty()) {
        L->MainSize += Gap;
        L->BaseSize += Gap;
      }
      L->MainSize += Item->MainSize;
      L->BaseSize += Item->BaseSize;
      // The comparison adds 1 when the margin is auto and 0 otherwise. The line shares free space
      // among margins by these counts, so one left out would make the shares too large.
      L->NumAutoMarginMainStart += !Item->AutoMarginMainStart.IsDefault();
      L->NumAutoMarginMainEnd += !Item->AutoMarginMainEnd.IsDefault();
      // Moving the item away empties the local pointer, so this must stay the last use of it in
      // the loop.
      L->Items.push_back(std::move(Item));
    }
    return L;
  }
  TBriselHtmlTag* FlexElement = nullptr;
  std::unique_ptr<TBriselRenderBlock> FlexBox;
  // Declared after FlexBox and therefore destroyed before it, which keeps each child's Parent
  // pointer valid while the children go away.
  std::vector<std::unique_ptr<TContentBox>> Boxes;
};

// Checks the four sizes a row item gets from its style. They are outer sizes, with margins and
// padding included, in a container 300 px wide.
TEST_F(FlexItemTest, RowItemSizesFromStyle) {
  struct TCase {
    const char* Why;
    void (*Style)(TBriselCssProperties&);
    // Main is the base size held to the limits, with Max applied only when the base is not below
    // Min. With Min 100 and Max 50, a base of 80 is raised to 100, while a base of 120 is lowered
    // to 50.
    float Base, Min, Max, Main;  // Max < 0: none
  } Cases[] = {
      {"auto basis, set width, which is also the automatic minimum",
       [](TBriselCssProperties& S) { S.Width = Px(100); }, 100, 100, -1, 100},
      {"a basis length wins over width, also for the automatic minimum",
       [](TBriselCssProperties& S) { S.Width = Px(100), S.FlexBasis = Px(50); }, 50, 30, -1, 50},
      {"basis percentage of the container", [](TBriselCssProperties& S) { S.FlexBasis = Pct(10); }, 30, 30, -1, 30},
      {"auto basis and width: max-content", [](TBriselCssProperties&) {}, 120, 30, -1, 120},
      {"negative basis counts as auto", [](TBriselCssProperties& S) { S.FlexBasis = Px(-5); }, 120, 30, -1, 120},
      {"basis content: the width at no room", [](TBriselCssProperties& S) { S.FlexBasis = Auto(), S.FlexBasis.SetPredef(1); },
       30, 30, -1, 30},
      {"basis min-content", [](TBriselCssProperties& S) { S.FlexBasis.SetPredef(3); }, 30, 30, -1, 30},
      {"min-width raises the hypothetical size",
       [](TBriselCssProperties& S) { S.MinWidth = Px(100), S.MaxWidth = Px(50), S.FlexBasis = Px(80); }, 80, 100, 50,
       100},
      {"max-width lowers it when the base is above the minimum",
       [](TBriselCssProperties& S) { S.MinWidth = Px(100), S.MaxWidth = Px(50), S.FlexBasis = Px(120); }, 120, 100,
       50, 50},
      {"an automatic minimum above max-width is lowered to it",
       [](TBriselCssProperties& S) { S.MaxWidth = Px(20); }, 120, 20, 20, 20},
      {"content-box padding and margins are added to CSS sizes",
       [](TBriselCssProperties& S) {
         // 100 px of content, 20 px of padding and 10 px of margins make 130, both as base and as
         // automatic minimum.
         S.Width = Px(100), S.Paddings = {Px(10), Px(10), Px(0), Px(0)}, S.Margins = {Px(5), Px(5), Px(0), Px(0)};
       },
       130, 130, -1, 130},
      {"border-box sizes include the padding",
       [](TBriselCssProperties& S) {
         // The padding is already inside the 100 px, so only the margins are added: 110. The
         // maximum becomes 90 + 10 = 100 and pulls both the automatic minimum and the main size
         // down to it.
         S.Width = Px(100), S.BoxSizing = 1, S.Paddings = {Px(10), Px(10), Px(0), Px(0)},
         S.Margins = {Px(5), Px(5), Px(0), Px(0)}, S.MaxWidth = Px(90);
       },
       110, 100, 100, 100},
      {"max-content at padding is outer once",
       [](TBriselCssProperties& S) { S.Paddings = {Px(10), Px(10), Px(0), Px(0)}; }, 140, 50, -1, 140},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    // A new box for each case keeps styles from leaking between them. Its numbers explain the
    // recurring results: 30 is the min-content width and 120 the max-content width.
    TContentBox* B = Content(30, 120, 1200);
    C.Style(Css(B));
    TBriselFlexItemRow Item(B);
    Item.Init(Context(300), nullptr, caNormal);
    EXPECT_FLOAT_EQ(Item.BaseSize, C.Base);
    EXPECT_FLOAT_EQ(Item.MinSize, C.Min);
    // A default MaxSize means no maximum, so its value may be read only in the cases that expect
    // one.
    EXPECT_EQ(Item.MaxSize.IsDefault(), C.Max < 0);
    if (C.Max >= 0) {
      EXPECT_FLOAT_EQ(Item.MaxSize.Value(), C.Max);
    }
    EXPECT_FLOAT_EQ(Item.MainSize, C.Main);
  }
}

// The same sizes for column items, where height is the main axis and a percentage needs a definite
// container height to resolve against.
TEST_F(FlexItemTest, ColumnItemSizesFromStyle) {
  struct TCase {
    const char* Why;
    bool DefiniteHeight;
    void (*Style)(TBriselCssProperties&);
    float Base, Min, Max;  // Max < 0: none
  } Cases[] = {
      {"a pixel basis is rounded to whole pixels", true, [](TBriselCssProperties& S) { S.FlexBasis = Px(21.5f); }, 22,
       10, -1},
      {"rounded half to even", true, [](TBriselCssProperties& S) { S.FlexBasis = Px(20.5f); }, 20, 10, -1},
      {"a percentage basis of the definite height", true, [](TBriselCssProperties& S) { S.FlexBasis = Pct(50); }, 100,
       10, -1},
      {"a percentage basis in an auto height is sized as fit-content", false,
       [](TBriselCssProperties& S) { S.FlexBasis = Pct(50); }, 10, 10, -1},
      {"a zero basis in an auto height is sized as fit-content", false,
       [](TBriselCssProperties& S) { S.FlexBasis = Px(0); }, 10, 10, -1},
      {"a zero basis in a definite height is zero", true, [](TBriselCssProperties& S) { S.FlexBasis = Px(0); }, 0, 10,
       -1},
      {"auto basis takes the height", true, [](TBriselCssProperties& S) { S.Height = Px(40); }, 40, 40, -1},
      {"a percentage height in an auto height counts as auto", false,
       [](TBriselCssProperties& S) { S.Height = Pct(50); }, 10, 10, -1},
      {"min-content basis is the minimum", true,
       [](TBriselCssProperties& S) { S.FlexBasis.SetPredef(3), S.MinHeight = Px(30); }, 30, 30, -1},
      {"content basis is 0", true, [](TBriselCssProperties& S) { S.FlexBasis.SetPredef(1); }, 0, 10, -1},
      {"a percentage max-height of an auto height is ignored", false,
       [](TBriselCssProperties& S) { S.MaxHeight = Pct(50); }, 10, 10, -1},
      {"a percentage max-height of a definite height", true, [](TBriselCssProperties& S) { S.MaxHeight = Pct(50); },
       10, 10, 100},
      {"vertical padding joins CSS sizes", true,
       [](TBriselCssProperties& S) { S.Height = Px(40), S.Paddings = {Px(0), Px(0), Px(3), Px(2)}; }, 45, 45, -1},
  };
  FlexElement->CssW().FlexDirection = 2;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    // At the container's 100 px width the content is 1000 / 100 = 10 px high, which is the 10 that
    // appears as automatic minimum and as fit-content size.
    TContentBox* B = Content(0, 100, 1000);
    C.Style(Css(B));
    TBriselFlexItemColumn Item(B);
    // The definite container is 200 px high, so 50 % gives 100. The other one has an auto height,
    // where the same percentage must fall back to content sizing or to no limit.
    Item.Init(C.DefiniteHeight ? Context(100, 200) : Context(100), nullptr, caNormal);
    EXPECT_FLOAT_EQ(Item.BaseSize, C.Base);
    EXPECT_FLOAT_EQ(Item.MinSize, C.Min);
    EXPECT_EQ(Item.MaxSize.IsDefault(), C.Max < 0);
    if (C.Max >= 0) {
      EXPECT_FLOAT_EQ(Item.MaxSize.Value(), C.Max);
    }
  }
}

TEST_F(FlexItemTest, MeasuringKeepsPercentageOutlinesOfTheContainer) {
  // Measuring resolves percentages against 0; the line's exact layouts must still see 10 %.
  TContentBox* B = Content(30, 120, 1200);
  Css(B).Width = Px(100);
  Css(B).Paddings = {Pct(10), Pct(10), Px(0), Px(0)};
  TBriselFlexItemRow Item(B);
  Item.Init(Context(300), nullptr, caNormal);
  // 10 % of 300, not the 0 that measuring would leave behind. The base size is then 100 + 30 + 30
  // = 160.
  EXPECT_FLOAT_EQ(B->Padding.Left, 30);
  EXPECT_FLOAT_EQ(Item.BaseSize, 160);
  TBriselFlexLine L(false, false);
  L.Items.push_back(std::make_unique<TBriselFlexItemRow>(B));
  L.Items.back()->Init(Context(300), nullptr, caNormal);
  // This line is built without the Line helper, so its total must be set by hand before Init works
  // out the free space from it.
  L.MainSize = L.Items.back()->MainSize;
  L.Init(300, true, true, Context(300), nullptr);
  EXPECT_FLOAT_EQ(B->Pos.Width, 100) << "the exact width less the 60 px of padding";
  EXPECT_FLOAT_EQ(L.MainSize, 160);
}

TEST_F(FlexItemTest, FactorsAlignmentAndOrder) {
  struct TCase {
    float Grow, Shrink;
    // Factors are held as whole thousandths. 1.0005 becomes 1000, a negative factor falls back to
    // its default (0 for grow, 1 for shrink), and a huge one stops at the largest 32-bit value
    // instead of overflowing.
    int32_t ScaledGrow, ScaledShrink;
  } Cases[] = {{0.5f, 1, 500, 1000}, {-2, -1, 0, 1000}, {1.0005f, 0, 1000, 0}, {1e12f, 2.5f, 2147483647, 2500}};
  for (const TCase& C : Cases) {
    TContentBox* B = Content();
    Css(B).FlexGrow = C.Grow;
    Css(B).FlexShrink = C.Shrink;
    // The 40 px width becomes the base size, which weights the shrink factor: 1000 * 40 = 40000.
    Css(B).Width = Px(40);
    Css(B).AlignSelf = caCenter;
    Css(B).Order = 3;
    TBriselFlexItemRow Item(B);
    // The container's alignment passed here differs from the item's own, so the check below shows
    // that align-self wins.
    Item.Init(Context(300), nullptr, caStretch);
    EXPECT_EQ(Item.Grow, C.ScaledGrow) << C.Grow;
    EXPECT_EQ(Item.Shrink, C.ScaledShrink) << C.Shrink;
    EXPECT_FLOAT_EQ(Item.ScaledShrink, static_cast<float>(C.ScaledShrink) * 40);
    EXPECT_EQ(Item.Align, caCenter);
    EXPECT_EQ(Item.Order, 3);
  }
  TContentBox* B = Content();
  TBriselFlexItemRow Auto(B);
  Auto.Init(Context(300), nullptr, caEnd);
  EXPECT_EQ(Auto.Align, caEnd) << "align-self auto takes the container's align-items";

  // Comparing uses the two order fields alone, so these items need neither a box nor Init.
  TBriselFlexItemRow A(nullptr), Bx(nullptr);
  // With equal Order values the source position decides, which keeps such items in document order.
  A.Order = 1, Bx.Order = 1, A.SrcOrder = 2, Bx.SrcOrder = 1;
  EXPECT_EQ(A.CompareTo(Bx), 1);
  EXPECT_EQ(Bx.CompareTo(A), -1);
  // A lower Order now puts A first although it comes later in the source.
  A.Order = 0;
  EXPECT_EQ(A.CompareTo(Bx), -1);
  EXPECT_EQ(A.CompareTo(A), 0);
}

// Resolution works on the numbers alone.
struct TFlexNumbers {
  float Base;
  // In thousandths, as an item stores them: 1000 is a factor of 1 and 500 is 0.5.
  int32_t Grow, Shrink;
  float Min, Max;  // Max < 0: none
};

// Free space is shared from the base sizes; an item that breaks a limit is frozen there and the
// rest is shared again. With bases 200 and 100 in 150 px, the overflow of 150 splits 2 to 1 and
// gives 100 and 50. If the first has a minimum of 150, it freezes there and the second must give
// up all its 100.
TEST(FlexLineTest, ResolvesFlexibleLengthsWithFreezing) {
  struct TCase {
    const char* Why;
    float Space, Gap;
    std::vector<TFlexNumbers> Items;
    std::vector<float> Expected;
  } Cases[] = {
      {"flex-grow 0.5 takes half of the free space", 300, 0, {{50, 500, 1000, 0, -1}, {50, 0, 1000, 0, -1}}, {150, 50}},
      {"grow factors share the free space", 300, 0, {{50, 1000, 1000, 0, -1}, {50, 2000, 1000, 0, -1}}, {116.666664f, 183.33334f}},
      {"a maximum freezes an item and the rest grow on",
       300, 0, {{50, 1000, 1000, 0, 80}, {50, 1000, 1000, 0, -1}}, {80, 220}},
      {"gaps are not shared out", 300, 20, {{50, 1000, 1000, 0, -1}, {50, 1000, 1000, 0, -1}}, {140, 140}},
      {"nothing grows without grow factors", 300, 0, {{50, 0, 1000, 0, -1}, {50, 0, 1000, 0, -1}}, {50, 50}},
      {"shrinking is weighted by the base size",
       150, 0, {{200, 0, 1000, 0, -1}, {100, 0, 1000, 0, -1}}, {100, 50}},
      {"a minimum freezes a shrinking item", 150, 0, {{200, 0, 1000, 150, -1}, {100, 0, 1000, 0, -1}}, {150, 0}},
      {"flex-shrink 0 keeps the size; the other stops at its minimum",
       150, 0, {{200, 0, 0, 0, -1}, {100, 0, 1000, 0, -1}}, {200, 0}},
      {"shrink factors below 1 take only their part of the overflow",
       100, 0, {{200, 0, 500, 0, -1}}, {150}},
      {"an item held below its base by its maximum is frozen while the line grows",
       300, 0, {{100, 1000, 1000, 0, 60}, {50, 1000, 1000, 0, -1}}, {60, 240}},
      {"an item raised by its minimum still grows from its base",
       300, 0, {{50, 1000, 1000, 100, -1}, {50, 1000, 1000, 0, -1}}, {150, 150}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    TBriselFlexLine Line(false, false);
    Line.MainGap = C.Gap;
    for (const TFlexNumbers& N : C.Items) {
      // No box is attached, as DistributeFreeSpace needs just the numbers. Everything Init would
      // normally derive therefore has to be filled in below.
      auto Item = std::make_unique<TBriselFlexItemRow>(nullptr);
      Item->BaseSize = N.Base;
      Item->Grow = N.Grow;
      Item->Shrink = N.Shrink;
      Item->ScaledShrink = static_cast<float>(N.Shrink) * N.Base;
      Item->MinSize = N.Min;
      if (N.Max >= 0) Item->MaxSize.SetValue(N.Max);
      Item->MainSize = std::max(N.Base, N.Min);
      // The maximum counts only if the base is not below the minimum, the same rule the row size
      // test expects of Init.
      if (!Item->MaxSize.IsDefault() && N.Base >= N.Min) Item->MainSize = std::min(Item->MainSize, N.Max);
      Line.MainSize += Item->MainSize;
      Line.Items.push_back(std::move(Item));
    }
    // The gap total is asked for after the items are in, because it depends on how many there are.
    Line.MainSize += Line.TotalMainGap();
    // The room passed in excludes the gaps. In 300 px with one gap of 20, two 50 px items share
    // 280 - 100 = 180 and end at 140 each.
    Line.DistributeFreeSpace(C.Space - Line.TotalMainGap());
    // Must stop the test on a mismatch, since the loop below indexes both lists by the expected
    // count.
    ASSERT_EQ(Line.Items.size(), C.Expected.size());
    for (size_t I = 0; I < C.Expected.size(); ++I) {
      EXPECT_FLOAT_EQ(Line.Items[I]->MainSize, C.Expected[I]) << "item " << I;
      // Resolution is finished only when no item is left flexible, including those that never
      // changed size.
      EXPECT_TRUE(Line.Items[I]->Frozen);
    }
  }
}

// Places fixed-width items in 300 px. Two of 50 px leave 200: space-around gives each 100, half on
// either side, so they start at 50 and 200. Three leave 150, which space-evenly splits into four
// parts of 37.5.
TEST_F(FlexItemTest, JustifyContentAndAutoMarginsPlaceTheItems) {
  struct TCase {
    const char* Why;
    int32_t Justify;
    std::vector<float> Widths;
    std::vector<float> Expected;  // margin-box left edges
    // Reversing the line swaps which end flex-start and flex-end mean. The expected edges still
    // follow the order of the items in the line.
    bool Reverse = false;
  } Cases[] = {
      {"flex-start", cjFlexStart, {50, 50}, {0, 50}},
      {"normal", cjNormal, {50, 50}, {0, 50}},
      {"flex-end", cjFlexEnd, {50, 50}, {200, 250}},
      {"center", cjCenter, {50, 50}, {100, 150}},
      {"space-between", cjSpaceBetween, {50, 50}, {0, 250}},
      {"space-around", cjSpaceAround, {50, 50}, {50, 200}},
      {"space-evenly", cjSpaceEvenly, {50, 50, 50}, {37.5f, 125, 212.5f}},
      {"space-between in thirds: no stray pixel from rounding", cjSpaceBetween, {50, 50, 50, 50},
       {0, 83.333336f, 166.66667f, 250}},
      {"space-between with one item is flex-start", cjSpaceBetween, {50}, {0}},
      {"space-around with overflow is center", cjSpaceAround, {200, 200}, {-50, 150}},
      {"end", cjEnd, {50}, {250}},
      {"flex-start on a reversed line starts at the end", cjFlexStart, {50, 50}, {200, 250}, true},
      {"flex-end on a reversed line", cjFlexEnd, {50, 50}, {0, 50}, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    // Hides the fixture's member of the same name. This one merely lists the current case's boxes;
    // Content still stores the owning pointers in the member.
    std::vector<TContentBox*> Boxes;
    for (float W : C.Widths) {
      Boxes.push_back(Content());
      Css(Boxes.back()).Width = Px(W);
      Css(Boxes.back()).Height = Px(10);
      // Without this the two 200 px items would shrink to fit, and the overflow case would have no
      // overflow left to centre.
      Css(Boxes.back()).FlexShrink = 0;
    }
    const TBriselContainingBlockContext Ctx = Context(300);
    auto L = Line(Boxes, true, Ctx, 0, C.Reverse);
    // Init resolves the item sizes and the line's cross size, which positioning then uses, so the
    // two calls cannot be swapped.
    L->Init(300, false, true, Ctx, nullptr);
    L->CalculateItemsPosition(300, C.Justify, true, Ctx, nullptr);
    for (size_t I = 0; I < Boxes.size(); ++I) EXPECT_NEAR(Boxes[I]->MarginBoxLeft(), C.Expected[I], 1e-3) << I;
  }
}

TEST_F(FlexItemTest, AutoMainMarginsTakeTheFreeSpaceBeforeJustification) {
  TContentBox* A = Content();
  TContentBox* B = Content();
  for (TContentBox* Box : {A, B}) Css(Box).Width = Px(50), Css(Box).Height = Px(10);
  Css(A).Margins.Left = Auto();
  Css(A).Margins.Right = Auto();
  const TBriselContainingBlockContext Ctx = Context(300);
  auto L = Line({A, B}, true, Ctx, 10);
  L->Init(300, false, true, Ctx, nullptr);
  EXPECT_EQ(L->NumAutoMarginMainStart + L->NumAutoMarginMainEnd, 2);
  // The auto margins are filled first. Centring would otherwise move A and B by half of the 190 px
  // that the margins have already taken.
  L->CalculateItemsPosition(300, cjCenter, true, Ctx, nullptr);
  // 300 - 100 - the gap leaves 190: 95 on each side of A; center has nothing left to share.
  EXPECT_FLOAT_EQ(A->Margins.Left, 95);
  EXPECT_FLOAT_EQ(A->Margins.Right, 95);
  EXPECT_FLOAT_EQ(A->Pos.X, 95);
  // 95 + 50 + 95 for A's margin box and 10 for the gap put B at 250, ending exactly at 300.
  EXPECT_FLOAT_EQ(B->MarginBoxLeft(), 250);
  EXPECT_FALSE(L->DistributeMainAutoMargins(-5)) << "no space, no change";
}

// The line must hold the deepest part above the baselines plus the deepest below. Base has 30
// above and 10 below, Small 5 and 5, so the extent is 30 + 10 = 40.
TEST_F(FlexItemTest, RowLinesSizeTheirCrossAxisWithBaselines) {
  // A baseline item 40 px tall with its baseline at 30 px and a stretched item 20 px tall.
  TContentBox* Base = Content();
  Css(Base).Width = Px(50), Css(Base).Height = Px(40), Css(Base).AlignSelf = caBaseline;
  Base->Baseline = 30;
  TContentBox* Small = Content();
  Css(Small).Width = Px(50), Css(Small).Height = Px(10), Css(Small).AlignSelf = caBaseline;
  Small->Baseline = 5;
  // With no set height it is 1000 / 50 = 20 px tall before stretching, less than the line's 40.
  TContentBox* Stretched = Content(0, 0, 1000);
  Css(Stretched).Width = Px(50);
  TContentBox* Centered = Content();
  Css(Centered).Width = Px(50), Css(Centered).Height = Px(10), Css(Centered).AlignSelf = caCenter;
  TContentBox* End = Content();
  Css(End).Width = Px(50), Css(End).Height = Px(10), Css(End).AlignSelf = caFlexEnd;
  const TBriselContainingBlockContext Ctx = Context(300);
  auto L = Line({Base, Small, Stretched, Centered, End}, true, Ctx);
  L->Init(300, false, true, Ctx, nullptr);
  EXPECT_FLOAT_EQ(L->CrossSize, 40) << "the stretched item's 20 px stay inside the baseline extent";
  EXPECT_EQ(L->FirstBaseline.Kind, TBriselBaselineType::bltFirst);
  EXPECT_FLOAT_EQ(L->FirstBaseline.GetOffsetFromTop(L->CrossSize), 30);
  EXPECT_FLOAT_EQ(L->MainSize, 250);
  // A line other than the first starts further along the cross axis; every top edge below, and the
  // returned bottom, must include this offset.
  L->CrossStart = 7;
  const float Bottom = L->CalculateItemsPosition(300, cjFlexStart, true, Ctx, nullptr);
  EXPECT_FLOAT_EQ(Base->MarginBoxTop(), 7);
  EXPECT_FLOAT_EQ(Small->MarginBoxTop(), 7 + 30 - 5) << "baselines line up";
  EXPECT_FLOAT_EQ(Stretched->MarginBoxTop(), 7);
  EXPECT_FLOAT_EQ(Stretched->Pos.Height, 40) << "an auto height stretches to the line";
  EXPECT_FLOAT_EQ(Stretched->Pos.Width, 50);
  // The 10 px item has 30 px to spare in the line, half of it above; flex-end puts all 30 above.
  EXPECT_FLOAT_EQ(Centered->MarginBoxTop(), 7 + 15);
  EXPECT_FLOAT_EQ(End->MarginBoxTop(), 7 + 30);
  EXPECT_FLOAT_EQ(Bottom, 47);

  // A container height limits the line; wrap-reverse flips flex-end and measures from the bottom.
  const TBriselContainingBlockContext Short = Context(300, 25);
  // The same boxes are wrapped in new items, so nothing from the first line's items carries over.
  // Base is 40 px tall, yet the definite height holds the line at 25.
  auto R = Line({Base, End}, true, Short, 0, false, true);
  R->Init(300, false, true, Short, nullptr);
  EXPECT_FLOAT_EQ(R->CrossSize, 25);
  EXPECT_EQ(R->FirstBaseline.Kind, TBriselBaselineType::bltLast);
  R->CalculateItemsPosition(300, cjFlexStart, true, Short, nullptr);
  EXPECT_FLOAT_EQ(End->MarginBoxTop(), 0) << "flex-end is the start of a wrap-reverse line";
}

TEST_F(FlexItemTest, CrossAutoMarginsShareTheLineAndSkipAlignment) {
  TContentBox* A = Content();
  Css(A).Width = Px(50), Css(A).Height = Px(10);
  Css(A).Margins.Top = Auto();
  Css(A).Margins.Bottom = Auto();
  TContentBox* B = Content();
  Css(B).Width = Px(50), Css(B).Height = Px(50);
  const TBriselContainingBlockContext Ctx = Context(300);
  auto L = Line({A, B}, true, Ctx);
  L->Init(300, false, true, Ctx, nullptr);
  L->CalculateItemsPosition(300, cjFlexStart, true, Ctx, nullptr);
  EXPECT_FLOAT_EQ(A->Margins.Top, 20);
  EXPECT_FLOAT_EQ(A->Margins.Bottom, 20);
  EXPECT_FLOAT_EQ(A->Pos.Y, 20);
  EXPECT_FLOAT_EQ(A->Pos.Height, 10) << "not stretched";
}

// Follows column items from measured base sizes through growth to their final boxes, in a
// container 100 px wide and 200 px high.
TEST_F(FlexItemTest, ColumnItemsAreLaidOutTwiceAtTheirResolvedHeight) {
  FlexElement->CssW().FlexDirection = 2;
  TContentBox* A = Content(0, 100, 2000);  // 20 px tall at 100 px
  Css(A).Paddings = {Px(0), Px(0), Px(5), Px(5)};
  Css(A).FlexGrow = 1;
  TContentBox* B = Content();
  Css(B).Height = Px(30);
  Css(B).Width = Px(60);
  Css(B).AlignSelf = caCenter;
  TContentBox* C = Content();
  Css(C).Height = Pct(10);
  // The basis must win over the height: 50 % of 200 is 100, where the 10 % height would give 20.
  Css(C).FlexBasis = Pct(50);
  const TBriselContainingBlockContext Ctx = Context(100, 200);
  auto L = Line({A, B, C}, false, Ctx);
  EXPECT_FLOAT_EQ(L->Items[0]->BaseSize, 30) << "content height plus the padding";
  EXPECT_FLOAT_EQ(L->Items[1]->BaseSize, 30);
  EXPECT_FLOAT_EQ(L->Items[2]->BaseSize, 100) << "a percentage basis of the definite height";
  // Taken after the line is built, because measuring A's content height for its base size has
  // already rendered it.
  const int RendersBefore = A->Renders;
  L->Init(200, false, false, Ctx, nullptr);
  EXPECT_EQ(A->Renders - RendersBefore, 2);
  // The base sizes 30 + 30 + 100 leave 40 of the 200 px, and A is the one item with a grow factor.
  // Less its 10 px of padding, its content is 60 px high.
  EXPECT_FLOAT_EQ(L->Items[0]->MainSize, 70) << "the grow item takes the 40 px left";
  EXPECT_FLOAT_EQ(A->Pos.Height, 60) << "the resolved size less the vertical edges";
  EXPECT_FLOAT_EQ(L->MainSize, 200);
  EXPECT_FLOAT_EQ(L->CrossSize, 100);
  L->CalculateItemsPosition(200, cjFlexStart, false, Ctx, nullptr);
  EXPECT_FLOAT_EQ(A->MarginBoxTop(), 0);
  EXPECT_FLOAT_EQ(B->MarginBoxTop(), 70);
  EXPECT_FLOAT_EQ(C->MarginBoxTop(), 100);
  EXPECT_FLOAT_EQ(B->MarginBoxLeft(), 20) << "centred across the 100 px line";
  EXPECT_FLOAT_EQ(B->Pos.Width, 60);
  EXPECT_FLOAT_EQ(A->Pos.Width, 100) << "stretched across";
  EXPECT_FLOAT_EQ(A->Pos.Height, 60);

  // In an auto-height container a percentage basis has nothing to resolve against.
  TContentBox* D = Content(0, 0, 1000);
  Css(D).FlexBasis = Pct(50);
  // MaxContent is 0 here, so the expected 1000 / 100 = 10 holds only if the height is measured at
  // the full container width rather than at a content-sized one.
  auto Indefinite = Line({D}, false, Context(100));
  EXPECT_FLOAT_EQ(Indefinite->Items[0]->BaseSize, 10) << "sized as fit-content";
}

}  // namespace
