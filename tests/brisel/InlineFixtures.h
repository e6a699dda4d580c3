// Element trees for the inline layout tests: hand-styled boxes with round font metrics (size S:
// ascent 0.8 S, descent 0.2 S, x-height 0.5 S), text cut into word and space pieces as the
// document cuts it, measured by the fixed-metrics container (10 px per byte), <br> and image
// elements, and a layout run as the document runs it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brisel/source/htmlview/Brisel.ElText.h"
#include "brisel/source/htmlview/Brisel.RenderImage.h"
#include "brisel/source/htmlview/Brisel.RenderInline.h"
#include "tests/brisel/LayoutFixtures.h"

// <br>: an empty inline-block that forces a line break.
class TTestBreak : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;
  bool IsBreak() const override { return true; }
};

// An image with a given natural size.
class TTestImage : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;
  TBriselSize Natural{0, 0};
  bool IsReplaced() const override { return true; }
  void GetContentSize(TBriselSize& Size, float) override { Size = Natural; }
  std::unique_ptr<TBriselRenderItem> CreateRenderItem(TBriselRenderItem* ParentItem) override {
    auto Item = std::make_unique<TBriselRenderImage>(this);
    Item->Parent = ParentItem;
    return Item;
  }
};

class TInlineLayoutTest : public ::testing::Test {
 protected:
  TFixedMetricsContainer Container;
  TTestTree Tree{&Container};
  TBriselRenderItem* Root = nullptr;

  static void SetFont(TBriselElement* E, float Size) {
    TBriselCssProperties& Css = E->CssW();
    Css.Font = 1;
    Css.SetFontSize(Size);
    Css.FontMetrics = TBriselFontMetrics{};
    Css.FontMetrics.Size = Size;
    Css.FontMetrics.Height = Size;
    Css.FontMetrics.Ascent = 0.8f * Size;
    Css.FontMetrics.Descent = 0.2f * Size;
    Css.FontMetrics.XHeight = 0.5f * Size;
    Css.FontMetrics.CalcShifts();
    Css.LineHeight = TBriselCssLength::PredefValue(0);  // normal
    Css.LineHeightPx = Size;
  }
  static void SetLineHeight(TBriselElement* E, TBriselCssLength Length, float Pixels) {
    E->CssW().LineHeight = Length;
    E->CssW().LineHeightPx = Pixels;
  }

  // A div with the given display, the computed initial values and a 10 px font.
  template <typename T = TBriselHtmlTag>
  T* Box(TBriselElement* Parent, uint8_t Display = cdBlock) {
    auto* E = static_cast<T*>(Tree.Doc.RegisterElement(std::make_unique<T>(&Tree.Doc)));
    E->SetTagName("div");
    if (Parent) Parent->AppendChild(E);
    TBriselCssProperties& Css = E->CssW();
    for (const TBriselCssLengthField& F : BriselCssLengthFields()) Css.*F.Field = F.Initial;
    Css.Offsets = {Auto(), Auto(), Auto(), Auto()};
    Css.Margins = {Px(0), Px(0), Px(0), Px(0)};
    Css.Display = Display;
    SetFont(E, 10);
    return E;
  }
  TBriselHtmlTag* Span(TBriselElement* Parent) { return Box(Parent, cdInline); }
  TTestBreak* Break(TBriselElement* Parent) { return Box<TTestBreak>(Parent, cdInlineBlock); }
  TTestImage* Image(TBriselElement* Parent, float W, float H, uint8_t Display = cdInlineBlock) {
    TTestImage* E = Box<TTestImage>(Parent, Display);
    E->Natural = {W, H};
    return E;
  }
  static void SetMargins(TBriselElement* E, float All) { E->CssW().Margins = {Px(All), Px(All), Px(All), Px(All)}; }
  static void SetPadding(TBriselElement* E, float All) { E->CssW().Paddings = {Px(All), Px(All), Px(All), Px(All)}; }
  static void SetBorder(TBriselElement* E, float All) {
    for (TBriselCssBorder* B : {&E->CssW().Borders.Left, &E->CssW().Borders.Right, &E->CssW().Borders.Top,
                                &E->CssW().Borders.Bottom})
      B->Width = Px(All);
  }

  // One text piece holding S as it is.
  TBriselElText* Piece(TBriselElement* Parent, std::string_view S, bool Space = false) {
    std::unique_ptr<TBriselElText> Owned = Space ? std::make_unique<TBriselElSpace>(S, &Tree.Doc)
                                                 : std::make_unique<TBriselElText>(S, &Tree.Doc);
    auto* E = static_cast<TBriselElText*>(Tree.Doc.RegisterElement(std::move(Owned)));
    Parent->AppendChild(E);
    return E;
  }
  // Text cut as the document cuts it: a run of spaces and tabs is one space piece, a line feed a
  // space piece of its own, everything else words.
  std::vector<TBriselElText*> Text(TBriselElement* Parent, std::string_view S) {
    std::vector<TBriselElText*> Pieces;
    size_t I = 0;
    while (I < S.size()) {
      size_t J = I + 1;
      if (S[I] == '\n') {
      } else if (S[I] == ' ' || S[I] == '\t') {
        while (J < S.size() && (S[J] == ' ' || S[J] == '\t')) ++J;
      } else {
        while (J < S.size() && S[J] != ' ' && S[J] != '\t' && S[J] != '\n') ++J;
      }
      const std::string_view Part = S.substr(I, J - I);
      Pieces.push_back(Piece(Parent, Part, Part[0] == ' ' || Part[0] == '\t' || Part[0] == '\n'));
      I = J;
    }
    return Pieces;
  }

  // Copies the parents' styles into the text pieces, then builds, normalises and lays out the
  // tree of RootElement in a view Width wide.
  void Layout(TBriselElement* RootElement, float Width = 800, float Height = 600) {
    for (const auto& E : Tree.Doc.Elements())
      if (auto* T = dynamic_cast<TBriselElText*>(E.get())) T->ComputeStyles(false);
    Root = LayoutTree(Tree, RootElement, Width, Height);
    ASSERT_TRUE(Root);
  }

  static TBriselRenderInlineContext* Ctx(const TBriselElement* E) {
    auto* C = dynamic_cast<TBriselRenderInlineContext*>(E->GetRenderItem());
    EXPECT_NE(C, nullptr);
    return C;
  }
  static TBriselRenderItem* Item(const TBriselElement* E) { return E->GetRenderItem(); }
  // The border box of the element's box in document coordinates.
  static TBriselPosition Border(const TBriselElement* E) {
    const TBriselRenderItem* B = E->GetRenderItem();
    EXPECT_NE(B, nullptr);
    if (!B) return {};
    TBriselPosition P = B->AbsolutePos();
    P.AddMargins(B->Padding);
    P.AddMargins(B->Borders);
    return P;
  }
  // The content box in the coordinates of the inline context holding it.
  static TBriselPosition InCtx(const TBriselElement* E) {
    const TBriselRenderItem* B = E->GetRenderItem();
    TBriselPosition P = B->Pos;
    for (const TBriselRenderItem* A = B->Parent; A && !dynamic_cast<const TBriselRenderInlineContext*>(A); A = A->Parent) {
      P.X += A->Pos.X;
      P.Y += A->Pos.Y;
    }
    return P;
  }
  // Each line's pieces, joined; an atomic box shows as "[]".
  static std::vector<std::string> LineTexts(const TBriselRenderInlineContext* C) {
    std::vector<std::string> Out;
    if (!C) return Out;
    for (const auto& Line : C->Lines) {
      std::string S;
      for (const auto& It : Line->Items()) {
        if (It->IsMarker()) continue;
        if (const auto* T = dynamic_cast<const TBriselElText*>(It->Element()))
          S += T->Text;
        else
          S += "[]";
      }
      Out.push_back(S);
    }
    return Out;
  }
};
