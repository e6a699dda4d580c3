// Geometry records and the affine matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "brisel/source/common/Brisel.Matrix.h"
#include "brisel/source/common/Brisel.Types.h"

namespace {

// Pins down the arithmetic of the small value records and the affine matrix, mostly with tables of
// inputs, results and a reason that is shown on failure. The cases concentrate on borders:
// touching edges, halves when rounding, unset values, the last byte examined and matrices that
// cannot be inverted. NaN is fed in on purpose, because its comparisons are false and the result
// then depends on how a condition is written.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(BriselPosition, Predicates) {
  struct Row {
    TBriselPosition R;
    bool Empty;
    const char* Why;
  } Rows[] = {
      {{0, 0, 0, 0}, true, "all zero"},
      {{5, 5, 0, 0}, true, "zero size anywhere"},
      {{0, 0, 0, 3}, false, "zero width only"},
      {{0, 0, NaN, 0}, false, "NaN is never empty"},
  };
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // Emptiness needs both width and height to be 0; the position plays no part. NaN does not
    // equal 0, so a NaN width makes the box non-empty.
    EXPECT_EQ(Row.R.IsEmpty(), Row.Empty);
  }
}

TEST(BriselPosition, IntersectAndInside) {
  const TBriselPosition A = TBriselPosition::Create(0, 0, 10, 10);
  struct Row {
    TBriselPosition B;
    bool Intersects;
    const char* Why;
  } Rows[] = {
      {{10, 0, 5, 5}, true, "shares the right edge"},
      {{0, 10, 5, 5}, true, "shares the bottom edge"},
      {{10.5f, 0, 5, 5}, false, "apart"},
      {{NaN, 0, 5, 5}, false, "NaN"},
      {{2, 2, 1, 1}, true, "inside"},
  };
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // Edges count as part of both boxes here, so boxes that merely touch do intersect.
    EXPECT_EQ(A.DoesIntersect(Row.B), Row.Intersects);
  }
  EXPECT_TRUE(A.IsPointInside(0, 0));
  // Unlike the intersection test, a point on the right or bottom edge is outside, so a point on
  // the border of two adjoining boxes belongs to one of them.
  EXPECT_FALSE(A.IsPointInside(10, 10));
  EXPECT_FALSE(A.IsPointInside(10, 5));
  EXPECT_TRUE(A.IsPointInside(9.99f, 9.99f));
}

TEST(BriselPosition, RoundAndMargins) {
  struct Row {
    TBriselPosition In, Out;
    const char* Why;
  } Rows[] = {
      {{0.5f, 1.5f, 1.0f, 1.0f}, {0, 2, 2, 0}, "halves go to the even neighbour, by edges"},
      {{2.5f, 3.5f, 0.2f, 0.2f}, {2, 4, 1, 0}, "right edge 2.7 -> 3, bottom 3.7 -> 4"},
      {{-0.5f, -1.5f, 3, 3}, {0, -2, 2, 4}, "negative halves"},
  };
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TBriselPosition P = Row.In;
    // The edges are rounded and the size is taken from them. In the first row x 0.5 goes to 0 and
    // the right edge 1.5 to 2, giving width 2, while y 1.5 and bottom 2.5 both go to 2, giving
    // height 0. Boxes that share an edge thus still meet after rounding.
    P.DoRound();
    EXPECT_FLOAT_EQ(P.X, Row.Out.X);
    EXPECT_FLOAT_EQ(P.Y, Row.Out.Y);
    EXPECT_FLOAT_EQ(P.Width, Row.Out.Width);
    EXPECT_FLOAT_EQ(P.Height, Row.Out.Height);
  }
  TBriselPosition P = TBriselPosition::Create(10, 20, 30, 40);
  // The order is left, right, top, bottom: X drops by 1, Y by 3, the width grows by 1 + 2 and the
  // height by 3 + 4.
  const TBriselMargins M{1, 2, 3, 4};
  P.AddMargins(M);
  EXPECT_EQ(P.X, 9);
  EXPECT_EQ(P.Y, 17);
  EXPECT_EQ(P.Width, 33);
  EXPECT_EQ(P.Height, 47);
  P.SubMargins(M);
  // The first subtraction restores the width of 30, and taking 20 + 20 from it leaves -10.
  P.SubMargins(TBriselMargins{20, 20, 0, 0});
  EXPECT_EQ(P.Width, -10) << "no clamping";
  EXPECT_EQ(M.Width(), 3);
  EXPECT_EQ(M.Height(), 7);
}

TEST(BriselRecords, SmallRecords) {
  TBriselFontMetrics FM;
  FM.Ascent = 12;
  FM.Descent = 3;
  FM.CalcShifts();
  EXPECT_FLOAT_EQ(FM.SubShift, 3);
  EXPECT_FLOAT_EQ(FM.SuperShift, 4.2f);
  EXPECT_EQ(FM.Baseline(), 3);

  TBriselBaseline B;
  B.SetValues(5, TBriselBaselineType::bltFirst);
  EXPECT_EQ(B.GetOffsetFromTop(20), 5);
  // A first baseline takes the first argument with its sign turned, -7 to 7; a last baseline takes
  // the second as it is. A last baseline is also measured from the bottom, so 5 in a height of 20
  // is 15 from the top.
  B.CalcFromPositions(-7, 9);
  EXPECT_EQ(B.Value, 7);
  B.SetValues(5, TBriselBaselineType::bltLast);
  EXPECT_EQ(B.GetOffsetFromTop(20), 15);
  B.CalcFromPositions(-7, 9);
  EXPECT_EQ(B.Value, 9);
  B.Init();
  B.Value = 4;
  B.CalcFromPositions(1, 2);
  EXPECT_EQ(B.Value, 4) << "bltNone changes nothing";

  TBriselDefValue D;
  // Init stores 5 as a default, which ClampMax ignores; after SetValue the same number does limit
  // X.
  D.Init(5);
  float X = 10;
  D.ClampMax(X);
  EXPECT_EQ(X, 10) << "a default never clamps";
  D.SetValue(5);
  D.ClampMax(X);
  EXPECT_EQ(X, 5);
  float Y = NaN;
  D.ClampMax(Y);
  EXPECT_TRUE(std::isnan(Y));

  TBriselContainingBlockContext C;
  C.Init();
  EXPECT_EQ(C.Width.ValueType, 2);
  EXPECT_EQ(C.MaxHeight.ValueType, 3);
  C.Width.Value = 100;
  C.RenderWidth.Value = 80;
  C.SizeMode = 4 | 1;
  // The render width keeps its distance to the width: 100 - 80 = 20, so the new width of 50 gives
  // 30. Of the old flags 4 | 1 only 4 survives and is joined with the passed 2.
  const TBriselContainingBlockContext N = C.NewWidthHeight(50, 60, 2);
  EXPECT_EQ(N.Width.Value, 50);
  EXPECT_EQ(N.RenderWidth.Value, 30);
  EXPECT_EQ(N.Height.Value, 60);
  EXPECT_EQ(N.SizeMode, 4u | 2u) << "flag 4 is inherited, others are not";

  TBriselPixelPixelCache PC;
  PC.Init();
  PC.Unbounded = true;
  PC.SetValue(1, 2);
  EXPECT_TRUE(PC.Valid);
  EXPECT_TRUE(PC.Unbounded);
  // Invalidate clears the valid flag but leaves the stored number, so Valid has to be checked
  // before Value is used.
  PC.Invalidate();
  EXPECT_FALSE(PC.Valid);
  EXPECT_EQ(PC.Value, 2);
}

TEST(BriselRecords, BinaryString) {
  std::string Late(5000, 'a');
  // Index 4096 is the 4097th byte, just past the examined range, while index 4095 below is the
  // last one inside it.
  Late[4096] = '\0';
  std::string Early(5000, 'a');
  Early[4095] = '\0';
  // The NUL row passes an explicit length, because building the string from the bare literal would
  // stop at the NUL. Bytes from 0x80 up must not be taken for negative and so for control
  // characters, or UTF-8 text would count as binary.
  struct Row {
    std::string S;
    bool Binary;
    const char* Why;
  } Rows[] = {
      {"", false, "empty"},
      {"a\tb\r\nc\v\f", false, "white space controls"},
      {std::string("ab\0c", 4), true, "NUL"},
      {"\x1b[0m", true, "escape"},
      {"\x7f\x80\xff caf\xc3\xa9", false, "high bytes and DEL"},
      {Early, true, "NUL at the 4096th byte"},
      {Late, false, "NUL beyond 4096 bytes"},
  };
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_EQ(BriselIsBinaryString(Row.S), Row.Binary);
  }
  try {
    throw EBriselBinaryContent();
  } catch (const Exception& E) {
    EXPECT_STREQ(E.what(), "Binary content");
  }
}

// A tolerance of 0 demands exact equality.
void ExpectMatrix(const TBriselMatrix& M, const TBriselMatrix& E, float Tol = 1e-5f) {
  EXPECT_NEAR(M.A, E.A, Tol);
  EXPECT_NEAR(M.B, E.B, Tol);
  EXPECT_NEAR(M.C, E.C, Tol);
  EXPECT_NEAR(M.D, E.D, Tol);
  EXPECT_NEAR(M.E, E.E, Tol);
  EXPECT_NEAR(M.F, E.F, Tol);
}

TEST(BriselMatrix, MapsPoints) {
  struct Row {
    TBriselMatrix M;
    float X, Y, EX, EY;
    const char* Why;
  } Rows[] = {
      {TBriselMatrix::Identity(), 3, 4, 3, 4, "identity"},
      {TBriselMatrix::CreateTranslate(5, -2), 1, 1, 6, -1, "translate"},
      {TBriselMatrix::CreateScale(2, 3), 1, 1, 2, 3, "scale"},
      {TBriselMatrix::CreateRotate(90), 1, 0, 0, 1, "x turns towards y"},
      {TBriselMatrix::CreateRotateAt(90, 10, 10), 20, 10, 10, 20, "rotate about a centre"},
      {TBriselMatrix::CreateSkew(45, 0), 0, 1, 1, 1, "skew x"},
      {TBriselMatrix::CreateSkew(0, 45), 1, 0, 1, 1, "skew y"},
      {TBriselMatrix::CreateTranslate(10, 0).Multiply(TBriselMatrix::CreateScale(2, 2)), 1, 1, 12,
       2, "other first, then this"},
  };
  for (const Row& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    float X = Row.X, Y = Row.Y;
    // Apply changes X and Y in place, hence the copies. In the last row the argument of Multiply
    // acts first: 1 × 2 + 10 = 12, where the opposite order would give (1 + 10) × 2 = 22.
    Row.M.Apply(X, Y);
    EXPECT_NEAR(X, Row.EX, 1e-4f);
    EXPECT_NEAR(Y, Row.EY, 1e-4f);
  }
}

TEST(BriselMatrix, Invert) {
  const TBriselMatrix Ms[] = {
      TBriselMatrix::CreateRotateAt(30, 5, 7),
      TBriselMatrix::CreateScale(2, 0.5f).Multiply(TBriselMatrix::CreateTranslate(3, 4)),
      TBriselMatrix::CreateSkew(20, 10),
  };
  for (const TBriselMatrix& M : Ms) {
    TBriselMatrix Inv;
    ASSERT_TRUE(M.Invert(Inv));
    // Matrix products depend on order, so the inverse is checked from both sides.
    ExpectMatrix(M.Multiply(Inv), TBriselMatrix::Identity(), 1e-5f);
    ExpectMatrix(Inv.Multiply(M), TBriselMatrix::Identity(), 1e-5f);
  }
  // Out starts with a recognisable value to show that a failed inversion leaves it untouched.
  TBriselMatrix Out = TBriselMatrix::CreateTranslate(9, 9);
  EXPECT_FALSE(TBriselMatrix::CreateScale(0, 1).Invert(Out));
  ExpectMatrix(Out, TBriselMatrix::CreateTranslate(9, 9), 0);
  TBriselMatrix Tiny;
  Tiny.A = 1e-5f;
  Tiny.D = 1e-5f;
  EXPECT_FALSE(Tiny.Invert(Out)) << "det 1e-10 is below 1e-9";
}

}  // namespace
