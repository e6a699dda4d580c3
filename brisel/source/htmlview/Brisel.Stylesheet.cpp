// Group rules (media, supports, layer) parse their blocks with the same token form; the parser
// bounds how deep blocks nest, and Depth below stops the recursion at the same bound.
#include "brisel/source/htmlview/Brisel.Stylesheet.h"

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/common/Brisel.Utils.h"

namespace {

// Bounds the mutual recursion of SupportsCondition and SupportsInParens: a parenthesis nested
// deeper than this reads as false instead of using more stack.
constexpr int32_t MaxSupportsDepth = 256;

}  // namespace

// Splits ownership in two: the lists go to MediaLists and the group to MediaGroups, after which
// the group only refers to its lists. The returned pointer stays good when MediaGroups grows,
// because the vector moves the owning pointers and not the group. Null in gives null out, which
// ParseStyleRule passes on as a selector without a media group.
TBriselMediaQueryListList* TBriselStylesheet::Adopt(std::unique_ptr<TBriselMediaQueryListList> Group) {
  if (!Group) return nullptr;
  for (auto& List : Group->ReleaseLists()) MediaLists.push_back(std::move(List));
  MediaGroups.push_back(std::move(Group));
  return MediaGroups.back().get();
}

void TBriselStylesheet::ParseCssStylesheet(std::string_view Text, std::string_view BaseUrl, TBriselDocumentMode Mode,
                                           std::unique_ptr<TBriselMediaQueryListList> Group, bool TopLevel) {
  TBriselMediaQueryListList* Adopted = Adopt(std::move(Group));
  ParseRules(BriselCssParseStylesheet(BriselCssTokenize(Text), TopLevel), BaseUrl, Mode, Adopted, 0);
}

void TBriselStylesheet::ParseCssStylesheet(TBriselCssTokens Tokens, std::string_view BaseUrl, TBriselDocumentMode Mode,
                                           std::unique_ptr<TBriselMediaQueryListList> Group, bool TopLevel) {
  TBriselMediaQueryListList* Adopted = Adopt(std::move(Group));
  ParseTokens(Tokens, BaseUrl, Mode, Adopted, TopLevel, 0);
}

void TBriselStylesheet::ParseTokens(TBriselCssTokens Tokens, std::string_view BaseUrl, TBriselDocumentMode Mode,
                                    TBriselMediaQueryListList* Group, bool TopLevel, int32_t Depth) {
  // A block nested past the bound is dropped with everything in it; the rules around it are still
  // read.
  if (Depth > BriselCssMaxDepth) return;
  ParseRules(BriselCssParseStylesheet(Tokens, TopLevel), BaseUrl, Mode, Group, Depth);
}

// Walks the rules in source order, which matters because AddSelector numbers selectors as they
// arrive. Rules in a group block are read at the point where the block stands, so they are
// numbered between their neighbours.
void TBriselStylesheet::ParseRules(const TBriselCssRawRuleList& Rules, std::string_view BaseUrl,
                                   TBriselDocumentMode Mode, TBriselMediaQueryListList* Group, int32_t Depth) {
  for (const auto& Rule : Rules) {
    if (Rule->RuleType == TBriselCssRuleType::crtQualifiedRule) {
      ParseStyleRule(*Rule, BaseUrl, Mode, Group);
      continue;
    }
    // At-rule names are only compared, so they are looked up, never interned.
    switch (BriselFindId(Rule->Name)) {
      case bsid_media: ParseMediaRule(*Rule, BaseUrl, Mode, Group, Depth); break;
      case bsid_layer:
        // The layer's name and order are not used: its rules compete like unlayered ones. The
        // statement form without a block adds nothing.
        if (Rule->Block) ParseTokens(Rule->Block->Children, BaseUrl, Mode, Group, false, Depth + 1);
        break;
      case bsid_supports:
        // Decided once, while parsing: a false condition leaves no trace of the block. Media
        // blocks differ, being parsed whatever the features are.
        if (Rule->Block && SupportsCondition(Rule->Prelude, 0))
          ParseTokens(Rule->Block->Children, BaseUrl, Mode, Group, false, Depth + 1);
        break;
      case bsid_font_face:
        if (Rule->Block && FontFaces)
          if (auto Entry = BriselParseFontFaceRule(Rule->Block->Children, BaseUrl)) FontFaces->push_back(std::move(Entry));
        break;
      default: break;  // charset, import, page, keyframes, namespace and every other at-rule
    }
  }
}

bool TBriselStylesheet::ParseStyleRule(const TBriselCssRawRule& Rule, std::string_view BaseUrl,
                                       TBriselDocumentMode Mode, TBriselMediaQueryListList* Group) {
  // The prelude already holds component values, so it is read as it is.
  TBriselCssSelectorList List = BriselParseSelectorList(Rule.Prelude, 0, Mode);
  if (List.empty()) return false;
  // Created only once the selector list is known to hold something, and owned by Styles. All
  // selectors of the rule point to this one store: "h1, h2 { ... }" gives two selectors with their
  // own order numbers and a single set of declarations.
  TBriselStyle* Style = Styles.emplace_back(std::make_unique<TBriselStyle>()).get();
  if (Rule.Block) Style->Add(Rule.Block->Children, BaseUrl);
  for (auto& Selector : List) {
    Selector->Style = Style;
    Selector->Media = Group;
    Selector->CalcSpecificity();
    AddSelector(std::move(Selector));
  }
  return true;
}

void TBriselStylesheet::ParseMediaRule(const TBriselCssRawRule& Rule, std::string_view BaseUrl,
                                       TBriselDocumentMode Mode, TBriselMediaQueryListList* Parent, int32_t Depth) {
  if (!Rule.Block) return;
  TBriselMediaQueryList* List = MediaLists.emplace_back(TBriselMediaQueryList::Parse(Rule.Prelude)).get();
  // Each media rule gets a group of its own, holding the outer group's lists and then its own
  // list: a rule nested in two others has three. The lists belong to MediaLists and are shared
  // between groups, so the inner group needs no link to its parent.
  TBriselMediaQueryListList* Group = MediaGroups.emplace_back(std::make_unique<TBriselMediaQueryListList>()).get();
  if (Parent)
    for (TBriselMediaQueryList* Outer : Parent->Lists) Group->AddShared(Outer);
  Group->AddShared(List);
  ParseTokens(Rule.Block->Children, BaseUrl, Mode, Group, false, Depth + 1);
}

void TBriselStylesheet::AddSelector(std::unique_ptr<TBriselCssSelector> Selector) {
  // The number runs on across several parse calls on one sheet. The index is not touched here, so
  // a new selector is not found until SortSelectors runs.
  Selector->Order = NextOrder++;
  Selectors.push_back(std::move(Selector));
}

void TBriselStylesheet::SortSelectors() {
  // Sorting comes first because BuildIndex files selectors in list order, so each bucket keeps the
  // sorted order.
  BriselSortSelectorList(Selectors);
  BuildIndex();
}

void TBriselStylesheet::ClearIndex() {
  TagIndex.reset();
  ClassIndex.reset();
  IdIndex.reset();
  Universal.reset();
  IndexBuilt = false;
}

void TBriselStylesheet::AddToIndexMap(TIndexMap& Map, int32_t Id, TBriselCssSelector* Selector) {
  Map[Id].push_back(Selector);
}

void TBriselStylesheet::BuildIndex() {
  ClearIndex();
  TagIndex = std::make_unique<TIndexMap>();
  ClassIndex = std::make_unique<TIndexMap>();
  IdIndex = std::make_unique<TIndexMap>();
  Universal = std::make_unique<TBriselSelectorRefs>();
  for (const auto& Selector : Selectors) {
    // Filed once, by the most selective simple selector of the rightmost compound.
    const TBriselCompoundSelector& Right = *Selector->Right;
    // An id wins over a class and a class over the tag; among several classes the first counts.
    // "div.note#top" is filed under top alone and ".a.b" under a alone, so a lookup must try an
    // element's id, every class, its tag and the universal list.
    const TBriselAttrSelector* Id = nullptr;
    const TBriselAttrSelector* Class = nullptr;
    for (const auto& Entry : Right.Selectors) {
      if (!Id && Entry->SelType == TBriselAttrSelectType::astId) Id = Entry.get();
      if (!Class && Entry->SelType == TBriselAttrSelectType::astClass) Class = Entry.get();
    }
    if (Id)
      AddToIndexMap(*IdIndex, Id->NameId, Selector.get());
    else if (Class)
      AddToIndexMap(*ClassIndex, Class->NameId, Selector.get());
    else if (Right.TagId != BriselStarId)
      AddToIndexMap(*TagIndex, Right.TagId, Selector.get());
    else
      Universal->push_back(Selector.get());
  }
  IndexBuilt = true;
}

const TBriselSelectorRefs* TBriselStylesheet::Find(const TIndexMap* Map, int32_t Id) const {
  // Null means either no index or no entry for the id. A returned list lasts until the index is
  // cleared or rebuilt.
  if (!IndexBuilt || !Map) return nullptr;
  const auto It = Map->find(Id);
  return It == Map->end() ? nullptr : &It->second;
}

void TBriselStylesheet::ApplyMediaFeatures(const TBriselMediaFeatures& Features) {
  for (const auto& Group : MediaGroups) Group->ApplyMediaFeatures(Features);
}

bool TBriselStylesheet::WouldMediaChange(const TBriselMediaFeatures& Current, const TBriselMediaFeatures& New) const {
  for (const auto& Group : MediaGroups)
    if (Group->Matches(Current) != Group->Matches(New)) return true;
  return false;
}

// ---- supports conditions ----

bool SupportsCondition(TBriselCssTokens Tokens, int32_t Depth) {
  std::vector<const TBriselCssToken*> Items;
  // With whitespace gone, operands sit at even positions and operators at odd ones.
  for (const auto& T : Tokens)
    if (T->Kind != cssTokWhitespace) Items.push_back(T.get());
  if (Items.empty()) return false;
  if (Items[0]->IsIdent("not")) {
    if (Items.size() != 2) return false;
    const int32_t Kind = Items[1]->Kind;
    // Checked before negating, since the false returned for a malformed operand would otherwise
    // become true.
    if (Kind != cssTokParenBlock && Kind != cssTokFunctionValue) return false;
    return !SupportsInParens(*Items[1], Depth);
  }
  if (Items.size() % 2 == 0) return false;
  bool Result = SupportsInParens(*Items[0], Depth);
  const bool IsAnd = Items.size() > 1 && Items[1]->IsIdent("and");
  for (size_t I = 1; I + 1 < Items.size(); I += 2) {
    // The first operator sets the one allowed throughout: "(a) or (b) and (c)" is false even when
    // a holds.
    if (!Items[I]->IsIdent(IsAnd ? "and" : "or")) return false;
    const bool Operand = SupportsInParens(*Items[I + 1], Depth);
    Result = IsAnd ? Result && Operand : Result || Operand;
  }
  return Result;
}

bool SupportsInParens(const TBriselCssToken& Token, int32_t Depth) {
  if (Token.Children.empty() || Depth > MaxSupportsDepth) return false;
  if (Token.Kind == cssTokFunctionValue) {
    if (!BriselEqualI(Token.Value, "selector")) return false;
    return !BriselParseSelectorList(Token.Children, 0, TBriselDocumentMode::dmNoQuirks).empty();
  }
  if (Token.Kind != cssTokParenBlock) return false;
  const TBriselCssTokens C = Token.Children;
  size_t I = 0;
  BriselCssSkipWhitespace(C, I);
  // An identifier followed by a colon marks a declaration; without the colon, as in "(not (x))",
  // the content is read as a nested condition.
  if (I < C.size() && C[I]->Kind == cssTokIdent) {
    size_t Colon = I + 1;
    BriselCssSkipWhitespace(C, Colon);
    if (Colon < C.size() && C[Colon]->Kind == ':') {
      if (!BriselIsPropertyName(C[I]->Value)) return false;
      // The declaration goes through the same reader as a style block, and counts as supported
      // when that stores at least one value.
      TBriselStyle Probe;
      Probe.Add(C, "");
      return Probe.Count() > 0;
    }
  }
  return SupportsCondition(C, Depth + 1);
}
