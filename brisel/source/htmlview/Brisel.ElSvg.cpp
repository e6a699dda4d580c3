/*
 * Turns the element's subtree back into SVG text and has a renderer parse and draw that text.
 * Measuring and painting both go through EnsureParsed, so whichever comes first triggers the
 * conversion, and afterwards both only ask whether FRenderer exists. The text grows in one string
 * while SerializeElement and SerializeChildren call each other down the tree.
 */
#include "brisel/source/htmlview/Brisel.ElSvg.h"

#include "brisel/source/common/Brisel.AnimatedImage.h"
#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/common/Brisel.SvgRenderer.Canvas.h"
#include "brisel/source/htmlview/Brisel.NativeContainer.h"
#include "brisel/source/htmlview/Brisel.RenderImage.h"
#include "brisel/source/htmlview/Brisel.Style.h"

namespace {

constexpr std::string_view SvgNamespace = " xmlns=\"http://www.w3.org/2000/svg\"";

// Variables are resolved before escaping, so a quote or ampersand that a variable brings in is
// escaped too and cannot end the attribute early.
void AppendAttribute(std::string& Output, std::string_view Name, std::string_view Value,
                     const TBriselHtmlTag& Element) {
  Output += ' ';
  Output += Name;
  Output += "=\"";
  Output += XmlEscape(BriselResolveCssVars(Value, &Element));
  Output += '"';
}

}  // namespace

// Expects decoded text: an ampersand that already starts an entity is escaped again. Working byte
// by byte keeps UTF-8 intact, because these ASCII characters never occur inside a multi-byte
// sequence. Apostrophes pass unchanged, so attribute values must be written in double quotes.
std::string XmlEscape(std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (const char C : Text) {
    switch (C) {
      case '&': Out += "&amp;"; break;
      case '<': Out += "&lt;"; break;
      case '>': Out += "&gt;"; break;
      case '"': Out += "&quot;"; break;
      default: Out += C; break;
    }
  }
  return Out;
}

TBriselElSvg::TBriselElSvg(TBriselDocument* Document) : TBriselHtmlTag(Document) {
  FCss = TBriselCssRecordRef::Initial(cdInlineBlock);
}

// The cursor goes back to the container that owns it. This happens while FRenderer still exists,
// as members are destroyed after the destructor's body.
TBriselElSvg::~TBriselElSvg() {
  if (FAnimationCursor) {
    if (TBriselContainer* Container = GetDocContainer()) Container->ReleaseAnimationCursor(FAnimationCursor);
    FAnimationCursor = nullptr;
  }
}

void TBriselElSvg::SerializeElement(TBriselElement* Element, std::string& Output) {
  const auto* Tag = dynamic_cast<const TBriselHtmlTag*>(Element);
  if (!Tag) {
    Output += XmlEscape(Element->GetDisplayText());
    return;
  }
  const std::string Name = Tag->GetTagName();
  // An element without a tag name is left out together with its whole subtree.
  if (Name.empty()) return;
  Output += '<';
  Output += Name;
  for (const auto& [AttrName, Value] : Tag->AttributeMap()) AppendAttribute(Output, AttrName, Value, *Tag);
  // Presentation properties a style sheet gave the element reach the drawing as attributes; an
  // attribute written on the element stays as it is.
  for (const TBriselStringId PropId : BriselSvgPresentationPropIds) {
    const std::string& PropName = BriselStr(PropId);
    if (Tag->HasAttr(PropName)) continue;
    const TBriselPropertyValue& Declared = Tag->DeclaredStyle().GetProperty(PropId);
    // Only declarations held as strings are passed on; a property that is undeclared or held in
    // another form adds nothing.
    if (Declared.Kind == TBriselPropertyValueKind::pvkString) AppendAttribute(Output, PropName, Declared.StrValue, *Tag);
  }
  if (Element->Children().empty()) {
    Output += "/>";
    return;
  }
  Output += '>';
  SerializeChildren(Element, Output);
  Output += "</";
  Output += Name;
  Output += '>';
}

void TBriselElSvg::SerializeChildren(TBriselElement* Element, std::string& Output) {
  for (TBriselElement* Child : Element->Children()) SerializeElement(Child, Output);
}

std::string TBriselElSvg::SvgText(TBriselElement* Svg) {
  std::string Text;
  SerializeElement(Svg, Text);
  // The namespace goes in four characters past the match, between the tag name and the space after
  // it, and brings its own leading space.
  if (Text.find("xmlns") == std::string::npos)
    if (const size_t At = Text.find("<svg "); At != std::string::npos) Text.insert(At + 4, SvgNamespace);
  return Text;
}

void TBriselElSvg::EnsureParsed() {
  if (FParsed) return;
  // Set before the work starts, so a missing native container, an empty text or a failed parse is
  // not tried again at every paint.
  FParsed = true;
  auto* Native = dynamic_cast<TBriselNativeContainer*>(GetDocContainer());
  if (!Native) return;
  const std::string Text = SvgText(this);
  if (Text.empty()) return;
  FRenderer = std::make_unique<TBriselSvgCanvasRenderer>(Native->Canvas);
  // The parser receives the size fields themselves, so a failure clears them along with the
  // renderer, and GetContentSize and Draw then treat the element as having no drawing.
  if (!FRenderer->ParseSVG(Text, FIntrinsicWidth, FIntrinsicHeight)) {
    FRenderer.reset();
    FIntrinsicWidth = FIntrinsicHeight = 0;
    return;
  }
  if (FRenderer->HasAnimations())
    FAnimationCursor = Native->AcquireTimedAnimationCursor(this, FRenderer->CreateAnimationTimeline());
}

void TBriselElSvg::GetContentSize(TBriselSize& Size, float) {
  EnsureParsed();
  Size = FRenderer ? TBriselSize::Create(FIntrinsicWidth, FIntrinsicHeight) : TBriselSize{};
}

void TBriselElSvg::Draw(uint64_t Surface, float X, float Y, const TBriselPosition* Clip, TBriselRenderItem* Item) {
  // Runs ahead of the parse check, so the element's own box is painted even when there is no
  // drawing.
  TBriselHtmlTag::Draw(Surface, X, Y, Clip, Item);
  EnsureParsed();
  if (!FRenderer || !Item) return;
  TBriselPosition Content;
  if (!PaintedContentBox(*Item, X, Y, Clip, Content)) return;
  // Colour and time are handed over at each paint, before rendering, because both can change while
  // the parsed drawing stays the same.
  FRenderer->SetCurrentColor(FCss->Color);
  if (FAnimationCursor) FRenderer->SetAnimationTime(FAnimationCursor->CurrentSeconds());
  FRenderer->RenderToRect(Content.X, Content.Y, Content.Width, Content.Height);
}

// Without display there is no item, and Draw is written to do nothing more than the base painting
// when it gets none.
std::unique_ptr<TBriselRenderItem> TBriselElSvg::CreateRenderItem(TBriselRenderItem* ParentItem) {
  if (FCss->Display == cdNone) return nullptr;
  auto Item = std::make_unique<TBriselRenderImage>(this);
  Item->Parent = ParentItem;
  return Item;
}
