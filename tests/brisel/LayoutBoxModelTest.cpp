// The box model shared by every formatting kind: used widths with auto margins, min/max and
// box-sizing, percentages against the containing block, the containing-block context a box
// derives for its content, and box creation by display.
#include <gtest/gtest.h>

#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.RenderFlex.h"
#include "brisel/source/htmlview/Brisel.RenderGrid.h"
#include "brisel/source/htmlview/Brisel.RenderInline.h"
#include "brisel/source/htmlview/Brisel.RenderTable.h"
#include "brisel/source/htmlview/Brisel.ScrollView.h"
#include "tests/brisel/LayoutFixtures.h"
#include "tests/brisel/RecordingContainer.h"

namespace {

// One row of the width table: the styles of a child and its parent, and the border box that must
// result.
struct TWidthCase {
  const char* Name;
  float ParentWidth;
  TBriselCssLength Width, MarginLeft, MarginRight, MinWidth, MaxWidth;
  // With 0 the width is that of the content, so 200 plus padding of 10 on both sides gives 220.
  // With 1 the padding is included and 200 stays 200.
  uint8_t BoxSizing;
  float Padding;
  // Can move a block child as well as text: 4 centres it, 6 puts it at the right, 500 - 200 = 300.
  // With 5 it stays at 0 even though both of its margins are auto.
  uint8_t ParentTextAlign;
  float X, W;  // expected border box
};

class UsedWidthTest : public TLayoutTest, public ::testing::WithParamInterface<TWidthCase> {};

TEST_P(UsedWidthTest, BorderBoxInParent) {
  const TWidthCase& C = GetParam();
  TBriselHtmlTag* R = Box(nullptr);
  // A fixed parent width makes percentages and auto margins refer to the value of the case and not
  // to the root's width.
  TBriselHtmlTag* Parent = Sized(R, 10, C.ParentWidth);
  Parent->CssW().TextAlign = C.ParentTextAlign;
  TBriselHtmlTag* Child = Sized(Parent, 10);
  Child->CssW().Width = C.Width;
  SetMargins(Child, C.MarginLeft, C.MarginRight, Px(0), Px(0));
  Child->CssW().MinWidth = C.MinWidth;
  Child->CssW().MaxWidth = C.MaxWidth;
  Child->CssW().BoxSizing = C.BoxSizing;
  SetPadding(Child, C.Padding);
  Layout(R);
  const TBriselPosition P = Border(Child);
  EXPECT_FLOAT_EQ(P.X, C.X);
  EXPECT_FLOAT_EQ(P.Width, C.W);
}

const TBriselCssLength None = TBriselCssLength::PredefValue(0);

// Auto margins share what is left: (500 - 200) / 2 = 150 when centred. If the child is wider than
// its parent, nothing is left and they become 0, not negative. An automatic width takes the rest
// after the margins, 500 - 30 - 20 = 450. The minimum beats the maximum: 100 with limits 300 and
// 200 ends at 300. Percentages, margins included, refer to the parent's width, so 10 % is 50.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsedWidthTest,
    ::testing::Values(
        TWidthCase{"centred", 500, Px(200), Auto(), Auto(), None, None, 0, 0, 0, 150, 200},
        TWidthCase{"centred_too_wide", 150, Px(200), Auto(), Auto(), None, None, 0, 0, 0, 0, 200},
        TWidthCase{"left_auto", 500, Px(200), Auto(), Px(20), None, None, 0, 0, 0, 280, 200},
        TWidthCase{"right_auto", 500, Px(200), Px(0), Auto(), None, None, 0, 0, 0, 0, 200},
        TWidthCase{"auto_fills", 500, Auto(), Px(30), Px(20), None, None, 0, 0, 0, 30, 450},
        TWidthCase{"percent", 500, Pct(50), Px(0), Px(0), None, None, 0, 0, 0, 0, 250},
        TWidthCase{"percent_margin", 500, Pct(50), Pct(10), Px(0), None, None, 0, 0, 0, 50, 250},
        TWidthCase{"content_box_padding", 500, Px(200), Px(0), Px(0), None, None, 0, 10, 0, 0, 220},
        TWidthCase{"border_box_padding", 500, Px(200), Px(0), Px(0), None, None, 1, 10, 0, 0, 200},
        TWidthCase{"max_width", 500, Auto(), Px(0), Px(0), None, Px(100), 0, 0, 0, 0, 100},
        TWidthCase{"max_width_border_box", 500, Auto(), Px(0), Px(0), None, Px(100), 1, 10, 0, 0, 100},
        TWidthCase{"min_width_wins", 500, Px(100), Px(0), Px(0), Px(300), Px(200), 0, 0, 0, 0, 300},
        TWidthCase{"min_percent", 500, Px(100), Px(0), Px(0), Pct(40), None, 0, 0, 0, 0, 200},
        TWidthCase{"webkit_right", 500, Px(200), Px(0), Px(0), None, None, 0, 0, 6, 300, 200},
        TWidthCase{"webkit_center", 500, Px(200), Px(0), Px(0), None, None, 0, 0, 4, 150, 200},
        TWidthCase{"webkit_left_auto", 500, Px(200), Auto(), Auto(), None, None, 0, 0, 5, 0, 200}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(TLayoutTest, FixWidthMinMaxClampsThenRemovesBorderBoxInsets) {
  TBriselHtmlTag* E = Box(nullptr);
  E->CssW().MinWidth = Px(100);
  E->CssW().BoxSizing = 1;
  SetPadding(E, 10);
  TBriselRenderItem Item(E);
  // 50 rises to 100, less 20 of padding inside the border box, plus the 20 of edges.
  EXPECT_FLOAT_EQ(Item.FixWidthMinMax(50, 0), 100);
  E->CssW().MaxHeight = Pct(50);
  // The second argument is the base for percentages: 50 % of 400 is 200, which caps the 300.
  EXPECT_FLOAT_EQ(Item.FixHeightMinMax(300, 400), 200);
}

TEST_F(TLayoutTest, ContainingBlockContextOfPercentagesAndModes) {
  TBriselHtmlTag* Parent = Box(nullptr);
  TBriselHtmlTag* E = Box(Parent);
  E->CssW().Height = Pct(50);
  E->CssW().MinHeight = Pct(50);
  E->CssW().MaxHeight = Pct(50);
  TBriselRenderItem ParentItem(Parent);
  // The parent box takes ownership. The returned pointer is good for as long as ParentItem keeps
  // the child.
  auto* Item = ParentItem.AddChild(std::make_unique<TBriselRenderItem>(E));

  TBriselContainingBlockContext Cb;
  Cb.Width = TBriselTypedPixel::Create(400, cbcFixed);  // height stays auto
  TBriselContainingBlockContext C;
  Item->CalculateContainingBlockContext(Cb, C);
  EXPECT_EQ(C.Height.ValueType, cbcAuto) << "a percentage of an auto height is auto";
  // A limit that cannot be resolved becomes no limit at all, not 0; a maximum of 0 would squash
  // the box.
  EXPECT_EQ(C.MinHeight.ValueType, cbcNone);
  EXPECT_EQ(C.MaxHeight.ValueType, cbcNone);
  EXPECT_EQ(C.ContextIndex, 1);

  Cb.Height = TBriselTypedPixel::Create(300, cbcFixed);
  Item->CalculateContainingBlockContext(Cb, C);
  // The type stays cbcPercent after the value is resolved to 150, so a height from a percentage
  // can still be told from a fixed one.
  EXPECT_EQ(C.Height.ValueType, cbcPercent);
  EXPECT_FLOAT_EQ(C.Height.Value, 150);
  EXPECT_FLOAT_EQ(C.MinHeight.Value, 150);

  // Aspect ratio 2 turns a 300 px width into a 150 px height.
  E->CssW().Height = Auto();
  E->CssW().Width = Px(300);
  E->CssW().AspectRatio = 2;
  // Put back to auto so that the height can come from nothing but the width and the ratio.
  Cb.Height = TBriselTypedPixel::Create(0, cbcAuto);
  Item->CalculateContainingBlockContext(Cb, C);
  EXPECT_EQ(C.Height.ValueType, cbcFixed);
  EXPECT_FLOAT_EQ(C.Height.Value, 150);

  // Exact width: the caller's width is the box's width; smContent passes down.
  Cb.SizeMode = smExactWidth | smContent;
  Cb.Width.Value = 120;
  Item->CalculateContainingBlockContext(Cb, C);
  // The 300 px from the style give way to the 120 the caller asks for.
  EXPECT_FLOAT_EQ(C.Width.Value, 120);
  // smExactWidth applies to this box and is taken out, since otherwise its children would be
  // forced to an exact width as well.
  EXPECT_EQ(C.SizeMode, smContent);
}

// A flex basis replaces the size along the main axis, so that size has to read as auto even though
// the style sets 100 px. Direction 0 is a row and affects the width, 2 is a column and affects the
// height; the cross size stays fixed.
TEST_F(TLayoutTest, FlexBasisMakesTheMainSizeAuto) {
  for (uint8_t Direction : {0, 2}) {
    TBriselHtmlTag* Flex = Box(nullptr, cdFlex);
    Flex->CssW().FlexDirection = Direction;
    TBriselHtmlTag* E = Box(Flex);
    E->CssW().FlexBasis = Px(0);
    E->CssW().Width = Px(100);
    E->CssW().Height = Px(100);
    TBriselRenderFlex FlexItem(Flex);
    auto* Item = FlexItem.AddChild(std::make_unique<TBriselRenderBlock>(E));
    // Being a flex item depends on the parent box, so the item has to be attached before it is
    // asked.
    EXPECT_TRUE(Item->IsFlexItem());
    TBriselContainingBlockContext Cb;
    Cb.Width = TBriselTypedPixel::Create(400, cbcFixed);
    Cb.Height = TBriselTypedPixel::Create(400, cbcFixed);
    TBriselContainingBlockContext C;
    Item->CalculateContainingBlockContext(Cb, C);
    EXPECT_EQ(C.Width.ValueType, Direction == 0 ? cbcAuto : cbcFixed) << int(Direction);
    EXPECT_EQ(C.Height.ValueType, Direction == 0 ? cbcFixed : cbcAuto) << int(Direction);
  }
}

TEST_F(TLayoutTest, TableCellHeightsIgnorePercentagesAndQuirksSubtractEdges) {
  TBriselHtmlTag* Cell = Box(nullptr, cdTableCell);
  SetPadding(Cell, 5);
  SetMargins(Cell, Px(7), Px(7), Px(7), Px(7));
  TBriselContainingBlockContext Cb;
  Cb.Width = TBriselTypedPixel::Create(400, cbcFixed);
  Cb.Height = TBriselTypedPixel::Create(400, cbcFixed);
  TBriselContainingBlockContext C;

  Cell->CssW().Height = Pct(50);
  TBriselRenderBlock Item(Cell);
  EXPECT_FLOAT_EQ(Item.Margins.Left, 0) << "cells have no margins";
  // Works out the edges from the style again, where margins of 7 are set, so the rule has to hold
  // on this path too.
  Item.CalcOutlines(400);
  EXPECT_FLOAT_EQ(Item.Margins.Top, 0) << "not after CalcOutlines either";
  Item.CalculateContainingBlockContext(Cb, C);
  // The containing block has a definite height of 300 or more, yet the percentage is dropped; an
  // ordinary box would get half of it.
  EXPECT_EQ(C.Height.ValueType, cbcAuto);

  Cell->CssW().Height = Px(100);
  Item.CalculateContainingBlockContext(Cb, C);
  EXPECT_FLOAT_EQ(C.Height.Value, 100);
  // In quirks mode the height of a cell includes its edges: 100 less padding of 5 at top and
  // bottom leaves 90 for the content.
  Tree.Doc.FMode = TBriselDocumentMode::dmQuirks;
  Item.CalculateContainingBlockContext(Cb, C);
  EXPECT_FLOAT_EQ(C.Height.Value, 90);
}

TEST_F(TLayoutTest, OutlinesFollowTheSizeMode) {
  TBriselHtmlTag* E = Box(nullptr);
  E->CssW().Margins.Left = Pct(10);
  E->CssW().Paddings.Left = Pct(10);
  TBriselRenderBlock Item(E);
  EXPECT_FLOAT_EQ(Item.Margins.Left, 0) << "construction takes percentages of 0";
  TBriselContainingBlockContext Cb;
  Cb.Width = TBriselTypedPixel::Create(200, cbcFixed);
  // Both percentages refer to the containing width, 10 % of 200.
  Item.Render(0, 0, Cb, nullptr, false);
  EXPECT_FLOAT_EQ(Item.Margins.Left, 20);
  EXPECT_FLOAT_EQ(Item.Padding.Left, 20);
  // An exact width keeps the outlines of the previous layout.
  Item.Render(0, 0, Cb.NewWidth(500, smExactWidth), nullptr, false);
  EXPECT_FLOAT_EQ(Item.Margins.Left, 20);
  // Measuring resolves percentages against 0.
  TBriselContainingBlockContext Measure = Cb;
  Measure.SizeMode = smContent;
  Item.Render(0, 0, Measure, nullptr, false);
  EXPECT_FLOAT_EQ(Item.Margins.Left, 0);
}

TEST_F(TLayoutTest, BoxesAreMadeByDisplay) {
  // Several display values share one class. The table holds references because type_info objects
  // cannot be copied.
  struct {
    uint8_t Display;
    const std::type_info& Class;
  } const Cases[] = {
      {cdBlock, typeid(TBriselRenderBlock)},        {cdInlineBlock, typeid(TBriselRenderBlock)},
      {cdListItem, typeid(TBriselRenderBlock)},     {cdTableCell, typeid(TBriselRenderBlock)},
      {cdFlowRoot, typeid(TBriselRenderBlock)},     {cdInline, typeid(TBriselRenderInline)},
      {cdInlineText, typeid(TBriselRenderInline)},  {cdTable, typeid(TBriselRenderTable)},
      {cdInlineTable, typeid(TBriselRenderTable)},  {cdTableRowGroup, typeid(TBriselRenderTablePart)},
      {cdTableColumn, typeid(TBriselRenderTablePart)}, {cdTableRow, typeid(TBriselRenderTableRow)},
      {cdFlex, typeid(TBriselRenderFlex)},          {cdInlineFlex, typeid(TBriselRenderFlex)},
      {cdGrid, typeid(TBriselRenderGrid)},          {cdInlineGrid, typeid(TBriselRenderGrid)},
  };
  for (const auto& C : Cases) {
    TBriselHtmlTag* E = Box(nullptr, C.Display);
    Box(E);
    // Adds a child that must not produce a box, so one of the two children remains for every
    // display value.
    Box(E, cdNone);
    std::unique_ptr<TBriselRenderItem> Item = E->CreateRenderItem(nullptr);
    ASSERT_TRUE(Item);
    const TBriselRenderItem& Ref = *Item;
    EXPECT_EQ(typeid(Ref), C.Class) << int(C.Display);
    ASSERT_EQ(Item->Children.size(), 1u) << "display none makes no box";
    EXPECT_EQ(Item->Children[0]->Parent, Item.get());
    // A clone has to keep the exact class; one made by a base class would lose the layout
    // behaviour of its kind.
    const std::unique_ptr<TBriselRenderItem> Clone = Item->Clone();
    const TBriselRenderItem& CloneRef = *Clone;
    EXPECT_EQ(typeid(CloneRef), C.Class);
  }
  // Display none on the element itself gives a null result, so callers have to check for it.
  EXPECT_EQ(Box(nullptr, cdNone)->CreateRenderItem(nullptr), nullptr);
}

TEST_F(TLayoutTest, BaselinesOfAnEmptyBoxAreItsBorderBoxBottom) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* E = Sized(R, 30);
  SetMargins(E, Px(0), Px(0), Px(5), Px(8));
  SetPadding(E, 2);
  SetBorder(E, 1);
  Layout(R);
  TBriselRenderItem* Item = E->GetRenderItem();
  // Adds up from the top of the margin box to the bottom of the border box: 41. The bottom margin
  // of 8 is left out.
  EXPECT_FLOAT_EQ(Item->GetFirstBaseline(), 5 + 1 + 2 + 30 + 2 + 1);
  // The qualified name bypasses virtual dispatch and calls the base version, which gives the same
  // 41. The virtual call below adds the bottom margin and gives 49.
  EXPECT_FLOAT_EQ(Item->TBriselRenderItem::GetLastBaseline(), Item->GetFirstBaseline());
  // The empty block is an inline context without lines: as an inline-block its last baseline
  // is its margin-box bottom.
  EXPECT_FLOAT_EQ(Item->GetLastBaseline(), 5 + 1 + 2 + 30 + 2 + 1 + 8);
}

}  // namespace

namespace {

TEST(LayoutLengthTest, DocumentConvertsLengthsToPixels) {
  // Declared before the document so that it outlives the object that is given its address.
  TFixedMetricsContainer Container;  // an 800 x 600 viewport
  const auto Document = TBriselDocument::CreateFromString("", &Container, "", "");
  const TBriselDocument& Doc = *Document;
  TBriselFontMetrics Metrics;
  // The three metrics differ from one another, so a unit that used the wrong one would show up in
  // the result.
  Metrics.Size = 20;
  Metrics.XHeight = 9;
  Metrics.ChWidth = 11;
  // Viewport units take a share of 800 x 600: 10 vmin is 60 and 10 vmax is 80. One rem is 16 and
  // does not follow the font size of 20, unlike em. The last row checks that a huge length is
  // capped at 1e7.
  const struct {
    float Value;
    TBriselCssUnits Units;
    float Px;
  } Cases[] = {
      {1, TBriselCssUnits::cssUnitsIn, 96},     {2, TBriselCssUnits::cssUnitsPc, 32},
      {12, TBriselCssUnits::cssUnitsPt, 16},    {1, TBriselCssUnits::cssUnitsRem, 16},
      {2, TBriselCssUnits::cssUnitsEm, 40},     {2, TBriselCssUnits::cssUnitsEx, 18},
      {2, TBriselCssUnits::cssUnitsCh, 22},     {10, TBriselCssUnits::cssUnitsVmin, 60},
      {10, TBriselCssUnits::cssUnitsVmax, 80},  {10, TBriselCssUnits::cssUnitsVw, 80},
      {10, TBriselCssUnits::cssUnitsCqh, 60},   {25, TBriselCssUnits::cssUnitsPercentage, 50},
      {7, TBriselCssUnits::cssUnitsPx, 7},      {3e9f, TBriselCssUnits::cssUnitsPx, 1e7f},
  };
  // The 200 is the base for percentages: 25 % gives 50.
  for (const auto& C : Cases)
    EXPECT_FLOAT_EQ(Doc.ToPixels(TBriselCssLength::Create(C.Value, C.Units), Metrics, 200), C.Px)
        << C.Value << " unit " << int(C.Units);
  // A keyword has no length, so it converts to 0 and callers have to test for it before they use
  // the number.
  EXPECT_FLOAT_EQ(Doc.ToPixels(TBriselCssLength::PredefValue(0), Metrics, 200), 0);
}

TEST(LayoutScrollViewTest, OffsetsStayInRange) {
  // The range is the content less the viewport: 300 - 100 = 200 sideways and 50 - 50 = 0 down.
  TBriselScrollView View(TBriselPosition::Create(0, 0, 100, 50), TBriselSize{300, 50});
  EXPECT_FLOAT_EQ(View.GetMaxHScroll(), 200);
  EXPECT_FLOAT_EQ(View.GetMaxVScroll(), 0);
  EXPECT_FALSE(View.IsVScrollable(10));
  EXPECT_TRUE(View.IsHScrollable(10));
  // The offset is 0, so there is room to the right but none to the left.
  EXPECT_FALSE(View.IsHScrollable(-10));
  EXPECT_FLOAT_EQ(View.HScroll(150), 150);
  // The result is the distance really moved: from 150 the limit of 200 leaves 50 of the 150 asked
  // for.
  EXPECT_FLOAT_EQ(View.HScroll(150), 50);
  EXPECT_FLOAT_EQ(View.GetLeft(), 200);
  // The range shrinks to 300 - 250 = 50, below the current offset of 200.
  View.SetViewport(TBriselPosition::Create(0, 0, 250, 50), TBriselSize{300, 50});
  EXPECT_FLOAT_EQ(View.GetLeft(), 50) << "a wider viewport pulls the offset back";
  // Content smaller than the viewport would give a negative range; it counts as 0, so nothing
  // moves either way.
  TBriselScrollView Empty(TBriselPosition::Create(0, 0, 100, 50), TBriselSize{0, 0});
  EXPECT_FLOAT_EQ(Empty.VScroll(-10), 0);
  EXPECT_FALSE(Empty.IsHScrollable(5));
}

}  // namespace
