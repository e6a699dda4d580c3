// Painting and hit-testing fixtures over the layout fixtures: probe elements that note where
// they are drawn in the recording container's paint log, a box that keeps hand-made line
// fragments (as inline layout leaves them), replaced and body elements, and transform entries.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/brisel/LayoutFixtures.h"

// Notes "draw <Name> x,y" (its content box's corner on the surface) instead of drawing.
class TPaintProbe : public TBriselHtmlTag {
 public:
  TPaintProbe(TBriselDocument* Document, std::string AName) : TBriselHtmlTag(Document), Name(std::move(AName)) {}
  void Draw(uint64_t, float X, float Y, const TBriselPosition*, TBriselRenderItem* Item) override {
    static_cast<TRecordingContainer*>(GetDocContainer())
        ->Paint("draw " + Name + " " + TRecordingContainer::Num(X + Item->Pos.X) + "," +
                TRecordingContainer::Num(Y + Item->Pos.Y));
  }
  std::string Name;
};

// An image-like element: replaced content that text decorations skip.
class TPaintReplacedTag : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;
  bool IsReplaced() const override { return true; }
};

class TPaintBodyTag : public TBriselHtmlTag {
 public:
  using TBriselHtmlTag::TBriselHtmlTag;
  bool IsBody() const override { return true; }
};

// A box with line fragments set by the test, as inline layout leaves an inline box.
class TPaintFragmentedItem : public TBriselRenderItem {
 public:
  using TBriselRenderItem::TBriselRenderItem;
  void GetInlineBoxes(std::vector<TBriselPosition>& Boxes) const override { Boxes = Fragments; }
  void AddInlineBox(const TBriselPosition& Box) override { Fragments.push_back(Box); }
  void ClearInlineBoxes() override { Fragments.clear(); }
  std::vector<TBriselPosition> Fragments;
};

inline TBriselTransformOp PaintTransformOp(uint8_t Kind, float A = 0, float B = 0) {
  TBriselTransformOp O;
  O.Kind = Kind;
  O.M[0] = A;
  O.M[1] = B;
  O.TranslateX = Px(0);
  O.TranslateY = Px(0);
  return O;
}

inline TBriselCssLength PaintZIndex(float Z) { return TBriselCssLength::Create(Z, TBriselCssUnits::cssUnitsNone); }

class TPaintTest : public TLayoutTest {
 protected:
  // An element of class T (TPaintProbe takes the name) styled like Box.
  template <typename T = TPaintProbe, typename... TArgs>
  T* Make(TBriselElement* Parent, uint8_t Display, TArgs&&... Args) {
    auto* E = static_cast<T*>(Tree.Doc.RegisterElement(std::make_unique<T>(&Tree.Doc, std::forward<TArgs>(Args)...)));
    E->SetTagName("div");
    if (Parent) Parent->AppendChild(E);
    TBriselCssProperties& Css = E->CssW();
    for (const TBriselCssLengthField& F : BriselCssLengthFields()) Css.*F.Field = F.Initial;
    Css.Offsets = {Auto(), Auto(), Auto(), Auto()};
    Css.Margins = {Px(0), Px(0), Px(0), Px(0)};
    Css.Display = Display;
    return E;
  }
  // A probe block of the given height (and width when given).
  TPaintProbe* Probe(TBriselElement* Parent, const std::string& Name, float Height = 10, float Width = -1) {
    TPaintProbe* E = Make<TPaintProbe>(Parent, cdBlock, Name);
    E->CssW().Height = Px(Height);
    if (Width >= 0) E->CssW().Width = Px(Width);
    return E;
  }
  static void Position(TBriselElement* E, uint8_t Position, float Z = 0) {
    E->CssW().Position = Position;
    if (Z != 0) E->CssW().ZIndex = PaintZIndex(Z);
  }
  static TBriselRenderItem* ItemOf(const TBriselElement* E) { return E->GetRenderItem(); }

  // Paints the document as its Draw does after the root element: the root box's stacking context.
  std::vector<std::string> PaintAll(float X = 0, float Y = 0) {
    Container.Painted.clear();
    Root->DrawStackingContext(0, nullptr, true, X, Y);
    return Container.Painted;
  }
  // Only the probes' entries of the last paint.
  std::vector<std::string> Draws() const { return Container.PaintedWith("draw "); }
};
