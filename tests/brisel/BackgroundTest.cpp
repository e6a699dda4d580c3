// Background computation and layers: the lists computed from declared backgrounds, the layer
// boxes and tile sizes, the gradient geometry and colour points, and what DrawLayer hands to the
// container.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "RecordingContainer.h"
#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.Background.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.Style.h"

namespace {

using enum TBriselBackgroundLayerType;

// An element whose declared values are one style store: its getters answer from the store, take
// the parent's value for an explicit inherit, and otherwise give the default.
class TStyledElement : public TBriselElement {
 public:
  using TBriselElement::TBriselElement;
  // Filled before the background is computed. The vector getters below return addresses inside it,
  // so a later Add could leave the pointers they gave out stale.
  TBriselStyle Style;

  TBriselWebColor GetPropertyColor(int32_t PropId, bool Inherited, TBriselWebColor Default,
                                   const TBriselCssField<TBriselWebColor>& Field) const override {
    // Bound as a reference, as in each getter here. The vector getters return the address of one
    // of its members, which would dangle if the value were a local copy.
    const TBriselPropertyValue& V = Style.GetProperty(PropId);
    if (V.Kind == TBriselPropertyValueKind::pvkColor) return V.ColorValue;
    return Undeclared(V, Inherited, Default, Field);
  }
  std::string GetPropertyString(int32_t PropId, bool Inherited, std::string_view Default,
                                const TBriselCssField<std::string>& Field) const override {
    const TBriselPropertyValue& V = Style.GetProperty(PropId);
    if (V.Kind == TBriselPropertyValueKind::pvkString) return V.StrValue;
    return Undeclared(V, Inherited, std::string(Default), Field);
  }
  // The four vector getters take no Field and do not call Undeclared, so an explicit inherit on a
  // list property yields Default here, not the parent's list.
  const std::vector<TBriselCssLength>* GetPropertyLengthVector(
      int32_t PropId, const std::vector<TBriselCssLength>* Default) const override {
    const TBriselPropertyValue& V = Style.GetProperty(PropId);
    return V.Kind == TBriselPropertyValueKind::pvkLengthVec ? &V.LengthVec : Default;
  }
  const std::vector<int32_t>* GetPropertyIntVector(int32_t PropId,
                                                   const std::vector<int32_t>* Default) const override {
    const TBriselPropertyValue& V = Style.GetProperty(PropId);
    return V.Kind == TBriselPropertyValueKind::pvkIntVec ? &V.IntVec : Default;
  }
  const std::vector<TBriselCssSize>* GetPropertySizeVector(
      int32_t PropId, const std::vector<TBriselCssSize>* Default) const override {
    const TBriselPropertyValue& V = Style.GetProperty(PropId);
    return V.Kind == TBriselPropertyValueKind::pvkSizeVec ? &V.SizeVec : Default;
  }
  const TBriselCssTokenList* GetPropertyTokenVector(int32_t PropId,
                                                    const TBriselCssTokenList* Default) const override {
    const TBriselPropertyValue& V = Style.GetProperty(PropId);
    return V.Kind == TBriselPropertyValueKind::pvkTokenVec ? &V.TokenVec : Default;
  }

 private:
  // Shared fallback of the colour and string getters, reached when the store holds no value of the
  // kind asked for. Field reads the finished value out of the parent's computed record, so a
  // parent has to be computed before its children.
  template <typename T>
  T Undeclared(const TBriselPropertyValue& V, bool Inherited, const T& Default,
               const TBriselCssField<T>& Field) const {
    // A root has no parent to ask, so even an explicit inherit ends at Default there.
    if ((Inherited || V.Kind == TBriselPropertyValueKind::pvkInherit) && Parent()) return Field(Parent()->Css());
    return Default;
  }
};

constexpr TBriselWebColor Red = TBriselWebColor::Create(255, 0, 0, 255);
constexpr TBriselWebColor Blue = TBriselWebColor::Create(0, 0, 255, 255);
// The CSS keyword green is half-bright, (0, 128, 0) and not (0, 255, 0), so this constant compares
// equal to a parsed "green".
constexpr TBriselWebColor Green = TBriselWebColor::Create(0, 128, 0, 255);

// The last two arguments are a size, not the far corner: Box(60, 80, 40, 20) ends at 100, 100.
TBriselPosition Box(float X, float Y, float W, float H) { return TBriselPosition::Create(X, Y, W, H); }

// The tolerance absorbs float rounding from percentages and aspect ratios. The checks are
// non-fatal, so a wrong box reports all its wrong sides at once.
void ExpectBox(const TBriselPosition& Actual, const TBriselPosition& Expected) {
  EXPECT_NEAR(Actual.X, Expected.X, 0.01f);
  EXPECT_NEAR(Actual.Y, Expected.Y, 0.01f);
  EXPECT_NEAR(Actual.Width, Expected.Width, 0.01f);
  EXPECT_NEAR(Actual.Height, Expected.Height, 0.01f);
}

std::vector<float> Offsets(const TBriselGradientBase& G) {
  std::vector<float> R;
  for (const TBriselColorPoint& P : G.ColorPoints) R.push_back(P.Offset);
  return R;
}

// A size mismatch ends this helper before the loop can index past the end, but it does not end the
// calling test. Callers that go on to index the points must check the size themselves.
void ExpectOffsets(const TBriselGradientBase& G, const std::vector<float>& Expected) {
  const std::vector<float> Actual = Offsets(G);
  ASSERT_EQ(Actual.size(), Expected.size());
  for (size_t I = 0; I < Expected.size(); ++I) EXPECT_NEAR(Actual[I], Expected[I], 1e-4f) << "point " << I;
}

// Tests go through the same steps: Declare stores the CSS, Compute turns it into lists, LayerOf
// resolves one layer against a box, and DrawLayer passes that layer to the recording container.
// Fields that CSS text does not set here, such as font sizes or the element's colour, are written
// between Declare and Compute.
class BackgroundTest : public ::testing::Test {
 protected:
  // A root element (or a child of Parent) with the declarations; not computed yet.
  TStyledElement& Declare(std::string_view Css, TStyledElement* Parent = nullptr, std::string_view BaseUrl = "") {
    // Held through unique_ptr so that the references returned here, and parent pointers taken from
    // them, survive the vector growing on later calls.
    Elements.push_back(std::make_unique<TStyledElement>(&Doc));
    TStyledElement& E = *Elements.back();
    E.SetParent(Parent);
    E.Style.Add(Css, BaseUrl);
    return E;
  }
  // Runs the background step alone. Other declarations such as color or font-size are not applied
  // to the record, so a test that depends on them writes the fields itself before this call.
  const TBriselBackground& Compute(TStyledElement& E) {
    E.CssW().ComputeBackground(E, &Doc);
    return *E.Css().Background;
  }
  // Shortcut for elements that need nothing set by hand between declaring and computing.
  TStyledElement& Computed(std::string_view Css, TStyledElement* Parent = nullptr) {
    TStyledElement& E = Declare(Css, Parent);
    Compute(E);
    return E;
  }
  // Layer Index of E for a content box, without padding or borders unless given.
  TBriselBackgroundLayer LayerOf(const TStyledElement& E, int32_t Index, TBriselPosition Content = Box(0, 0, 100, 100),
                                 TBriselMargins Padding = {}, TBriselMargins Borders = {},
                                 const TBriselPosition* Viewport = nullptr) {
    TBriselBackgroundLayer Layer;
    // A fatal ASSERT cannot be used in a function that returns a value, so a missing layer is
    // recorded as a failure and the layer is returned anyway. Tests that expect GetLayer to fail
    // call it directly.
    EXPECT_TRUE(E.Css().Background->GetLayer(Index, E, Padding, Borders, Layer, Viewport, Content));
    return Layer;
  }
  // Draws every layer of E for the content box, last to first as the painter does.
  void DrawAll(const TStyledElement& E, TBriselPosition Content = Box(0, 0, 100, 100)) {
    const TBriselBackground& Bg = *E.Css().Background;
    // Layer 0 is the topmost and the colour, if there is one, has the highest index, so counting
    // down paints the colour first and the first image last. The index is signed: with no layers
    // it starts at -1 and the loop does not run.
    for (int32_t I = Bg.GetLayersNumber() - 1; I >= 0; --I)
      Bg.DrawLayer(7, I, LayerOf(E, I, Content), &Container, E.Css().Color);
  }

  // Its image size and ratio are inputs and must be set before LayerOf measures an image. Its
  // Calls and Drawn lists are outputs that keep growing during a test, so loops that look at
  // Drawn[0] clear the list first.
  TRecordingContainer Container;
  // Keeps the address of Container, so it is declared after it and destroyed before it.
  TBriselDocument Doc{&Container};
  // Declared last so that the elements, which point at Doc, are destroyed first.
  std::vector<std::unique_ptr<TStyledElement>> Elements;
};

// The record never goes through ComputeBackground, so this pins the state that readers meet before
// any computation: a background object that exists and has no layers.
TEST_F(BackgroundTest, NewRecordOwnsAnEmptyBackground) {
  TBriselCssProperties Record;
  ASSERT_NE(Record.Background, nullptr);
  EXPECT_TRUE(Record.Background->IsEmpty());
  EXPECT_EQ(Record.Background->GetLayersNumber(), 0);
}

// The lists checked here hold one entry even though there is no image, so a lookup that repeats a
// short list always has something to start from.
TEST_F(BackgroundTest, UndeclaredBackgroundGetsOneDefaultEntryPerList) {
  const TBriselBackground& Bg = *Computed("color: red").Css().Background;
  EXPECT_EQ(Bg.GetLayersNumber(), 0);
  EXPECT_TRUE(Bg.IsEmpty());
  ASSERT_EQ(Bg.PositionsX.size(), 1u);
  // The unit matters as well as the value. A percentage is taken of the area less the tile, and 0
  // % of that puts the tile at the near edge.
  EXPECT_EQ(Bg.PositionsX[0].Units(), TBriselCssUnits::cssUnitsPercentage);
  EXPECT_EQ(Bg.PositionsX[0].Val(), 0);
  ASSERT_EQ(Bg.Sizes.size(), 1u);
  EXPECT_TRUE(Bg.Sizes[0].Width.IsPredefined());
  EXPECT_TRUE(Bg.Sizes[0].Height.IsPredefined());
  EXPECT_EQ(Bg.Attachments, std::vector<int32_t>{0});
  EXPECT_EQ(Bg.Repeats, std::vector<int32_t>{0});
  EXPECT_EQ(Bg.Clips, std::vector<int32_t>{0});
  // Origins and clips share one numbering but differ in their default. 0 is the border box, the
  // default clip, and 1 is the padding box, the default origin.
  EXPECT_EQ(Bg.Origins, std::vector<int32_t>{1});
}

TEST_F(BackgroundTest, LayersCountImagesThenTheColour) {
  struct {
    const char* Css;
    // Expected type by layer index; its length is also the expected layer count. The colour counts
    // as one more layer after the images.
    std::vector<TBriselBackgroundLayerType> Types;
    // Not the same as having no layers: "none, none" counts two layers and is still empty, because
    // neither an image nor a colour would show.
    bool Empty;
  } const Rows[] = {
      // The shorthand gives every layer an image, "none" when it names none.
      {"background: red", {bltNone, bltColor}, false},
      {"background-color: red", {bltColor}, false},
      {"background-color: transparent", {}, true},
      {"background: url(a.png), url(b.png) red", {bltImage, bltImage, bltColor}, false},
      {"background-image: url(a.png), linear-gradient(red, blue), none",
       {bltImage, bltLinearGradient, bltNone}, false},
      {"background-image: none, none", {bltNone, bltNone}, true},
      {"background-image: radial-gradient(red, blue), conic-gradient(red, blue); background-color: #0000ff80",
       {bltRadialGradient, bltConicGradient, bltColor}, false},
      // A kept token that is no image is dropped when computed.
      {"background-image: url(a.png), 12px", {bltImage}, false},
      // The colour belongs to the last layer only: elsewhere the whole declaration is invalid.
      {"background: url(a.png) red, url(b.png)", {}, true},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Css);
    const TBriselBackground& Bg = *Computed(Row.Css).Css().Background;
    // Fatal, because the loop below asks for the type of each expected index.
    ASSERT_EQ(Bg.GetLayersNumber(), static_cast<int32_t>(Row.Types.size()));
    for (size_t I = 0; I < Row.Types.size(); ++I) EXPECT_EQ(Bg.GetLayerType(static_cast<int32_t>(I)), Row.Types[I]);
    EXPECT_EQ(Bg.IsEmpty(), Row.Empty);
  }
}

TEST_F(BackgroundTest, ShorterListsRepeatAndTheColourTakesTheLastImagesClip) {
  const TStyledElement& E = Computed(
      "background-image: url(a.png), url(b.png), url(c.png); background-repeat: repeat, repeat-x;"
      "background-clip: padding-box, content-box; background-attachment: fixed; background-color: red");
  const TBriselBackground& Bg = *E.Css().Background;
  ASSERT_EQ(Bg.GetLayersNumber(), 4);
  const TBriselPosition Content = Box(10, 10, 80, 80);
  const TBriselMargins Padding{5, 5, 5, 5};
  // The content box grown by 5 on each side: 10 - 5 = 5 for the corner and 80 + 5 + 5 = 90 for the
  // size.
  const TBriselPosition PaddingBox = Box(5, 5, 90, 90);
  // The stored codes: 0 is repeat and 1 is repeat-x.
  const uint8_t Repeats[] = {0, 1, 0};
  const TBriselPosition Clips[] = {PaddingBox, Content, PaddingBox};
  for (int32_t I = 0; I < 3; ++I) {
    SCOPED_TRACE(I);
    const TBriselBackgroundLayer L = LayerOf(E, I, Content, Padding);
    EXPECT_EQ(L.Repeat, Repeats[I]);
    EXPECT_EQ(L.Attachment, bgaFixed);
    ExpectBox(L.ClipBox, Clips[I]);
  }
  // Index 3 is the colour. Wrapping its own index would give 3 modulo 2 = 1, content-box; it must
  // follow the last image instead, whose index 2 wraps to padding-box.
  const TBriselBackgroundLayer Colour = LayerOf(E, 3, Content, Padding);
  ExpectBox(Colour.ClipBox, PaddingBox);  // the clip of layer 2
  EXPECT_EQ(Colour.Repeat, 0);
  // The declared fixed does not reach the colour layer. Its attachment, repeat and origin box stay
  // zero, since a plain fill has no tile to place.
  EXPECT_EQ(Colour.Attachment, 0);
  ExpectBox(Colour.OriginBox, Box(0, 0, 0, 0));
}

TEST_F(BackgroundTest, OriginAndClipPickTheBorderPaddingOrContentBox) {
  const TBriselPosition Content = Box(10, 20, 100, 50);
  const TBriselMargins Padding{1, 2, 3, 4};   // left, right, top, bottom
  // All eight widths differ, so swapping two sides or mixing padding with border changes at least
  // one expected number.
  const TBriselMargins Borders{5, 6, 7, 8};
  // From the content box: X 10 - 1 = 9, Y 20 - 3 = 17, width 100 + 1 + 2 = 103, height 50 + 3 + 4
  // = 57.
  const TBriselPosition PaddingBox = Box(9, 17, 103, 57);
  // From the padding box: X 9 - 5 = 4, Y 17 - 7 = 10, width 103 + 5 + 6 = 114, height 57 + 7 + 8 =
  // 72.
  const TBriselPosition BorderBox = Box(4, 10, 114, 72);
  struct {
    const char* Css;
    // In the shorthand one box keyword sets both values, while two set the origin first and the
    // clip second. The separate properties in the last row override what the shorthand left.
    TBriselPosition Origin, Clip;
  } const Rows[] = {
      {"background: linear-gradient(red, blue)", PaddingBox, BorderBox},
      {"background: linear-gradient(red, blue) border-box", BorderBox, BorderBox},
      {"background: linear-gradient(red, blue) content-box", Content, Content},
      {"background: linear-gradient(red, blue) content-box padding-box", Content, PaddingBox},
      {"background: linear-gradient(red, blue); background-origin: border-box; background-clip: content-box",
       BorderBox, Content},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Css);
    const TBriselBackgroundLayer L = LayerOf(Computed(Row.Css), 0, Content, Padding, Borders);
    // The border box does not depend on the declaration, so it is the same for all rows.
    ExpectBox(L.BorderBox, BorderBox);
    ExpectBox(L.OriginBox, Row.Origin);  // a gradient tile fills the positioning area
    ExpectBox(L.ClipBox, Row.Clip);
  }
}

TEST_F(BackgroundTest, ImageTilesAreSizedAndPlacedInTheArea) {
  // Wider than the 100 by 100 area, with a ratio of 2. That makes contain scale by the smaller
  // factor, 100 / 200, to 100 by 50, and cover by the larger, 100 / 100, which leaves the natural
  // size.
  Container.ImageSize = TBriselSize::Create(200, 100);
  struct {
    const char* Css;
    // Position and size of the first tile. An auto side follows the ratio: a 40px height gives
    // width 80. A position percentage works on the free space: "right bottom" with a 40 by 20 tile
    // gives 100 - 40 = 60 and 100 - 20 = 80, and calc(10px + 50%) with a 50 px tile gives 10 + 0.5
    // * 50 = 35.
    TBriselPosition Tile;
  } const Rows[] = {
      {"background: url(a.png)", Box(0, 0, 200, 100)},
      {"background: url(a.png); background-size: contain", Box(0, 0, 100, 50)},
      {"background: url(a.png); background-size: cover", Box(0, 0, 200, 100)},
      {"background: url(a.png); background-size: 50% auto", Box(0, 0, 50, 25)},
      {"background: url(a.png); background-size: auto 40px", Box(0, 0, 80, 40)},
      {"background: url(a.png); background-size: 30px", Box(0, 0, 30, 15)},
      {"background: url(a.png); background-size: 30px 10%", Box(0, 0, 30, 10)},
      // Percentages of the area less the tile: 100 % is flush with the far edge.
      {"background: url(a.png) 100% 100% / contain", Box(0, 50, 100, 50)},
      {"background: url(a.png) right bottom / 40px", Box(60, 80, 40, 20)},
      {"background: url(a.png) center / 50%", Box(25, 37.5f, 50, 25)},
      {"background: url(a.png) 10px 20px", Box(10, 20, 200, 100)},
      {"background: url(a.png) calc(10px + 50%) 0 / 50px", Box(35, 0, 50, 25)},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Css);
    ExpectBox(LayerOf(Computed(Row.Css), 0).OriginBox, Row.Tile);
  }
}

TEST_F(BackgroundTest, ImagesWithoutNaturalSizeFillTheAreaAndRatioOnlyImagesAreContained) {
  // A size of 0 by 0 stands for an image that reports no natural size. With no ratio either there
  // is nothing to scale, and the tile is the positioning area.
  Container.ImageSize = TBriselSize::Create(0, 0);
  for (const char* Css : {"background: url(a.svg)", "background: url(a.svg) 0 0 / contain",
                          "background: url(a.svg) 0 0 / 30px 10px"}) {
    SCOPED_TRACE(Css);
    ExpectBox(LayerOf(Computed(Css), 0, Box(0, 0, 100, 80)).OriginBox, Box(0, 0, 100, 80));
  }
  Container.ImageHasRatio = true;
  // Width over height. In the square area a ratio of 2 gives the largest fitting tile, 100 by 50,
  // and centring it leaves (100 - 50) / 2 = 25 above.
  Container.ImageRatio = 2;
  ExpectBox(LayerOf(Computed("background: url(a.svg) center"), 0).OriginBox, Box(0, 25, 100, 50));
  // The ratio applies only when both sizes are auto.
  ExpectBox(LayerOf(Computed("background: url(a.svg) 0 0 / 30px auto"), 0).OriginBox, Box(0, 0, 100, 100));
  // Without a container nothing is measured.
  TBriselDocument Bare(nullptr);
  // Built by hand because Declare ties its elements to Doc, which has a container. It is declared
  // after Bare, so it goes away before the document it points at.
  TStyledElement E(&Bare);
  E.Style.Add("background: url(a.png) 0 0 / contain", "");
  E.CssW().ComputeBackground(E, &Bare);
  TBriselBackgroundLayer L;
  // The layer still exists without a container, so GetLayer succeeds; only the measuring is
  // skipped, and the tile falls back to the 60 by 40 area.
  ASSERT_TRUE(E.Css().Background->GetLayer(0, E, {}, {}, L, nullptr, Box(0, 0, 60, 40)));
  ExpectBox(L.OriginBox, Box(0, 0, 60, 40));
}

// A gradient has no natural size or ratio. Cover therefore has nothing to scale and gives the
// whole area, and an auto side takes that side of the area instead of following the other one.
TEST_F(BackgroundTest, GradientTilesTakeLengthsButNotKeywords) {
  struct {
    const char* Css;
    TBriselPosition Tile;
  } const Rows[] = {
      {"background: linear-gradient(red, blue)", Box(0, 0, 200, 100)},
      {"background: linear-gradient(red, blue) 0 0 / cover", Box(0, 0, 200, 100)},
      {"background: linear-gradient(red, blue) 0 0 / 50% 20px", Box(0, 0, 100, 20)},
      {"background: linear-gradient(red, blue) 100% 0 / 50px auto", Box(150, 0, 50, 100)},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Css);
    // The area is not square, so a percentage taken of the wrong side shows: 50% of the width is
    // 100, and a 50 px tile at 100% starts at 200 - 50 = 150.
    ExpectBox(LayerOf(Computed(Row.Css), 0, Box(0, 0, 200, 100)).OriginBox, Row.Tile);
  }
}

TEST_F(BackgroundTest, LengthsConvertToPixelsWithTheElementsFontAndTheViewport) {
  TStyledElement& Root = Declare("");
  // Supplies the size behind rem. It has to be set before the child is computed; the root's own
  // background is never computed here.
  Root.CssW().SetFontSize(20);
  TStyledElement& E = Declare(
      "background: url(a.png) 2em 1rem / 10vw 1in, radial-gradient(circle 1em at 3em 0, red 1em, blue)", &Root);
  // Supplies the size behind em. It differs from the root's 20, so using the wrong font would give
  // 40 for 2em or 10 for 1rem instead of 20 for both.
  E.CssW().FontMetrics.Size = 10;
  const TBriselBackground& Bg = Compute(E);
  ASSERT_EQ(Bg.PositionsX.size(), 2u);
  EXPECT_EQ(Bg.PositionsX[0].Units(), TBriselCssUnits::cssUnitsPx);
  EXPECT_FLOAT_EQ(Bg.PositionsX[0].Val(), 20);  // 2em of a 10 px font
  EXPECT_FLOAT_EQ(Bg.PositionsY[0].Val(), 20);  // 1rem of the root's 20 px font
  EXPECT_FLOAT_EQ(Bg.Sizes[0].Width.Val(), 80);  // 10vw of an 800 px viewport
  // A CSS inch is 96 px, whatever the font or the viewport.
  EXPECT_FLOAT_EQ(Bg.Sizes[0].Height.Val(), 96);
  // Layer 1. Lengths inside a gradient are converted too: its 1em radius becomes 10, the 3em
  // centre 30 and the 1em stop 10, so drawing needs no font.
  const TBriselGradient& G = *Bg.Images[1]->Gradient;
  EXPECT_FLOAT_EQ(G.RadiusX.Val(), 10);
  EXPECT_FLOAT_EQ(G.PositionX.Val(), 30);
  EXPECT_FLOAT_EQ(G.Stops[0]->Offset.Val(), 10);
  EXPECT_EQ(G.Stops[0]->Offset.Units(), TBriselCssUnits::cssUnitsPx);
}

// The viewport replaces the positioning area when three things hold together: the attachment is
// fixed, the element is the root and a viewport was passed. The cases below take away one of them
// at a time.
TEST_F(BackgroundTest, FixedBackgroundOfTheRootUsesTheViewport) {
  const TBriselPosition Viewport = Box(0, 0, 800, 600);
  const TBriselPosition Content = Box(10, 10, 50, 50);
  TStyledElement& Root = Computed("background: linear-gradient(red, blue) fixed");
  ExpectBox(LayerOf(Root, 0, Content, {}, {}, &Viewport).OriginBox, Viewport);
  EXPECT_TRUE(LayerOf(Root, 0, Content, {}, {}, &Viewport).IsRoot);
  ExpectBox(LayerOf(Root, 0, Content).OriginBox, Content);  // no viewport given
  const TStyledElement& Child = Computed("background: linear-gradient(red, blue) fixed", &Root);
  // Fixed and with a viewport, but it has a parent, so its tile stays in its own content box.
  ExpectBox(LayerOf(Child, 0, Content, {}, {}, &Viewport).OriginBox, Content);
  EXPECT_FALSE(LayerOf(Child, 0, Content).IsRoot);
  // Also a root, since no parent is given; here only the fixed keyword is missing.
  const TStyledElement& Scrolled = Computed("background: linear-gradient(red, blue)");
  ExpectBox(LayerOf(Scrolled, 0, Content, {}, {}, &Viewport).OriginBox, Content);
}

TEST_F(BackgroundTest, RepeatKeywordsOutsideTheListAreRejected) {
  struct {
    const char* Css;
    // Codes in the order repeat 0, repeat-x 1, repeat-y 2, no-repeat 3. Space and round have no
    // code: "space" leaves the one default entry, and "repeat, round" ends with a single 0 instead
    // of two entries.
    std::vector<int32_t> Repeats;
  } const Rows[] = {
      {"background-repeat: repeat-y, no-repeat", {2, 3}},
      {"background: url(a.png) repeat-x", {1}},
      {"background-repeat: space", {0}},
      {"background-repeat: repeat, round", {0}},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Css);
    EXPECT_EQ(Computed(Row.Css).Css().Background->Repeats, Row.Repeats);
  }
}

TEST_F(BackgroundTest, ColourComesFromItsOwnDeclarationOnly) {
  TStyledElement& Parent = Computed("background-color: green; color: blue");
  // Written by hand because Compute handles the background alone. It differs from the green
  // background, so a child that picked up the parent's text colour would be noticed.
  Parent.CssW().Color = Blue;
  EXPECT_EQ(Parent.Css().Background->Color, Green);
  // Neither the child's own color nor the parent's background leaks in: background-color is not
  // inherited unless asked for.
  EXPECT_EQ(Computed("color: red", &Parent).Css().Background->Color, TBriselWebColor::Transparent());
  // The explicit keyword is answered from the parent's computed record, which is why the parent
  // was computed first.
  EXPECT_EQ(Computed("background-color: inherit", &Parent).Css().Background->Color, Green);
  TStyledElement& Current = Declare("background-color: currentcolor", &Parent);
  // Must come before Compute, because currentcolor is replaced by the element's colour at that
  // point.
  Current.CssW().Color = Red;
  EXPECT_EQ(Compute(Current).Color, Red);
  // What is stored is a plain colour with the flag cleared, so later users of the record do not
  // have to resolve it again.
  EXPECT_FALSE(Current.Css().Background->Color.IsCurrentColor);
}

TEST_F(BackgroundTest, UrlImagesAreLoadedWithTheBaseUrl) {
  TStyledElement& E = Declare("background: url(a.png), linear-gradient(red, blue), url(b.png)", nullptr,
                              "http://example.test/css/");
  Compute(E);
  EXPECT_EQ(E.Css().Background->BaseUrl, "http://example.test/css/");
  // The whole list is compared, so an attempt to load the gradient would fail the test as well.
  // The images are requested in list order, under the addresses as written in the declaration.
  EXPECT_EQ(Container.Calls, (std::vector<std::string>{"LoadImage a.png", "LoadImage b.png"}));
}

TEST_F(BackgroundTest, DrawLayerHandsEachKindToItsContainerCall) {
  // Small enough that the tile differs from the 100 by 100 area, so the last check can tell that
  // the measured size reached the draw call.
  Container.ImageSize = TBriselSize::Create(10, 10);
  const TStyledElement& E = Computed(
      "background: url(a.png), linear-gradient(red, blue), radial-gradient(red, blue), conic-gradient(red, blue),"
      "none, url(b.png) yellow");
  DrawAll(E);
  std::vector<std::string> Calls;
  for (const TDrawnLayer& D : Container.Drawn) Calls.push_back(D.Call);
  // Seven layers give six calls, in reverse of the declared order: the yellow fill first, then
  // b.png, and nothing for the "none" layer between b.png and the conic gradient.
  EXPECT_EQ(Calls, (std::vector<std::string>{"DrawSolidFill", "DrawImage", "DrawConicGradient", "DrawRadialGradient",
                                             "DrawLinearGradient", "DrawImage"}));
  EXPECT_EQ(Container.Drawn[0].Color, TBriselWebColor::Create(255, 255, 0, 255));
  EXPECT_EQ(Container.Drawn[1].Source, "b.png");
  EXPECT_EQ(Container.Drawn.back().Source, "a.png");
  ExpectBox(Container.Drawn.back().Layer.OriginBox, Box(0, 0, 10, 10));
}

TEST_F(BackgroundTest, EmptyTilesAndLayersOutOfRangeDrawNothing) {
  // Each layer is empty in its own way: an image with width 0, a gradient with height 0, and a
  // gradient whose size comes from an area without width.
  const TStyledElement& E = Computed(
      "background: url(a.png) 0 0 / 0px, linear-gradient(red, blue) 0 0 / 10px 0px, radial-gradient(red, blue)");
  DrawAll(E, Box(0, 0, 0, 100));  // the radial tile fills an area of width 0
  EXPECT_TRUE(Container.Drawn.empty());
  const TBriselBackground& Bg = *E.Css().Background;
  TBriselBackgroundLayer L;
  // Set beforehand so that the check after the failed call can tell a cleared layer from an
  // untouched one.
  L.IsRoot = true;
  // There are three layers, so 3 is the first index past the end.
  EXPECT_FALSE(Bg.GetLayer(3, E, {}, {}, L, nullptr, Box(0, 0, 10, 10)));
  EXPECT_FALSE(L.IsRoot);  // cleared
  EXPECT_FALSE(Bg.GetLayer(-1, E, {}, {}, L, nullptr, Box(0, 0, 10, 10)));
  // DrawLayer checks the index itself and does not rely on the caller having looked at the result
  // of GetLayer.
  Bg.DrawLayer(0, 3, L, &Container, Red);
  Bg.DrawLayer(0, -1, L, &Container, Red);
  // A valid colour layer this time, with no container to receive it. The point is that the call
  // returns without using the null pointer.
  Bg.DrawLayer(0, 0, LayerOf(Computed("background-color: red"), 0), nullptr, Red);
  EXPECT_TRUE(Container.Drawn.empty());
}

TEST_F(BackgroundTest, CornerRadiiAreResolvedAgainstTheBorderBoxAndPassedOn) {
  TStyledElement& E = Declare("background-color: blue");
  // Horizontal and vertical radii are separate lengths. The corners left out keep their defaults
  // and are not checked.
  TBriselCssBorderRadius& R = E.CssW().Borders.Radius;
  R.TopLeftX = TBriselCssLength::Create(10, TBriselCssUnits::cssUnitsPx);
  R.TopLeftY = TBriselCssLength::Create(50, TBriselCssUnits::cssUnitsPercentage);
  R.BottomRightX = TBriselCssLength::Create(25, TBriselCssUnits::cssUnitsPercentage);
  Compute(E);
  // A content box of 180 by 80 with 10 px borders gives a border box of 200 by 100 at the origin.
  // Using the content box instead would make the percentage radii 40 and 45.
  E.Css().Background->DrawLayer(0, 0, LayerOf(E, 0, Box(10, 10, 180, 80), {}, {10, 10, 10, 10}), &Container, Red);
  ASSERT_EQ(Container.Drawn.size(), 1u);
  const TBriselBorderRadiuses& Drawn = Container.Drawn[0].Layer.BorderRadius;
  EXPECT_FLOAT_EQ(Drawn.TopLeftX, 10);
  EXPECT_FLOAT_EQ(Drawn.TopLeftY, 50);       // 50 % of the 100 px border-box height
  EXPECT_FLOAT_EQ(Drawn.BottomRightX, 50);   // 25 % of the 200 px border-box width
  ExpectBox(Container.Drawn[0].Layer.BorderBox, Box(0, 0, 200, 100));
}

TEST_F(BackgroundTest, LinearGradientEndPointsFollowTheAngleOrCorner) {
  struct {
    const char* Gradient;
    TBriselPosition Tile;
    // Absolute points, with the tile's corner included: the first row runs from 10 to 210. For an
    // axis-parallel gradient the line lies along an edge rather than through the centre, which
    // gives the same colours because they change only along the line. Angles wrap, so 450 degrees
    // equals 90 and -90 equals 270.
    TBriselPointF Start, End;
  } const Rows[] = {
      {"linear-gradient(90deg, red, blue)", Box(10, 20, 200, 100), {10, 20}, {210, 20}},
      {"linear-gradient(red, blue)", Box(0, 0, 200, 100), {0, 0}, {0, 100}},
      {"linear-gradient(to top, red, blue)", Box(0, 0, 200, 100), {0, 100}, {0, 0}},
      {"linear-gradient(to left, red, blue)", Box(0, 0, 200, 100), {200, 0}, {0, 0}},
      {"linear-gradient(450deg, red, blue)", Box(0, 0, 200, 100), {0, 0}, {200, 0}},
      {"linear-gradient(-90deg, red, blue)", Box(0, 0, 200, 100), {200, 0}, {0, 0}},
      {"linear-gradient(45deg, red, blue)", Box(0, 0, 100, 100), {0, 100}, {100, 0}},
      {"linear-gradient(to top right, red, blue)", Box(0, 0, 100, 100), {0, 100}, {100, 0}},
      {"linear-gradient(to bottom right, red, blue)", Box(0, 0, 100, 100), {0, 0}, {100, 100}},
      {"linear-gradient(to bottom left, red, blue)", Box(0, 0, 100, 100), {100, 0}, {0, 100}},
      {"linear-gradient(to left top, red, blue)", Box(0, 0, 100, 100), {100, 100}, {0, 0}},
      // On a wide tile the corner direction is perpendicular to the other diagonal (26.57
      // degrees); the line is as long as the tile's extent along it, 178.9 px.
      {"linear-gradient(to top right, red, blue)", Box(0, 0, 200, 100), {60, 130}, {140, -30}},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Gradient);
    // Without this Drawn[0] would still be the first row's layer and the size check would fail
    // from the second row on.
    Container.Drawn.clear();
    const TStyledElement& E = Computed(std::string("background: ") + Row.Gradient);
    E.Css().Background->DrawLayer(0, 0, LayerOf(E, 0, Row.Tile), &Container, Red);
    ASSERT_EQ(Container.Drawn.size(), 1u);
    // Last row in numbers: half the line is 89.44 px, and at 26.57 degrees that is 40 across and
    // 80 up. From the centre (100, 50) this gives (60, 130) and (140, -30), both outside the tile.
    const TBriselLinearGradientLayer& G = Container.Drawn[0].Linear;
    EXPECT_NEAR(G.X1, Row.Start.X, 0.01f);
    EXPECT_NEAR(G.Y1, Row.Start.Y, 0.01f);
    EXPECT_NEAR(G.X2, Row.End.X, 0.01f);
    EXPECT_NEAR(G.Y2, Row.End.Y, 0.01f);
  }
}

TEST_F(BackgroundTest, ColourPointsArePositionedFromTheStops) {
  struct {
    const char* Gradient;  // drawn at 90 degrees over a 200 px wide tile
    // Fractions of the 200 px line: 10px is 0.05 and calc(10px + 10%) is 0.15. A stop placed
    // before its predecessor is moved up to it, so "50%, 20%" becomes 0.5 twice. Stops without a
    // position are spread evenly between neighbours: green lands at 0.7, halfway from 0.4 to 1.
    // Points at 0 and 1 are added with the end colours where the stops do not reach them.
    std::vector<float> Offsets;
    std::vector<TBriselWebColor> Colours;  // empty: not checked
  } const Rows[] = {
      {"red, green, blue", {0, 0.5f, 1}, {Red, Green, Blue}},
      {"red 50%, blue 20%", {0, 0.5f, 0.5f, 1}, {Red, Red, Blue, Blue}},
      {"red 20%, blue 80%", {0, 0.2f, 0.8f, 1}, {Red, Red, Blue, Blue}},
      {"red 10px, blue 50px", {0, 0.05f, 0.25f, 1}, {}},
      {"red calc(10px + 10%), blue", {0, 0.15f, 1}, {}},
      {"red, blue 40%, green, red", {0, 0.4f, 0.7f, 1}, {}},
      {"red 10% 20%, blue", {0, 0.1f, 0.2f, 1}, {Red, Red, Red, Blue}},
      {"currentcolor, blue", {0, 1}, {Green, Blue}},
      // A transparent stop is split so that each side fades from its neighbour's colour.
      {"red, transparent, blue", {0, 0.5f, 0.5f, 1},
       {Red, TBriselWebColor::Create(255, 0, 0, 0), TBriselWebColor::Create(0, 0, 255, 0), Blue}},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Gradient);
    Container.Drawn.clear();
    const TStyledElement& E = Computed(std::string("background: linear-gradient(90deg, ") + Row.Gradient + ")");
    // Green is passed as the current colour, which is what the currentcolor row expects at its
    // first point.
    E.Css().Background->DrawLayer(0, 0, LayerOf(E, 0, Box(0, 0, 200, 100)), &Container, Green);
    ASSERT_EQ(Container.Drawn.size(), 1u);
    const TBriselLinearGradientLayer& G = Container.Drawn[0].Linear;
    ExpectOffsets(G, Row.Offsets);
    EXPECT_FALSE(G.Repeating);
    // None of the rows names a colour space, so this is the value used by default.
    EXPECT_EQ(G.ColorSpace, gcsOklab);
    if (Row.Colours.empty()) continue;
    // Needed although ExpectOffsets compared a size already: a fatal failure in there returns only
    // from the helper, and the loop below indexes the points.
    ASSERT_EQ(G.ColorPoints.size(), Row.Colours.size());
    for (size_t I = 0; I < Row.Colours.size(); ++I) EXPECT_EQ(G.ColorPoints[I].Color, Row.Colours[I]) << I;
  }
}

TEST_F(BackgroundTest, HintsAreClampedBetweenTheirStops) {
  struct {
    const char* Gradient;
    // A hint before the preceding stop moves up to it, 10% to 0.5, and one past the following stop
    // moves back to it, 150% to 0.8.
    float Hint;
  } const Rows[] = {
      {"red, 30%, blue", 0.3f},
      {"red 50%, 10%, blue", 0.5f},
      {"red, 150%, blue 80%", 0.8f},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Gradient);
    const TStyledElement& E = Computed(std::string("background: linear-gradient(90deg, ") + Row.Gradient + ")");
    const TBriselBackgroundLayer L = LayerOf(E, 0, Box(0, 0, 200, 100));
    const auto G = E.Css().Background->GetLinearGradientLayer(0, L, Red);
    ASSERT_NE(G, nullptr);
    const auto& P = G->ColorPoints;
    // A hint does not become a point of its own; it is carried by one of the colour points. The
    // test searches for it and so does not fix which point that is.
    const auto Hinted = std::find_if(P.begin(), P.end(), [](const TBriselColorPoint& C) { return C.HintSet; });
    // Fatal, because the iterator is dereferenced next.
    ASSERT_NE(Hinted, P.end());
    EXPECT_NEAR(Hinted->Hint, Row.Hint, 1e-5f);
    EXPECT_EQ(std::count_if(P.begin(), P.end(), [](const TBriselColorPoint& C) { return C.HintSet; }), 1);
  }
}

TEST_F(BackgroundTest, RepeatingGradientsUnrollOverTheWholeLine) {
  Container.Drawn.clear();
  const TStyledElement& E = Computed(
      "background: repeating-linear-gradient(90deg, red 0%, blue 25%),"
      "repeating-linear-gradient(90deg, red -10%, blue 40%),"
      "repeating-linear-gradient(90deg, red 0px, blue 0.001px)");
  const TBriselBackground& Bg = *E.Css().Background;
  const TBriselBackgroundLayer L = LayerOf(E, 0);
  const auto Quarter = Bg.GetLinearGradientLayer(0, L, Red);
  ASSERT_NE(Quarter, nullptr);
  EXPECT_TRUE(Quarter->Repeating);
  // A period of 0.25 needs four copies to cover the line. Each seam has two points at the same
  // offset, blue then red, which gives the hard edge between copies.
  ExpectOffsets(*Quarter, {0, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1});
  const auto Shifted = Bg.GetLinearGradientLayer(1, LayerOf(E, 1), Red);
  ASSERT_NE(Shifted, nullptr);
  // The period is 0.5 and the first copy starts before 0, so none has to be added in front. Copies
  // follow until 1 is covered, and the last keeps its end at 1.4 instead of being cut.
  ExpectOffsets(*Shifted, {-0.1f, 0.4f, 0.4f, 0.9f, 0.9f, 1.4f});
  // A period far below a pixel shows as one averaged colour.
  const auto Fine = Bg.GetLinearGradientLayer(2, LayerOf(E, 2), Red);
  ASSERT_NE(Fine, nullptr);
  ExpectOffsets(*Fine, {0, 1});
  // Red and blue in equal parts: 255 / 2 = 127.5 rounds to 128 in both channels. Two points of
  // this colour at 0 and 1 make a flat fill in place of some 100000 copies.
  EXPECT_EQ(Fine->ColorPoints[0].Color, TBriselWebColor::Create(128, 0, 128, 255));
  EXPECT_EQ(Fine->ColorPoints[1].Color, Fine->ColorPoints[0].Color);
}

TEST_F(BackgroundTest, RepeatingColourPointsAreBounded) {
  // A 0.02 px period over a 100000 px line would need five million copies.
  const TStyledElement& E = Computed("background: repeating-linear-gradient(90deg, red 0px, blue 0.02px)");
  const auto G = E.Css().Background->GetLinearGradientLayer(0, LayerOf(E, 0, Box(0, 0, 100000, 10)), Red);
  ASSERT_NE(G, nullptr);
  // This period is not replaced by an average colour as the finer one in the test above is, so the
  // limit is what keeps the vector small.
  EXPECT_EQ(G->ColorPoints.size(), BriselBackgroundMaxColorPoints);

  // A period of a millionth, starting in the middle: copies are needed on both sides.
  std::vector<TBriselColorPoint> Points = {TBriselColorPoint::Create(0.5f, Red),
                                           TBriselColorPoint::Create(0.500001f, Blue)};
  // Works on the vector in place. The pair has to be copied about half a million times in each
  // direction to span 0 to 1, far more than the limit allows.
  RepeatColorPoints(Points, 10000000);
  EXPECT_EQ(Points.size(), BriselBackgroundMaxColorPoints);
  // Some of the capped points lie before the original pair, so the limit is not spent entirely on
  // copies after it.
  EXPECT_LT(Points.front().Offset, 0.5f);
}

TEST_F(BackgroundTest, AverageColourWeighsSegmentsByLengthAndAlpha) {
  const std::vector<TBriselColorPoint> Points = {TBriselColorPoint::Create(0, Red), TBriselColorPoint::Create(0.25f, Red),
                                                 TBriselColorPoint::Create(1, TBriselWebColor::Create(0, 0, 255, 0))};
  // The red segment weighs 0.25, the fading one 0.75 at half its red.
  EXPECT_EQ(AverageRepeatColor(Points, 1), TBriselWebColor::Create(255, 0, 0, 159));
  // One point forms no segment, so there is nothing to weigh and its own colour is the answer.
  EXPECT_EQ(AverageRepeatColor({TBriselColorPoint::Create(0, Blue)}, 1), Blue);
  // With no alpha anywhere the weights add up to zero; the result must be transparent and not the
  // outcome of a division by zero.
  EXPECT_EQ(AverageRepeatColor({TBriselColorPoint::Create(0, TBriselWebColor::Transparent()),
                                TBriselColorPoint::Create(1, TBriselWebColor::Transparent())},
                               0),
            TBriselWebColor::Transparent());
}

TEST_F(BackgroundTest, RadialGradientRadiiBySizeAndShape) {
  struct {
    const char* Gradient;
    TBriselPosition Tile;
    // The centre includes the tile's corner, so "left top" of the tile at (10, 10) is (10, 10). A
    // circle reaching a corner has the distance as radius: from the centre of the square, 50 *
    // 1.4142 = 70.71. An ellipse reaching a corner keeps the proportions of its side radii: 100 by
    // 50 becomes 141.42 by 70.71. A percentage radius is taken of its own axis, 20% of 100 = 20,
    // and a zero radius is raised to 0.01.
    TBriselPointF Centre, Radii;
  } const Rows[] = {
      {"radial-gradient(circle, red, blue)", Box(0, 0, 100, 100), {50, 50}, {70.7107f, 70.7107f}},
      {"radial-gradient(circle closest-side, red, blue)", Box(0, 0, 100, 100), {50, 50}, {50, 50}},
      {"radial-gradient(circle closest-corner at 25% 25%, red, blue)", Box(0, 0, 100, 100), {25, 25}, {35.3553f, 35.3553f}},
      {"radial-gradient(circle farthest-side at 10px 20px, red, blue)", Box(0, 0, 100, 100), {10, 20}, {90, 90}},
      {"radial-gradient(circle 0px, red, blue)", Box(0, 0, 100, 100), {50, 50}, {0.01f, 0.01f}},
      {"radial-gradient(red, blue)", Box(0, 0, 200, 100), {100, 50}, {141.421f, 70.7107f}},
      {"radial-gradient(closest-side, red, blue)", Box(0, 0, 200, 100), {100, 50}, {100, 50}},
      {"radial-gradient(farthest-side at left top, red, blue)", Box(10, 10, 200, 100), {10, 10}, {200, 100}},
      {"radial-gradient(closest-corner at 50px 25px, red, blue)", Box(0, 0, 200, 100), {50, 25}, {70.7107f, 35.3553f}},
      {"radial-gradient(10px 20%, red, blue)", Box(0, 0, 200, 100), {100, 50}, {10, 20}},
      {"radial-gradient(circle 15px at right bottom, red, blue)", Box(0, 0, 200, 100), {200, 100}, {15, 15}},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Gradient);
    const TStyledElement& E = Computed(std::string("background: ") + Row.Gradient);
    const auto G = E.Css().Background->GetRadialGradientLayer(0, LayerOf(E, 0, Row.Tile), Red);
    ASSERT_NE(G, nullptr);
    EXPECT_NEAR(G->CenterX, Row.Centre.X, 0.001f);
    EXPECT_NEAR(G->CenterY, Row.Centre.Y, 0.001f);
    EXPECT_NEAR(G->RadiusX, Row.Radii.X, 0.001f);
    EXPECT_NEAR(G->RadiusY, Row.Radii.Y, 0.001f);
  }
}

TEST_F(BackgroundTest, ConicGradientCentreAngleAndRadius) {
  const TStyledElement& E = Computed(
      "background: conic-gradient(from 90deg at 25% 75% in hsl longer hue, red, blue),"
      "conic-gradient(red 0.25turn, blue 50%)");
  const TBriselBackground& Bg = *E.Css().Background;
  const auto G = Bg.GetConicGradientLayer(0, LayerOf(E, 0), Red);
  ASSERT_NE(G, nullptr);
  EXPECT_FLOAT_EQ(G->CenterX, 25);
  EXPECT_FLOAT_EQ(G->CenterY, 75);
  EXPECT_FLOAT_EQ(G->StartAngle, 90);
  // The distance to the farthest corner of the 100 by 100 tile: from (25, 75) that is the top
  // right one, 75 away on both axes, and 75 * 1.4142 = 106.07.
  EXPECT_NEAR(G->Radius, 106.066f, 0.001f);
  EXPECT_EQ(G->ColorSpace, gcsHsl);
  EXPECT_EQ(G->HueMethod, ghmLonger);
  const auto Turns = Bg.GetConicGradientLayer(1, LayerOf(E, 1), Red);
  ASSERT_NE(Turns, nullptr);
  // Angles and percentages end up on one scale, where 1 is a full turn: 0.25turn is 0.25 and 50%
  // is 0.5. The end points at 0 and 1 are added as for linear gradients.
  ExpectOffsets(*Turns, {0, 0.25f, 0.5f, 1});
  // The kinds do not mix: a conic image has no linear or radial layer.
  EXPECT_EQ(Bg.GetLinearGradientLayer(0, LayerOf(E, 0), Red), nullptr);
  EXPECT_EQ(Bg.GetRadialGradientLayer(0, LayerOf(E, 0), Red), nullptr);
}

TEST_F(BackgroundTest, NormalizeLengthByUnit) {
  const float Values[] = {10, 20};
  // Paired with Values by index: the operands are 10px + 0% and 20px + 50%. Over a length of 100
  // they come to 10 and 70, so min() gives 10 / 100 = 0.1.
  const float Percents[] = {0, 50};
  struct {
    TBriselCssLength Length;
    // The length that the result is a fraction of. calc(10px + 50%) over 200 is (10 + 100) / 200 =
    // 0.55. With a length of 0 there is nothing to divide by: plain px comes back unchanged, while
    // calc and math functions give 0.
    float Total;
    float Expected;
    const char* Why;
  } const Rows[] = {
      {TBriselCssLength::Create(50, TBriselCssUnits::cssUnitsPercentage), 200, 0.5f, "a percentage"},
      {TBriselCssLength::Create(20, TBriselCssUnits::cssUnitsPx), 200, 0.1f, "px of the length"},
      {TBriselCssLength::Create(20, TBriselCssUnits::cssUnitsPx), 0, 20, "px of no length"},
      {TBriselCssLength::CreateCalc(10, 50), 200, 0.55f, "calc"},
      {TBriselCssLength::CreateCalc(10, 50), 0, 0, "calc of no length"},
      {TBriselCssLength::CreateMath(TBriselMathKind::mkMin, Values, Percents), 100, 0.1f, "min()"},
      {TBriselCssLength::CreateMath(TBriselMathKind::mkMax, Values, Percents), 0, 0, "max() of no length"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_NEAR(NormalizeLength(Row.Length, Row.Total), Row.Expected, 1e-6f);
  }
}

TEST_F(BackgroundTest, GeometryHelpersAtTheirEdges) {
  EXPECT_FLOAT_EQ(SafeAspectRatio(100, 50), 2);
  // A side this close to zero would give an extreme ratio, so the neutral 1 is returned, as it is
  // for a side that is not a number.
  EXPECT_FLOAT_EQ(SafeAspectRatio(0.01f, 50), 1);
  EXPECT_FLOAT_EQ(SafeAspectRatio(100, NAN), 1);
  // A ratio of zero or infinity describes no ellipse, and both give a zero radius rather than a
  // value that is not finite.
  const TBriselPointF None = BriselBgCalcEllipseRadius({3, 4}, 0);
  EXPECT_EQ(None.X, 0);
  EXPECT_EQ(None.Y, 0);
  EXPECT_EQ(BriselBgCalcEllipseRadius({3, 4}, INFINITY).X, 0);
  // With a ratio of 1 the ellipse is a circle through the corner, so both radii are the distance:
  // the root of 9 + 16 is 5.
  const TBriselPointF Circle = BriselBgCalcEllipseRadius({3, 4}, 1);
  EXPECT_FLOAT_EQ(Circle.X, 5);
  EXPECT_FLOAT_EQ(Circle.Y, 5);
  // Ties keep the first corner in the order top-left, top-right, bottom-right, bottom-left.
  const TBriselPointF Near = BriselBgFindCorner({50, 50}, Box(0, 0, 100, 100), false);
  // The result is the offset from the centre to the corner, not the corner's position. All four
  // corners are equally far here, so the order decides.
  EXPECT_EQ(Near.X, -50);
  EXPECT_EQ(Near.Y, -50);
  const TBriselPointF Far = BriselBgFindCorner({10, 80}, Box(0, 0, 100, 100), true);
  // From (10, 80) the farthest corner is the top right one at (100, 0), which is 90 to the right
  // and 80 up.
  EXPECT_EQ(Far.X, 90);
  EXPECT_EQ(Far.Y, -80);
  TBriselPointF Start, End;
  EndPointsFromAngle(NAN, TBriselSize::Create(10, 20), Start, End);  // as 180 degrees
  EXPECT_EQ(End.Y, 20);
  // Close to the largest float, where the direction itself has no meaning left. The test therefore
  // asks just for finite points and not for particular ones.
  EndPointsFromAngle(3.0e38f, TBriselSize::Create(10, 20), Start, End);
  EXPECT_TRUE(std::isfinite(Start.X) && std::isfinite(End.X) && std::isfinite(Start.Y) && std::isfinite(End.Y));
}

TEST_F(BackgroundTest, HostileListsAreCappedAtTheLayerLimit) {
  std::string Css = "background-image: ";
  std::string Repeats = "; background-repeat: ";
  for (size_t I = 0; I < BriselBackgroundMaxLayers + 500; ++I) {
    // A comma goes before each entry but the first, since a leading one would make the declaration
    // malformed.
    Css += I ? ", linear-gradient(red, blue)" : "linear-gradient(red, blue)";
    Repeats += I ? ", no-repeat" : "no-repeat";
  }
  const TBriselBackground& Bg = *Computed(Css + Repeats + "; background-color: red").Css().Background;
  // Images and repeats are capped separately, each at the same limit, and the excess entries are
  // dropped without losing the declaration.
  EXPECT_EQ(Bg.Images.size(), BriselBackgroundMaxLayers);
  EXPECT_EQ(Bg.Repeats.size(), BriselBackgroundMaxLayers);
  // The colour is not an entry of the image list, so it comes on top of the cap and is still there
  // after the cut.
  EXPECT_EQ(Bg.GetLayersNumber(), static_cast<int32_t>(BriselBackgroundMaxLayers) + 1);
}

}  // namespace
