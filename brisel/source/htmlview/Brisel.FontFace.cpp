#include "brisel/source/htmlview/Brisel.FontFace.h"

#include <cmath>

#include "brisel/source/common/Brisel.Utils.h"
#include "brisel/source/htmlview/Brisel.CssParser.h"

namespace {

// A family name: one string, or idents joined by single spaces.
std::string ReadFamily(TBriselCssTokens Value) {
  if (Value.size() == 1 && Value[0]->Kind == cssTokString) return Value[0]->Value;
  std::string Family;
  for (const auto& T : Value) {
    if (T->Kind == cssTokWhitespace) continue;
    if (T->Kind != cssTokIdent) return {};
    Family += (Family.empty() ? "" : " ") + T->Value;
  }
  return Family;
}

// Comma-separated url(...) sources, each with an optional format("...") hint.
void ReadSources(TBriselCssTokens Value, std::vector<TBriselFontFaceSrc>& Sources) {
  for (const TBriselCssTokens Part : BriselCssParseCommaSeparatedList(Value)) {
    TBriselFontFaceSrc Src;
    for (const auto& T : Part) {
      if (T->Kind == cssTokUrl) {
        Src.Url = T->Value;
      } else if (T->Kind == cssTokFunctionValue && BriselEqualI(T->Value, "url")) {
        for (const auto& Arg : T->Children)
          if (Arg->Kind == cssTokString) Src.Url = Arg->Value;
      } else if (T->Kind == cssTokFunctionValue && BriselEqualI(T->Value, "format")) {
        for (const auto& Arg : T->Children)
          if (Arg->Kind == cssTokString || Arg->Kind == cssTokIdent) Src.Format = BriselLowerCase(Arg->Value);
      }
    }
    if (!Src.Url.empty()) Sources.push_back(std::move(Src));
  }
}

}  // namespace

std::unique_ptr<TBriselFontFaceEntry> BriselParseFontFaceRule(TBriselCssTokens Tokens, std::string_view BaseUrl) {
  TBriselCssRawDeclarationList Declarations;
  TBriselCssRawRuleList Nested;
  BriselCssParseStyleBlockContents(Tokens, Declarations, Nested);
  auto Entry = std::make_unique<TBriselFontFaceEntry>();
  Entry->BaseUrl = BaseUrl;
  for (const TBriselCssRawDeclaration& D : Declarations) {
    if (D.Name == "font-family") {
      Entry->Family = ReadFamily(D.Value);
    } else if (D.Name == "src") {
      ReadSources(D.Value, Entry->Sources);
    } else if (D.Name == "font-weight" && D.Value.size() == 1) {
      const TBriselCssToken& T = *D.Value[0];
      if (T.Kind == cssTokNumber && T.Number >= 1 && T.Number <= 1000)
        Entry->Weight = static_cast<int32_t>(std::nearbyint(T.Number));
      else if (T.IsIdent("bold"))
        Entry->Weight = 700;
      else if (T.IsIdent("normal"))
        Entry->Weight = 400;
    } else if (D.Name == "font-style" && !D.Value.empty()) {
      Entry->Italic = D.Value[0]->IsIdent("italic") || D.Value[0]->IsIdent("oblique");
    }
  }
  if (Entry->Family.empty() || Entry->Sources.empty()) return nullptr;
  return Entry;
}
