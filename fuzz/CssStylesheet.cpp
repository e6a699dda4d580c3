// Fuzzes the CSS readers: tokenizing and parsing any bytes never fails, nesting stays within
// the parser's bound, and selectors, media queries, supports conditions and whole style sheets
// accept anything (with the index built and media evaluated) without crashing or leaking.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "brisel/source/htmlview/Brisel.CssParser.h"
#include "brisel/source/htmlview/Brisel.CssSelector.h"
#include "brisel/source/htmlview/Brisel.MediaQuery.h"
#include "brisel/source/htmlview/Brisel.Stylesheet.h"

namespace {

// Nesting depth of component values: a flat or empty list gives 0, and a block inside a block
// gives 2, the inner returning 1 + 0 and the outer 1 + 1. Other tokens add nothing and are not
// descended into.
int32_t Depth(TBriselCssTokens List) {
  int32_t Max = 0;
  for (const auto& T : List)
    if (T->IsComponentValue()) {
      const int32_t D = 1 + Depth(T->Children);
      if (D > Max) Max = D;
    }
  return Max;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  TBriselCssTokenList Tokens = BriselCssTokenize(Text);
  // Straight from the tokenizer the list must be flat, without an end-of-file token, and each
  // token must keep some source text.
  for (const auto& T : Tokens)
    if (T->Kind == cssTokEof || T->IsComponentValue() || T->Repr.empty()) std::abort();
  TBriselCssTokenList Values;
  // Componentizing changes the list in place, so it gets a copy; the style sheet parser below
  // still needs the flat tokens.
  BriselCssTokenListCopy(Tokens, Values);
  BriselCssComponentize(Values);
  if (Depth(Values) > BriselCssMaxDepth + 1) std::abort();
  BriselCssGetRepr(Values, 0, -1, true);

  TBriselCssRawDeclarationList Declarations;
  TBriselCssRawRuleList Nested;
  BriselCssParseStyleBlockContents(Values, Declarations, Nested);

  // Covers each combination of the two low flag bits, while the input's length, odd or even, fixes
  // the document mode.
  for (const uint32_t Flags : {0u, 1u, 2u, 3u}) {
    auto Selectors = BriselParseSelectorList(Values, Flags, Size % 2 ? TBriselDocumentMode::dmQuirks
                                                                     : TBriselDocumentMode::dmNoQuirks);
    for (auto& S : Selectors) S->CalcSpecificity();
  }
  ParseAnb(Text);
  SupportsCondition(Values, 0);

  TBriselMediaFeatures Features;
  Features.MediaType = 3;
  Features.Width = 800;
  Features.Height = 600;
  TBriselMediaQueryList::Parse(Values)->Check(Features);

  // Declared before the sheet, which keeps a pointer to it, so it is destroyed after the sheet.
  TBriselFontFaceList Faces;
  TBriselStylesheet Sheet;
  Sheet.FontFaces = &Faces;
  Sheet.ParseCssStylesheet(Tokens, "", TBriselDocumentMode::dmNoQuirks, nullptr, true);
  Sheet.SortSelectors();
  Sheet.ApplyMediaFeatures(Features);
  Features.Width = 300;
  Sheet.WouldMediaChange(Features, Features);
  return 0;
}
