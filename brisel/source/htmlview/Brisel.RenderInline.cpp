#include "brisel/source/htmlview/Brisel.RenderInline.h"

#include <algorithm>

#include "brisel/source/common/Brisel.Utf8.h"
#include "brisel/source/htmlview/Brisel.Container.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.ElText.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "brisel/source/htmlview/Brisel.FormattingContext.h"
#include "brisel/source/htmlview/Brisel.HtmlTag.h"

// The block unit creates inline contexts through this variable, so it need not know this unit;
// its use there links this unit in.
TBriselRenderBlockClass BriselRenderInlineContextClass = [](TBriselElement* Element)
    -> std::unique_ptr<TBriselRenderBlock> { return std::make_unique<TBriselRenderInlineContext>(Element); };

namespace {

// The style lines take when the context has no element (boxes made without a document).
const TBriselCssProperties& DefaultStyle() {
  static const TBriselCssProperties Style;
  return Style;
}

// Moves the inline boxes (display inline) of a subtree with their rectangles.
void ShiftInlineBoxes(TBriselRenderItem* Box, float Dy) {
  for (const auto& Child : Box->Children)
    if (Child->Element && Child->Element->Css().Display == cdInline) {
      Child->YShift(Dy);
      ShiftInlineBoxes(Child.get(), Dy);
    }
}

}  // namespace

// --- inline boxes ---

float TBriselRenderInline::GetFirstBaseline() {
  if (!Element) return 0;
  const TBriselFontMetrics& Fm = Element->Css().FontMetrics;
  return Fm.Height - Fm.Baseline();
}

float TBriselRenderInline::GetLastBaseline() { return TBriselRenderInline::GetFirstBaseline(); }

void TBriselRenderInline::GetInlineBoxes(std::vector<TBriselPosition>& Boxes) const { Boxes = FBoxes; }

void TBriselRenderInline::AddInlineBox(const TBriselPosition& Box) { FBoxes.push_back(Box); }

void TBriselRenderInline::ClearInlineBoxes() { FBoxes.clear(); }

void TBriselRenderInline::YShift(float Dy) {
  if (Element && Element->Css().Display == cdInlineText) TBriselRenderItem::YShift(Dy);
  for (TBriselPosition& Box : FBoxes) Box.Y += Dy;
}

// --- text pieces ---

float TBriselRenderText::GetFirstBaseline() {
  if (!Element) return 0;
  const TBriselFontMetrics& Fm = Element->Css().FontMetrics;
  return Fm.Height - Fm.Baseline();
}

float TBriselRenderText::GetLastBaseline() { return TBriselRenderText::GetFirstBaseline(); }

// --- inline formatting context ---

std::unique_ptr<TBriselRenderItem> TBriselRenderInlineContext::Clone() const {
  return std::make_unique<TBriselRenderInlineContext>(Element);
}

uint8_t TBriselRenderInlineContext::WhiteSpace() const { return Element ? Element->Css().WhiteSpace : uint8_t{bwsNormal}; }

float TBriselRenderInlineContext::_RenderContent(float, float, bool, const TBriselContainingBlockContext& Cb,
                                                 TBriselFormattingContext* Fmt) {
  Lines.clear();
  MaxLineWidth = 0;
  QuirksCell = false;
  if (Element) {
    const TBriselDocument* Doc = Element->GetDocument();
    const bool Cell = Element->Css().Display == cdTableCell ||
                      (Element->Parent() && Element->Parent()->Css().Display == cdTableCell);
    QuirksCell = Cell && Doc && Doc->Mode() != TBriselDocumentMode::dmNoQuirks;
  }
  const uint8_t Ws = WhiteSpace();
  CollapseSpaces = Ws == bwsNormal || Ws == bwsNowrap || Ws == bwsPreLine;
  AfterSpace = CollapseSpaces;  // white space at the very start is dropped
  ContainingBlock = Cb;
  FormattingContext = Fmt;

  BriselIterateElements(this, true, BriselGoInsideInline, BriselSelectInline,
                        [this](TBriselRenderItem* Box, TBriselIteratorKind Kind) { InlineIterCallback(Box, Kind); });
  FinishLastBox(true, Cb);

  if (!Lines.empty()) {
    if (CollapseTopMargin()) {
      const float Old = Margins.Top;
      Margins.Top = std::max(Old, Lines.front()->TopMargin());
      if (Margins.Top != Old && Fmt) Fmt->UpdateFloats(Margins.Top - Old, this);
    }
    if (CollapseBottomMargin()) {
      Margins.Bottom = std::max(Margins.Bottom, Lines.back()->BottomMargin());
      Pos.Height = Lines.back()->Bottom() - Lines.back()->BottomMargin();
    } else {
      Pos.Height = Lines.back()->Bottom();
    }
  }
  return MaxLineWidth;
}

void TBriselRenderInlineContext::InlineIterCallback(TBriselRenderItem* Box, TBriselIteratorKind Kind) {
  switch (Kind) {
    case TBriselIteratorKind::ikStart:
      Box->ClearInlineBoxes();
      PlaceInline(std::make_unique<TBriselLbiStart>(Box), ContainingBlock, FormattingContext, false);
      break;
    case TBriselIteratorKind::ikEnd:
      PlaceInline(std::make_unique<TBriselLbiEnd>(Box), ContainingBlock, FormattingContext, false);
      break;
    case TBriselIteratorKind::ikItem: {
      if (CollapseSpaces) {
        const TBriselElement* E = Box->Element;
        if (E->IsWhiteSpace()) {
          if (AfterSpace) {
            Box->Skip = true;
            return;
          }
          AfterSpace = true;
        } else {
          AfterSpace = E->IsBreak();
        }
      }
      PlaceInline(std::make_unique<TBriselLineBoxItem>(Box), ContainingBlock, FormattingContext, false);
      break;
    }
  }
}

void TBriselRenderInlineContext::PlaceInline(std::unique_ptr<TBriselLineBoxItem> Item,
                                             const TBriselContainingBlockContext& Cb, TBriselFormattingContext* Fmt,
                                             bool ForceNewLine) {
  TBriselRenderItem* El = Item->GetEl();
  TBriselElement* E = Item->Element();
  if (E->Css().Display == cdNone) return;
  const float Avail = Cb.RenderWidth.Value;

  if (E->IsFloat()) {
    // Floats are never line items: placed at once, below the last line when a forced break
    // ended it, else at its top.
    float Clearance = 0;
    if (!Lines.empty()) Clearance = Lines.back()->EndsWithBreak() ? Lines.back()->Bottom() : Lines.back()->Top();
    MaxLineWidth = std::max(MaxLineWidth, PlaceFloat(El, Cb, Fmt, Clearance));
    return;
  }

  TBriselLineContext Line;
  Line.Init();
  Line.Top = Lines.empty() ? 0 : Lines.back()->Top();
  Line.Right = Avail;
  Line.FixTop();
  Fmt->GetLineLeftRight(Line.Left, Line.Right, Line.Top, Avail);

  if (!Item->IsMarker()) {
    if (E->IsInlineBox()) {
      const float W = El->Render(Line.Left, Line.Top, Cb.NewWidth(Line.Right, 0), Fmt, false);
      if (W < El->OuterWidth() && E->Css().Width.IsPredefined())
        El->Render(Line.Left, Line.Top, Cb.NewWidth(W, 0), Fmt, false);  // shrink to fit
      Item->SetRenderedMinWidth(W);
    } else if (E->Css().Display == cdInlineText) {
      if (TBriselRenderTextPart::IsPart(El)) {
        // A part placed again (its line refitted beside a float, or moved with a kept run)
        // keeps its slice and size.
        El->RelativeShifted = false;
        Item->SetRenderedMinWidth(El->Pos.Width);
      } else {
        El->Children.clear();  // the parts of the word's last layout
        TBriselSize Size;
        E->GetContentSize(Size, Line.Right);
        El->Pos.Width = Size.Width;
        El->Pos.Height = Size.Height;
        El->RelativeShifted = false;  // text pieces are not laid out by Render, which resets it
        Item->SetRenderedMinWidth(Size.Width);
      }
    }
  }

  bool NeedNewLine = true;
  if (!ForceNewLine && !Lines.empty()) {
    TBriselLineBox& Last = *Lines.back();
    if (Last.CanHold(*Item, WhiteSpace())) {
      NeedNewLine = false;
    } else {
      TBriselLineBoxItemList Kept;
      const bool Keeps = Last.TakeKeptRun(*Item, Kept);
      if (!Kept.empty()) {
        // The run moves to a new line together with the item.
        bool First = true;
        for (auto& K : Kept) {
          PlaceInline(std::move(K), Cb, Fmt, First);
          First = false;
        }
        PlaceInline(std::move(Item), Cb, Fmt, false);
        return;
      }
      if (Keeps) {
        // The whole line is one unbreakable run: move it down past floats rather than break it.
        const float W = Last.Width() + Item->Width();
        if (Cb.SizeMode & smContent) {
          NeedNewLine = false;  // measuring: the line overflows
        } else if (W <= Avail) {
          const float T = Fmt->FindNextLineTop(Last.Top(), W, Avail);
          if (T > Last.Top()) {
            float NewLeft = 0;
            float NewRight = Avail;
            Fmt->GetLineLeftRight(NewLeft, NewRight, T, Avail);
            Last.MoveTo(T, Last.Left() + NewLeft - Line.Left, NewRight);
            NeedNewLine = false;
          }
        }
      }
    }
  }
  if (!NeedNewLine && E->IsBlockFormattingContext()) {
    const TBriselLineBox& Last = *Lines.back();
    if (Last.LineRight() - Last.Left() < Item->GetRenderedMinWidth()) NeedNewLine = true;
  }

  if (NeedNewLine)
    NewBox(*Item, Line, Cb, Fmt);
  else
    Line.Top = Lines.back()->Top();

  // A block-level item collapses its top margin with the first line.
  if (!E->IsInline() && Lines.size() == 1 && CollapseTopMargin() && El->Margins.Top >= 0) {
    Line.Top -= El->Margins.Top;
    Lines.back()->YShift(-El->Margins.Top);
  }

  if (MustBreakWord(*Item, Cb)) {
    BreakWord(std::move(Item), Cb, Fmt);
    return;
  }
  Lines.back()->AddItem(std::move(Item));
}

bool TBriselRenderInlineContext::MayBreakWord(const TBriselLineBoxItem& Item,
                                              const TBriselContainingBlockContext& Cb) {
  if (Item.IsMarker()) return false;
  const TBriselElement* E = Item.Element();
  const TBriselCssProperties& Css = E->Css();
  if (Css.Display != cdInlineText || Css.OverflowWrap == bowNormal || E->IsSpace() || E->IsBreak()) return false;
  if (Css.WhiteSpace == bwsNowrap || Css.WhiteSpace == bwsPre) return false;
  // break-word leaves the min-content width as it is; anywhere lets it shrink to one cluster.
  if ((Cb.SizeMode & smContent) && Css.OverflowWrap == bowBreakWord) return false;
  return !TBriselRenderTextPart::IsPart(Item.GetEl());
}

bool TBriselRenderInlineContext::MustBreakWord(const TBriselLineBoxItem& Item,
                                               const TBriselContainingBlockContext& Cb) const {
  if (!MayBreakWord(Item, Cb)) return false;
  // Only a word that overflows a line holding nothing else is broken: elsewhere the break
  // before it moved it to a line of its own first.
  const TBriselLineBox& L = *Lines.back();
  return L.IsEmpty() && L.Left() + L.Width() + Item.Width() > L.LineRight() + 0.5f;
}

float TBriselRenderInlineContext::FirstClusterWidth(const TBriselLineBoxItem& Item) {
  const auto* Text = dynamic_cast<const TBriselElText*>(Item.Element());
  const TBriselDocument* Doc = Text ? Text->GetDocument() : nullptr;
  TBriselContainer* Container = Doc ? Doc->Container() : nullptr;
  if (!Container || Text->Css().Font == 0) return Item.Width();
  const std::string_view Shown = Text->ShownText();
  const auto End = static_cast<size_t>(BriselNextCluster(Shown, 0));
  return Container->TextWidth(Shown.substr(0, End), Text->Css().Font);
}

namespace {

// The largest J in [First, Last] for which Fits(J) holds, First when none does; Fits holds up to
// some J and fails beyond it. The search starts at Guess and gallops away from it, so a good
// guess costs a handful of calls however long the range.
template <typename TFits>
size_t LastFitting(size_t First, size_t Last, size_t Guess, const TFits& Fits) {
  Guess = std::clamp(Guess, First, Last);
  size_t Lo = 0, Hi = 0;  // Fits(Lo) (or Lo is First) and not Fits(Hi)
  if (Fits(Guess)) {
    Lo = Guess;
    for (size_t Step = 1;; Step *= 2) {
      if (Lo == Last) return Last;
      const size_t Next = Lo + std::min(Step, Last - Lo);
      if (!Fits(Next)) {
        Hi = Next;
        break;
      }
      Lo = Next;
    }
  } else {
    Hi = Guess;
    for (size_t Step = 1;; Step *= 2) {
      if (Hi == First) return First;
      const size_t Next = Hi - std::min(Step, Hi - First);
      if (Next == First || Fits(Next)) {
        Lo = Next;
        break;
      }
      Hi = Next;
    }
  }
  while (Hi - Lo > 1) {
    const size_t Mid = Lo + (Hi - Lo) / 2;
    (Fits(Mid) ? Lo : Hi) = Mid;
  }
  return Lo;
}

}  // namespace

void TBriselRenderInlineContext::BreakWord(std::unique_ptr<TBriselLineBoxItem> Item,
                                           const TBriselContainingBlockContext& Cb, TBriselFormattingContext* Fmt) {
  TBriselRenderItem* Word = Item->GetEl();
  auto* Text = dynamic_cast<TBriselElText*>(Item->Element());
  const TBriselDocument* Doc = Text ? Text->GetDocument() : nullptr;
  TBriselContainer* Container = Doc ? Doc->Container() : nullptr;
  const uint64_t Font = Text ? Text->Css().Font : 0;
  const std::string_view Shown = Text ? Text->ShownText() : std::string_view();

  // The cluster boundaries: a part never ends inside a cluster, let alone a code point.
  std::vector<int32_t> Bounds{0};
  const auto Length = static_cast<int32_t>(std::min<size_t>(Shown.size(), INT32_MAX));
  for (int32_t Pos = 0; Pos < Length;) {
    Pos = std::max(BriselNextCluster(Shown, Pos), Pos + 1);
    Bounds.push_back(Pos);
  }
  const size_t Count = Bounds.size() - 1;
  if (!Container || Font == 0 || Count < 2) {
    Lines.back()->AddItem(std::move(Item));  // nothing to break, or nothing to measure with
    return;
  }

  const auto Measure = [&](size_t From, size_t To) {
    return Container->TextWidth(Shown.substr(static_cast<size_t>(Bounds[From]),
                                             static_cast<size_t>(Bounds[To] - Bounds[From])),
                                Font);
  };
  const float WordWidth = Word->Pos.Width;
  const float Average = WordWidth > 0 ? WordWidth / static_cast<float>(Count) : 1.0f;
  const float Height = Text->Height();
  // break-word does not change the min-content width: the word counts whole on its first line
  // towards the widths a shrink-to-fit box or a table column takes from this layout. anywhere
  // lets them shrink to the parts.
  const bool CountsWhole = Text->Css().OverflowWrap == bowBreakWord;
  Word->Children.clear();
  Word->Pos = TBriselPosition{};
  Word->Skip = false;

  for (size_t I = 0;;) {
    auto Owned = std::make_unique<TBriselRenderTextPart>(Text, Bounds[I], Bounds[I + 1]);
    Owned->Pos.Width = Measure(I, I + 1);
    Owned->Pos.Height = Height;
    auto* Part = static_cast<TBriselRenderTextPart*>(Word->AddChild(std::move(Owned)));
    auto PartItem = std::make_unique<TBriselLineBoxItem>(Part);
    if (I > 0) {
      // The rest opens the next line, where at least its first cluster finds room.
      TBriselLineContext Line;
      Line.Init();
      NewBox(*PartItem, Line, Cb, Fmt);
    }

    // The part fills what is left of its line, as CanHold measures it.
    TBriselLineBox& L = *Lines.back();
    const float Room = L.LineRight() + 0.5f - L.Left() - L.Width();
    size_t Measured = I + 1;
    float MeasuredWidth = Part->Pos.Width;
    const auto Fits = [&](size_t J) {
      const float W = Measure(I, J);
      if (W <= Room) {
        Measured = J;
        MeasuredWidth = W;
      }
      return W <= Room;
    };
    const float Guess = std::clamp(Room / Average, 1.0f, static_cast<float>(Count - I));
    const size_t End = LastFitting(I + 1, Count, I + static_cast<size_t>(Guess), Fits);
    if (End > I + 1) {
      Part->End = Bounds[End];
      Part->Pos.Width = End == Measured ? MeasuredWidth : Measure(I, End);
    }
    PartItem->SetRenderedMinWidth(I == 0 && CountsWhole ? std::max(WordWidth, Part->Pos.Width) : Part->Pos.Width);
    L.AddItem(std::move(PartItem));
    if (End == Count) return;  // the last part: what follows may join its line
    I = End;
  }
}

void TBriselRenderInlineContext::FirstLineIndents(const TBriselContainingBlockContext& Cb, float& Ind1,
                                                  float& Ind2) const {
  Ind1 = 0;
  Ind2 = 0;
  if (!Element) return;
  const TBriselCssProperties& Css = Element->Css();
  if (Css.ListStyleType != 0 && Css.ListStylePosition == 0) {  // inside marker
    const auto* Tag = dynamic_cast<const TBriselHtmlTag*>(Element);
    Ind1 = Tag ? Tag->InsideMarkerWidth() : Css.GetFontSize();
  }
  if (!Css.TextIndent.IsPredefined()) Ind2 = ToPixels(Css.TextIndent, Cb.Width.Value);
}

float TBriselRenderInlineContext::NewBox(const TBriselLineBoxItem& Item, TBriselLineContext& Line,
                                         const TBriselContainingBlockContext& Cb, TBriselFormattingContext* Fmt) {
  const TBriselElement* E = Item.Element();
  const float Avail = Cb.RenderWidth.Value;
  if (!Lines.empty() && E->IsBreak() && E->Css().Clear != 0) Lines.back()->NoJustify = true;
  TBriselLineBoxItemList Carried = FinishLastBox(false, Cb);

  const float Y = Lines.empty() ? 0 : Lines.back()->Bottom();
  const auto ResetSpan = [&] {
    Line.Left = 0;
    Line.Right = Avail;
    Line.FixTop();
    Fmt->GetLineLeftRight(Line.Left, Line.Right, Line.Top, Avail);
  };
  Line.Top = Fmt->GetClearedTop(static_cast<TBriselElementClear>(E->Css().Clear),
                                static_cast<TBriselElementFloat>(E->Css().Float), Y);
  ResetSpan();

  if (E->IsInline() || E->IsBlockFormattingContext()) {
    float Need = std::max(Item.GetRenderedMinWidth(), Item.GetEl()->OuterWidth());
    // A word that may be broken starts beside the floats when its first cluster fits there.
    if (Need > Line.Width() && MayBreakWord(Item, Cb)) Need = FirstClusterWidth(Item);
    if (Need > Line.Width()) {
      // Not beside the floats here: go down to where it fits.
      Line.Top = Fmt->FindNextLineTop(Line.Top, Need, Avail);
      ResetSpan();
      if (E->IsBlockFormattingContext())
        Item.GetEl()->Render(Line.Left, Line.Top, Cb.NewWidth(Line.Width(), 0), Fmt, false);
    }
  }

  float Ind1 = 0;
  float Ind2 = 0;
  if (Lines.empty()) FirstLineIndents(Cb, Ind1, Ind2);
  const TBriselCssProperties& Css = Element ? Element->Css() : DefaultStyle();
  Lines.push_back(std::make_unique<TBriselLineBox>(Css.LineHeight, Css.LineHeightPx, Css.FontMetrics, Css.TextAlign,
                                                   QuirksCell, Line.Top, Line.Left + Ind1 + Ind2, Line.Right));
  for (auto& C : Carried) Lines.back()->AddItem(std::move(C));
  return Line.Top;
}

TBriselLineBoxItemList TBriselRenderInlineContext::FinishLastBox(bool IsLast,
                                                                 const TBriselContainingBlockContext& Cb) {
  if (Lines.empty()) return {};
  TBriselLineBoxItemList Carried = Lines.back()->Finish(IsLast, Cb);
  const TBriselLineBox& L = *Lines.back();
  if (IsLast && L.IsEmpty() && !L.IsBreakOnly()) {
    Lines.pop_back();  // only collapsed spaces or markers: no line at all
    return Carried;
  }
  MaxLineWidth = std::max(MaxLineWidth, L.Left() + L.MinWidth());
  return Carried;
}

void TBriselRenderInlineContext::FixLineWidth(TBriselElementFloat Side, const TBriselContainingBlockContext& Cb,
                                              TBriselFormattingContext* Fmt) {
  if (Lines.empty() || Lines.back()->Finished()) return;
  TBriselLineBox& L = *Lines.back();
  const float Avail = Cb.RenderWidth.Value;
  float Left = 0;
  float Right = Avail;
  Fmt->GetLineLeftRight(Left, Right, L.Top(), Avail);
  float Ind1 = 0;
  float Ind2 = 0;
  if (Lines.size() == 1) FirstLineIndents(Cb, Ind1, Ind2);
  if (Left <= L.Left() - Ind1 - Ind2 && Right >= L.LineRight()) return;
  if (Left <= L.Left() && Right >= L.Left() + L.IntrinsicMinWidth()) {
    // What is on the line still fits beside the float; what comes next must not reach under it.
    L.LimitRight(Right);
    return;
  }

  const TBriselRenderItem* First = L.GetFirstTextPart();
  const auto Clear =
      static_cast<TBriselElementClear>(First && First->Element ? First->Element->Css().Clear : 0);
  if (Clear == TBriselElementClear::ecBoth || (Clear == TBriselElementClear::ecLeft && Side == TBriselElementFloat::efLeft) ||
      (Clear == TBriselElementClear::ecRight && Side == TBriselElementFloat::efRight)) {
    float Left2 = 0;
    float Right2 = Avail;
    Fmt->GetLineLeftRight(Left2, Right2, L.Top(), Avail);
    if (Lines.size() == 1) Left2 += Ind1 + Ind2;
    TBriselLineBoxItemList Carried = L.NewWidth(Left2, Right2);
    for (auto& C : Carried) PlaceInline(std::move(C), Cb, Fmt, false);
    return;
  }

  // Rebuild the line from scratch beside the float. The line before it is finished already, so
  // the first item opens a new line rather than joining that one.
  TBriselLineBoxItemList Items;
  L.DetachFrom(0, Items);
  Lines.pop_back();
  bool Force = !Lines.empty();
  for (auto& Item : Items) {
    PlaceInline(std::move(Item), Cb, Fmt, Force);
    Force = false;
  }
}

void TBriselRenderInlineContext::ApplyVerticalAlign() {
  if (Lines.empty() || !Element) return;
  const float B = Lines.back()->Bottom();
  const float H = Pos.Height;
  if (B >= H) return;
  float Offset = 0;
  if (Element->Css().VerticalAlign == bvaMiddle)
    Offset = (H - B) * 0.5f;
  else if (Element->Css().VerticalAlign == bvaBottom)
    Offset = H - B;
  if (Offset == 0) return;
  for (const auto& Line : Lines) Line->YShift(Offset);
  ShiftInlineBoxes(this, Offset);
  ContentShift = Offset;
}

float TBriselRenderInlineContext::GetFirstBaseline() {
  if (Lines.empty()) return OuterHeight() - Margins.Bottom;
  const TBriselLineBox& L = *Lines.front();
  return L.Bottom() - L.Baseline() + Margins.Top + Borders.Top + Padding.Top;
}

float TBriselRenderInlineContext::GetLastBaseline() {
  if (Lines.empty()) return OuterHeight();
  const TBriselLineBox& L = *Lines.back();
  return L.Bottom() - L.Baseline() + Margins.Top + Borders.Top + Padding.Top;
}
