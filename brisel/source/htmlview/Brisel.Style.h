// TBriselStyle: the declared values of one declaration block (one style rule). A style sheet
// creates one per rule and points each of the rule's selectors at it. This store keeps, per
// property id, the last declaration's component values, an important declaration winning over
// a normal one. It accepts a declaration when its name is a property of the vocabulary (or a
// custom property) and its value is a well-formed declaration value; the property-specific value
// parsers build on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brisel/source/htmlview/Brisel.CssTokenizer.h"

class TBriselStyle {
 public:
  struct TDeclared {
    int32_t PropId = -1;
    TBriselCssTokenList Value;  // component values without white space
    bool Important = false;
  };

  // Adds the declarations found in component values read as a declaration block's contents;
  // nested rules are ignored. Nothing is raised for malformed CSS. BaseUrl is where url()
  // values will resolve; the values are kept as tokens here.
  void Add(TBriselCssTokens Tokens, std::string_view BaseUrl);
  // Number of properties held.
  int32_t Count() const { return static_cast<int32_t>(FDeclared.size()); }
  // The declaration of a property, or null.
  const TDeclared* Find(int32_t PropId) const;

 private:
  std::vector<TDeclared> FDeclared;
  std::unordered_map<int32_t, size_t> FIndex;  // property id to its place in FDeclared
};
