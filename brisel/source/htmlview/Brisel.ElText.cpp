#include "brisel/source/htmlview/Brisel.ElText.h"

#include <algorithm>

#include "brisel/source/htmlview/Brisel.Background.h"
#include "brisel/source/htmlview/Brisel.Container.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.HtmlTag.h"
#include "brisel/source/htmlview/Brisel.RenderInline.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"

namespace {

// Keyword indexes of white-space (normal;nowrap;pre;pre-line;pre-wrap).
enum : uint8_t { wsNormal = 0, wsNowrap = 1, wsPre = 2, wsPreLine = 3, wsPreWrap = 4 };

std::string EscapeForDump(std::string_view Text) {
  std::string Out;
  for (const char C : Text) {
    if (C == '\n')
      Out += "\\n";
    else if (C == '\r')
      Out += "\\r";
    else if (C == '\t')
      Out += "\\t";
    else
      Out += C;
  }
  return Out;
}

void ReplaceAll(std::string& S, std::string_view From, std::string_view To) {
  std::string Out;
  size_t Pos = 0;
  for (size_t Hit; (Hit = S.find(From, Pos)) != std::string::npos; Pos = Hit + From.size()) {
    Out.append(S, Pos, Hit - Pos);
    Out += To;
  }
  Out.append(S, Pos);
  S = std::move(Out);
}

}  // namespace

TBriselElText::TBriselElText(std::string_view AText, TBriselDocument* Document)
    : TBriselElement(Document), Text(AText) {
  FCss = TBriselCssRecordRef::Initial(cdInlineText);
  // An empty text reads as code point 0 at both ends.
  int32_t Pos = 0;
  const uint32_t First = Text.empty() ? 0 : ReadUtf8Char(Text, Pos);
  Pos = static_cast<int32_t>(Text.size());
  PrevUtf8Char(Text, Pos);
  const uint32_t Last = Text.empty() ? 0 : ReadUtf8Char(Text, Pos);
  StartBreakClass = BriselEdgeBreakClass(First);
  EndBreakClass = BriselEdgeBreakClass(Last);
}

void TBriselElText::ComputeStyles(bool) {
  if (!FParent) return;
  const TBriselCssProperties& P = FParent->Css();

  // A text run's record is a function of its own record before (the initial one, or what a
  // details element set) and its parent's: the runs of one parent style come out alike. The last
  // result is reused while both inputs are the records it was computed from; holding them here
  // keeps either from being changed in place meanwhile.
  struct TMemo {
    const TBriselDocument* Document = nullptr;  // none until a first result
    TBriselCssRecordRef Own, Parent, Result;
  };
  thread_local TMemo Memo;
  if (FDocument && Memo.Document == FDocument && FCss.SameRecord(Memo.Own) &&
      FParent->CssRecord().SameRecord(Memo.Parent)) {
    FCss = Memo.Result;
  } else {
    const TBriselCssRecordRef Own = FCss;
    TBriselCssProperties& W = FCss.Write();
    W.LineHeight = P.LineHeight;
    W.LineHeightPx = P.LineHeightPx;
    W.Font = P.Font;
    W.FontMetrics = P.FontMetrics;
    W.WhiteSpace = P.WhiteSpace;
    W.OverflowWrap = P.OverflowWrap;
    W.TextTransform = P.TextTransform;
    W.SetFontSize(P.GetFontSize());
    W.UserSelect = P.UserSelect;
    if (P.Position == cpRelative) {
      W.Position = cpRelative;
      W.Offsets = P.Offsets;
    } else {
      W.Position = cpStatic;
    }
    if (FDocument) {
      FDocument->ShareCssRecord(FCss);
      // A record holding background images cannot be copied, so the memo never holds one: the
      // parent's next change would have to copy it.
      if (!P.Background || P.Background->Images.empty()) Memo = TMemo{FDocument, Own, FParent->CssRecord(), FCss};
    }
  }
  const TBriselCssProperties& C = *FCss;

  const auto* ParentTag = dynamic_cast<const TBriselHtmlTag*>(FParent);
  TBriselContainer* Container = ParentTag ? ParentTag->GetDocContainer() : nullptr;

  // The shown text is built only when it may differ from the source, and kept only when it does.
  std::string Shown;
  bool Built = false;
  const auto Build = [&] {
    if (!Built) Shown = Text;
    Built = true;
  };
  if (C.TextTransform != static_cast<uint8_t>(TBriselTextTransform::ttNone)) {
    Build();
    if (Container) Container->TransformText(Shown, static_cast<TBriselTextTransform>(C.TextTransform));
  }
  if (IsWhiteSpace()) {
    Shown = " ";
    Built = true;
  } else {
    if ((Built ? std::string_view(Shown) : Text.View()).find('\t') != std::string::npos) {
      Build();
      ReplaceAll(Shown, "\t", "    ");
    }
    if (C.WhiteSpace == wsNormal) {
      for (const char Gone : {'\n', '\r'})
        if ((Built ? std::string_view(Shown) : Text.View()).find(Gone) != std::string::npos) {
          Build();
          std::erase(Shown, Gone);
        }
    }
  }
  FShown.reset();
  if (Built && Shown != Text) FShown = std::make_unique<std::string>(std::move(Shown));

  Width = 0;
  if (!IsBreak() && P.Font != 0) {
    const std::string_view Shown = ShownText();
    if (!Shown.empty() && Container) Width = Container->TextWidth(Shown, C.Font);
  }
  DrawWhitespace = C.FontMetrics.DrawSpaces;
}

bool TBriselElText::KeepsWith(const TBriselElement* Prev) const {
  const auto* PrevText = dynamic_cast<const TBriselElText*>(Prev);
  if (!PrevText || IsSpace() || PrevText->IsSpace()) return false;
  if (StartBreakClass == TBriselBreakClass::Ideographic || PrevText->EndBreakClass == TBriselBreakClass::Ideographic)
    return false;
  return StartBreakClass == TBriselBreakClass::Hangul || PrevText->EndBreakClass == TBriselBreakClass::Hangul;
}

bool TBriselElText::OnLButtonDown() { return FParent ? FParent->OnLButtonDown() : false; }

bool TBriselElText::OnLButtonUp(bool IsClick) { return FParent ? FParent->OnLButtonUp(IsClick) : false; }

void TBriselElText::OnClick() {
  if (FParent) FParent->OnClick();
}

void TBriselElText::Draw(uint64_t Surface, float X, float Y, const TBriselPosition* Clip, TBriselRenderItem* Item) {
  if (!Item || (IsWhiteSpace() && !DrawWhitespace)) return;
  if (Item->IsBrokenText()) return;  // its parts draw the word, each its own slice on its own line
  TBriselPosition Rect = Item->Pos;
  Rect.X += X;
  Rect.Y += Y;
  Rect.DoRound();
  if (Clip && !Rect.DoesIntersect(*Clip)) return;
  if (!FParent) return;
  // The parent's style: a text node copies only what layout needs.
  const TBriselCssProperties& P = FParent->Css();
  const auto* ParentTag = dynamic_cast<const TBriselHtmlTag*>(FParent);
  TBriselContainer* Container = ParentTag ? ParentTag->GetDocContainer() : nullptr;
  if (!Container || P.Font == 0) return;
  // A part of a broken word draws its slice of the shown text; selection offsets count from the
  // start of the word.
  int32_t From = 0;
  std::string_view Shown = ShownText();
  if (TBriselRenderTextPart::IsPart(Item)) {
    const auto& Part = static_cast<const TBriselRenderTextPart&>(*Item);
    From = std::clamp(Part.Start, 0, static_cast<int32_t>(Shown.size()));
    const int32_t To = std::clamp(Part.End, From, static_cast<int32_t>(Shown.size()));
    Shown = Shown.substr(static_cast<size_t>(From), static_cast<size_t>(To - From));
  }

  int32_t SelStart = 0, SelEnd = 0;
  if (FDocument && !IsSpace() && FDocument->IsSelectedPartial(this, SelStart, SelEnd)) {
    SelStart = std::clamp(SelStart - From, 0, static_cast<int32_t>(Shown.size()));
    SelEnd = std::clamp(SelEnd - From, 0, static_cast<int32_t>(Shown.size()));
  }
  if (SelStart < SelEnd) {
    TBriselPosition Highlight = Rect;
    if (SelStart > 0 || SelEnd < static_cast<int32_t>(Shown.size())) {
      const float X1 = SelStart > 0 ? Container->TextWidth(Shown.substr(0, static_cast<size_t>(SelStart)), P.Font) : 0;
      const float X2 = Container->TextWidth(Shown.substr(0, static_cast<size_t>(SelEnd)), P.Font);
      Highlight.X = Rect.X + X1;
      Highlight.Width = X2 - X1;
    }
    Container->DrawHighlight(Surface, Highlight, BriselSelectionColor);
  }

  Container->DrawText(Surface, Shown, P.Font, P.Color, Rect);

  // An inline parent draws its decoration across its whole box itself.
  if (P.Display == cdInline || P.TextDecorationLine == 0) return;
  TBriselHtmlTag::DrawDecorationSegment(*Container, Surface, P, FDocument, Rect.X, Rect.Right(), Rect.Y);
}

std::unique_ptr<TBriselRenderItem> TBriselElText::CreateRenderItem(TBriselRenderItem* ParentItem) {
  if (Css().Display != cdInlineText || !FChildren.empty()) return TBriselElement::CreateRenderItem(ParentItem);
  auto Item = std::make_unique<TBriselRenderText>(this);
  Item->Parent = ParentItem;
  return Item;
}

void TBriselElText::GetContentSize(TBriselSize& Size, float) {
  Size.Width = Width;
  Size.Height = Height();
}

std::string TBriselElText::DumpGetName() const { return "text: \"" + EscapeForDump(Text) + "\""; }

bool TBriselElSpace::IsWhiteSpace() const {
  const uint8_t Ws = FCss->WhiteSpace;
  return Ws == wsNormal || Ws == wsNowrap || Ws == wsPreLine;
}

bool TBriselElSpace::IsBreak() const {
  const uint8_t Ws = FCss->WhiteSpace;
  return (Ws == wsPre || Ws == wsPreLine || Ws == wsPreWrap) && Text == "\n";
}

std::string TBriselElSpace::DumpGetName() const { return "space: \"" + EscapeForDump(Text) + "\""; }
