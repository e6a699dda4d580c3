// CSS lengths, pixel sanitising and border records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brisel/source/common/Brisel.Borders.h"
#include "brisel/source/common/Brisel.CssLength.h"

namespace {

using enum TBriselCssUnits;
// NaN compares unequal to everything, itself included, so the tests use it only as an input and
// expect an ordinary number or flag back.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// CalcPercent resolves a length against Base: a percentage takes its share, calc adds its two
// parts (10 + 50% of 200 = 110), and a keyword gives 0. Other units pass through unconverted, so
// 2in stays 2; AbsoluteUnitsToPixels does that conversion.
TEST(BriselCssLength, CalcPercent) {
  const float MinV[] = {10, 0}, MinP[] = {0, 50};
  // Clamp operands come as lower bound, preferred value, upper bound. At base 100 the preferred 50
  // exceeds 40, so the result is 40.
  const float ClV[] = {10, 0, 40}, ClP[] = {0, 50, 0};
  // Here the preferred value is 5% of 100 = 5, which is below the lower bound, so the result is
  // 10.
  const float ClV2[] = {10, 0, 40}, ClP2[] = {0, 5, 0};
  struct Row {
    TBriselCssLength L;
    float Base, Expected;
    const char* Why;
  } Rows[] = {
      {TBriselCssLength::Create(50, cssUnitsPercentage), 300, 150, "percentage"},
      {TBriselCssLength::PredefValue(3), 300, 0, "keyword"},
      {TBriselCssLength::Create(2, cssUnitsIn), 300, 2, "no unit conversion"},
      {TBriselCssLength::CreateCalc(10, 50), 200, 110, "calc sum"},
      {TBriselCssLength::CreateMath(TBriselMathKind::mkMin, MinV, MinP), 100, 10, "min"},
      {TBriselCssLength::CreateMath(TBriselMathKind::mkMax, MinV, MinP), 100, 50, "max"},
      {TBriselCssLength::CreateMath(TBriselMathKind::mkClamp, ClV, ClP), 100, 40, "clamp to max"},
      {TBriselCssLength::CreateMath(TBriselMathKind::mkClamp, ClV2, ClP2), 100, 10, "clamp to min"},
      {TBriselCssLength::Create(1e9f, cssUnitsPx), 0, 1e7f, "sanitised"},
      {TBriselCssLength::Create(50, cssUnitsPercentage), NaN, 0, "NaN base"},
  };
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_FLOAT_EQ(Row.L.CalcPercent(Row.Base), Row.Expected);
  }
}

TEST(BriselCssLength, Construction) {
  // CreateCalc keeps the calc form only when both parts are needed. With no pixel part it becomes
  // a plain percentage, and with no percentage a plain pixel length, so IsCalc() is not true for
  // everything it builds.
  TBriselCssLength A = TBriselCssLength::CreateCalc(0, 50);
  EXPECT_EQ(A.Units(), cssUnitsPercentage);
  EXPECT_EQ(A.Val(), 50);
  TBriselCssLength B = TBriselCssLength::CreateCalc(10, 0);
  EXPECT_EQ(B.Units(), cssUnitsPx);
  TBriselCssLength C = TBriselCssLength::CreateCalc(10, 50);
  EXPECT_TRUE(C.IsCalc());
  EXPECT_TRUE(C.PercentRelative());
  EXPECT_EQ(C.CalcPercentCoeff(), 50);
  TBriselCssLength D = TBriselCssLength::CreateCalc(0, NaN);
  EXPECT_EQ(D.Units(), cssUnitsPercentage) << "a NaN percentage counts as not 0";

  TBriselCssLength K = TBriselCssLength::PredefValue(4);
  EXPECT_TRUE(K.IsPredefined());
  EXPECT_EQ(K.Predef(), 4);
  EXPECT_FALSE(K.PercentRelative());
  // SetValue and SetPredef switch the mode but leave the other mode's field as it was. The getters
  // hide that leftover by returning 0, so code that reads FPredef or Value directly must check
  // IsPredefined() first.
  K.SetValue(7, cssUnitsPx);
  EXPECT_FALSE(K.IsPredefined());
  EXPECT_EQ(K.Predef(), 0);
  EXPECT_EQ(K.FPredef, 4) << "SetValue keeps the old keyword number";
  K.SetPredef(2);
  EXPECT_EQ(K.Predef(), 2);
  EXPECT_EQ(K.Val(), 0);
  EXPECT_EQ(K.Value, 7) << "SetPredef keeps the old value";

  // Only the last operand has a percentage, so PercentRelative has to look at all of them and not
  // just the first.
  const float V[] = {1, 2, 3}, P[] = {0, 0, 5};
  TBriselCssLength M = TBriselCssLength::CreateMath(TBriselMathKind::mkMax, V, P);
  EXPECT_TRUE(M.IsMath());
  EXPECT_FALSE(M.IsCalc());
  EXPECT_EQ(M.MathCount, 3);
  EXPECT_TRUE(M.PercentRelative()) << "third operand has a percentage";
  // An em depends on the font size, not on the base that percentages use.
  EXPECT_FALSE(TBriselCssLength::Create(5, cssUnitsEm).PercentRelative());
}

// SanitizePixels limits values to 1e7 in either direction. Infinities end at the limit of their
// sign, while NaN becomes 0.
TEST(BriselCssLength, UnitFunctions) {
  struct Row {
    float In, Out;
  } Rows[] = {{1e8f, 1e7f}, {-1e8f, -1e7f}, {NaN, 0}, {Inf, 1e7f}, {-Inf, -1e7f}, {12.5f, 12.5f}};
  for (const Row& Row : Rows) EXPECT_EQ(SanitizePixels(Row.In), Row.Out);

  // An inch is 96 pixels, and the other units follow from it: 12pt is 12 * 96 / 72 = 16, and
  // 2.54cm or 25.4mm is one inch again. Pixels and em are refused, so false does not mean that the
  // value is bad.
  struct UnitRow {
    float Value;
    TBriselCssUnits Units;
    bool Ok;
    float Px;
  } Units[] = {{1, cssUnitsIn, true, 96}, {12, cssUnitsPt, true, 16}, {1, cssUnitsPc, true, 16},
               {2.54f, cssUnitsCm, true, 96}, {25.4f, cssUnitsMm, true, 96},
               {1, cssUnitsPx, false, 0}, {1, cssUnitsEm, false, 0}};
  for (const UnitRow& Row : Units) {
    // Starting at -1 shows that the output is written on failure too: the refused units must leave
    // 0 in it.
    float Px = -1;
    EXPECT_EQ(AbsoluteUnitsToPixels(Row.Value, Row.Units, Px), Row.Ok);
    EXPECT_NEAR(Px, Row.Px, 1e-4f);
  }
}

TEST(BriselBorders, RadiusFitting) {
  TBriselBorderRadiuses R;
  R.TopLeftX = R.TopLeftY = R.TopRightX = R.TopRightY = 30;
  R.BottomRightX = R.BottomRightY = R.BottomLeftX = R.BottomLeftY = 30;
  // A corner may take at most half the box in each direction, here 50 by 10. The radius of 30 is
  // three times the vertical limit, so both its axes shrink to a third.
  R.FixValues(100, 20);
  for (float V : {R.TopLeftX, R.TopLeftY, R.BottomRightX, R.BottomLeftY}) EXPECT_FLOAT_EQ(V, 10);

  TBriselBorderRadiuses S;
  S.TopLeftX = 80;
  S.TopLeftY = 10;
  S.TopRightX = 5;
  S.TopRightY = 5;
  S.BottomLeftX = -3;
  // The limit of 50 scales the 80 by 0.625, and the same factor takes the vertical 10 to 6.25. A
  // negative radius is raised to 0.
  S.FixValues(100, 100);
  EXPECT_FLOAT_EQ(S.TopLeftX, 50);
  EXPECT_FLOAT_EQ(S.TopLeftY, 6.25f) << "the corner keeps its aspect";
  EXPECT_FLOAT_EQ(S.TopRightX, 5) << "a small corner is never shrunk by its neighbour";
  EXPECT_EQ(S.BottomLeftX, 0);
  EXPECT_TRUE(S.HasRadius());

  TBriselBorderRadiuses T;
  T.TopLeftX = 4;
  T.TopLeftY = 4;
  T.BottomRightY = 2;
  // Horizontal radii lose the left or right margin and vertical ones the top or bottom: 4 - 5
  // stops at 0, and 4 - 1 leaves 3.
  T.SubMargins(TBriselMargins{5, 1, 1, 5});
  EXPECT_EQ(T.TopLeftX, 0) << "never below 0";
  EXPECT_EQ(T.TopLeftY, 3);
  EXPECT_EQ(T.BottomRightY, 0);
  // The margins are given as left, right, top, bottom. Corners with a radius of 0 grow as well.
  T.AddMargins(TBriselMargins{1, 2, 3, 4});
  EXPECT_EQ(T.TopLeftX, 1);
  EXPECT_EQ(T.TopRightX, 2);
  EXPECT_EQ(T.TopRightY, 3);
  EXPECT_EQ(T.BottomLeftY, 4);
  TBriselBorderRadiuses Zero;
  EXPECT_FALSE(Zero.HasRadius());

  TBriselCssBorderRadius CR;
  CR.TopLeftX = TBriselCssLength::Create(50, cssUnitsPercentage);
  CR.TopLeftY = TBriselCssLength::Create(50, cssUnitsPercentage);
  // Horizontal percentages refer to the width and vertical ones to the height, so 50% gives 100
  // and 20.
  const TBriselBorderRadiuses Resolved = CR.CalcPercents(200, 40);
  EXPECT_EQ(Resolved.TopLeftX, 100);
  EXPECT_EQ(Resolved.TopLeftY, 20);
}

TEST(BriselBorders, OutsetInset) {
  const TBriselWebColor Black = TBriselWebColor::Create(0, 0, 0, 255);
  const TBriselWebColor Grey = TBriselWebColor::Create(127, 127, 127, 255);
  TBriselBorders B;
  B.InitUniform(2, TBriselBorderStyle::bsInset, Black);
  // For inset, the left and top sides get half of each colour channel and the others a lightened
  // colour, which for black is 127.
  B.ResolveOutsetInset();
  for (const TBriselBorder* S : {&B.Left, &B.Top}) {
    EXPECT_EQ(S->Style, TBriselBorderStyle::bsSolid);
    EXPECT_EQ(S->Color.R, 0);
  }
  for (const TBriselBorder* S : {&B.Right, &B.Bottom}) {
    EXPECT_EQ(S->Color.R, Grey.R);
    EXPECT_EQ(S->Color.B, Grey.B);
    EXPECT_EQ(S->Color.A, 255);
  }
  TBriselBorders O;
  O.InitUniform(2, TBriselBorderStyle::bsOutset, TBriselWebColor::Create(200, 255, 10, 128));
  // Each side is resolved by its own style, so one solid side does not stop the others from being
  // shaded.
  O.Left.Style = TBriselBorderStyle::bsSolid;
  O.ResolveOutsetInset();
  EXPECT_EQ(O.Left.Color.R, 200) << "a solid side is left alone";
  // The lighter shade is the channel plus 127 minus its half: 200 gives 227 and 10 gives 132.
  // Outset lightens the top and halves the bottom, the reverse of inset, and alpha is kept.
  EXPECT_EQ(O.Top.Color.R, 200 + 127 - 100);
  EXPECT_EQ(O.Top.Color.G, 255);
  EXPECT_EQ(O.Top.Color.B, 127 + 5);
  EXPECT_EQ(O.Bottom.Color.R, 100);
  EXPECT_EQ(O.Bottom.Color.A, 128);
}

TEST(BriselBorders, Visibility) {
  TBriselBorders B;
  B.Init();
  EXPECT_FALSE(B.IsVisible());
  B.Top.Width = 1;
  EXPECT_TRUE(B.IsVisible()) << "style none still counts";
  // NaN is not greater than 0, so a plain "width above 0" test would report this border as hidden.
  B.Top.Width = NaN;
  EXPECT_TRUE(B.IsVisible());
  TBriselCssBorders C;
  EXPECT_FALSE(C.IsVisible());
  C.Left.Width = TBriselCssLength::Create(3, cssUnitsPx);
  C.Left.Style = TBriselBorderStyle::bsDashed;
  EXPECT_TRUE(C.IsVisible());
  TBriselBorders F;
  // InitFromCss turns the CSS lengths into plain float widths and carries the style over.
  F.InitFromCss(C);
  EXPECT_EQ(F.Left.Width, 3);
  EXPECT_EQ(F.Left.Style, TBriselBorderStyle::bsDashed);
}

}  // namespace
