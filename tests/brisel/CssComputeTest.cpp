// The compute pass: unit conversion, the fix-ups between properties, the font step with the
// document's font cache, and the flex and grid steps, over small trees of elements that answer
// the property getters from declared values written as CSS text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.CssCompute.h"
#include "brisel/source/htmlview/Brisel.CssProperties.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.Style.h"
#include "brisel/RecordingContainer.h"

namespace {

using enum TBriselCssUnits;
using P = TBriselCssProperties;

// An element whose declared values are a style filled from CSS text. A getter answers the
// declared value when it has the getter's kind; else the parent's computed value when the
// property inherits or is declared inherit; else the default.
class TStyledElement : public TBriselElement, public TBriselCustomPropertySource {
 public:
  using TBriselElement::TBriselElement;

  // Public, so a test can extend or replace the declarations between passes: FlexStep adds a
  // parsed value after Add, and the grid test clears and refills the style before computing a
  // second time.
  TBriselStyle Style;
  // Read through IsReplaced() while the pass runs, so it has to be set after Add and before
  // Compute, as DisplayFixUps does.
  bool Replaced = false;

  // Links both ways but takes no ownership: the child stays owned by the document or by
  // TTree::FOwned. The parent link is what Get and CustomPropertyParent climb, so without
  // SetParent nothing would inherit.
  bool AppendChild(TBriselElement* Child) override {
    Child->SetParent(this);
    FChildren.push_back(Child);
    return true;
  }
  bool IsReplaced() const override { return Replaced; }
  const TBriselStyle& CascadedStyle() const override { return Style; }
  // The cast yields null at the root, where Parent() is null, and also for a parent of another
  // class, so the custom property chain ends there.
  const TBriselCustomPropertySource* CustomPropertyParent() const override {
    return dynamic_cast<const TStyledElement*>(Parent());
  }

  int32_t GetPropertyInt(int32_t PropId, bool Inherited, int32_t Default,
                         const TBriselCssField<int32_t>& Field) const override {
    // The lambda picks the union-like member that belongs to the kind passed beside it. The two
    // must stay paired, because Get checks the kind just before it calls the reader.
    return Get<int32_t>(PropId, TBriselPropertyValueKind::pvkInt, Inherited, Default, Field,
                        [](const TBriselPropertyValue& V) { return V.IntValue; });
  }
  TBriselCssLength GetPropertyLength(int32_t PropId, bool Inherited, const TBriselCssLength& Default,
                                     const TBriselCssField<TBriselCssLength>& Field) const override {
    return Get<TBriselCssLength>(PropId, TBriselPropertyValueKind::pvkLength, Inherited, Default, Field,
                                 [](const TBriselPropertyValue& V) { return V.LengthValue; });
  }
  TBriselWebColor GetPropertyColor(int32_t PropId, bool Inherited, TBriselWebColor Default,
                                   const TBriselCssField<TBriselWebColor>& Field) const override {
    return Get<TBriselWebColor>(PropId, TBriselPropertyValueKind::pvkColor, Inherited, Default, Field,
                                [](const TBriselPropertyValue& V) { return V.ColorValue; });
  }
  std::string GetPropertyString(int32_t PropId, bool Inherited, std::string_view Default,
                                const TBriselCssField<std::string>& Field) const override {
    // Default arrives as a view and is copied into a string here, since Get deduces nothing from
    // it and returns its result by value as T.
    return Get<std::string>(PropId, TBriselPropertyValueKind::pvkString, Inherited, std::string(Default), Field,
                            [](const TBriselPropertyValue& V) { return V.StrValue; });
  }
  float GetPropertyFloat(int32_t PropId, bool Inherited, float Default,
                         const TBriselCssField<float>& Field) const override {
    return Get<float>(PropId, TBriselPropertyValueKind::pvkFloat, Inherited, Default, Field,
                      [](const TBriselPropertyValue& V) { return V.FloatValue; });
  }
  const std::vector<TBriselCssLength>* GetPropertyLengthVector(
      int32_t PropId, const std::vector<TBriselCssLength>* Default) const override {
    // Lists bypass Get: there is no inherited flag, and a declared inherit also ends in Default
    // because its kind is not pvkLengthVec. The result points at the vector inside the style's
    // value, not at a copy, so it must not be kept across a change of Style.
    const TBriselPropertyValue& V = Style.GetProperty(PropId);
    return V.Kind == TBriselPropertyValueKind::pvkLengthVec ? &V.LengthVec : Default;
  }

 private:
  // One fallback chain shared by the scalar getters. The parent branch reads the parent's computed
  // record, so the parent must have been computed earlier in the same pass. At the root there is
  // no parent, so even an inherited property gets Default.
  template <typename T, typename TRead>
  T Get(int32_t PropId, TBriselPropertyValueKind Kind, bool Inherited, T Default, const TBriselCssField<T>& Field,
        TRead Read) const {
    const TBriselPropertyValue& V = Style.GetProperty(PropId);
    // A value of another kind, such as a keyword where a length is asked for, is not converted; it
    // falls through as if nothing had been declared.
    if (V.Kind == Kind) return Read(V);
    if ((Inherited || V.Kind == TBriselPropertyValueKind::pvkInherit) && Parent()) return Field(Parent()->Css());
    return Default;
  }
};

// Fonts with metrics derived from the size (line height 1.25, x-height 0.5, "0" 0.6 of it),
// numbered from 1, and an 800 by 600 viewport.
class TMetricsContainer : public TRecordingContainer {
 public:
  // The pass asks for this through GetDefaultFontSize, so a test changes it before computing. It
  // feeds both the initial font size and rem at the root.
  float DefaultSize = 16;
  // The font handle is the index here plus one: font 1 is described by Created[0]. Tests use
  // front() for the parent's font, since parents are computed first, and back() for the latest one
  // created.
  std::vector<TBriselFontDescription> Created;
  std::vector<uint64_t> Deleted;

  // Returns the count after the push, so handles start at 1 and 0 stays free to mean no font. A
  // 20px font reports height 25, x-height 10 and "0" advance 12, which is where the expected
  // normal line height of 25 comes from.
  uint64_t CreateFont(const TBriselFontDescription& Description, TBriselDocument*,
                      TBriselFontMetrics& Metrics) override {
    Created.push_back(Description);
    Metrics.Size = Description.Size;
    Metrics.Height = Description.Size * 1.25f;
    Metrics.XHeight = Description.Size * 0.5f;
    Metrics.ChWidth = Description.Size * 0.6f;
    return Created.size();
  }
  void DeleteFont(uint64_t Font) override { Deleted.push_back(Font); }
  float GetDefaultFontSize() override { return DefaultSize; }
  // Fixes the numbers behind the viewport units: 5vw is 40px, 10vw is 80px and 10vh is 60px. The
  // differing width and height also show which of the two a unit reads.
  void GetMediaFeatures(TBriselMediaFeatures& Features) override {
    Features.Width = 800;
    Features.Height = 600;
  }
};

// A tree of styled elements; without a document the elements are owned here and the pass runs
// without one.
class TTree {
 public:
  // Without a document the Container argument goes unused, because elements reach a container
  // through the document. With one, the container must outlive the tree: the document calls
  // DeleteFont on it when it is destroyed.
  explicit TTree(TBriselContainer* Container, bool WithDocument = true)
      : FDocument(WithDocument ? std::make_unique<TBriselDocument>(Container) : nullptr) {}

  // The returned pointer is borrowed and stays good while the tree lives. Nothing is computed yet,
  // so the caller may still alter the element's style or flags before calling Compute.
  TStyledElement* Add(TStyledElement* Parent, std::string_view Css) {
    auto Element = std::make_unique<TStyledElement>(FDocument.get());
    // Taken before the unique_ptr is moved away below; afterwards Element is empty and could no
    // longer supply the address.
    TStyledElement* E = Element.get();
    if (FDocument) FDocument->RegisterElement(std::move(Element));
    else FOwned.push_back(std::move(Element));
    E->Style.Add(Css, "");
    if (Parent) Parent->AppendChild(E);
    // A parent has to come from an earlier Add to be passed in, so creation order puts it ahead of
    // its children. Compute relies on this order.
    FOrder.push_back(E);
    return E;
  }
  // Parents before children, as the cascade runs it.
  void Compute() {
    // Every element is recomputed on each call, so a test can change a style and call this again.
    // Without a document, get() passes null and the pass has to estimate its font metrics.
    for (TStyledElement* E : FOrder) E->CssW().Compute(*E, FDocument.get());
  }
  TBriselDocument* Document() { return FDocument.get(); }

 private:
  std::unique_ptr<TBriselDocument> FDocument;
  // Filled just when there is no document; otherwise RegisterElement takes the element and this
  // stays empty.
  std::vector<std::unique_ptr<TStyledElement>> FOwned;
  std::vector<TStyledElement*> FOrder;
};

// One parent and one child, computed; the child's record is returned.
struct TPair {
  // Declared before Tree on purpose. Members are destroyed in reverse order, so the document
  // inside Tree can still hand its fonts back to a live container.
  TMetricsContainer Container;
  TTree Tree{&Container};
  TStyledElement* Parent = nullptr;
  TStyledElement* Child = nullptr;

  // Both elements are computed before the constructor returns, so a property that is not
  // expressible in CSS text, such as Replaced, cannot be set through TPair. The parent is the root
  // of the tree, which also makes its font size the base for the child's rem.
  TPair(std::string_view ParentCss, std::string_view ChildCss, float DefaultSize = 16) {
    // Has to come before Compute, which reads the default size when it works out the root's font.
    Container.DefaultSize = DefaultSize;
    Parent = Tree.Add(nullptr, ParentCss);
    Child = Tree.Add(Parent, ChildCss);
    Tree.Compute();
  }
  // Refers to the child's live record, so it is valid as long as the pair is.
  const P& Css() const { return Child->Css(); }
};

TBriselCssLength L(float V, TBriselCssUnits U) { return TBriselCssLength::Create(V, U); }

TEST(BriselCssCompute, CtxToPixelsEveryUnit) {
  TBriselFontMetrics Metrics;
  // The three font metrics and the root size all differ, so a unit that picked the wrong one would
  // show: 2em is 40, 2ex is 16, 2ch is 22 and 2rem is 24.
  Metrics.Size = 20;
  Metrics.XHeight = 8;
  Metrics.ChWidth = 11;
  TComputeContext Context;
  Context.RootFontSize = 12;
  // Width and height differ so that the axis matters: 10vmin takes the smaller side and gives 60,
  // 10vmax takes the larger and gives 80.
  Context.Media.Width = 800;
  Context.Media.Height = 600;
  const struct {
    TBriselCssLength Length;
    float Px;
    const char* Why;
  } Rows[] = {
      {TBriselCssLength::PredefValue(2), 0, "a keyword"},
      {L(7, cssUnitsNone), 7, "unitless"},
      {L(7, cssUnitsPx), 7, "px"},
      {L(2, cssUnitsFr), 2, "fr"},
      {L(50, cssUnitsPercentage), 50, "a percentage keeps its number"},
      {TBriselCssLength::CreateCalc(5, 50), 5, "calc keeps its px part"},
      {L(1, cssUnitsIn), 96, "in"},
      {L(2.54f, cssUnitsCm), 96, "cm"},
      {L(25.4f, cssUnitsMm), 96, "mm"},
      {L(72, cssUnitsPt), 96, "pt"},
      {L(6, cssUnitsPc), 96, "pc"},
      {L(2, cssUnitsEm), 40, "em: the font size"},
      {L(2, cssUnitsEx), 16, "ex: the x-height"},
      {L(2, cssUnitsCh), 22, "ch: the advance of 0"},
      {L(2, cssUnitsRem), 24, "rem: the root font size"},
      {L(10, cssUnitsVw), 80, "vw"},
      {L(10, cssUnitsCqw), 80, "cqw"},
      {L(10, cssUnitsCqi), 80, "cqi"},
      {L(10, cssUnitsVh), 60, "vh"},
      {L(10, cssUnitsCqh), 60, "cqh"},
      {L(10, cssUnitsCqb), 60, "cqb"},
      {L(10, cssUnitsVmin), 60, "vmin"},
      {L(10, cssUnitsCqmin), 60, "cqmin"},
      {L(10, cssUnitsVmax), 80, "vmax"},
      {L(10, cssUnitsCqmax), 80, "cqmax"},
      {L(1e30f, cssUnitsPx), 10000000, "clamped high"},
      {L(-1e30f, cssUnitsEm), -10000000, "clamped low after the product"},
      {L(NAN, cssUnitsPx), 0, "NaN"},
  };
  // The range is limited to ten million either way after the unit is applied: -1e30em is first
  // multiplied by 20 and then cut to -10000000. The comparison allows a few units of float
  // rounding, which rows such as 2.54cm need.
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    EXPECT_FLOAT_EQ(CtxToPixels(Row.Length, Metrics, Context), Row.Px);
  }
}

TEST(BriselCssCompute, CtxCvtUnitsConvertsOnlyAbsoluteAndFontUnits) {
  TBriselFontMetrics Metrics;
  Metrics.Size = 10;
  // A default context has no container and a zero viewport, which is why 10vw comes out as 0px
  // below instead of staying in vw.
  const TComputeContext Context;
  const struct {
    TBriselCssLength In;
    TBriselCssLength Out;
    const char* Why;
  } Rows[] = {
      {L(2, cssUnitsEm), L(20, cssUnitsPx), "em becomes px"},
      {L(1, cssUnitsIn), L(96, cssUnitsPx), "in becomes px"},
      {L(10, cssUnitsVw), L(0, cssUnitsPx), "no viewport without a container"},
      {L(50, cssUnitsPercentage), L(50, cssUnitsPercentage), "percentages wait for layout"},
      {L(1, cssUnitsFr), L(1, cssUnitsFr), "fr stays"},
      {L(1.5f, cssUnitsNone), L(1.5f, cssUnitsNone), "a number stays"},
      {L(NAN, cssUnitsPx), L(0, cssUnitsPx), "a NaN px length is sanitised"},
      {L(3e7f, cssUnitsPx), L(1e7f, cssUnitsPx), "a huge px length is clamped"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // The conversion rewrites its argument in place, so it works on a copy of the const row. The
    // unit is checked as well as the number, since 50% and 50px would otherwise pass for each
    // other.
    TBriselCssLength X = Row.In;
    CtxCvtUnits(X, Metrics, Context);
    EXPECT_EQ(X.Units(), Row.Out.Units());
    EXPECT_FLOAT_EQ(X.Val(), Row.Out.Val());
  }
  // Checked apart from the table because a keyword carries an index and not a number with a unit.
  // The index must come through unchanged.
  TBriselCssLength Auto = TBriselCssLength::PredefValue(1);
  CtxCvtUnits(Auto, Metrics, Context);
  EXPECT_TRUE(Auto.IsPredefined());
  EXPECT_EQ(Auto.Predef(), 1);
}

TEST(BriselCssCompute, ContextTakesContainerAndRootFontSize) {
  TMetricsContainer Container;
  // 18 differs from the usual 16 and from the root's declared 20px, so each expectation below
  // shows which source the rem base came from.
  Container.DefaultSize = 18;
  TTree Tree(&Container);
  TStyledElement* Root = Tree.Add(nullptr, "font-size: 20px");
  TStyledElement* Child = Tree.Add(Root, "");
  TComputeContext Context;
  // Asked before the pass has run. For the root, rem cannot refer to its own size, which is still
  // to be computed, so the declared 20px plays no part.
  InitComputeContext(*Root, Context);
  EXPECT_EQ(Context.Container, &Container);
  EXPECT_FLOAT_EQ(Context.RootFontSize, 18) << "the root's own context uses the container's default";
  EXPECT_FLOAT_EQ(Context.Media.Width, 800);
  EXPECT_FLOAT_EQ(Context.Media.Height, 600);
  // The child's context reads the root's computed record, so the pass has to run before the second
  // InitComputeContext.
  Tree.Compute();
  InitComputeContext(*Child, Context);
  EXPECT_FLOAT_EQ(Context.RootFontSize, 20) << "below the root, rem is the root's computed size";

  // With neither document nor container, the context falls back to a root size of 16 and an empty
  // viewport. Context is reused from above, so the null container also shows that old values are
  // overwritten.
  TTree Bare(nullptr, false);
  TStyledElement* Alone = Bare.Add(nullptr, "");
  InitComputeContext(*Alone, Context);
  EXPECT_EQ(Context.Container, nullptr);
  EXPECT_FLOAT_EQ(Context.RootFontSize, 16);
  EXPECT_FLOAT_EQ(Context.Media.Width, 0);
}

// Two regimes meet in this table. At a base of 16 the sizes are whole numbers, xx-small being 9
// where three fifths would give 9.6. At 8 and 20 they are plain factors of the base: large is 8 *
// 1.2 = 9.6 and 20 * 1.2 = 24. A font family of just monospace lowers the base from 16 to 13, so
// its x-large is 20, the same as in the row with base 13; a list that merely ends in monospace
// keeps 16.
TEST(BriselCssCompute, FontSizeKeywordsOverBaseSizes) {
  const struct {
    float DefaultSize;
    const char* Css;
    float Px;
  } Rows[] = {
      {16, "font-size: medium", 16},        {16, "font-size: large", 18},
      {16, "font-size: xx-large", 32},      {16, "font-size: small", 13},
      {16, "font-size: xx-small", 9},       {16, "font-size: x-small", 10},
      {16, "font-size: x-large", 24},       {13, "font-size: x-large", 20},
      {9, "font-size: large", 11},          {20, "font-size: xx-small", 12},
      {20, "font-size: x-small", 15},       {20, "font-size: small", 20.0f * 8 / 9},
      {20, "font-size: medium", 20},        {20, "font-size: large", 24},
      {20, "font-size: x-large", 30},       {20, "font-size: xx-large", 40},
      {8, "font-size: large", 9.6f},        {16, "font-family: monospace; font-size: medium", 13},
      {16, "font-family: monospace; font-size: x-large", 20},
      {16, "font-family: 'Courier New', monospace; font-size: medium", 16},
      {16, "", 16},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(std::to_string(Row.DefaultSize) + " " + Row.Css);
    TPair Pair(Row.Css, "", Row.DefaultSize);
    // The parent is the element under test, as the root, so nothing inherited can influence the
    // keyword.
    EXPECT_NEAR(Pair.Parent->Css().GetFontSize(), Row.Px, 1e-4);
    // The computed size is stored as a bare pixel number without a unit, so a child that inherits
    // it does not convert it again.
    EXPECT_EQ(Pair.Parent->Css().FontSize.Units(), cssUnitsNone);
  }
}

// Percentages and em use the parent's size: min(150%, 2em) under 20px compares 30 with 40 and
// gives 30, while clamp(5px, 50%, 8px) cuts 10 down to 8. Results stop at 10000. cqw takes the
// parent's width (10% of 400 is 40) or max-width, and the viewport when neither is set. Switching
// to or from monospace rescales an inherited 16 to 13 and back, but an explicit 16px is kept.
TEST(BriselCssCompute, FontSizeRelativeToParent) {
  const struct {
    const char* ParentCss;
    const char* ChildCss;
    float Px;
  } Rows[] = {
      {"font-size: 12px", "font-size: smaller", 10},
      {"font-size: 12px", "font-size: larger", 14.4f},
      {"font-size: 8px", "font-size: 200%", 16},
      {"font-size: 10px", "font-size: 2ex", 20},
      {"font-size: 10px", "font-size: 1ch", 0},
      {"font-size: 10px", "font-size: 2em", 20},
      {"font-size: 10px", "font-size: 2rem", 20},
      {"font-size: 10px", "font-size: 1in", 96},
      {"font-size: 10px", "font-size: 5vw", 40},
      {"font-size: 10px", "font-size: calc(1em + 2px)", 12},
      {"font-size: 20px", "font-size: calc(50% + 2px)", 12},
      {"font-size: 20px", "font-size: clamp(5px, 50%, 8px)", 8},
      {"font-size: 20px", "font-size: min(150%, 2em)", 30},
      {"font-size: 10px", "font-size: 50000px", 10000},
      {"font-size: 10px", "font-size: inherit", 10},
      {"width: 400px", "font-size: 10cqw", 40},
      {"max-width: 300px", "font-size: 10cqi", 30},
      {"", "font-size: 10cqw", 80},
      {"", "font-size: 10cqh", 60},
      {"", "font-family: monospace", 13},
      {"font-family: monospace", "font-family: serif", 16},
      {"", "font-family: monospace; font-size: 16px", 16},
      {"", "font-family: monospace; font-size: inherit", 13},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(std::string(Row.ParentCss) + " / " + Row.ChildCss);
    TPair Pair(Row.ParentCss, Row.ChildCss);
    EXPECT_NEAR(Pair.Css().GetFontSize(), Row.Px, 1e-4);
  }
}

// The step depends on the parent's weight, not on a fixed increment: bolder takes 300 to 400, 500
// to 700 and 600 to 900, while lighter takes 800 to 700, 700 to 400 and 500 to 100.
TEST(BriselCssCompute, BolderAndLighterStepFromTheParent) {
  const struct {
    const char* ParentCss;
    const char* ChildCss;
    float Weight;
  } Rows[] = {
      {"font-weight: 500", "font-weight: bolder", 700}, {"font-weight: 300", "font-weight: bolder", 400},
      {"font-weight: 600", "font-weight: bolder", 900}, {"font-weight: 700", "font-weight: lighter", 400},
      {"font-weight: 500", "font-weight: lighter", 100}, {"font-weight: 800", "font-weight: lighter", 700},
      {"", "font-weight: bold", 700},                    {"font-weight: bold", "font-weight: normal", 400},
      {"font-weight: 900", "", 900},                     {"", "font-weight: 550", 550},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(std::string(Row.ParentCss) + " / " + Row.ChildCss);
    TPair Pair(Row.ParentCss, Row.ChildCss);
    // The relative keyword must be gone after the pass. If it were kept, a grandchild inheriting
    // it would take another step.
    EXPECT_FALSE(Pair.Css().FontWeight.IsPredefined());
    EXPECT_FLOAT_EQ(Pair.Css().FontWeight.Val(), Row.Weight);
    // back() is normally the child's font, as it is computed last. When the child has the same
    // weight as the parent, as in the 900 row, both share one cached font and back() is that one.
    EXPECT_EQ(Pair.Container.Created.back().Weight, static_cast<int32_t>(Row.Weight));
  }
  TPair Root("font-weight: bolder", "");
  EXPECT_FLOAT_EQ(Root.Parent->Css().FontWeight.Val(), 700) << "the root steps from 400";
}

// The child's smaller font tells the two kinds of inheritance apart: a factor of 1.5 is applied
// again to 10px and gives 15, whereas 150% was already turned into 30px on the parent and reaches
// the child as 30.
TEST(BriselCssCompute, LineHeightInheritsFactorOrPixels) {
  const struct {
    const char* ParentLineHeight;
    float ParentPx;
    float ChildPx;
    TBriselCssUnits ChildUnits;
  } Rows[] = {
      {"line-height: 1.5", 30, 15, cssUnitsNone},           // the factor passes on
      {"line-height: 150%", 30, 30, cssUnitsPx},            // the pixels pass on
      {"line-height: 2em", 40, 40, cssUnitsPx},
      {"line-height: 12px", 12, 12, cssUnitsPx},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.ParentLineHeight);
    TPair Pair(std::string("font-size: 20px; ") + Row.ParentLineHeight, "font-size: 10px");
    EXPECT_FLOAT_EQ(Pair.Parent->Css().LineHeightPx, Row.ParentPx);
    EXPECT_FLOAT_EQ(Pair.Css().LineHeightPx, Row.ChildPx);
    EXPECT_EQ(Pair.Css().LineHeight.Units(), Row.ChildUnits);
  }
  // The child inherits the 20px size, and the keyword stays in LineHeight while LineHeightPx gets
  // the metric: 20 * 1.25 = 25. Keeping the keyword lets a descendant with another font use its
  // own height.
  TPair Normal("font-size: 20px", "");
  EXPECT_TRUE(Normal.Css().LineHeight.IsPredefined());
  EXPECT_FLOAT_EQ(Normal.Css().LineHeightPx, 25) << "normal is the font's own line height";
  EXPECT_FLOAT_EQ(Normal.Css().IntrinsicLineHeight(), 25);
}

TEST(BriselCssCompute, DisplayFixUps) {
  const struct {
    const char* ParentCss;
    const char* ChildCss;
    bool Replaced;
    uint8_t Display;
    uint8_t Float;
    const char* Why;
  } Rows[] = {
      {"", "position: absolute; float: left", false, cdBlock, 0, "absolute span: block, no float"},
      {"", "position: fixed; display: table-cell", false, cdBlock, 0, "fixed table cell"},
      {"", "float: left; display: inline-table", false, cdTable, 1, "floated inline-table"},
      {"", "float: right; display: list-item", false, cdListItem, 2, "floated list-item stays"},
      {"", "float: left; display: inline-flex", false, cdInlineFlex, 1, "inline-flex is not blockified by a float"},
      {"", "display: none; float: left", false, cdNone, 0, "display none drops the float"},
      {"", "", true, cdInlineBlock, 0, "replaced inline"},
      {"", "float: left", true, cdBlock, 1, "floated replaced"},
      {"", "position: absolute", true, cdBlock, 0, "positioned replaced"},
      {"display: flex", "", false, cdBlock, 0, "flex item"},
      {"display: flex", "display: inline-flex", false, cdFlex, 0, "inline-flex flex item"},
      {"display: inline-flex", "display: inline-grid", false, cdInlineGrid, 0, "inline-grid flex item stays"},
      {"display: inline-grid", "display: inline-grid", false, cdGrid, 0, "inline-grid grid item"},
      {"display: grid", "display: inline-table", false, cdTable, 0, "inline-table grid item"},
      {"display: grid", "display: inline-block", false, cdBlock, 0, "inline-block grid item"},
      {"display: block", "display: inline-block", false, cdInlineBlock, 0, "no item, no change"},
  };
  // The tree is built by hand because TPair computes in its constructor, which would leave no
  // moment to set Replaced. An undeclared parent is the root and becomes a block, so rows with an
  // empty ParentCss test a child that is not a flex or grid item.
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    TMetricsContainer Container;
    TTree Tree(&Container);
    TStyledElement* Parent = Tree.Add(nullptr, Row.ParentCss);
    TStyledElement* Child = Tree.Add(Parent, Row.ChildCss);
    Child->Replaced = Row.Replaced;
    Tree.Compute();
    EXPECT_EQ(Child->Css().Display, Row.Display);
    EXPECT_EQ(Child->Css().Float, Row.Float);
  }
  // The root has its own mapping, checked on Pair.Parent: list-item and the default inline become
  // block and inline-table becomes table, but inline-grid is left as it is.
  const struct {
    const char* Css;
    uint8_t Display;
  } RootRows[] = {
      {"display: list-item", cdBlock}, {"display: inline-table", cdTable}, {"display: flex", cdFlex},
      {"", cdBlock},                   {"display: inline-grid", cdInlineGrid},
  };
  for (const auto& Row : RootRows) {
    SCOPED_TRACE(std::string("root ") + Row.Css);
    TPair Pair(Row.Css, "");
    EXPECT_EQ(Pair.Parent->Css().Display, Row.Display);
  }
}

TEST(BriselCssCompute, BorderWidthsSnapToPixels) {
  const struct {
    const char* Css;
    float Px;
  } Rows[] = {
      {"border-left-style: none; border-left-width: 5px", 0},
      {"border-left-style: hidden; border-left-width: 5px", 0},
      {"border-left-style: solid; border-left-width: 0.3px", 1},
      {"border-left-style: solid; border-left-width: 2.7px", 2},
      {"border-left-style: solid; border-left-width: 0.5em", 5},
      {"border-left-style: solid; border-left-width: 0", 0},
      {"border-left-style: solid; border-left-width: thick", 5},
      {"border-left-style: solid", 3},
      {"border: 1.5px dashed red", 1},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Css);
    // The row is placed on the child, whose own font of 10px makes 0.5em come out as 5.
    TPair Pair("", std::string("font-size: 10px; ") + Row.Css);
    EXPECT_EQ(Pair.Css().Borders.Left.Width.Units(), cssUnitsPx);
    EXPECT_FLOAT_EQ(Pair.Css().Borders.Left.Width.Val(), Row.Px);
  }
  // Four values go top, right, bottom, left. So right has 2px but the style none and ends at 0,
  // bottom is 3.5 cut to 3, and left is 4.9 cut to 4.
  TPair Sides("", "border-style: solid none dotted double; border-width: 1px 2px 3.5px 4.9px");
  EXPECT_FLOAT_EQ(Sides.Css().Borders.Top.Width.Val(), 1);
  EXPECT_FLOAT_EQ(Sides.Css().Borders.Right.Width.Val(), 0);
  EXPECT_FLOAT_EQ(Sides.Css().Borders.Bottom.Width.Val(), 3);
  EXPECT_FLOAT_EQ(Sides.Css().Borders.Left.Width.Val(), 4);
  EXPECT_EQ(Sides.Css().Borders.Bottom.Style, TBriselBorderStyle::bsDotted);

  // Keywords and percentages are left for layout.
  TBriselCssLength Percent = L(10, cssUnitsPercentage);
  // Called directly, since the step has to leave a percentage untouched: its base is not known
  // until layout.
  Sides.Child->CssW().SnapBorderWidth(Percent, *Sides.Child);
  EXPECT_EQ(Percent.Units(), cssUnitsPercentage);
  EXPECT_FLOAT_EQ(Percent.Val(), 10);
}

TEST(BriselCssCompute, CurrentColorResolvesToTheElementsColor) {
  // The parent is blue and the child red, so a border that resolved against the parent's colour,
  // or before the child's own colour was known, would come out blue or unset.
  TPair Pair("color: blue", "color: red; border-top-color: currentcolor; border-left-color: green; "
                            "border-style: solid; outline: solid");
  const TBriselWebColor Red = TBriselWebColor::Create(255, 0, 0, 255);
  const P& Css = Pair.Css();
  EXPECT_EQ(Css.Color, Red);
  EXPECT_EQ(Css.Borders.Top.Color, Red) << "currentcolor";
  EXPECT_EQ(Css.Borders.Right.Color, Red) << "initial: the element's colour";
  EXPECT_EQ(Css.Borders.Left.Color, TBriselWebColor::Create(0, 128, 0, 255));
  EXPECT_EQ(Css.OutlineColor, Red);
  // The outline shorthand names just a style, so the width is the medium default of 3.
  EXPECT_FLOAT_EQ(Css.OutlineWidth, 3);

  TPair Inherited("color: blue", "");
  EXPECT_EQ(Inherited.Css().Color, TBriselWebColor::Create(0, 0, 255, 255)) << "color inherits";
  // The keyword cannot mean the element's own colour here, as that is the value being computed, so
  // it takes the parent's.
  TPair Explicit("color: blue", "color: currentcolor");
  EXPECT_EQ(Explicit.Css().Color, TBriselWebColor::Create(0, 0, 255, 255)) << "currentcolor on color inherits";
}

// Lines are bit flags: underline is 1 and overline is 2, so the union in the second row is 3.
// Boxes that are inline-level blocks, floats or absolutely positioned do not receive the parent's
// line, and they keep just what they declare themselves.
TEST(BriselCssCompute, TextDecorationPassesToInFlowDescendants) {
  const struct {
    const char* ChildCss;
    int32_t Lines;
    const char* Why;
  } Rows[] = {
      {"", 1, "inherited"},
      {"text-decoration-line: overline", 3, "united with the child's own"},
      {"display: inline-block; text-decoration-line: overline", 2, "an inline-block starts afresh"},
      {"display: inline-block", 0, "an inline-block without lines"},
      {"float: left", 0, "a float"},
      {"position: absolute", 0, "an absolute box"},
      {"display: inline-table", 0, "an inline table"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Why);
    // The parent is declared a block with a line, a style and a colour, so each of these can be
    // seen to pass on or stop at the child.
    TPair Pair("display: block; color: red; text-decoration: underline dotted", Row.ChildCss);
    EXPECT_EQ(Pair.Css().TextDecorationLine, Row.Lines);
    if (Row.Lines == 0) {
      EXPECT_TRUE(Pair.Css().TextDecorationColor.IsCurrentColor) << "no line: the current-colour marker";
      EXPECT_TRUE(Pair.Css().TextDecorationThickness.IsPredefined());
    }
  }
  TPair Styled("display: block; color: red; text-decoration: underline dotted", "");
  EXPECT_EQ(Styled.Css().TextDecorationStyle, 2) << "dotted passes with the line";
  // The undeclared decoration colour is resolved to red where the line is declared. Fixing it
  // there lets descendants of another colour show the line in the colour of the element that drew
  // it.
  EXPECT_EQ(Styled.Parent->Css().TextDecorationColor, TBriselWebColor::Create(255, 0, 0, 255));
  EXPECT_FALSE(Styled.Parent->Css().TextDecorationColor.IsCurrentColor);
  // The parent is computed first, so front() is its description, and it carries the underline
  // flag.
  EXPECT_EQ(Styled.Container.Created.front().DecorationLine, 1);
}

TEST(BriselCssCompute, EmphasisColourKeepsAnExplicitBlack) {
  const TBriselWebColor Red = TBriselWebColor::Create(255, 0, 0, 255);
  // An explicit opaque black must not be mistaken for an unset colour and replaced by the
  // parent's emphasis colour.
  TPair Black("text-emphasis-color: red", "text-emphasis-color: black");
  EXPECT_EQ(Black.Css().TextEmphasisColor, TBriselWebColor::Black());
  // Undeclared: inherited from the parent.
  TPair Inherited("text-emphasis-color: red", "");
  EXPECT_EQ(Inherited.Css().TextEmphasisColor, Red);
  // currentcolor: the element's own colour.
  TPair Current("text-emphasis-color: red", "color: blue; text-emphasis-color: currentcolor");
  EXPECT_EQ(Current.Css().TextEmphasisColor, TBriselWebColor::Create(0, 0, 255, 255));
  // At the root the initial current colour is the element's colour.
  TPair Root("color: green", "");
  // There is no parent to inherit from, so the initial marker resolves to the root's own green.
  EXPECT_EQ(Root.Parent->Css().TextEmphasisColor, TBriselWebColor::Create(0, 128, 0, 255));

  // The child declares just left, yet the result also holds the inherited under: the position is
  // merged flag by flag and not replaced.
  TPair Style("text-emphasis-style: circle; text-emphasis-position: under", "text-emphasis-position: left");
  EXPECT_EQ(Style.Css().TextEmphasisStyle, "circle");
  EXPECT_EQ(Style.Css().TextEmphasisPosition, 3) << "under and left";
  EXPECT_EQ(Style.Container.Created.front().EmphasisStyle, "circle");
}

TEST(BriselCssCompute, FlexStep) {
  TMetricsContainer Container;
  TTree Tree(&Container);
  TStyledElement* Flex = Tree.Add(nullptr, "display: flex; font-size: 10px; flex-direction: column; "
                                           "flex-wrap: wrap; column-gap: 2em; row-gap: 5%; align-content: center");
  // A bare number reaches flex-basis only through a hint or a program, never through CSS text.
  const struct {
    const char* Css;
    // NAN is the marker for "declare through Css alone", since 0 is itself one of the numbers to
    // be tested.
    float Number;  // stored as a unitless flex-basis when not NaN
    bool Auto;
    float Basis;
    TBriselCssUnits Units;
  } Items[] = {
      {"", 5, true, 0, cssUnitsNone},
      {"", 0, false, 0, cssUnitsNone},
      {"flex: 1 1 0", NAN, false, 0, cssUnitsPx},
      {"flex-basis: 0", NAN, false, 0, cssUnitsPx},
      {"flex-basis: 2em; font-size: 20px", NAN, false, 40, cssUnitsPx},
      {"flex-basis: 30%", NAN, false, 30, cssUnitsPercentage},
      {"", NAN, true, 0, cssUnitsNone},
  };
  std::vector<TStyledElement*> Children;
  // The unitless number is added as an already parsed value, after the CSS text. A nonzero one is
  // not a valid basis and computes to auto, as the row with 5 expects, while a unitless 0 is kept
  // as a real basis of 0. The 2em row uses the item's own 20px font and gives 40, not the
  // container's 10px.
  for (const auto& Item : Items) {
    Children.push_back(Tree.Add(Flex, Item.Css));
    if (!std::isnan(Item.Number))
      Children.back()->Style.AddParsedProperty(
          bsid_flex_basis, TBriselPropertyValue::FromLength(L(Item.Number, cssUnitsNone), false));
  }
  TStyledElement* Grow = Tree.Add(Flex, "flex-grow: 2; flex-shrink: 0");
  // Its parent is the last item of the table, a flex item but not a flex container. That makes
  // this element a grandchild of the container, outside the flex step.
  TStyledElement* Outside = Tree.Add(Children.back(), "flex-grow: 3");
  Tree.Compute();

  const P& F = Flex->Css();
  EXPECT_EQ(F.FlexDirection, 2);
  EXPECT_EQ(F.FlexWrap, 1);
  EXPECT_EQ(F.AlignItems, 1) << "normal once computed";
  EXPECT_EQ(F.AlignContent, 4);
  EXPECT_EQ(F.ColumnGap.Units(), cssUnitsPx);
  // 2em against the container's own 10px font; the row gap of 5% keeps its unit because its base
  // is known at layout.
  EXPECT_FLOAT_EQ(F.ColumnGap.Val(), 20);
  EXPECT_EQ(F.RowGap.Units(), cssUnitsPercentage);
  for (size_t I = 0; I < std::size(Items); ++I) {
    SCOPED_TRACE(Items[I].Css);
    const TBriselCssLength& B = Children[I]->Css().FlexBasis;
    EXPECT_EQ(B.IsPredefined(), Items[I].Auto);
    if (Items[I].Auto) {
      // Index 0 is the auto keyword of flex-basis. Val and Units are not compared in this case, as
      // a keyword has no number.
      EXPECT_EQ(B.Predef(), 0);
    } else {
      EXPECT_EQ(B.Units(), Items[I].Units);
      EXPECT_FLOAT_EQ(B.Val(), Items[I].Basis);
    }
  }
  // Both values differ from the initial grow of 0 and shrink of 1, so they show that the item's
  // declarations were read.
  EXPECT_FLOAT_EQ(Grow->Css().FlexGrow, 2);
  EXPECT_FLOAT_EQ(Grow->Css().FlexShrink, 0);
  EXPECT_FLOAT_EQ(Outside->Css().FlexGrow, 0) << "not a flex item: flex-grow is not read";
  EXPECT_EQ(Outside->Css().AlignItems, 2) << "not a container: the fresh record's stretch stays";
}

TEST(BriselCssCompute, GridStepConvertsTemplatesAndPlacesItems) {
  TMetricsContainer Container;
  TTree Tree(&Container);
  // The three column tracks cover the three treatments: 10px is kept, 1fr keeps its unit for
  // layout, and 2em becomes 20px from the grid's own font. The single gap value sets both gaps,
  // 1em being 10px.
  TStyledElement* Grid = Tree.Add(nullptr, "display: grid; font-size: 10px; grid-template-columns: 10px 1fr 2em; "
                                           "grid-template-rows: 50%; gap: 1em; justify-items: center");
  TStyledElement* Item = Tree.Add(Grid, "display: inline-flex; grid-column: 2 / span 3; grid-row-start: -1; "
                                        "justify-self: end; align-self: start");
  Tree.Compute();

  const P& G = Grid->Css();
  // ASSERT and not EXPECT, because the lines below dereference the list and index it; a missing
  // template has to end the test here.
  ASSERT_TRUE(G.GridTemplateColumns);
  ASSERT_EQ(G.GridTemplateColumns->size(), 3u);
  EXPECT_FLOAT_EQ((*G.GridTemplateColumns)[0].Val(), 10);
  EXPECT_EQ((*G.GridTemplateColumns)[1].Units(), cssUnitsFr);
  EXPECT_EQ((*G.GridTemplateColumns)[2].Units(), cssUnitsPx);
  EXPECT_FLOAT_EQ((*G.GridTemplateColumns)[2].Val(), 20);
  ASSERT_TRUE(G.GridTemplateRows);
  EXPECT_EQ((*G.GridTemplateRows)[0].Units(), cssUnitsPercentage);
  EXPECT_FLOAT_EQ(G.RowGap.Val(), 10);
  EXPECT_FLOAT_EQ(G.ColumnGap.Val(), 10);
  EXPECT_EQ(G.JustifyItems, 4);

  const P& I = Item->Css();
  // The item is declared inline-flex and becomes flex, as a grid item is turned into its
  // block-level form.
  EXPECT_EQ(I.Display, cdFlex);
  EXPECT_FLOAT_EQ(I.GridColumnStart.Val(), 2);
  // A span is stored as a negative number, so "span 3" is -3. A declared line of -1 would look
  // like a span of one, and the fr unit expected on the next line is what marks it as a real line
  // number.
  EXPECT_FLOAT_EQ(I.GridColumnEnd.Val(), -3);
  EXPECT_EQ(I.GridRowStart.Units(), cssUnitsFr);
  EXPECT_TRUE(I.GridRowEnd.IsPredefined());
  EXPECT_EQ(I.JustifySelf, 6);
  EXPECT_EQ(I.AlignSelf, 5);

  // A restyle that no longer declares the templates must not keep the old tracks.
  Grid->Style.Clear();
  Grid->Style.Add("display: grid; grid-template-rows: 1fr 1fr", "");
  // G refers to the grid's live record, so the checks below see the result of this second pass
  // without fetching it again.
  Tree.Compute();
  EXPECT_FALSE(G.GridTemplateColumns) << "the dropped template is cleared";
  ASSERT_TRUE(G.GridTemplateRows);
  EXPECT_EQ(G.GridTemplateRows->size(), 2u);
}

// One pair covers fields that need no table of their own. Lengths use the child's 10px font: width
// 2em is 20 and margin 1em is 10. Absolute units use 96 pixels to the inch, so 3pt is 3 * 96 / 72
// = 4 and 1in is 96. Keywords and percentages stay as they are for layout.
TEST(BriselCssCompute, BoxLengthsOutlineAndOtherFields) {
  TPair Pair("font-size: 10px; --unused: 1",
             "font-size: 10px; width: 2em; max-width: none; min-height: 50%; margin: 1em auto 2px 3pt; "
             "padding: 1in 0 0 0; left: 1em; top: auto; border-top-left-radius: 1em 50%; z-index: 3; "
             "text-indent: 2em; border-spacing: 1em 2px; outline: thick dotted; opacity: 0.5; order: -2; "
             "aspect-ratio: 5000; transform: translate(10px) rotate(45deg); transform-origin: left top; "
             "cursor: pointer; content: 'x'; list-style-image: url(dot.png); list-style-type: square");
  const P& C = Pair.Css();
  EXPECT_FLOAT_EQ(C.Width.Val(), 20);
  EXPECT_EQ(C.Width.Units(), cssUnitsPx);
  EXPECT_TRUE(C.MaxWidth.IsPredefined());
  EXPECT_EQ(C.MinHeight.Units(), cssUnitsPercentage);
  EXPECT_TRUE(C.Height.IsPredefined());
  EXPECT_FLOAT_EQ(C.Margins.Top.Val(), 10);
  EXPECT_TRUE(C.Margins.Right.IsPredefined());
  EXPECT_FLOAT_EQ(C.Margins.Bottom.Val(), 2);
  EXPECT_FLOAT_EQ(C.Margins.Left.Val(), 4);
  EXPECT_FLOAT_EQ(C.Paddings.Top.Val(), 96);
  EXPECT_FLOAT_EQ(C.Offsets.Left.Val(), 10);
  EXPECT_TRUE(C.Offsets.Top.IsPredefined());
  EXPECT_TRUE(C.Offsets.Right.IsPredefined());
  EXPECT_FLOAT_EQ(C.Borders.Radius.TopLeftX.Val(), 10);
  EXPECT_EQ(C.Borders.Radius.TopLeftY.Units(), cssUnitsPercentage);
  EXPECT_EQ(C.GetZIndex(), 3);
  EXPECT_FLOAT_EQ(C.TextIndent.Val(), 20);
  EXPECT_FLOAT_EQ(C.BorderSpacingX.Val(), 10);
  EXPECT_FLOAT_EQ(C.BorderSpacingY.Val(), 2);
  EXPECT_FLOAT_EQ(C.OutlineWidth, 5);
  EXPECT_EQ(C.OutlineStyle, 2);
  EXPECT_FLOAT_EQ(C.Opacity, 0.5f);
  EXPECT_EQ(C.Order, -2);
  // The ratio is limited to the range from 0.001 to 1000: 5000 is cut to 1000 here, and 0.0001 is
  // raised to 0.001 in the table below. An undeclared ratio is 0.
  EXPECT_FLOAT_EQ(C.AspectRatio, 1000);
  // The count is asserted first to show that both functions of the list were kept, translate and
  // rotate.
  ASSERT_EQ(C.TransformOps.size(), 2u);
  EXPECT_FLOAT_EQ(C.TransformOriginX.Val(), 0);
  EXPECT_EQ(C.Cursor, "pointer");
  EXPECT_EQ(C.ListStyleType, 3);
  EXPECT_EQ(C.ListStyleImage, "dot.png");
  // Computing list-style-image also asks the container to load the picture. The recording
  // container logs that call, so the test searches the log and does not depend on what else was
  // recorded.
  EXPECT_NE(std::find(Pair.Container.Calls.begin(), Pair.Container.Calls.end(), "LoadImage dot.png"),
            Pair.Container.Calls.end());
  EXPECT_EQ(Pair.Parent->Css().Cursor, "auto");
  EXPECT_FLOAT_EQ(Pair.Parent->Css().OutlineWidth, 0) << "no outline style";

  const struct {
    const char* Css;
    float Ratio;
  } Ratios[] = {{"aspect-ratio: 0.0001", 0.001f}, {"aspect-ratio: 16/9", 16.0f / 9}, {"", 0}};
  for (const auto& Row : Ratios) {
    TPair R("", Row.Css);
    EXPECT_NEAR(R.Css().AspectRatio, Row.Ratio, 1e-5) << Row.Css;
  }
  // The inherited width is read from the parent's computed outline. The child declares its own
  // style as well, because without a style the width would be 0, as the check on the parent above
  // shows.
  TPair Inherit("outline: 7px solid", "outline-style: solid; outline-width: inherit; overflow: hidden scroll");
  EXPECT_FLOAT_EQ(Inherit.Css().OutlineWidth, 7);
  // With two overflow values the first goes to x, hidden being 1, and the second to Overflow,
  // scroll being 2.
  EXPECT_EQ(Inherit.Css().OverflowX, 1);
  EXPECT_EQ(Inherit.Css().Overflow, 2);
  TPair OverflowX("", "overflow-y: auto");
  EXPECT_EQ(OverflowX.Css().OverflowX, 3) << "overflow-x starts from the element's own overflow";
}

TEST(BriselCssCompute, DeferredCalcResolvesAgainstTheOwnFont) {
  // The two font sizes differ to show which is used: 2em + 1px is 41 with the child's 20px and
  // would be 21 with the parent's 10px. In the margin, max(20, 40) picks the 5vw side.
  TPair Pair("font-size: 10px", "font-size: 20px; width: calc(2em + 1px); margin-left: max(1em, 5vw)");
  EXPECT_EQ(Pair.Css().Width.Units(), cssUnitsPx);
  EXPECT_FLOAT_EQ(Pair.Css().Width.Val(), 41);
  EXPECT_FLOAT_EQ(Pair.Css().Margins.Left.Val(), 40);
}

// With a 20px font, 0.5em is 10, so clamp(1px, 10px, 3px) gives 3, and 0.05em is exactly the lower
// bound of 1. 0.25em is 5, so min with 4 gives 4 and max with 2 gives 5. Each result depends on an
// argument after the first or on its em value.
TEST(BriselCssCompute, MathFunctionsInBorderWidthsTakeAllTheirArguments) {
  const struct {
    const char* Css;
    float Px;
  } Rows[] = {
      {"border-top: solid; border-top-width: clamp(1px, 0.5em, 3px)", 3},
      {"border-top: solid; border-top-width: clamp(1px, 0.05em, 3px)", 1},
      {"border-top: solid; border-top-width: min(4px, 0.25em)", 4},
      {"border-top: solid; border-top-width: max(2px, 0.25em)", 5},
  };
  for (const auto& Row : Rows) {
    TPair Pair("font-size: 20px", std::string("font-size: 20px; ") + Row.Css);
    EXPECT_FLOAT_EQ(Pair.Css().Borders.Top.Width.Val(), Row.Px) << Row.Css;
  }
}

TEST(BriselCssCompute, WithoutDocumentMetricsAreEstimated) {
  // No container and no document, so no real font can be created and the pass has to supply its
  // own metrics.
  TTree Tree(nullptr, false);
  TStyledElement* Root = Tree.Add(nullptr, "");
  TStyledElement* Child = Tree.Add(Root, "font-size: 20px; width: 1ex; height: 10vw; min-width: 2rem; "
                                         "line-height: normal");
  Tree.Compute();
  EXPECT_EQ(Root->Css().FontFamily, "serif");
  EXPECT_FLOAT_EQ(Root->Css().GetFontSize(), 16);
  const P& C = Child->Css();
  EXPECT_EQ(C.Font, 0u);
  // The estimates follow the child's 20px size: x-height and "0" advance are half of it, 10 each,
  // and the line height equals the size. Hence 1ex of width is 10.
  EXPECT_FLOAT_EQ(C.FontMetrics.XHeight, 10);
  EXPECT_FLOAT_EQ(C.FontMetrics.ChWidth, 10);
  EXPECT_FLOAT_EQ(C.LineHeightPx, 20);
  EXPECT_FLOAT_EQ(C.Width.Val(), 10);
  EXPECT_FLOAT_EQ(C.Height.Val(), 0) << "no viewport";
  // 2 * 16 = 32; the child's own 20px would have given 40.
  EXPECT_FLOAT_EQ(C.MinWidth.Val(), 32) << "rem: the root's default size";
}

TEST(BriselCssCompute, DocumentCachesOneFontPerDescription) {
  TMetricsContainer Container;
  {
    // The inner scope ends the document's life before Deleted is examined below, while the
    // container outside it survives to record the calls.
    TTree Tree(&Container);
    TStyledElement* Root = Tree.Add(nullptr, "font-size: 12px; font-family: sans-serif");
    TStyledElement* Same = Tree.Add(Root, "");
    TStyledElement* Bold = Tree.Add(Root, "font-weight: bold");
    TStyledElement* Underlined = Tree.Add(Root, "text-decoration: underline");
    Tree.Compute();
    // Four elements, two descriptions: the bold one differs by weight, and the underlined one
    // shares font 1 although its description carries another decoration.
    ASSERT_EQ(Container.Created.size(), 2u) << "decorations are not part of the key";
    EXPECT_EQ(Root->Css().Font, 1u);
    EXPECT_EQ(Same->Css().Font, 1u);
    EXPECT_EQ(Bold->Css().Font, 2u);
    EXPECT_EQ(Underlined->Css().Font, 1u);
    // The second request does not reach CreateFont, so the metrics must come from the cache: 12 *
    // 1.25 = 15.
    EXPECT_FLOAT_EQ(Same->Css().FontMetrics.Height, 15) << "a cached font hands out its metrics";
    EXPECT_EQ(Container.Created[0].Family, "sans-serif");
    EXPECT_FLOAT_EQ(Container.Created[0].Size, 12);

    TBriselFontDescription Zero;
    Zero.Init();
    TBriselFontMetrics Metrics;
    // A deliberate wrong value, so that the 0 expected below proves the metrics are reset even
    // when no font is returned.
    Metrics.Size = 99;
    EXPECT_EQ(Tree.Document()->GetFont(Zero, Metrics), 0u);
    EXPECT_FLOAT_EQ(Metrics.Size, 0);
    EXPECT_EQ(Container.Created.size(), 2u) << "size 0 is never created";
    // AddFont refuses a description that is already in the cache and returns 0, where GetFont
    // would return the existing handle.
    EXPECT_EQ(Tree.Document()->AddFont(Container.Created[0], Metrics), 0u) << "already cached";
    EXPECT_TRUE(Container.Deleted.empty());
  }
  // Sorted copy, because the order in which the document releases its fonts is not part of what is
  // tested. Each handle must appear exactly once.
  std::vector<uint64_t> Deleted = Container.Deleted;
  std::sort(Deleted.begin(), Deleted.end());
  EXPECT_EQ(Deleted, (std::vector<uint64_t>{1, 2})) << "the document gives its fonts back";

  // The size is a valid 10, so the 0 handle comes from the missing container and not from the size
  // check exercised above.
  TBriselDocument Bare(nullptr);
  TBriselFontDescription D;
  D.Init();
  D.Size = 10;
  TBriselFontMetrics M;
  EXPECT_EQ(Bare.GetFont(D, M), 0u);
  EXPECT_FLOAT_EQ(M.Height, 0);
}

}  // namespace
