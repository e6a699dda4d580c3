// TBriselStylesheet: the style rules of any number of CSS texts of one origin, each rule reduced
// to its complex selectors, one shared declared-value store and the media lists it is nested in.
// It interprets the media, supports, layer and font-face at-rules and ignores the others. After
// parsing, SortSelectors puts the selectors into cascade order and builds an index that hands
// the element, for its tag, classes and id, only the selectors that can match it.
// Ownership: the sheet owns selectors, styles, media groups and media lists; a group points at
// lists, a selector at its style and group, the index lists at selectors, all without owning.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brisel/source/common/Brisel.Types.h"
#include "brisel/source/htmlview/Brisel.CssParser.h"
#include "brisel/source/htmlview/Brisel.CssSelector.h"
#include "brisel/source/htmlview/Brisel.FontFace.h"
#include "brisel/source/htmlview/Brisel.MediaQuery.h"
#include "brisel/source/htmlview/Brisel.Style.h"

using TBriselSelectorRefs = std::vector<TBriselCssSelector*>;

class TBriselStylesheet {
 public:
  using TIndexMap = std::unordered_map<int32_t, TBriselSelectorRefs>;

  TBriselCssSelectorList Selectors;  // parse order until SortSelectors, then cascade order
  std::vector<std::unique_ptr<TBriselStyle>> Styles;
  std::vector<std::unique_ptr<TBriselMediaQueryListList>> MediaGroups;
  std::vector<std::unique_ptr<TBriselMediaQueryList>> MediaLists;
  int32_t NextOrder = 0;
  std::unique_ptr<TIndexMap> TagIndex;
  std::unique_ptr<TIndexMap> ClassIndex;
  std::unique_ptr<TIndexMap> IdIndex;
  std::unique_ptr<TBriselSelectorRefs> Universal;
  bool IndexBuilt = false;
  // Where font-face rules go (the document's registry, author sheet only); none ignores them.
  TBriselFontFaceList* FontFaces = nullptr;

  // Group: the media lists of the whole text (a style element's media attribute), taken over
  // by the sheet; none for an unconditional text.
  void ParseCssStylesheet(std::string_view Text, std::string_view BaseUrl, TBriselDocumentMode Mode,
                          std::unique_ptr<TBriselMediaQueryListList> Group, bool TopLevel);
  void ParseCssStylesheet(TBriselCssTokens Tokens, std::string_view BaseUrl, TBriselDocumentMode Mode,
                          std::unique_ptr<TBriselMediaQueryListList> Group, bool TopLevel);
  // False when the rule's selector list is invalid (the rule is dropped).
  bool ParseStyleRule(const TBriselCssRawRule& Rule, std::string_view BaseUrl, TBriselDocumentMode Mode,
                      TBriselMediaQueryListList* Group);
  void ParseMediaRule(const TBriselCssRawRule& Rule, std::string_view BaseUrl, TBriselDocumentMode Mode,
                      TBriselMediaQueryListList* Parent, int32_t Depth);
  void AddSelector(std::unique_ptr<TBriselCssSelector> Selector);
  void SortSelectors();
  void BuildIndex();
  void ClearIndex();
  static void AddToIndexMap(TIndexMap& Map, int32_t Id, TBriselCssSelector* Selector);
  // The lists filed under an id; none before the index is built or when nothing is filed.
  // Callers must not change them.
  const TBriselSelectorRefs* GetCandidatesByTag(int32_t Id) const { return Find(TagIndex.get(), Id); }
  const TBriselSelectorRefs* GetCandidatesByClass(int32_t Id) const { return Find(ClassIndex.get(), Id); }
  const TBriselSelectorRefs* GetCandidatesById(int32_t Id) const { return Find(IdIndex.get(), Id); }
  const TBriselSelectorRefs* GetUniversalCandidates() const { return IndexBuilt ? Universal.get() : nullptr; }
  void ApplyMediaFeatures(const TBriselMediaFeatures& Features);
  // Whether some group's result would differ between the two feature records; stores nothing.
  bool WouldMediaChange(const TBriselMediaFeatures& Current, const TBriselMediaFeatures& New) const;

 private:
  void ParseTokens(TBriselCssTokens Tokens, std::string_view BaseUrl, TBriselDocumentMode Mode,
                   TBriselMediaQueryListList* Group, bool TopLevel, int32_t Depth);
  void ParseRules(const TBriselCssRawRuleList& Rules, std::string_view BaseUrl, TBriselDocumentMode Mode,
                  TBriselMediaQueryListList* Group, int32_t Depth);
  TBriselMediaQueryListList* Adopt(std::unique_ptr<TBriselMediaQueryListList> Group);
  const TBriselSelectorRefs* Find(const TIndexMap* Map, int32_t Id) const;
};

// The condition of a supports at-rule (its prelude), evaluated against the engine's own value
// parsers. Nested conditions deeper than 256 are false.
bool SupportsCondition(TBriselCssTokens Tokens, int32_t Depth);
bool SupportsInParens(const TBriselCssToken& Token, int32_t Depth);
