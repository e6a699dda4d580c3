// Element trees for the layout tests, styled by hand: each element starts from the computed
// initial values (auto sizes and insets, zero margins) and the test sets the fields it needs.
// Layout runs as the document runs it: boxes made from the root element, normalised, then laid
// out against the view width and viewport height.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "brisel/source/htmlview/Brisel.CssProperties.h"
#include "brisel/source/htmlview/Brisel.FormattingContext.h"
#include "brisel/source/htmlview/Brisel.RenderBlock.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"
#include "tests/brisel/ElementFixtures.h"
#include "tests/brisel/RecordingContainer.h"

inline TBriselCssLength Px(float V) { return TBriselCssLength::Create(V, TBriselCssUnits::cssUnitsPx); }
inline TBriselCssLength Pct(float V) { return TBriselCssLength::Create(V, TBriselCssUnits::cssUnitsPercentage); }
inline TBriselCssLength Auto() { return TBriselCssLength::PredefValue(0); }

// Builds and normalises the boxes of RootElement's tree and lays them out in a view Width x
// Height, as the document does before its positioned pass; the root box, none when the root
// makes no box.
inline TBriselRenderItem* LayoutTree(TTestTree& Tree, TBriselElement* RootElement, float Width, float Height) {
  Tree.Doc.FRoot = RootElement;
  Tree.Doc.FRootRender.reset();
  for (const auto& E : Tree.Doc.Elements()) E->ClearRenders();
  std::unique_ptr<TBriselRenderItem> Built = RootElement->CreateRenderItem(nullptr);
  if (!Built) return nullptr;
  if (std::unique_ptr<TBriselRenderItem> Replacement = Built->Init()) Built = std::move(Replacement);
  TBriselRenderItem* Root = Built.get();
  Tree.Doc.FRootRender = std::move(Built);
  TBriselContainingBlockContext Cb;
  Cb.Width = TBriselTypedPixel::Create(Width, cbcFixed);
  Cb.Height = TBriselTypedPixel::Create(Height, cbcFixed);
  Root->Render(0, 0, Cb, nullptr, false);
  return Root;
}

class TLayoutTest : public ::testing::Test {
 protected:
  TRecordingContainer Container;
  TTestTree Tree{&Container};
  TBriselRenderItem* Root = nullptr;  // the document's root box

  // A div with the given display and the computed initial values.
  TBriselHtmlTag* Box(TBriselElement* Parent, uint8_t Display = cdBlock) {
    TBriselHtmlTag* E = Tree.Tag(Parent, "div");
    TBriselCssProperties& Css = E->CssW();
    for (const TBriselCssLengthField& F : BriselCssLengthFields()) Css.*F.Field = F.Initial;
    Css.Offsets = {Auto(), Auto(), Auto(), Auto()};
    for (TBriselCssLength* M : {&Css.Margins.Left, &Css.Margins.Right, &Css.Margins.Top, &Css.Margins.Bottom})
      *M = Px(0);
    Css.Display = Display;
    return E;
  }
  // A block of fixed height (and, when given, fixed width).
  TBriselHtmlTag* Sized(TBriselElement* Parent, float Height, float Width = -1) {
    TBriselHtmlTag* E = Box(Parent);
    E->CssW().Height = Px(Height);
    if (Width >= 0) E->CssW().Width = Px(Width);
    return E;
  }
  static void SetMargins(TBriselElement* E, TBriselCssLength L, TBriselCssLength R, TBriselCssLength T,
                         TBriselCssLength B) {
    E->CssW().Margins = {L, R, T, B};
  }
  static void SetPadding(TBriselElement* E, float All) { E->CssW().Paddings = {Px(All), Px(All), Px(All), Px(All)}; }
  static void SetBorder(TBriselElement* E, float All) {
    for (TBriselCssBorder* B : {&E->CssW().Borders.Left, &E->CssW().Borders.Right, &E->CssW().Borders.Top,
                                &E->CssW().Borders.Bottom})
      B->Width = Px(All);
  }

  // Builds, normalises and lays out the tree of RootElement in a view Width x Height.
  void Layout(TBriselElement* RootElement, float Width = 800, float Height = 600) {
    Root = LayoutTree(Tree, RootElement, Width, Height);
    ASSERT_TRUE(Root);
    Tree.Doc.FFixedBoxes.clear();
    if (Root->FetchPositioned()) Root->RenderPositioned(TBriselRenderType::rtAll);
  }

  // The border box of the element's box in document coordinates.
  static TBriselPosition Border(const TBriselElement* E) {
    const TBriselRenderItem* Item = E->GetRenderItem();
    EXPECT_NE(Item, nullptr);
    if (!Item) return {};
    TBriselPosition P = Item->AbsolutePos();
    P.AddMargins(Item->Padding);
    P.AddMargins(Item->Borders);
    return P;
  }
};

#define EXPECT_BOX(E, X_, Y_, W_, H_)           \
  do {                                           \
    const TBriselPosition P_ = Border(E);        \
    EXPECT_FLOAT_EQ(P_.X, X_) << "x of " #E;     \
    EXPECT_FLOAT_EQ(P_.Y, Y_) << "y of " #E;     \
    EXPECT_FLOAT_EQ(P_.Width, W_) << "w of " #E;  \
    EXPECT_FLOAT_EQ(P_.Height, H_) << "h of " #E; \
  } while (0)
