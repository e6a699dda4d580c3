// What an HTML element draws for one of its boxes: background layers, borders and outline in
// that order, the root's and body's backgrounds, inline boxes split over lines with their edges
// and text decorations, and list markers (bullets and counters, inside and outside).
#include <gtest/gtest.h>

#include "tests/brisel/PaintFixtures.h"

namespace {

using TStrings = std::vector<std::string>;

void SetBorders(TBriselElement* E, float Width, float Radius = 0) {
  TBriselCssBorders& B = E->CssW().Borders;
  for (TBriselCssBorder* Side : {&B.Left, &B.Top, &B.Right, &B.Bottom}) {
    Side->Width = Px(Width);
    Side->Style = TBriselBorderStyle::bsSolid;
    Side->Color = TBriselWebColor::Black();
  }
  for (TBriselCssLength* L : {&B.Radius.TopLeftX, &B.Radius.TopLeftY, &B.Radius.TopRightX, &B.Radius.TopRightY,
                              &B.Radius.BottomRightX, &B.Radius.BottomRightY, &B.Radius.BottomLeftX,
                              &B.Radius.BottomLeftY})
    *L = Px(Radius);
}

void SetBackground(TBriselElement* E, uint8_t Red) {
  E->CssW().Background->Color = TBriselWebColor::Create(Red, 0, 0, 255);
}

// A box for E with the content box (X, Y, W, H); edges from E's style.
std::unique_ptr<TBriselRenderItem> MakeItem(TBriselElement* E, float X, float Y, float W, float H) {
  auto Item = std::make_unique<TBriselRenderItem>(E);
  Item->Pos = TBriselPosition::Create(X, Y, W, H);
  return Item;
}

// A white-space run of text.
class TPaintSpaceRun : public TBriselElement {
 public:
  using TBriselElement::TBriselElement;
  bool IsText() const override { return true; }
  bool IsSpace() const override { return true; }
};

struct TPaintOutlineCase {
  const char* Why;
  uint8_t Style;
  float Width;
  float Radius;
  TStrings Expected;
};

class PaintOutlineTest : public TPaintTest, public ::testing::WithParamInterface<TPaintOutlineCase> {};

TEST_P(PaintOutlineTest, BackgroundThenBordersThenOutline) {
  const TPaintOutlineCase& C = GetParam();
  TBriselHtmlTag* Parent = Make<TBriselHtmlTag>(nullptr, cdBlock);
  TBriselHtmlTag* E = Make<TBriselHtmlTag>(Parent, cdBlock);
  SetBackground(E, 200);
  SetBorders(E, 2, C.Radius);
  E->CssW().OutlineStyle = C.Style;
  E->CssW().OutlineWidth = C.Width;
  TBriselRenderItem Item(E);
  Item.Pos = TBriselPosition::Create(2, 2, 6, 6);
  E->Draw(0, 10, 20, nullptr, &Item);
  EXPECT_EQ(Container.Painted, C.Expected) << C.Why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaintOutlineTest,
    ::testing::Values(
        // A 2 px outline around a 10 x 10 border box covers 14 x 14.
        TPaintOutlineCase{"solid outline",
                     4,
                     2,
                     0,
                     {"Fill 200 10,20,10,10", "Borders 10,20,10,10 w2/2/2/2", "Borders 8,18,14,14 w2/2/2/2"}},
        TPaintOutlineCase{"rounded: the outline's radii grow by its width",
                     4,
                     2,
                     3,
                     {"Fill 200 10,20,10,10", "Borders 10,20,10,10 w2/2/2/2 r3/3/3/3",
                      "Borders 8,18,14,14 w2/2/2/2 r5/5/5/5"}},
        TPaintOutlineCase{"outline width 0", 4, 0, 0, {"Fill 200 10,20,10,10", "Borders 10,20,10,10 w2/2/2/2"}},
        TPaintOutlineCase{"outline style none", 0, 2, 0, {"Fill 200 10,20,10,10", "Borders 10,20,10,10 w2/2/2/2"}},
        TPaintOutlineCase{"outline style hidden", 1, 2, 0, {"Fill 200 10,20,10,10", "Borders 10,20,10,10 w2/2/2/2"}}));

TEST_F(TPaintTest, ClipOutsideTheBorderBoxDrawsNothingExceptForTheRoot) {
  TBriselHtmlTag* Html = Make<TBriselHtmlTag>(nullptr, cdBlock);
  TBriselHtmlTag* E = Make<TBriselHtmlTag>(Html, cdBlock);
  for (TBriselHtmlTag* T : {Html, E}) {
    SetBackground(T, 200);
    SetBorders(T, 2);
  }
  const TBriselPosition Far = TBriselPosition::Create(500, 500, 100, 100);
  const auto Item = MakeItem(E, 2, 2, 6, 6);
  E->Draw(0, 0, 0, &Far, Item.get());
  EXPECT_TRUE(Container.Painted.empty());
  const TBriselPosition Touching = TBriselPosition::Create(10, 0, 5, 5);
  E->Draw(0, 0, 0, &Touching, Item.get());
  EXPECT_EQ(Container.Painted.size(), 2u) << "a touching clip counts as meeting the box";

  Container.Painted.clear();
  const auto RootItem = MakeItem(Html, 2, 2, 6, 6);
  Html->Draw(0, 0, 0, &Far, RootItem.get());
  // The root's background fills the painted area.
  EXPECT_EQ(Container.Painted, (TStrings{"Fill 200 500,500,100,100", "Borders 0,0,10,10 w2/2/2/2 root"}));
}

TEST_F(TPaintTest, TheRootPaintsTheBodysBackgroundUnlessItHasItsOwn) {
  TBriselHtmlTag* Html = Make<TBriselHtmlTag>(nullptr, cdBlock);
  TPaintBodyTag* Body = Make<TPaintBodyTag>(Html, cdBlock);
  SetBackground(Body, 50);
  const TBriselPosition View = TBriselPosition::Create(0, 0, 800, 600);
  const auto HtmlItem = MakeItem(Html, 0, 0, 800, 100);
  const auto BodyItem = MakeItem(Body, 8, 8, 784, 84);

  EXPECT_EQ(Html->GetBackground(false), Body->GetBackground(true));
  EXPECT_EQ(Body->GetBackground(false), nullptr);
  Html->Draw(0, 0, 0, &View, HtmlItem.get());
  Body->Draw(0, 0, 0, &View, BodyItem.get());
  EXPECT_EQ(Container.Painted, (TStrings{"Fill 50 0,0,800,600"}));

  Container.Painted.clear();
  SetBackground(Html, 10);
  Html->Draw(0, 0, 0, &View, HtmlItem.get());
  Body->Draw(0, 0, 0, &View, BodyItem.get());
  EXPECT_EQ(Container.Painted, (TStrings{"Fill 10 0,0,800,600", "Fill 50 8,8,784,84"}));

  // Without a background of its own and without a body the root paints nothing.
  TBriselHtmlTag* Bare = Make<TBriselHtmlTag>(nullptr, cdBlock);
  EXPECT_EQ(Bare->GetBackground(false), nullptr);
  EXPECT_EQ(Bare->GetBackground(true), nullptr);
}

TEST_F(TPaintTest, InlineBoxSplitOverLinesDrawsItsSideEdgesOnTheEndPiecesOnly) {
  TBriselHtmlTag* P = Make<TBriselHtmlTag>(nullptr, cdBlock);
  TBriselHtmlTag* Span = Make<TBriselHtmlTag>(P, cdInline);
  Tree.Text(Span, "words");
  SetBackground(Span, 70);
  SetBorders(Span, 1, 4);
  TPaintFragmentedItem Item(Span);
  for (const TBriselPosition& Piece : {TBriselPosition::Create(0, 0, 50, 20), TBriselPosition::Create(0, 20, 80, 20),
                                       TBriselPosition::Create(0, 40, 30, 20)})
    Item.AddInlineBox(Piece);
  Span->Draw(0, 0, 0, nullptr, &Item);
  EXPECT_EQ(Container.Painted,
            (TStrings{"Fill 70 0,0,50,20", "Borders 0,0,50,20 w1/1/0/1 r4/0/0/4", "Fill 70 0,20,80,20",
                      "Borders 0,20,80,20 w0/1/0/1", "Fill 70 0,40,30,20", "Borders 0,40,30,20 w0/1/1/1 r0/4/4/0"}));
  ASSERT_EQ(Container.Drawn.size(), 3u);
  EXPECT_FLOAT_EQ(Container.Drawn[0].Layer.BorderRadius.TopLeftX, 4) << "the fill follows the piece's corners";
  EXPECT_FLOAT_EQ(Container.Drawn[0].Layer.BorderRadius.TopRightX, 0);

  // Pieces that miss the clip are skipped.
  Container.Painted.clear();
  const TBriselPosition Clip = TBriselPosition::Create(0, 25, 100, 5);
  Span->Draw(0, 0, 0, &Clip, &Item);
  EXPECT_EQ(Container.Painted, (TStrings{"Fill 70 0,20,80,20", "Borders 0,20,80,20 w0/1/0/1"}));
}

struct TPaintDecorationCase {
  const char* Why;
  int32_t Lines;
  bool CurrentColor;
  const char* Children;  // t text, i image, s span holding an image, w white space
  TStrings Expected;
};

class PaintDecorationTest : public TPaintTest, public ::testing::WithParamInterface<TPaintDecorationCase> {};

TEST_P(PaintDecorationTest, LinesStopAtReplacedContent) {
  const TPaintDecorationCase& C = GetParam();
  TBriselHtmlTag* P = Make<TBriselHtmlTag>(nullptr, cdBlock);
  TBriselHtmlTag* Link = Make<TBriselHtmlTag>(P, cdInline);
  Link->CssW().TextDecorationLine = C.Lines;
  Link->CssW().Color = TBriselWebColor::Create(90, 0, 0, 255);
  Link->CssW().TextDecorationColor =
      C.CurrentColor ? TBriselWebColor::CurrentColor() : TBriselWebColor::Create(33, 0, 0, 255);
  Link->CssW().FontMetrics.Ascent = 12;
  Link->CssW().FontMetrics.XHeight = 6;
  TPaintFragmentedItem Item(Link);
  Item.AddInlineBox(TBriselPosition::Create(0, 0, 200, 20));
  // Children 30 px wide from x 10, 30 px apart; an image is 20 px wide.
  float X = 10;
  for (const char* K = C.Children; *K; ++K) {
    TBriselElement* E = nullptr;
    float W = 30;
    switch (*K) {
      case 't': E = Tree.Text(Link, "text"); break;
      case 'i': E = Make<TPaintReplacedTag>(Link, cdInlineBlock); W = 20; break;
      case 'w': E = Make<TPaintSpaceRun>(Link, cdInlineText); break;
      case 's': E = Make<TBriselHtmlTag>(Link, cdInline); break;
      default: FAIL();
    }
    TBriselRenderItem* Child = Item.AddChild(std::make_unique<TBriselRenderItem>(E));
    Child->Pos = TBriselPosition::Create(X, 0, W, 20);
    if (*K == 's') {
      // The span holds a 10 px image and then text from 15 px on.
      Child->AddChild(std::make_unique<TBriselRenderItem>(Make<TPaintReplacedTag>(E, cdInlineBlock)))->Pos =
          TBriselPosition::Create(X, 0, 10, 20);
      Child->AddChild(std::make_unique<TBriselRenderItem>(Tree.Text(E, "more")))->Pos =
          TBriselPosition::Create(X + 15, 0, 15, 20);
    }
    X += W + 10;
  }
  Link->Draw(0, 0, 0, nullptr, &Item);
  EXPECT_EQ(Container.PaintedWith("Line"), C.Expected) << C.Why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaintDecorationTest,
    ::testing::Values(
        // text 10-40, image 50-70, text 80-110: the underline (ascent + 2) skips the image.
        TPaintDecorationCase{"underline around an image", 1, true, "tit", {"Line 0,14-50,14 c90", "Line 80,14-200,14 c90"}},
        // An image last: nothing after it on this piece. Overline at the top, line-through
        // half the x-height above the baseline.
        TPaintDecorationCase{"overline and line-through, image last",
                        6,
                        false,
                        "ti",
                        {"Line 0,0-50,0 c33", "Line 0,9-50,9 c33"}},
        TPaintDecorationCase{"image inside a nested inline", 1, true, "ts",
                        {"Line 0,14-50,14 c90", "Line 65,14-200,14 c90"}},
        TPaintDecorationCase{"only images and spaces: no text, no lines", 1, true, "iwi", {}},
        TPaintDecorationCase{"no decoration", 0, true, "tit", {}}));

struct TPaintMarkerCase {
  const char* Why;
  uint8_t Type;
  uint8_t Position;  // 0 inside, 1 outside
  const char* Index;
  const char* Image;
  uint64_t Font;
  uint8_t Overflow;
  TStrings Expected;  // the Text, Marker and clip entries
};

class PaintMarkerTest : public TPaintTest, public ::testing::WithParamInterface<TPaintMarkerCase> {};

TEST_P(PaintMarkerTest, MarkerBoxAndText) {
  const TPaintMarkerCase& C = GetParam();
  TBriselHtmlTag* List = Make<TBriselHtmlTag>(nullptr, cdBlock);
  TBriselHtmlTag* Item = Make<TBriselHtmlTag>(List, cdListItem);
  TBriselCssProperties& Css = Item->CssW();
  Css.ListStyleType = C.Type;
  Css.ListStylePosition = C.Position;
  Css.ListStyleImage = C.Image;
  Css.Overflow = C.Overflow;
  Css.Font = C.Font;
  Css.SetFontSize(15);
  Css.FontMetrics.Ascent = 12;
  Css.FontMetrics.Height = 18;
  Css.LineHeightPx = 18;
  if (*C.Index) Item->SetAttr("list_index", C.Index);
  // Content box (100, 50, 200, 18): the first baseline is 18 px down, the marker's text box
  // starts at 50 + 18 - 12 = 56.
  const auto Box = MakeItem(Item, 100, 50, 200, 18);
  Item->Draw(0, 0, 0, nullptr, Box.get());
  TStrings Got;
  for (const std::string& E : Container.Painted)
    if (E.starts_with("Text") || E.starts_with("Marker") || E.starts_with("SetClip") || E == "DelClip")
      Got.push_back(E);
  EXPECT_EQ(Got, C.Expected) << C.Why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaintMarkerTest,
    ::testing::Values(
        // The marker box is a third of the font size wide; "3." (20 px) ends at its right edge.
        TPaintMarkerCase{"decimal inside", 6, 0, "3", "", 7, 0, {"Text 3. 85,56,20,18"}},
        // Outside: the marker box is one space wide, two spaces left of the content.
        TPaintMarkerCase{"decimal outside", 6, 1, "3", "", 7, 0, {"Text 3. 70,56,20,18"}},
        TPaintMarkerCase{"lower-roman 4", 17, 0, "4", "", 7, 0, {"Text iv. 75,56,30,18"}},
        TPaintMarkerCase{"armenian shows decimals", 4, 0, "12", "", 7, 0, {"Text 12. 75,56,30,18"}},
        TPaintMarkerCase{"an index that is not a number is 0", 6, 0, "3a", "", 7, 0, {"Text 0. 85,56,20,18"}},
        TPaintMarkerCase{"no list_index is 0", 6, 0, "", "", 7, 0, {"Text 0. 85,56,20,18"}},
        TPaintMarkerCase{"counter without a font draws no text", 6, 0, "3", "", 0, 0, {}},
        // An outside disc on a 15 px font: 15 px left of the content, 5 px square, centred on
        // the first line.
        TPaintMarkerCase{"disc outside", 2, 1, "", "", 7, 0, {"Marker 2 -1 85,56.5,5,5"}},
        TPaintMarkerCase{"square inside", 3, 0, "", "", 7, 0, {"Marker 3 -1 100,56.5,5,5"}},
        TPaintMarkerCase{"none without an image draws nothing", 0, 1, "", "", 7, 0, {}},
        // The 40 x 30 image sizes the box: kept above the content bottom (68), widened to the
        // left, then moved out by the font size.
        TPaintMarkerCase{"none with an image", 0, 1, "", "dot.png", 7, 0, {"Marker 0 -1 50,38,40,30"}},
        TPaintMarkerCase{"clipped to the content box", 2, 0, "", "", 7, 1,
                    {"SetClip 100,50,200,18", "Marker 2 -1 100,56.5,5,5", "DelClip"}}));

TEST(PaintListMarkerTextTest, FormatsTheIndexInTheListStyleType) {
  TRecordingContainer Container;
  TTestTree Tree(&Container);
  TBriselHtmlTag* E = Tree.Tag(nullptr, "li");
  const struct {
    uint8_t Type;
    int32_t Index;
    const char* Text;
  } Rows[] = {{6, 3, "3"}, {7, 7, "07"}, {14, 28, "ab"}, {18, 27, "AA"}, {17, 1994, "mcmxciv"}, {20, 14, "XIV"},
              {15, 1, "\xCE\xB1"}, {2, -1, "-1"}};
  for (const auto& Row : Rows) {
    E->CssW().ListStyleType = Row.Type;
    EXPECT_EQ(E->GetListMarkerText(Row.Index), Row.Text) << int(Row.Type);
  }
}

TEST_F(TPaintTest, OnlyListItemsDrawMarkers) {
  TBriselHtmlTag* E = Make<TBriselHtmlTag>(nullptr, cdBlock);
  E->CssW().ListStyleType = 2;
  E->CssW().Font = 7;
  const auto Item = MakeItem(E, 0, 0, 100, 20);
  E->Draw(0, 0, 0, nullptr, Item.get());
  EXPECT_TRUE(Container.Painted.empty());
  E->CssW().Display = cdListItem;
  E->Draw(0, 0, 0, nullptr, Item.get());
  EXPECT_EQ(Container.PaintedWith("Marker").size(), 1u);
}

}  // namespace
