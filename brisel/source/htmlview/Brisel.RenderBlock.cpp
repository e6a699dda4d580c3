#include "brisel/source/htmlview/Brisel.RenderBlock.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "brisel/source/htmlview/Brisel.Container.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.FormattingContext.h"
#include "brisel/source/htmlview/Brisel.HtmlTag.h"

namespace {

// Index of fit-content in the keyword list of width ("auto;fit-content;min-content;max-content").
constexpr int32_t WidthFitContent = 1;
// List styles from this index on are numbered or lettered; none, circle, disc and square are not.
constexpr uint8_t FirstCountedListStyle = 4;
// vertical-align middle and bottom.
constexpr uint8_t VerticalAlignMiddle = 5;
constexpr uint8_t VerticalAlignBottom = 6;

bool IsOutOfFlow(const TBriselElement* E) {
  return E && (E->Css().Position == cpAbsolute || E->Css().Position == cpFixed);
}

bool IsFloating(const TBriselElement* E) { return E && E->IsFloat(); }

bool WidthIsAuto(const TBriselRenderItem* Box) { return !Box->Element || Box->Element->Css().Width.IsPredefined(); }

// Replaced elements, boxes that establish a formatting context and tables must not overlap floats.
bool AvoidsFloats(const TBriselRenderItem* Box) {
  const TBriselElement* E = Box->Element;
  return E && (E->IsReplaced() || E->IsBlockFormattingContext() || E->Css().Display == cdTable);
}

// The start attribute of a list as an integer; 1 when it is not one.
int64_t ListStart(const TBriselElement* List) {
  const std::string Text = List->GetAttr("start", "1");
  int32_t Value = 0;
  const auto [End, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return Ec == std::errc() && End == Text.data() + Text.size() ? Value : 1;
}

// Moves a laid-out child by Dy together with the floats it placed.
void MoveChildDown(TBriselRenderItem* Child, float Dy, TBriselFormattingContext* Fmt) {
  Child->Pos.Y += Dy;
  if (Fmt) Fmt->UpdateFloats(Dy, Child);
}

}  // namespace

std::unique_ptr<TBriselRenderBlock> BriselCreateRenderBlock(TBriselRenderBlockClass Class, TBriselElement* Element) {
  return Class ? Class(Element) : std::make_unique<TBriselRenderBlock>(Element);
}

namespace {

// A new block box for an anonymous "display: block" element under Parent (registered with the
// document), or for no element when there is no document to own one.
std::unique_ptr<TBriselRenderItem> AnonymousBlock(TBriselElement* Parent) {
  TBriselDocument* Doc = Parent ? Parent->GetDocument() : nullptr;
  TBriselElement* Anonymous =
      Doc ? Doc->RegisterElement(TBriselHtmlTag::CreateAnonymous(Parent, "display: block")) : nullptr;
  return std::make_unique<TBriselRenderBlock>(Anonymous);
}

bool IsSpaceBox(const std::unique_ptr<TBriselRenderItem>& Box) { return Box->Element && Box->Element->IsSpace(); }

// Gives Box the parent Parent and normalises it; the box that takes its place.
std::unique_ptr<TBriselRenderItem> Normalised(std::unique_ptr<TBriselRenderItem> Box, TBriselRenderItem* Parent) {
  Box->Parent = Parent;
  if (std::unique_ptr<TBriselRenderItem> Replacement = Box->Init()) {
    Replacement->Parent = Parent;
    return Replacement;
  }
  return Box;
}

}  // namespace

void TBriselRenderBlock::WrapItems() {
  TBriselRenderItemList Result, Texts;
  const auto ConvertInlines = [&] {
    while (!Texts.empty() && IsSpaceBox(Texts.back())) Texts.pop_back();
    if (Texts.empty()) return;
    std::unique_ptr<TBriselRenderItem> Wrapper = AnonymousBlock(Element);
    for (auto& Text : Texts) Wrapper->AddChild(std::move(Text));
    Texts.clear();
    Result.push_back(Normalised(std::move(Wrapper), this));
  };
  for (auto& Child : Children) {
    const TBriselElement* E = Child->Element;
    if (E && E->Css().Display == cdInlineText) {
      if (!(Texts.empty() && E->IsWhiteSpace())) Texts.push_back(std::move(Child));
      continue;  // leading white space of a run is freed with the old list
    }
    ConvertInlines();
    if (E && E->IsBlockBox()) {
      Result.push_back(Normalised(std::move(Child), this));
    } else {
      std::unique_ptr<TBriselRenderItem> Wrapper = AnonymousBlock(Child->Element);
      Wrapper->AddChild(std::move(Child));
      Result.push_back(Normalised(std::move(Wrapper), this));
    }
  }
  ConvertInlines();
  Children = std::move(Result);
}

std::unique_ptr<TBriselRenderItem> TBriselRenderBlock::Clone() const {
  return std::make_unique<TBriselRenderBlock>(Element);
}

// --- normalisation ---

void TBriselRenderBlock::NumberListItems() {
  if (!Element || Element->Css().Display != cdListItem || !Element->Parent()) return;
  TBriselElement* List = Element->Parent();
  const TBriselElementList& Items = List->Children();
  const auto First = std::find_if(Items.begin(), Items.end(),
                                  [](const TBriselElement* E) { return E->Css().Display == cdListItem; });
  if (First == Items.end() || *First != Element) return;
  // 64 bits: a start of 2147483647 must not overflow on the next item.
  int64_t Counter = ListStart(List);
  for (auto It = First; It != Items.end(); ++It) {
    if ((*It)->Css().Display != cdListItem) continue;
    if ((*It)->Css().ListStyleType >= FirstCountedListStyle) (*It)->SetAttr("list_index", std::to_string(Counter));
    ++Counter;  // bullet items take a number slot too
  }
}

std::unique_ptr<TBriselRenderItem> TBriselRenderBlock::Init() {
  NumberListItems();

  // Inline children holding block-level boxes are cut around them.
  for (size_t I = 0; I < Children.size();) {
    TBriselRenderItem* Child = Children[I].get();
    TBriselSplitResult Split;
    if (Child->Element && Child->Element->Css().Display == cdInline && !Child->Children.empty())
      Child->SplitInlines(Split);
    if (!Split.Block) {
      ++I;
      continue;
    }
    std::unique_ptr<TBriselRenderItem> Pieces[3] = {std::move(Split.Before), std::move(Split.Block),
                                                     std::move(Split.After)};
    for (auto& Piece : Pieces) Piece->Parent = this;
    Children[I] = std::move(Pieces[0]);  // frees the emptied inline
    Children.insert(Children.begin() + static_cast<std::ptrdiff_t>(I) + 1, std::move(Pieces[1]));
    Children.insert(Children.begin() + static_cast<std::ptrdiff_t>(I) + 2, std::move(Pieces[2]));
    // The new Before may hold another block-level box: look at the same index again.
  }

  const bool HasBlock = std::any_of(Children.begin(), Children.end(), [](const auto& C) {
    return C->Element && !C->Element->IsFloat() && C->Element->IsBlockBox();
  });

  std::unique_ptr<TBriselRenderBlock> Replacement;
  if (HasBlock) {
    Replacement = BriselCreateRenderBlock(BriselRenderBlockContextClass, Element);
    Replacement->Parent = Parent;
    TBriselRenderItemList Run;
    bool RunHasContent = false;
    const auto Flush = [&] {
      if (RunHasContent) {
        std::unique_ptr<TBriselRenderItem> Anonymous;
        TBriselDocument* Doc = Element ? Element->GetDocument() : nullptr;
        if (Doc) {
          TBriselElement* AnonElement =
              Doc->RegisterElement(TBriselHtmlTag::CreateAnonymous(Element, "display: block"));
          Anonymous = std::make_unique<TBriselRenderBlock>(AnonElement);
        } else {
          Anonymous = std::make_unique<TBriselRenderBlock>(nullptr);
        }
        for (auto& Box : Run) Anonymous->AddChild(std::move(Box));
        Replacement->AddChild(std::move(Anonymous));
      }
      Run.clear();  // a run of white space only is dropped
      RunHasContent = false;
    };
    for (auto& Child : Children) {
      const TBriselElement* E = Child->Element;
      if (E && E->IsInline() && !E->IsFloat() && !IsOutOfFlow(E)) {
        if (!E->IsWhiteSpace()) RunHasContent = true;
        Run.push_back(std::move(Child));
      } else {
        Flush();
        Replacement->AddChild(std::move(Child));
      }
    }
    Flush();
  } else {
    Replacement = BriselCreateRenderBlock(BriselRenderInlineContextClass, Element);
    Replacement->Parent = Parent;
    for (auto& Child : Children) Replacement->AddChild(std::move(Child));
  }
  Children.clear();

  if (Element) Element->AddRender(Replacement.get());
  for (auto& Child : Replacement->Children)
    if (std::unique_ptr<TBriselRenderItem> Normalised = Child->Init()) {
      Normalised->Parent = Replacement.get();
      Child = std::move(Normalised);
    }
  return Replacement;
}

// --- block layout ---

float TBriselRenderBlock::_RenderContent(float, float, bool, const TBriselContainingBlockContext&,
                                         TBriselFormattingContext*) {
  return 0;
}

void TBriselRenderBlock::FixLineWidth(TBriselElementFloat, const TBriselContainingBlockContext&,
                                      TBriselFormattingContext*) {}

float TBriselRenderBlock::_Render(float X, float Y, const TBriselContainingBlockContext& Cb,
                                  TBriselFormattingContext* Fmt, bool SecondPass) {
  TBriselContainingBlockContext C;
  CalculateContainingBlockContext(Cb, C);
  float W = _RenderContent(X, Y, SecondPass, C, Fmt);
  if (!Element) {
    Pos.Width = std::max(0.0f, C.RenderWidth.Value);
    Pos.MoveTo(X + LeftEdges(), Y + TopEdges());
    return LeftEdges() + RightEdges() + W;
  }
  const TBriselCssProperties& Css = Element->Css();
  const bool IsListItem = Css.Display == cdListItem;
  const bool Measuring = Cb.SizeMode & smContent;
  if (IsListItem && Pos.Height == 0) Pos.Height = Css.LineHeightPx;

  // Width.
  if (!Measuring) {
    Pos.Width = C.RenderWidth.Value;
    if (C.Width.ValueType == cbcFixed) W = C.RenderWidth.Value;
  } else if (C.Width.ValueType == cbcFixed) {
    Pos.Width = W = C.Width.Value;
  } else {
    Pos.Width = W;
  }
  bool Resized = false;
  if (!Measuring && Css.Width.Predef() == WidthFitContent && Css.Width.IsPredefined() && W < Pos.Width) {
    Pos.Width = W;
    Resized = true;
  }
  if (C.MaxWidth.ValueType != cbcNone) {
    if (Pos.Width > C.MaxWidth.Value) {
      Pos.Width = C.MaxWidth.Value;
      Resized = true;
    }
    if (!Css.MaxWidth.PercentRelative() && W > C.MaxWidth.Value) W = C.MaxWidth.Value;
  }
  if (C.MinWidth.ValueType != cbcNone) {
    if (Pos.Width < C.MinWidth.Value) {
      Pos.Width = C.MinWidth.Value;
      Resized = true;
    }
    if (!Css.MinWidth.PercentRelative() && W < C.MinWidth.Value) W = C.MinWidth.Value;
  } else if (Pos.Width < 0) {
    Pos.Width = 0;
  }

  // A width changed by fit-content or min/max lays the content out again in the new width,
  // without the floats of the first pass.
  if (Resized && !SecondPass && Parent) {
    if (Element->IsBlockFormattingContext())
      Fmt->ClearFloats(-1);
    else
      Fmt->ClearFloatsOf(this);
    _RenderContent(X, Y, true, C.NewWidth(Pos.Width, 0), Fmt);
  }

  // Height.
  const float V = BorderBoxHeightInset();
  if (C.Height.ValueType != cbcAuto && !Measuring) {
    if (Css.Display == cdTableCell) {
      Pos.Height = std::max(Pos.Height, C.Height.Value - V);  // a cell grows with its content
    } else if (!(C.Height.ValueType == cbcPercent && C.Height.Value <= 0)) {
      Pos.Height = C.Height.Value - V;
    }
  } else if (Element->IsBlockFormattingContext()) {
    Pos.Height = std::max(Pos.Height, Fmt->GetFloatsHeight(TBriselElementFloat::efNone));  // encloses its floats
  }
  if (Measuring && C.Height.ValueType == cbcFixed) Pos.Height = C.Height.Value;
  if (Pos.Height < 0) Pos.Height = 0;
  if (Css.AspectRatio > 0 && Css.Height.IsPredefined() && Pos.Width > 0)
    Pos.Height = SanitizePixels(Pos.Width / Css.AspectRatio);
  if (C.MaxHeight.ValueType != cbcNone) Pos.Height = std::min(Pos.Height, C.MaxHeight.Value);
  if (C.MinHeight.ValueType != cbcNone) Pos.Height = std::max(Pos.Height, C.MinHeight.Value);

  Pos.MoveTo(X + LeftEdges(), Y + TopEdges());

  if (IsListItem && !Css.ListStyleImage.empty()) {
    const TBriselDocument* Doc = Element->GetDocument();
    if (Doc && Doc->Container()) {
      TBriselSize Size;
      Doc->Container()->GetImageSize(Css.ListStyleImage, Css.ListStyleImageBaseUrl, Size);
      Pos.Height = std::max(Pos.Height, Size.Height);
    }
  }
  return LeftEdges() + RightEdges() + W;
}

// --- floats ---

float TBriselRenderBlock::PlaceFloat(TBriselRenderItem* Box, const TBriselContainingBlockContext& Cb,
                                     TBriselFormattingContext* Fmt, float Y) {
  const TBriselElement* E = Box->Element;
  const auto Side = static_cast<TBriselElementFloat>(E->Css().Float);
  const auto Clear = static_cast<TBriselElementClear>(E->Css().Clear);
  const float Avail = Cb.RenderWidth.Value;
  float Top = Fmt->GetClearedTop(Clear, Side, Y);
  // A float never starts above an earlier float of its formatting context.
  for (const auto* List : {&Fmt->LeftFloats, &Fmt->RightFloats})
    for (const TBriselFloatedBox& F : *List) Top = std::max(Top, F.Pos.Y - Fmt->OffsetY);
  float LineLeft = 0;
  float LineRight = Avail;
  Fmt->GetLineLeftRight(LineLeft, LineRight, Top, Avail);

  const float R = Box->Render(LineLeft, Top, Cb.NewWidth(LineRight, 0), Fmt, false);
  if (R < Box->OuterWidth() && WidthIsAuto(Box)) {
    // Shrink to fit: the preferred width within min/max.
    const float S = Box->BorderBoxWidthInset();
    float W = R - (Box->LeftEdges() + Box->RightEdges());
    if (!E->Css().MaxWidth.IsPredefined()) W = std::min(W, Box->ToPixels(E->Css().MaxWidth, Avail) - S);
    if (!E->Css().MinWidth.IsPredefined()) W = std::max(W, Box->ToPixels(E->Css().MinWidth, Avail) - S);
    W = std::max(W, 0.0f);
    Box->Render(LineLeft, Top, Cb.NewWidth(W + S, smExactWidth), Fmt, false);
  }

  TBriselFloatedBox Record;
  const auto Rebuild = [&] {
    Record.Pos = TBriselPosition::Create(Box->MarginBoxLeft(), Box->MarginBoxTop(), Box->OuterWidth(),
                                         Box->OuterHeight());
  };
  Rebuild();
  Record.FloatSide = Side;
  Record.ClearFloats = Clear;
  Record.Element = Box;
  Record.Context = Cb.ContextIndex;
  Record.MinWidth = R;

  float Result = 0;
  if (Side == TBriselElementFloat::efLeft) {
    if (LineRight < Box->MarginBoxLeft() + Box->OuterWidth()) {
      // No room beside the earlier floats: go down to where there is.
      const float T = Fmt->FindNextLineTop(Box->MarginBoxTop(), Box->OuterWidth(), Avail);
      Box->Pos.X = Box->LeftEdges() + Fmt->GetLineLeft(T);
      Box->Pos.Y = Box->TopEdges() + T;
      Rebuild();
    }
    Fmt->AddFloat(Record);
    FixLineWidth(Side, Cb, Fmt);
    Result = Fmt->FindMinLeft(Top, Cb.ContextIndex);
  } else {
    if (LineRight >= LineLeft + Box->OuterWidth()) {
      Box->Pos.X = LineRight - Box->OuterWidth() + Box->LeftEdges();
    } else {
      const float T = Fmt->FindNextLineTop(Box->MarginBoxTop(), Box->OuterWidth(), Avail);
      Box->Pos.X = Fmt->GetLineRight(T, Avail) - Box->OuterWidth() + Box->LeftEdges();
      Box->Pos.Y = Box->TopEdges() + T;
    }
    Rebuild();
    Fmt->AddFloat(Record);
    FixLineWidth(Side, Cb, Fmt);
    Result = Avail - Fmt->FindMinRight(Top, Avail, Cb.ContextIndex);
  }
  Box->ApplyRelativeShift(Cb);
  return Result;
}

// --- block formatting context ---

std::unique_ptr<TBriselRenderItem> TBriselRenderBlockContext::Clone() const {
  return std::make_unique<TBriselRenderBlockContext>(Element);
}

float TBriselRenderBlockContext::_RenderContent(float, float, bool SecondPass, const TBriselContainingBlockContext& Cb,
                                                TBriselFormattingContext* Fmt) {
  float CurY = 0;  // top of the next child's margin box
  float Result = 0;
  float LastBottom = 0;  // bottom margin of the previous in-flow child, or of empty ones after it
  TBriselRenderItem* LastChild = nullptr;
  bool First = true;
  const float Avail = Cb.RenderWidth.Value;
  const bool CollapseTop = CollapseTopMargin();

  for (auto& Owned : Children) {
    TBriselRenderItem* Child = Owned.get();
    const TBriselElement* E = Child->Element;
    if (SecondPass && IsOutOfFlow(E)) continue;
    if (IsFloating(E)) {
      Result = std::max(Result, PlaceFloat(Child, Cb, Fmt, CurY));
      continue;
    }
    if (E && E->Css().Display == cdNone) continue;
    if (IsOutOfFlow(E)) {
      // Only the static position and the preferred size; positioned layout places it later.
      const float R = Child->Render(0, CurY, Cb, Fmt, false);
      if (R < Child->OuterWidth() && WidthIsAuto(Child)) Child->Render(0, CurY, Cb.NewWidth(R, 0), Fmt, false);
      continue;
    }

    if (E)
      CurY = Fmt->GetClearedTop(static_cast<TBriselElementClear>(E->Css().Clear),
                                static_cast<TBriselElementFloat>(E->Css().Float), CurY);
    float Cx = 0;
    float Cw = Avail;
    float LineRight = Avail;
    float NewTop = Margins.Top;
    Child->CalcOutlines(Cb.Width.Value);

    const bool Avoids = AvoidsFloats(Child);
    if (Avoids) {
      // The border box keeps clear of the floats; a margin narrower than a float beside it lies
      // under the float rather than adding to the distance from it.
      float LineLeft = 0;
      Fmt->GetLineLeftRight(LineLeft, LineRight, CurY, Cw);
      const float Ml = Child->Margins.Left, Mr = Child->Margins.Right;
      const float BoxLeft = LineLeft != 0 ? std::max(LineLeft, Ml) : Ml;
      const float BoxRight = LineRight != Avail ? std::min(LineRight, Avail - Mr) : Avail - Mr;
      Cx = BoxLeft - Ml;
      if (LineRight != Avail) LineRight += Mr;
      if (WidthIsAuto(Child)) Cw = BoxRight - BoxLeft + Ml + Mr;
    }

    // Margin collapsing before layout. A negative margin never collapses: it only adds.
    const float Overlap = std::max(LastBottom, 0.0f);
    const float M = Child->Margins.Top;
    const float SavedY = CurY;
    if (First && CollapseTop) {
      if (M > 0) {
        CurY -= M;  // the child's margin escapes through this box's top
        if (M > Margins.Top) NewTop = M;
      }
    } else if (M > 0) {
      CurY -= std::min(M, Overlap);  // adjacent margins overlap; the larger wins
    }

    float R = Child->Render(Cx, CurY, Cb.NewWidth(Cw, 0), Fmt, false);
    if (E && E->Css().Display == cdTable && R < Cw && WidthIsAuto(Child))
      R = Child->Render(Cx, CurY, Cb.NewWidth(R, 0), Fmt, false);

    // The child's own first child may have collapsed into it, raising its top margin.
    const float M2 = Child->Margins.Top;
    if (M2 > M) {
      float Up = 0;
      if (First && CollapseTop) {
        Up = M2 - M;
        NewTop = std::max(NewTop, M2);
      } else if (!First) {
        const float A = M > 0 ? std::min(Overlap, M) : 0;
        const float B = std::min(Overlap, M2);
        if (B - A > 0) Up = B - A;
      }
      if (Up > 0) {
        MoveChildDown(Child, -Up, Fmt);
        CurY -= Up;
      }
    }

    if (Avoids && LineRight < Child->MarginBoxLeft() + Child->OuterWidth()) {
      // It does not fit beside the floats: move its border box down to where it does; its top
      // margin may reach up beside the floats.
      const float Outer = Child->OuterWidth();
      const float T = Fmt->FindNextLineTop(CurY, Outer, Outer);
      if (T != CurY) {
        float NewLeft = 0;
        float NewRight = Outer;
        Fmt->GetLineLeftRight(NewLeft, NewRight, T, Outer);
        CurY = T - M2;
        const float OldY = Child->Pos.Y;
        Child->Pos.X = Child->LeftEdges() + NewLeft;
        Child->Pos.Y = Child->TopEdges() + CurY;
        if (Child->Pos.Y != OldY) Fmt->UpdateFloats(Child->Pos.Y - OldY, Child);
        if (First && CollapseTop) NewTop = Margins.Top;
      }
    }

    const float D = Child->CalcAutoMargins(Cw);
    if (D != 0) Child->Pos.X += D;

    Result = std::max(Result, R);
    Margins.Top = NewTop;

    if (Child->Pos.Height == 0 && Child->Padding.Height() == 0 && Child->Borders.Height() == 0) {
      // Margins collapse through an empty box: it takes no space.
      CurY = SavedY;
      LastBottom = std::max(LastBottom, std::max(Child->Margins.Top, Child->Margins.Bottom));
    } else {
      CurY += Child->OuterHeight();
      LastBottom = Child->Margins.Bottom;
      LastChild = Child;
      First = false;
    }
    if (E && E->Css().Position == cpRelative) Child->ApplyRelativeShift(Cb);
  }

  if (Cb.Height.ValueType != cbcAuto && Cb.Height.Value > 0 && (!Element || Element->Css().Display != cdTableCell)) {
    Pos.Height = Cb.Height.Value;
  } else {
    Pos.Height = CurY;
    if (CollapseBottomMargin()) {
      // The last margin leaves through this box's bottom and belongs to this box now.
      // CurY holds only the last non-empty child's margin: empty boxes after it take no space.
      Pos.Height -= LastChild ? LastChild->Margins.Bottom : 0;
      Margins.Bottom = std::max(Margins.Bottom, LastBottom);
      if (LastChild) LastChild->Margins.Bottom = 0;
    }
  }
  return Result;
}

void TBriselRenderBlockContext::ApplyVerticalAlign() {
  if (Children.empty() || !Element) return;
  float ContentHeight = 0;
  for (const auto& Child : Children) ContentHeight = std::max(ContentHeight, Child->MarginBoxTop() + Child->OuterHeight());
  if (ContentHeight >= Pos.Height) return;
  float Dy = 0;
  if (Element->Css().VerticalAlign == VerticalAlignMiddle)
    Dy = (Pos.Height - ContentHeight) * 0.5f;
  else if (Element->Css().VerticalAlign == VerticalAlignBottom)
    Dy = Pos.Height - ContentHeight;
  if (Dy != 0)
    for (const auto& Child : Children) Child->YShift(Dy);
  ContentShift = Dy;
}

namespace {

bool CountsForBaseline(const TBriselRenderItem* Box) {
  return !Box->Element || (Box->Element->Css().Display != cdNone && !IsOutOfFlow(Box->Element));
}

}  // namespace

float TBriselRenderBlockContext::GetFirstBaseline() {
  for (const auto& Child : Children)
    if (CountsForBaseline(Child.get())) return TopEdges() + Child->MarginBoxTop() + Child->GetFirstBaseline();
  return TBriselRenderItem::GetFirstBaseline();
}

float TBriselRenderBlockContext::GetLastBaseline() {
  for (auto It = Children.rbegin(); It != Children.rend(); ++It)
    if (CountsForBaseline(It->get())) return TopEdges() + (*It)->MarginBoxTop() + (*It)->GetLastBaseline();
  return TBriselRenderItem::GetLastBaseline();
}
