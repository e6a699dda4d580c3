#include "brisel/source/htmlview/Brisel.Style.h"

#include "brisel/source/common/Brisel.StringId.h"
#include "brisel/source/htmlview/Brisel.CssParser.h"

namespace {

// The vendor forms of user-select are read as user-select.
std::string CanonicalName(std::string Name) {
  if (Name == "-webkit-user-select" || Name == "-moz-user-select" || Name == "-ms-user-select") return "user-select";
  return Name;
}

}  // namespace

void TBriselStyle::Add(TBriselCssTokens Tokens, [[maybe_unused]] std::string_view BaseUrl) {
  TBriselCssRawDeclarationList Declarations;
  TBriselCssRawRuleList Nested;
  BriselCssParseStyleBlockContents(Tokens, Declarations, Nested);
  for (TBriselCssRawDeclaration& D : Declarations) {
    BriselCssRemoveWhitespace(D.Value);
    const bool Custom = D.Name.size() > 2 && D.Name.compare(0, 2, "--") == 0;
    const std::string Name = Custom ? D.Name : CanonicalName(D.Name);
    // A property outside the vocabulary is never stored, so its name is looked up, not interned.
    const int32_t Id = Custom ? BriselId(Name) : BriselFindId(Name);
    if (!Custom && !(Id >= bsid_background && Id <= bsid_counter_increment)) continue;
    if (!BriselCssIsDeclarationValue(D.Value, 0)) continue;
    const auto [It, New] = FIndex.try_emplace(Id, FDeclared.size());
    if (New) FDeclared.emplace_back();
    TDeclared* Existing = &FDeclared[It->second];
    if (!New && Existing->Important && !D.Important) continue;
    Existing->PropId = Id;
    Existing->Value = std::move(D.Value);
    Existing->Important = D.Important;
  }
}

const TBriselStyle::TDeclared* TBriselStyle::Find(int32_t PropId) const {
  const auto It = FIndex.find(PropId);
  return It == FIndex.end() ? nullptr : &FDeclared[It->second];
}
