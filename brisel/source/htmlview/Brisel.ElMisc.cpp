/*
 * Creates the elements whose tags need behaviour of their own and turns their attributes into
 * styles or messages. The factory finds a tag in a table and constructs the matching class. After
 * that, AddPresentationalHints translates legacy attributes into declarations in FStyle, while
 * TakeAttributes passes sheets, links, the caption or the base address to the document or
 * container. Title and style read their children's text at that point, so the children must
 * already be attached. The body also corrects its computed overflow by looking at its parent's,
 * which must therefore be computed first.
 */
#include "brisel/source/htmlview/Brisel.ElMisc.h"

#include <algorithm>
#include <charconv>

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.Container.h"
#include "brisel/source/htmlview/Brisel.Document.h"
#include "brisel/source/htmlview/Brisel.ElAnchor.h"
#include "brisel/source/htmlview/Brisel.ElDetails.h"
#include "brisel/source/htmlview/Brisel.RenderItem.h"

namespace {

// Keyword index of overflow: visible.
constexpr uint8_t OverflowVisible = 0;

constexpr std::string_view HtmlSpaces = " \n\r\t\f";

// The whole text, HTML white space around it aside, as a 32-bit integer with an optional sign.
bool ReadWholeInteger(std::string_view Text, int32_t& Value) {
  const size_t First = Text.find_first_not_of(HtmlSpaces);
  // Empty text and text of nothing but white space stop here, which also keeps front() below from
  // reading an empty view.
  if (First == std::string_view::npos) return false;
  Text = Text.substr(First, Text.find_last_not_of(HtmlSpaces) - First + 1);
  // std::from_chars accepts a minus but no plus, so the plus is removed by hand. The second check
  // refuses "+-5", which would otherwise be read as -5.
  if (Text.front() == '+') {
    Text.remove_prefix(1);
    if (Text.empty() || Text.front() == '-') return false;
  }
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  // Both conditions are needed: the error code catches missing digits and numbers beyond 32 bits,
  // the end position catches trailing text such as "12px". In that last case Value has already
  // been set to 12, so callers must not use it after a false result.
  return Error == std::errc() && End == Text.data() + Text.size();
}

using TElementMaker = std::unique_ptr<TBriselElement> (*)(TBriselDocument*);

// Gives every class a construction function of the same signature, so that the table below can
// hold plain pointers and nothing is built until a tag matches.
template <class TElementClass>
std::unique_ptr<TBriselElement> MakeElement(TBriselDocument* Document) {
  return std::make_unique<TElementClass>(Document);
}

}  // namespace

std::unique_ptr<TBriselElement> BriselCreateStructuralElement(std::string_view TagName, bool InNestedTitle,
                                                              TBriselDocument* Document) {
  static constexpr std::pair<std::string_view, TElementMaker> Makers[] = {
      {"br", &MakeElement<TBriselElBreak>},
      {"p", &MakeElement<TBriselElPara>},
      {"link", &MakeElement<TBriselElLink>},
      {"title", &MakeElement<TBriselElTitle>},
      {"a", &MakeElement<TBriselElAnchor>},
      {"base", &MakeElement<TBriselElBase>},
      {"body", &MakeElement<TBriselElBody>},
      {"hr", &MakeElement<TBriselElHr>},
      {"div", &MakeElement<TBriselElDiv>},
      {"script", &MakeElement<TBriselElScript>},
      {"font", &MakeElement<TBriselElFont>},
      {"ol", &MakeElement<TBriselElOl>},
      {"ul", &MakeElement<TBriselElUl>},
      {"details", &MakeElement<TBriselElDetails>},
      {"summary", &MakeElement<TBriselElSummary>},
  };
  // Must come before the lookup, because the table itself would match "title". The caller gets the
  // same null as for a tag that is not in the table.
  if (TagName == "title" && InNestedTitle) return nullptr;
  for (const auto& [Name, Make] : Makers)
    if (Name == TagName) return Make(Document);
  return nullptr;
}

// --- body ---

void TBriselElBody::ComputeStyles(bool Recursive) {
  // The base call is told not to descend. The children are computed at the end, after the body's
  // own overflow has been settled.
  TBriselHtmlTag::ComputeStyles(false);
  const TBriselCssProperties& Css = *FCss;
  // Both directions: a body with overflow hidden or scroll would otherwise still clip (or
  // scroll) its horizontal overflow by itself.
  if ((Css.Overflow != OverflowVisible || Css.OverflowX != OverflowVisible) && FParent &&
      FParent->Css().Overflow == OverflowVisible && FParent->Css().OverflowX == OverflowVisible) {
    // Reached only when the parent is visible in both directions. With a parent set to hidden, a
    // body set to scroll keeps its own value.
    TBriselCssProperties& Own = FCss.Write();
    Own.Overflow = OverflowVisible;
    Own.OverflowX = OverflowVisible;
  }
  if (!Recursive) return;
  for (size_t I = 0; I < FChildren.size(); ++I) FChildren[I]->ComputeStyles(true);
}

void TBriselElBody::AddPresentationalHints() {
  // An empty colour string adds no declaration, so the property stays with whatever other rules
  // set it.
  if (const std::string Color = BriselLegacyColor(GetAttr("bgcolor", "")); !Color.empty())
    FStyle.Write().AddProperty(bsid_background_color, Color, "", false);
  if (const std::string Color = BriselLegacyColor(GetAttr("text", "")); !Color.empty())
    FStyle.Write().AddProperty(bsid_color, Color, "", false);
}

// --- div, p ---

void TBriselElDiv::AddPresentationalHints() {
  if (const std::string Align = GetAttr("align", ""); !Align.empty()) MapAlignToTextAlign(Align);
}

void TBriselElPara::AddPresentationalHints() {
  if (const std::string Align = GetAttr("align", ""); !Align.empty()) MapAlignToTextAlign(Align);
}

// --- font ---

std::string_view BriselFontSizeKeyword(std::string_view Size) {
  int32_t Parsed = 0;
  // 64 bits wide because a relative size adds 3 to a number that may already be the largest 32-bit
  // integer.
  int64_t N = 3;
  const size_t First = Size.find_first_not_of(HtmlSpaces);
  // The sign is looked for in the text, since after parsing "+2" and "2" are the same number. Here
  // "+2" gives 5 and so x-large, "-1" gives 2 and so small, while a plain "2" is small directly.
  if (First != std::string_view::npos && (Size[First] == '+' || Size[First] == '-'))
    N = 3 + static_cast<int64_t>(ReadWholeInteger(Size, Parsed) ? Parsed : 0);
  else if (ReadWholeInteger(Size, Parsed))
    N = Parsed;
  // Takes everything from 1 down, including negative results, so the default case below is reached
  // only by 6 and more.
  if (N <= 1) return "x-small";
  switch (N) {
    case 2: return "small";
    case 3: return "medium";
    case 4: return "large";
    case 5: return "x-large";
    default: return "xx-large";
  }
}

void TBriselElFont::AddPresentationalHints() {
  if (const std::string Color = BriselLegacyColor(GetAttr("color", "")); !Color.empty())
    FStyle.Write().AddProperty(bsid_color, Color, "", false);
  if (const std::string Face = GetAttr("face", ""); !Face.empty())
    FStyle.Write().AddProperty(bsid_font_family, Face, "", false);
  // Any non-empty size yields a declaration: unreadable text such as "abc" becomes medium rather
  // than being ignored.
  if (const std::string Size = GetAttr("size", ""); !Size.empty())
    FStyle.Write().AddProperty(bsid_font_size, BriselFontSizeKeyword(Size), "", false);
}

// --- link, title, base ---

void TBriselElLink::TakeAttributes() {
  TBriselContainer* Container = GetDocContainer();
  // Without a container there is nobody to load the sheet or to be told of the link.
  if (!Container) return;
  const std::string Href = GetAttr("href", "");
  // The whole rel value is compared, in any letter case; a list of several words does not match
  // and goes to Link.
  if (BriselEqualI(GetAttr("rel", ""), "stylesheet") && !Href.empty()) {
    // The container decides what may be read (see its file and URL rules); an empty answer
    // leaves the link to the container's Link like any other.
    std::string Css, BaseUrl;
    Container->ImportCss(Css, Href, BaseUrl);
    if (!Css.empty()) {
      if (FDocument) FDocument->AddStylesheet(Css, BaseUrl, GetAttr("media", ""));
      // An imported sheet is finished here, so that it is not reported through Link as well.
      return;
    }
  }
  Container->Link(FDocument, this);
}

void TBriselElTitle::TakeAttributes() {
  if (TBriselContainer* Container = GetDocContainer()) Container->SetCaption(GetTextContent());
}

void TBriselElBase::TakeAttributes() {
  const std::string Href = GetAttr("href", "");
  // A base element without an href, or with an empty one, leaves the container's base address as
  // it was.
  if (TBriselContainer* Container = GetDocContainer(); Container && !Href.empty()) Container->SetBaseUrl(Href);
}

// --- lists ---

void TBriselElOl::AddPresentationalHints() {
  if (const std::string Align = GetAttr("align", ""); !Align.empty()) MapAlignToTextAlign(Align);
  // Exact letter case: "a" and "A", "i" and "I" are different list styles.
  static constexpr std::pair<std::string_view, std::string_view> Types[] = {
      {"1", "decimal"}, {"a", "lower-alpha"}, {"A", "upper-alpha"}, {"i", "lower-roman"}, {"I", "upper-roman"}};
  const std::string Type = GetAttr("type", "");
  // A type outside the table adds nothing, and the list style stays with the other rules.
  for (const auto& [Attr, Keyword] : Types)
    if (Type == Attr) FStyle.Write().AddProperty(bsid_list_style_type, Keyword, "", false);
}

void TBriselElUl::AddPresentationalHints() {
  if (const std::string Align = GetAttr("align", ""); !Align.empty()) MapAlignToTextAlign(Align);
  const std::string Type = GetAttr("type", "");
  // The keyword from the list is declared, not the attribute's text, so "DISC" is stored as
  // "disc".
  for (std::string_view Keyword : {"disc", "circle", "square"})
    if (BriselEqualI(Type, Keyword)) FStyle.Write().AddProperty(bsid_list_style_type, Keyword, "", false);
}

// --- hr ---

void TBriselElHr::AddPresentationalHints() {
  const std::string Color = BriselLegacyColor(GetAttr("color", ""));
  // A colour implies a solid rule even without noshade.
  const bool Solid = HasAttr("noshade") || !Color.empty();
  if (Solid) FStyle.Write().AddProperty(bsid_border_style, "solid", "", false);
  if (!Color.empty()) {
    FStyle.Write().AddProperty(bsid_border_color, Color, "", false);
    FStyle.Write().AddProperty(bsid_background_color, Color, "", false);
  }
  int32_t Size = -1;
  // The reset matters because a failed read can leave a number behind, as "12px" does. A size that
  // is missing, unreadable, zero or negative leaves the height alone.
  if (!ReadWholeInteger(GetAttr("size", ""), Size)) Size = -1;
  if (Size > 0) {
    // The rule's 1 px borders are part of the height the size gives.
    MapToPixelLengthProperty(bsid_height, std::to_string(std::max(Size - 2, 0)));
    // Height 0 with both borders would still be 2 px thick, so a solid rule of size 1 drops its
    // bottom border. For comparison, size 10 gives height 8 plus two borders, and size 2 gives
    // height 0 with both borders kept.
    if (Size == 1 && Solid) FStyle.Write().AddProperty(bsid_border_bottom_width, "0px", "", false);
  }
  if (HasAttr("width")) MapToDimensionProperty(bsid_width, GetAttr("width", ""));
}

// --- script ---

bool TBriselElScript::AppendChild(TBriselElement* Child) {
  if (Child) Child->GetText(Text);
  // True even for a null child or one without text, so the caller does not treat the child as
  // refused.
  return true;
}

int32_t TBriselElScript::GetTag() const { return bsid_script; }

std::unique_ptr<TBriselRenderItem> TBriselElScript::CreateRenderItem(TBriselRenderItem*) { return nullptr; }

// --- style ---

bool TBriselElStyle::AppendChild(TBriselElement* Child) {
  // Anything but text is refused, which lets TakeAttributes join the children's text without
  // checking them again.
  if (!Child || !Child->IsText()) return false;
  // Only the pointer is stored, so the node must stay alive until TakeAttributes has read it.
  TextChildren.push_back(Child);
  return true;
}

int32_t TBriselElStyle::GetTag() const { return bsid_style; }

void TBriselElStyle::SetAttr(std::string_view Name, std::string_view Value) {
  // The base class is not called, so attributes other than media are dropped here.
  if (BriselEqualI(Name, "media")) Media = Value;
}

// Skips the ordinary style computation altogether; display none is all this element needs.
void TBriselElStyle::ComputeStyles(bool) { FCss.Write().Display = cdNone; }

void TBriselElStyle::TakeAttributes() {
  std::string Css;
  // The pieces are joined in the order they were added, so CSS split over several text nodes
  // arrives as one sheet.
  for (TBriselElement* Text : TextChildren) Text->GetText(Css);
  if (!Css.empty() && FDocument) FDocument->AddStylesheet(Css, "", Media);
}

// --- comment ---

std::unique_ptr<TBriselRenderItem> TBriselElComment::CreateRenderItem(TBriselRenderItem*) { return nullptr; }
