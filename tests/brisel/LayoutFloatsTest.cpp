// The float registry of a block formatting context: line edges beside floats, the next line top
// that is wide enough, clearance, and the bookkeeping when floats are removed or moved.
#include <gtest/gtest.h>

#include "brisel/source/htmlview/Brisel.FormattingContext.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"

namespace {

TBriselFloatedBox Float(TBriselElementFloat Side, float X, float Y, float W, float H,
                        TBriselRenderItem* Box = nullptr, int32_t Context = 1, float MinWidth = 0,
                        TBriselElementClear Clear = TBriselElementClear::ecNone) {
  TBriselFloatedBox F;
  F.Pos = TBriselPosition::Create(X, Y, W, H);
  F.FloatSide = Side;
  F.ClearFloats = Clear;
  F.Element = Box;
  F.Context = Context;
  F.MinWidth = MinWidth;
  return F;
}

constexpr auto L = TBriselElementFloat::efLeft;
constexpr auto R = TBriselElementFloat::efRight;

TEST(FormattingContextTest, LineEdgesBesideFloats) {
  TBriselFormattingContext Fmt;
  EXPECT_FLOAT_EQ(Fmt.GetLineLeft(123), 0);
  EXPECT_FLOAT_EQ(Fmt.GetLineRight(123, 500), 500);

  Fmt.AddFloat(Float(L, 0, 0, 100, 50));
  Fmt.AddFloat(Float(L, 100, 0, 60, 30));  // side by side: the one further right counts
  Fmt.AddFloat(Float(R, 400, 10, 100, 20));
  EXPECT_FLOAT_EQ(Fmt.GetLineLeft(0), 160);
  EXPECT_FLOAT_EQ(Fmt.GetLineLeft(29.5f), 160);
  EXPECT_FLOAT_EQ(Fmt.GetLineLeft(30), 100) << "a float does not cover its bottom edge";
  EXPECT_FLOAT_EQ(Fmt.GetLineLeft(50), 0);
  EXPECT_FLOAT_EQ(Fmt.GetLineRight(5, 500), 500);
  EXPECT_FLOAT_EQ(Fmt.GetLineRight(10, 500), 400);
  // The cached edge answers a narrower box at the same height, and a wider one again.
  EXPECT_FLOAT_EQ(Fmt.GetLineRight(10, 300), 300);
  EXPECT_FLOAT_EQ(Fmt.GetLineRight(10, 500), 400);
  EXPECT_FLOAT_EQ(Fmt.GetLineRight(30, 500), 500);
  EXPECT_FLOAT_EQ(Fmt.GetLineRight(30, 200), 200);
}

TEST(FormattingContextTest, OffsetsConvertLocalCoordinates) {
  TBriselFormattingContext Fmt;
  Fmt.AddFloat(Float(L, 0, 0, 100, 50));
  Fmt.PushPosition(30, 20);
  // A box whose content starts at (30, 20) sees the float end 70 px into it, 30 px down.
  EXPECT_FLOAT_EQ(Fmt.GetLineLeft(0), 70);
  EXPECT_FLOAT_EQ(Fmt.GetLineLeft(30), 0);
  EXPECT_FLOAT_EQ(Fmt.GetLeftFloatsHeight(), 30);
  Fmt.AddFloat(Float(R, 100, 0, 50, 10));  // local: context x 130, y 20
  EXPECT_FLOAT_EQ(Fmt.GetLineRight(5, 400), 100);
  Fmt.PopPosition(30, 20);
  EXPECT_FLOAT_EQ(Fmt.RightFloats[0].Pos.X, 130);
  EXPECT_FLOAT_EQ(Fmt.RightFloats[0].Pos.Y, 20);
  Fmt.PushPosition(200, 0);
  EXPECT_FLOAT_EQ(Fmt.GetLineLeft(0), 0) << "never negative";
}

TEST(FormattingContextTest, NextLineTop) {
  TBriselFormattingContext Fmt;
  EXPECT_FLOAT_EQ(Fmt.FindNextLineTop(15, 100, 300), 15);
  Fmt.AddFloat(Float(L, 0, 0, 200, 40));
  Fmt.AddFloat(Float(R, 150, 20, 150, 60));
  EXPECT_FLOAT_EQ(Fmt.FindNextLineTop(0, 100, 300), 0) << "fits beside the left float at once";
  // 150 px fit where the left float ends, though the right one is still there.
  EXPECT_FLOAT_EQ(Fmt.FindNextLineTop(0, 150, 300), 40);
  EXPECT_FLOAT_EQ(Fmt.FindNextLineTop(0, 200, 300), 80);
  // Nowhere wide enough: the lowest float edge.
  EXPECT_FLOAT_EQ(Fmt.FindNextLineTop(0, 1000, 300), 80);
  EXPECT_FLOAT_EQ(Fmt.FindNextLineTop(90, 100, 300), 90);
}

TEST(FormattingContextTest, ClearedTop) {
  TBriselFormattingContext Fmt;
  Fmt.AddFloat(Float(L, 0, 0, 50, 40));
  Fmt.AddFloat(Float(R, 250, 10, 50, 60, nullptr, 1, 0, TBriselElementClear::ecRight));
  using C = TBriselElementClear;
  constexpr auto None = TBriselElementFloat::efNone;
  EXPECT_FLOAT_EQ(Fmt.GetClearedTop(C::ecLeft, None, 5), 40);
  EXPECT_FLOAT_EQ(Fmt.GetClearedTop(C::ecRight, None, 5), 70);
  EXPECT_FLOAT_EQ(Fmt.GetClearedTop(C::ecBoth, None, 5), 70);
  EXPECT_FLOAT_EQ(Fmt.GetClearedTop(C::ecBoth, None, 100), 100) << "below all floats: unchanged";
  EXPECT_FLOAT_EQ(Fmt.GetClearedTop(C::ecNone, None, 5), 5);
  // A right float may not rise above the top of an earlier float that clears right.
  EXPECT_FLOAT_EQ(Fmt.GetClearedTop(C::ecNone, R, 5), 10);
  EXPECT_FLOAT_EQ(Fmt.GetClearedTop(C::ecNone, L, 5), 5);
}

TEST(FormattingContextTest, FloatsOfABoxAreMovedAndRemovedWithIt) {
  TBriselRenderItem Outer(nullptr);
  TBriselRenderItem* Inner = Outer.AddChild(std::make_unique<TBriselRenderItem>(nullptr));
  TBriselRenderItem* FloatBox = Inner->AddChild(std::make_unique<TBriselRenderItem>(nullptr));
  TBriselRenderItem Other(nullptr);
  TBriselFormattingContext Fmt;
  Fmt.AddFloat(Float(L, 0, 0, 100, 20, FloatBox, 2));
  Fmt.AddFloat(Float(L, 0, 20, 50, 20, &Other, 1));
  EXPECT_FLOAT_EQ(Fmt.GetLineLeft(10), 100);  // fills the cache
  Fmt.UpdateFloats(30, Inner);
  EXPECT_FLOAT_EQ(Fmt.GetLineLeft(10), 0) << "the cache answers with the moved float";
  EXPECT_FLOAT_EQ(Fmt.GetLineLeft(35), 100);
  Fmt.ClearFloatsOf(FloatBox);  // a box is not inside itself
  EXPECT_EQ(Fmt.LeftFloats.size(), 2u);
  Fmt.ClearFloatsOf(&Outer);
  ASSERT_EQ(Fmt.LeftFloats.size(), 1u);
  EXPECT_FLOAT_EQ(Fmt.GetLineLeft(35), 50);
  Fmt.ClearFloats(2);
  EXPECT_EQ(Fmt.LeftFloats.size(), 1u);
  Fmt.ClearFloats(-1);
  EXPECT_TRUE(Fmt.LeftFloats.empty());
  EXPECT_FLOAT_EQ(Fmt.GetLineLeft(35), 0);
}

TEST(FormattingContextTest, HeightsAndMinimumWidths) {
  TBriselFormattingContext Fmt;
  Fmt.AddFloat(Float(L, 0, 0, 100, 20, nullptr, 1, 80));
  Fmt.AddFloat(Float(L, 100, 0, 50, 60, nullptr, 1, 40));
  Fmt.AddFloat(Float(L, 150, 0, 50, 60, nullptr, 2, 30));  // another context
  Fmt.AddFloat(Float(R, 300, 0, 100, 90, nullptr, 1, 70));
  EXPECT_FLOAT_EQ(Fmt.GetLeftFloatsHeight(), 60);
  EXPECT_FLOAT_EQ(Fmt.GetRightFloatsHeight(), 90);
  EXPECT_FLOAT_EQ(Fmt.GetFloatsHeight(TBriselElementFloat::efNone), 90);
  EXPECT_FLOAT_EQ(Fmt.FindMinLeft(10, 1), 120);
  EXPECT_FLOAT_EQ(Fmt.FindMinLeft(30, 1), 40);
  EXPECT_FLOAT_EQ(Fmt.FindMinRight(10, 400, 1), 330);
  EXPECT_FLOAT_EQ(Fmt.FindMinRight(10, 50, 1), 0);
}

}  // namespace
