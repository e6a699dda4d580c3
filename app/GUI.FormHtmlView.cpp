#include "app/GUI.FormHtmlView.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "app/GUI.SharedStyle.h"
#include "base/Base.Ascii.h"
#include "base/Base.Format.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.Element.h"
#include "platform/widgets/Widgets.Forms.h"

bool DarkTheme() {
  const TColor C = ColorToRGB(clBtnFace);
  return Red(C) * 299 + Green(C) * 587 + Blue(C) * 114 < 128000;
}

TBriselColorScheme ThemeScheme() { return DarkTheme() ? TBriselColorScheme::bcsDark : TBriselColorScheme::bcsLight; }

std::string BodyCSSFor(double PixelHeight, std::string_view FontName, TColor TextRgb) {
  int32_t Size = std::isfinite(PixelHeight) ? static_cast<int32_t>(std::nearbyint(std::clamp(PixelHeight, 0.0, 1000.0))) : 0;
  if (Size == 0) Size = 12;
  std::string Family = "system-ui,sans-serif";
  if (!FontName.empty() && !AsciiSameText(FontName, "default")) {
    // The name goes inside a CSS string: quotes and backslashes would end it.
    std::string Quoted;
    for (char C : FontName)
      if (C != '"' && C != '\\' && static_cast<unsigned char>(C) >= 0x20) Quoted += C;
    Family = "\"" + Quoted + "\",sans-serif";
  }
  return Format("font:%dpx %s;color:#%.2x%.2x%.2x", {Size, Family, Red(TextRgb), Green(TextRgb), Blue(TextRgb)});
}

namespace {

// One piece of a body's markup: a tag, from its '<' to the next '>', or the text between tags.
struct TMarkupPiece {
  std::string_view Text;
  bool Tag = false;
};

std::vector<TMarkupPiece> SplitMarkup(std::string_view Body) {
  std::vector<TMarkupPiece> Pieces;
  size_t Pos = 0;
  while (Pos < Body.size()) {
    if (Body[Pos] == '<') {
      const size_t End = Body.find('>', Pos);
      const size_t Next = End == std::string_view::npos ? Body.size() : End + 1;
      Pieces.push_back({Body.substr(Pos, Next - Pos), true});
      Pos = Next;
    } else {
      const size_t Next = std::min(Body.find('<', Pos), Body.size());
      Pieces.push_back({Body.substr(Pos, Next - Pos), false});
      Pos = Next;
    }
  }
  return Pieces;
}

// The lower-cased name of a start tag ("span" for "<span class=\"x\">"); empty for an end tag,
// a comment, a declaration and a self-closing tag.
std::string StartTagName(std::string_view Tag) {
  if (Tag.size() < 3 || Tag.back() != '>' || Tag[Tag.size() - 2] == '/') return {};
  std::string Name;
  for (size_t I = 1; I < Tag.size(); ++I) {
    const char C = AsciiToLower(Tag[I]);
    if (!((C >= 'a' && C <= 'z') || (I > 1 && C >= '0' && C <= '9'))) break;
    Name += C;
  }
  if (Name.empty()) return {};
  const char After = Tag[1 + Name.size()];
  return After == '>' || After == ' ' || After == '\t' || After == '\n' ? Name : std::string();
}

// Whether Text reads the same in markup and in the document: no character reference, nothing
// the parser rewrites, and none of the characters a tag broken at a '>' inside a quoted
// attribute would leave in the text that follows it.
bool IsPlainText(std::string_view Text) {
  return !Text.empty() && Text.find_first_of("&<>\"'\r") == std::string_view::npos &&
         Text.find('\0') == std::string_view::npos;
}

// The document's elements below Root in document order, without generated ones.
void CollectElements(TBriselElement* Root, std::vector<TBriselElement*>& Out) {
  std::vector<TBriselElement*> Pending(Root->Children().rbegin(), Root->Children().rend());
  while (!Pending.empty()) {
    TBriselElement* E = Pending.back();
    Pending.pop_back();
    if (TBriselDocument::IsGenerated(E)) continue;
    Out.push_back(E);
    Pending.insert(Pending.end(), E->Children().rbegin(), E->Children().rend());
  }
}

// Whether the element's text is shown as the page's text: not a style sheet, script, title or
// form field's value, and nothing inside an SVG picture.
bool ShowsItsText(const TBriselElement* E) {
  for (const char* Name : {"style", "script", "title", "textarea", "option"})
    if (E->GetTagName() == Name) return false;
  for (; E != nullptr; E = E->Parent())
    if (E->GetTagName() == "svg") return false;
  return true;
}

}  // namespace

namespace FormHtmlView {

TBriselHtmlView::TBriselHtmlView(TComponent* AOwner) : ::TBriselHtmlView(AOwner) {
  SetBorderStyle(TBriselControlBorder::cbNone);
  TabStop = false;
  SetColor(clDefault);
}

std::string TBriselHtmlView::BodyCSS() const {
  const TFont& F = Font();
  double Height = 0;
  std::string Name = F.Name;
  const float Scale = BriselControlScale(this);
  if (F.Size > 0) {
    // Points at the form's resolution, in logical pixels.
    Height = F.Size * 96.0 / 72.0;
  } else {
    std::string Family;
    double DevicePixels = 0;
    if (Application != nullptr) Application->Screen().DesktopFont(Family, DevicePixels);
    Height = DevicePixels / (Scale > 0 ? Scale : 1.0f);
  }
  return BodyCSSFor(Height, Name, ColorToRGB(clBtnText));
}

void TBriselHtmlView::ShowDocument(std::string_view Html) {
  FShownRebuild = -1;
  SetColorScheme(ThemeScheme());
  LoadFromString(Html);
  Fit();
}

std::string TBriselHtmlView::HeadFor(std::string_view Css) const {
  std::string Head = "<html><head><style>";
  Head += TokenCSS();
  Head += Css;
  Head += "body{" + BodyCSS() + "}</style></head><body>";
  return Head;
}

void TBriselHtmlView::ShowBody(std::string_view Body, std::string_view Css) {
  std::string Head = HeadFor(Css);
  std::string Html = Head;
  Html += Body;
  Html += "</body></html>";
  ShowDocument(Html);
  FShownHead = std::move(Head);
  FShownBody = Body;
  FShownRebuild = Core().RebuildCount();
}

bool TBriselHtmlView::UpdateBody(std::string_view Body, std::string_view Css) {
  std::string Head = HeadFor(Css);
  // The same text in another colour scheme (the desktop turned dark) is a new document.
  const bool Current = FShownRebuild == Core().RebuildCount() && GetDocument() != nullptr &&
                       Head == FShownHead && ColorScheme() == ThemeScheme();
  if (Current && Body == FShownBody) return false;
  if (Current && ReplaceChangedTexts(Body)) {
    FShownBody = Body;
    // The view's text follows, so that a later rebuild (a new base URL or user style) shows it.
    Lines().SetText(FShownHead + FShownBody + "</body></html>");
    Fit();
    return true;
  }
  ++FBodyLoads;
  ShowBody(Body, Css);
  return true;
}

bool TBriselHtmlView::ReplaceChangedTexts(std::string_view Body) {
  // The running handler of a click may still hold the elements a new text would free.
  if (Core().DispatchDepth() > 0) return false;
  const std::vector<TMarkupPiece> Old = SplitMarkup(FShownBody), New = SplitMarkup(Body);
  if (Old.size() != New.size()) return false;
  // Each changed text with the start tag before it and that tag's number among its name's
  // start tags.
  struct TChange {
    std::string Name;
    size_t Occurrence;
    std::string_view From, To;
  };
  std::vector<TChange> Changes;
  std::vector<std::pair<std::string, size_t>> Seen;  // start tags so far, per name
  for (size_t I = 0; I < New.size(); ++I) {
    const TMarkupPiece &O = Old[I], &N = New[I];
    if (O.Tag != N.Tag) return false;
    if (O.Tag) {
      if (O.Text != N.Text) return false;
      if (std::string Name = StartTagName(O.Text); !Name.empty()) {
        auto It = std::find_if(Seen.begin(), Seen.end(), [&](const auto& S) { return S.first == Name; });
        if (It == Seen.end())
          Seen.emplace_back(std::move(Name), 1);
        else
          ++It->second;
      }
      continue;
    }
    if (O.Text == N.Text) continue;
    // Only a text that fills its element alone: "<name ...>text</name>".
    if (I == 0 || I + 1 == New.size() || !IsPlainText(O.Text) || !IsPlainText(N.Text)) return false;
    const std::string Name = StartTagName(Old[I - 1].Text);
    if (Name.empty() || Old[I + 1].Text != "</" + Name + ">") return false;
    const auto It = std::find_if(Seen.begin(), Seen.end(), [&](const auto& S) { return S.first == Name; });
    Changes.push_back({Name, It->second, O.Text, N.Text});
  }
  if (Changes.empty()) return false;

  TBriselDocument* Doc = GetDocument();
  TBriselElement* BodyElement = nullptr;
  if (Doc->Root() != nullptr)
    for (TBriselElement* E : Doc->Root()->Children())
      if (E->GetTagName() == "body") BodyElement = E;
  if (BodyElement == nullptr) return false;
  std::vector<TBriselElement*> Elements;
  CollectElements(BodyElement, Elements);
  // Each element is found by its start tag's place and checked against the old text, so that a
  // body the parser built differently from its tags (a misnested one) loads in whole instead.
  std::vector<TBriselElement*> Targets;
  for (const TChange& C : Changes) {
    size_t Count = 0;
    TBriselElement* Target = nullptr;
    for (TBriselElement* E : Elements)
      if (E->GetTagName() == C.Name && ++Count == C.Occurrence) {
        Target = E;
        break;
      }
    if (Target == nullptr || Target->Children().empty() || !ShowsItsText(Target)) return false;
    std::string Shown;
    for (TBriselElement* Child : Target->Children()) {
      if (!Child->IsText()) return false;
      Child->GetText(Shown);
    }
    if (Shown != C.From) return false;
    Targets.push_back(Target);
  }
  for (size_t I = 0; I < Changes.size(); ++I)
    if (!Doc->ReplaceText(Targets[I], Changes[I].To)) return false;
  return true;
}

void TBriselHtmlView::Fit() {
  TBriselDocument* Doc = GetDocument();
  if (Doc == nullptr) return;
  const float Scale = BriselControlScale(this);
  Doc->Render(static_cast<float>(std::nearbyint(ClientWidth() / Scale)));
  SetHeight(static_cast<int32_t>(std::ceil(Doc->Height() * Scale)));
}

bool TBriselHtmlView::DoMouseWheel(TShiftState, int32_t, TPoint) { return true; }

}  // namespace FormHtmlView
