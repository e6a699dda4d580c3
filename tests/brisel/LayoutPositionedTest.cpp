// Positioned boxes: absolute boxes solved against the padding box of their containing block with
// every combination of insets, sizes and auto margins, fixed boxes against the viewport, the
// z-index order of the collected boxes, sticky displacement, and the transform matrix that
// painting and hit testing use.
#include <gtest/gtest.h>

#include <cmath>

#include "brisel/source/htmlview/Brisel.Document.h"
#include "tests/brisel/LayoutFixtures.h"

namespace {

TEST_F(TLayoutTest, AbsoluteBoxSitsInsideThePaddingBoxOfItsPositionedAncestor) {
  TBriselHtmlTag* R = Box(nullptr);
  Sized(R, 40);
  TBriselHtmlTag* Parent = Sized(R, 100);
  Parent->CssW().Position = cpRelative;
  SetPadding(Parent, 5);
  SetBorder(Parent, 2);
  TBriselHtmlTag* Abs = Sized(Parent, 30, 100);
  Abs->CssW().Position = cpAbsolute;
  Abs->CssW().Offsets.Top = Px(10);
  Abs->CssW().Offsets.Left = Px(20);
  Layout(R);
  // Parent's padding box starts at (2, 42).
  EXPECT_BOX(Abs, 22, 52, 100, 30);
  ASSERT_TRUE(Parent->GetRenderItem()->PositionedItems);
  EXPECT_EQ(Parent->GetRenderItem()->PositionedItems->size(), 1u);
  EXPECT_TRUE(Abs->GetRenderItem()->Positioned);
}

struct TInsetCase {
  const char* Name;
  TBriselCssLength Left, Top, Right, Bottom, Width, Height, MaxHeight;
  bool AutoMargins;
  float X, Y, W, H;  // border box in the 300 x 200 containing block
};

class InsetTest : public TLayoutTest, public ::testing::WithParamInterface<TInsetCase> {};

TEST_P(InsetTest, BorderBox) {
  const TInsetCase& C = GetParam();
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* Parent = Sized(R, 200, 300);
  Parent->CssW().Position = cpRelative;
  Sized(Parent, 20);  // the static position is below this
  TBriselHtmlTag* Abs = Box(Parent);
  Abs->CssW().Position = cpAbsolute;
  Abs->CssW().Offsets = {C.Left, C.Top, C.Right, C.Bottom};
  Abs->CssW().Width = C.Width;
  Abs->CssW().Height = C.Height;
  Abs->CssW().MaxHeight = C.MaxHeight;
  if (C.AutoMargins) SetMargins(Abs, Auto(), Auto(), Auto(), Auto());
  Sized(Abs, 10, 40);  // content: 40 x 10
  Layout(R);
  EXPECT_BOX(Abs, C.X, C.Y, C.W, C.H);
}

const TBriselCssLength A = Auto();
const TBriselCssLength NoMax = TBriselCssLength::PredefValue(0);

INSTANTIATE_TEST_SUITE_P(
    Cases, InsetTest,
    ::testing::Values(
        // left/top set, sizes auto: the content's size at the inset corner.
        TInsetCase{"corner", Px(15), Px(25), A, A, A, A, NoMax, false, 15, 25, 40, 10},
        // Nothing set: the static position.
        TInsetCase{"static", A, A, A, A, A, A, NoMax, false, 0, 20, 40, 10},
        TInsetCase{"static_sized", A, A, A, A, Px(70), Px(30), NoMax, false, 0, 20, 70, 30},
        // right/bottom with sizes: measured from the far edges.
        TInsetCase{"far_edges", A, A, Px(10), Px(10), Px(50), Px(40), NoMax, false, 240, 150, 50, 40},
        TInsetCase{"far_edges_content", A, A, Px(10), Px(10), A, A, NoMax, false, 250, 180, 40, 10},
        // Both insets, size auto: stretched between them.
        TInsetCase{"stretched", Px(10), Px(10), Px(20), Px(30), A, A, NoMax, false, 10, 10, 270, 160},
        TInsetCase{"percent_insets", Pct(10), Pct(10), Pct(10), Pct(10), A, A, NoMax, false, 30, 20, 240, 160},
        // All set with auto margins: centred; too wide: the left margin stays 0.
        TInsetCase{"centred", Px(0), Px(0), Px(0), Px(0), Px(100), Px(50), NoMax, true, 100, 75, 100, 50},
        TInsetCase{"too_wide", Px(0), Px(0), Px(0), Px(0), Px(400), Px(50), NoMax, true, 0, 75, 400, 50},
        // Stretched, but max-height leaves the rest to the auto margins.
        TInsetCase{"max_height_centred", Px(0), Px(0), Px(0), Px(0), Px(100), A, Px(50), true, 100, 75, 100, 50},
        // Over-constrained without auto margins: top and left win.
        TInsetCase{"over_constrained", Px(5), Px(6), Px(5), Px(6), Px(100), Px(50), NoMax, false, 5, 6, 100, 50}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(TLayoutTest, TooWideCentredBoxGivesTheRightMarginTheOverflow) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* Parent = Sized(R, 200, 300);
  Parent->CssW().Position = cpRelative;
  TBriselHtmlTag* Abs = Sized(Parent, 50, 400);
  Abs->CssW().Position = cpAbsolute;
  Abs->CssW().Offsets = {Px(0), Px(0), Px(0), Px(0)};
  SetMargins(Abs, Auto(), Auto(), Px(0), Px(0));
  Layout(R);
  EXPECT_FLOAT_EQ(Abs->GetRenderItem()->Margins.Left, 0);
  EXPECT_FLOAT_EQ(Abs->GetRenderItem()->Margins.Right, -100);
}

TEST_F(TLayoutTest, StretchedBoxIsLaidOutAgainAtItsNewSize) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* Parent = Sized(R, 200, 300);
  Parent->CssW().Position = cpRelative;
  TBriselHtmlTag* Abs = Box(Parent);
  Abs->CssW().Position = cpAbsolute;
  Abs->CssW().Offsets = {Px(10), Px(10), Px(10), Px(10)};
  TBriselHtmlTag* Inner = Box(Abs);
  Inner->CssW().Height = Pct(50);
  Layout(R);
  EXPECT_BOX(Abs, 10, 10, 280, 180);
  EXPECT_BOX(Inner, 10, 10, 280, 90);
}

TEST_F(TLayoutTest, FixedBoxesUseTheViewportAndAreReported) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* Parent = Sized(R, 100);
  Parent->CssW().Position = cpRelative;
  SetMargins(Parent, Px(50), Px(0), Px(50), Px(0));
  TBriselHtmlTag* Fixed = Sized(Parent, 20, 30);
  Fixed->CssW().Position = cpFixed;
  Fixed->CssW().Offsets.Right = Px(7);
  Fixed->CssW().Offsets.Bottom = Px(5);
  Layout(R);
  // Collected by the positioned parent, but placed against the viewport.
  ASSERT_TRUE(Parent->GetRenderItem()->PositionedItems);
  EXPECT_EQ(Parent->GetRenderItem()->PositionedItems->size(), 1u);
  const TBriselPosition Box = Fixed->GetRenderItem()->BorderBox();
  EXPECT_FLOAT_EQ(Box.X, 800 - 7 - 30);
  EXPECT_FLOAT_EQ(Box.Y, 600 - 5 - 20);
  ASSERT_EQ(Tree.Doc.FFixedBoxes.size(), 1u);
  EXPECT_FLOAT_EQ(Tree.Doc.FFixedBoxes[0].X, 763);
  EXPECT_FLOAT_EQ(Tree.Doc.FFixedBoxes[0].Bottom(), 595);
}

TEST_F(TLayoutTest, PositionedBoxesAreOrderedByZIndexStably) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* Boxes[4];
  const float Z[4] = {2, -1, 0, 2};
  for (int I = 0; I < 4; ++I) {
    Boxes[I] = Sized(R, 10, 10);
    Boxes[I]->CssW().Position = cpAbsolute;
    Boxes[I]->CssW().ZIndex = TBriselCssLength::Create(Z[I], TBriselCssUnits::cssUnitsNone);
  }
  Layout(R);
  ASSERT_TRUE(Root->PositionedItems);
  const auto& List = *Root->PositionedItems;
  ASSERT_EQ(List.size(), 4u);
  EXPECT_EQ(List[0]->Element, Boxes[1]);
  EXPECT_EQ(List[1]->Element, Boxes[2]);
  EXPECT_EQ(List[2]->Element, Boxes[0]);
  EXPECT_EQ(List[3]->Element, Boxes[3]);
}

TEST_F(TLayoutTest, StickyBoxesStayInViewUntilTheirParentLeaves) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* Section = Sized(R, 300);
  TBriselHtmlTag* Header = Sized(Section, 20);
  Header->CssW().Position = cpSticky;
  Header->CssW().Offsets.Top = Px(0);
  Sized(Section, 200);
  TBriselHtmlTag* Footer = Sized(Section, 20);
  Footer->CssW().Position = cpSticky;
  Footer->CssW().Offsets.Bottom = Px(10);
  Layout(R);
  const TBriselRenderItem* H = Header->GetRenderItem();
  const TBriselRenderItem* F = Footer->GetRenderItem();
  struct {
    float SectionY, HeaderDy, FooterDy;
  } const Cases[] = {
      {0, 0, 0},        // all in view
      {-100, 100, 0},   // the header sticks to the top
      {-290, 280, 0},   // the section's bottom pushes it up
      {500, 0, -150},   // the footer sticks above the viewport's bottom
      {700, 0, -220},   // but not above its parent's top
  };
  for (const auto& C : Cases) {
    float Dx = 1, Dy = 1;
    H->ComputeStickyShift(&Container, Dx, Dy, 0, C.SectionY);
    EXPECT_FLOAT_EQ(Dx, 0);
    EXPECT_FLOAT_EQ(Dy, C.HeaderDy) << C.SectionY;
    F->ComputeStickyShift(&Container, Dx, Dy, 0, C.SectionY);
    EXPECT_FLOAT_EQ(Dy, C.FooterDy) << C.SectionY;
  }
  float Dx = 1, Dy = 1;
  F->ComputeStickyShift(nullptr, Dx, Dy, 0, 500);
  EXPECT_FLOAT_EQ(Dy, 0) << "without a container bottom does nothing";
}

// --- transforms ---

TBriselTransformOp Op(uint8_t Kind, float A = 0, float B = 0) {
  TBriselTransformOp O;
  O.Kind = Kind;
  O.M[0] = A;
  O.M[1] = B;
  O.TranslateX = Px(0);
  O.TranslateY = Px(0);
  return O;
}

TEST_F(TLayoutTest, TransformMatrixAboutTheBorderBoxOrigin) {
  TBriselHtmlTag* R = Box(nullptr);
  TBriselHtmlTag* E = Sized(R, 50, 100);
  SetPadding(E, 10);
  Layout(R);
  TBriselRenderItem* Item = E->GetRenderItem();
  TBriselMatrix M;
  EXPECT_FALSE(Item->BuildTransformMatrix(M, 0, 0));

  // translate(50%, 0) moves by half the border box: 60 px.
  TBriselTransformOp T = Op(BriselTransformTranslate);
  T.TranslateX = Pct(50);
  E->CssW().TransformOps = {T};
  ASSERT_TRUE(Item->BuildTransformMatrix(M, 0, 0));
  EXPECT_FLOAT_EQ(M.E, 60);
  EXPECT_FLOAT_EQ(M.F, 0);

  // rotate(90deg) about the centre of the 120 x 70 border box.
  E->CssW().TransformOps = {Op(BriselTransformRotate, 90)};
  E->CssW().TransformOriginX = Pct(50);
  E->CssW().TransformOriginY = Pct(50);
  ASSERT_TRUE(Item->BuildTransformMatrix(M, 0, 0));
  float X = 60, Y = 35;  // the centre stays
  M.Apply(X, Y);
  EXPECT_NEAR(X, 60, 1e-4);
  EXPECT_NEAR(Y, 35, 1e-4);
  X = 0, Y = 0;  // the top-left corner turns to the top right
  M.Apply(X, Y);
  EXPECT_NEAR(X, 95, 1e-4);
  EXPECT_NEAR(Y, -25, 1e-4);
  Item->MapPointInverse(X, Y);
  EXPECT_NEAR(X, 0, 1e-4);
  EXPECT_NEAR(Y, 0, 1e-4);
  TBriselPosition Area = Item->BorderBox();
  Item->GetRedrawBox(Area, 0, 0);
  EXPECT_NEAR(Area.X, 0, 1e-4);
  EXPECT_NEAR(Area.Y, -25, 1e-4);
  EXPECT_NEAR(Area.Right(), 120, 1e-4);
  EXPECT_NEAR(Area.Bottom(), 95, 1e-4);
  EXPECT_FALSE(Item->HasDegenerateTransform());

  // scale(0) cannot be inverted: not painted, not hit.
  E->CssW().TransformOps = {Op(BriselTransformScale, 0, 0)};
  EXPECT_TRUE(Item->HasDegenerateTransform());
  X = 5, Y = 5;
  Item->MapPointInverse(X, Y);
  EXPECT_FLOAT_EQ(X, -1e20f);
  TBriselPosition Empty = TBriselPosition::Create(1, 1, 1, 1);
  Item->GetRedrawBox(Empty, 0, 0);
  EXPECT_FLOAT_EQ(Empty.Width, 1) << "a degenerate box adds nothing";
}

TEST(TransformTest, DegenerateMatrices) {
  EXPECT_FALSE(TBriselRenderItem::IsDegenerateMatrix(TBriselMatrix{}));
  EXPECT_TRUE(TBriselRenderItem::IsDegenerateMatrix(TBriselMatrix{2e7f, 0, 0, 1, 0, 0}));
  EXPECT_TRUE(TBriselRenderItem::IsDegenerateMatrix(TBriselMatrix{1, 0, 0, 1, 0, std::nanf("")}));
  EXPECT_TRUE(TBriselRenderItem::IsDegenerateMatrix(TBriselMatrix{1, 2, 2, 4, 0, 0}));  // rank 1
  EXPECT_FALSE(TBriselRenderItem::IsDegenerateMatrix(TBriselMatrix{1e-3f, 0, 0, 1e-3f, 0, 0}));
}

}  // namespace
