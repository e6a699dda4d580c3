// Selector lists: parsing into selector objects (a subset of Selectors Level 4: type, id, class,
// attribute, the pseudo-classes the engine matches, ::before and ::after, and the descendant,
// child, next-sibling and subsequent-sibling combinators), specificity, and the stable sort into
// cascade order. Matching is the HTML element's: it reads the fields below. A complex selector
// is held from its rightmost compound leftwards: a > b c is Right c, Combinator 32, Left (Right b,
// Combinator 62, Left (Right a)). Nothing raises; an unsupported piece makes its complex selector
// invalid.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brisel/source/htmlview/Brisel.CssTokenizer.h"

class TBriselStyle;
class TBriselMediaQueryListList;
class TBriselCssSelector;

// The document's mode as the HTML parser determined it; only quirks mode changes how class and
// id selectors are read (lower-cased).
enum class TBriselDocumentMode : uint8_t { dmNoQuirks = 0, dmQuirks = 1, dmLimitedQuirks = 2 };

enum class TBriselAttrSelectType : uint8_t { astClass = 0, astId = 1, astAttribute = 2, astPseudoClass = 3, astPseudoElement = 4 };

using TBriselCssSelectorList = std::vector<std::unique_ptr<TBriselCssSelector>>;

// Flags of BriselParseSelectorList.
enum : uint32_t {
  cssSelForgiving = 1,         // an invalid complex selector is dropped, the others kept
  cssSelNoPseudoElements = 2,  // a complex selector holding a pseudo-element is invalid
};

// Four counters compared in order: style attribute, ids, classes/attributes/pseudo-classes,
// types/pseudo-elements.
struct TBriselSelectorSpecificity {
  int32_t A = 0, B = 0, C = 0, D = 0;
  static TBriselSelectorSpecificity Create(int32_t A, int32_t B, int32_t C, int32_t D) { return {A, B, C, D}; }
  void Add(const TBriselSelectorSpecificity& Other);
  // Negative, zero or positive; the first counter that differs decides.
  int32_t Compare(const TBriselSelectorSpecificity& Other) const;
  bool operator==(const TBriselSelectorSpecificity&) const = default;
};

// One subclass selector or pseudo-element.
class TBriselAttrSelector {
 public:
  TBriselAttrSelectType SelType;
  int32_t NsId;    // attribute namespace prefix; BriselEmptyId when none
  int32_t NameId;  // class and id names case-sensitive, the other names lower case
  std::string Value;
  // Attribute matcher: 0 presence, else the code of its first character: '=' 61, '~' 126,
  // '|' 124, '^' 94, '$' 36, '*' 42.
  int32_t Op = 0;
  bool CaseInsensitive = false;
  // The argument of :is, :where and :not, and the "of" list of :nth-child and :nth-last-child.
  std::unique_ptr<TBriselCssSelectorList> SelectorList;
  int32_t A = 0;  // An+B step
  int32_t B = 0;  // An+B offset
  bool IsWhere = false;  // written :where, stored as "is"

  TBriselAttrSelector(TBriselAttrSelectType Kind, std::string_view Name);
};

class TBriselCompoundSelector {
 public:
  int32_t NsId;   // type selector's namespace prefix: BriselEmptyId none, BriselStarId "*"
  int32_t TagId;  // BriselStarId for "*" and for a compound without a type selector
  std::vector<std::unique_ptr<TBriselAttrSelector>> Selectors;
  TBriselCompoundSelector();
};

class TBriselCssSelector {
 public:
  TBriselSelectorSpecificity Specificity;
  int32_t Order = 0;                         // position in its style sheet
  std::unique_ptr<TBriselCssSelector> Left;  // the selector left of the combinator
  std::unique_ptr<TBriselCompoundSelector> Right;
  int32_t Combinator = 32;  // 32 descendant, 62 '>', 43 '+', 126 '~'
  TBriselStyle* Style = nullptr;                     // not owned: the style sheet's
  TBriselMediaQueryListList* Media = nullptr;        // not owned; none when unconditional

  TBriselCssSelector();
  ~TBriselCssSelector();
  // Fills Specificity here, along the Left chain and in every nested selector list.
  void CalcSpecificity();
};

// A selector that matched an element, and whether its declarations were applied.
class TBriselUsedSelector {
 public:
  TBriselCssSelector* Selector;  // not owned
  bool Applied;
  TBriselUsedSelector(TBriselCssSelector* ASelector, bool AApplied) : Selector(ASelector), Applied(AApplied) {}
};

struct TAnb {
  int32_t A = 0;
  int32_t B = 0;
  bool Valid = false;
};

// Tokens are component values with white space kept; they are not changed. Specificity is not
// computed here.
TBriselCssSelectorList BriselParseSelectorList(TBriselCssTokens Tokens, uint32_t Flags, TBriselDocumentMode Mode);
// Ascending by specificity, equal specificities by Order; stable.
void BriselSortSelectorList(TBriselCssSelectorList& List);
void BriselSortSelectorList(std::vector<TBriselCssSelector*>& List);
// "even", "odd", or An+B written with an optional sign and white space after a sign; integers
// that do not fit 32 bits make the text invalid.
TAnb ParseAnb(std::string_view Text);
