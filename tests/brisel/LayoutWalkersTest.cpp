// The render-tree walkers that inline formatting uses, and the boxes of engine-drawn form
// controls.
#include <gtest/gtest.h>

#include <string>

#include "brisel/source/htmlview/Brisel.Iterators.h"
#include "brisel/source/htmlview/Brisel.RenderInline.h"
#include "brisel/source/htmlview/Brisel.RenderInput.h"
#include "tests/brisel/LayoutFixtures.h"

namespace {

// The tree is built by hand and walked twice, with and without start and end reports, so the two
// traces differ in nothing but the span's own marks.
TEST_F(TLayoutTest, WalkersReportInlineContentInDocumentOrder) {
  // <p>t1<span>t2<div float>t3</div></span><div inline-block>t4</div></p>
  TBriselHtmlTag* P = Box(nullptr);
  Tree.Text(P, "t1");
  TBriselHtmlTag* Span = Box(P, cdInline);
  Tree.Text(Span, "t2");
  TBriselHtmlTag* Float = Box(Span);
  Float->CssW().Float = 1;
  Tree.Text(Float, "t3");
  TBriselHtmlTag* InlineBlock = Box(P, cdInlineBlock);
  Tree.Text(InlineBlock, "t4");
  std::unique_ptr<TBriselRenderItem> Item = P->CreateRenderItem(nullptr);

  const auto Walk = [&](bool StartEnd) {
    std::string Trace;
    // The first predicate decides which items are entered, the second which are reported. The span
    // is entered, while the float and the inline-block are reported as single items, so t3 and t4
    // leave no trace.
    BriselIterateElements(Item.get(), StartEnd, BriselGoInsideInline, BriselSelectInline,
                          [&](TBriselRenderItem* Box, TBriselIteratorKind Kind) {
                            // Boxes are told apart by element pointer. Whatever is none of the
                            // three counts as text, so t1 and t2 look alike and are known by their
                            // place in the trace.
                            std::string Name = Box->Element == Span          ? "span"
                                               : Box->Element == Float       ? "float"
                                               : Box->Element == InlineBlock ? "block"
                                                                             : "text";
                            Trace += Kind == TBriselIteratorKind::ikStart ? "<" + Name
                                     : Kind == TBriselIteratorKind::ikEnd ? ">" + Name
                                                                          : Name;
                            Trace += ' ';
                          });
    return Trace;
  };
  EXPECT_EQ(Walk(true), "text <span text float >span block ");
  EXPECT_EQ(Walk(false), "text text float block ");

  // Without predicates every child is an item and nothing is entered.
  int Count = 0;
  // The three are t1, the span and the inline-block. Asking for starts and ends adds no calls
  // here, because nothing is entered.
  BriselIterateElements(Item.get(), true, nullptr, nullptr, [&](TBriselRenderItem*, TBriselIteratorKind) { ++Count; });
  EXPECT_EQ(Count, 3);
}

// A control that reports a natural size of 150 x 20.
class TTestControl : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;
  // The available width is ignored, so a 150 or 20 in the results below can come from nowhere but
  // here.
  void GetContentSize(TBriselSize& Size, float) override { Size = {150, 20}; }
};

TEST_F(TLayoutTest, FormControlsTakeTheirNaturalSizeUnlessStyled) {
  // ContentW and ContentH exclude the 5 px padding on each side. With border-box a set height of
  // 40 leaves 40 - 10 = 30, with content-box a set width of 200 stays 200.
  struct {
    TBriselCssLength Width, Height;
    uint8_t BoxSizing;
    float ContentW, ContentH;
  } const Cases[] = {
      {Auto(), Auto(), 0, 150, 20},
      {Px(200), Auto(), 1, 190, 20},  // border-box: the padding is inside the 200
      {Px(200), Px(40), 0, 200, 40},
      {Auto(), Px(40), 1, 150, 30},
      {Auto(), Px(0), 0, 150, 20},  // a zero height keeps the natural height
  };
  for (const auto& C : Cases) {
    TBriselHtmlTag* R = Box(nullptr);
    // The document takes ownership through the unique_ptr and hands back a base pointer. The
    // downcast is valid because the object was created as a TTestControl in the same expression.
    auto* Control = static_cast<TTestControl*>(Tree.Doc.RegisterElement(std::make_unique<TTestControl>(&Tree.Doc)));
    TBriselHtmlTag* Template = Box(nullptr);  // the initial values to copy
    Control->CssW().Offsets = Template->Css().Offsets;
    Control->CssW().MinWidth = Control->CssW().MaxWidth = Template->Css().MaxWidth;
    Control->CssW().MinHeight = Control->CssW().MaxHeight = Template->Css().MaxHeight;
    Control->CssW().Display = cdInlineBlock;
    Control->CssW().Width = C.Width;
    Control->CssW().Height = C.Height;
    Control->CssW().BoxSizing = C.BoxSizing;
    SetPadding(Control, 5);
    R->AppendChild(Control);
    TBriselRenderInput Input(Control);
    TBriselContainingBlockContext Cb;
    Cb.Width = TBriselTypedPixel::Create(500, cbcFixed);
    Cb.Height = TBriselTypedPixel::Create(300, cbcFixed);
    // Rendering at (3, 4) puts the content box at (8, 9), past the padding. The return value is
    // the outer width, so 150 comes back as 160.
    const float Outer = Input.Render(3, 4, Cb, nullptr, false);
    EXPECT_FLOAT_EQ(Input.Pos.Width, C.ContentW);
    EXPECT_FLOAT_EQ(Input.Pos.Height, C.ContentH);
    EXPECT_FLOAT_EQ(Input.Pos.X, 8);
    EXPECT_FLOAT_EQ(Input.Pos.Y, 9);
    EXPECT_FLOAT_EQ(Outer, C.ContentW + 10);
    const std::unique_ptr<TBriselRenderItem> Clone = Input.Clone();
    const TBriselRenderItem& CloneRef = *Clone;
    // typeid on a reference to a polymorphic object gives its dynamic type, so a Clone that
    // produced a plain base item would fail here.
    EXPECT_EQ(typeid(CloneRef), typeid(TBriselRenderInput));
  }
}

}  // namespace
